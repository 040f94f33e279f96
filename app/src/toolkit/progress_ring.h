#pragma once
// An indeterminate circular progress indicator. It spins only while shown and
// animations are on; with animations off it stands still.

#include <QColor>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace lumo {

class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(int diameter = 36, QWidget* parent = nullptr);
    // The theme's primary colour unless set.
    void setColor(const QColor& color);
    void setStrokeWidth(double width);
    bool isSpinning() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int _diameter;
    double _stroke;
    std::optional<QColor> _color;
    QVariantAnimation* _spin;
    double _phase = 0;
};

} // namespace lumo
