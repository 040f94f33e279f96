#pragma once
// A transient notice floating above the bottom of the window.

#include <QString>
#include <QWidget>

#include <chrono>

class QLabel;
class QTimer;

namespace lumo {

class Notice : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{4000};
    static constexpr int radius = 14;

    // Shows `text` over the window of `anchor`, replacing a notice already shown there.
    static Notice* show(QWidget* anchor, const QString& text,
                        std::chrono::milliseconds duration = defaultDuration);
    // The notice currently shown over `anchor`'s window, if any.
    static Notice* current(const QWidget* anchor);

    QString text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    Notice(QWidget* host, const QString& text, std::chrono::milliseconds duration);
    void place();
    QWidget* _host;
    QLabel* _label;
    QTimer* _timer;
};

} // namespace lumo
