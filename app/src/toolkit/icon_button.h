#pragma once
// A round tonal icon button: the secondary container fill with the icon in
// its on-colour (any icon is tinted), a hover and press overlay.

#include <QAbstractButton>

namespace lumo {

class TonalIconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TonalIconButton(const QIcon& icon, const QString& toolTip, int diameter = 40,
                             QWidget* parent = nullptr);
    QSize sizeHint() const override { return {_diameter, _diameter}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    int _diameter;
    bool _hover = false;
};

} // namespace lumo
