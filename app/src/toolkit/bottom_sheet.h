#pragma once
// A modal sheet that rises from the bottom of the window over a scrim.
// Escape, a click on the scrim or BottomSheet::close() end it.
//
//     QVariant r = co_await BottomSheet::show(this, new AddSheet);

#include <QCoroTask>
#include <QVariant>
#include <QWidget>

#include <chrono>

class QVariantAnimation;

namespace lumo {

class BottomSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr double maxHeightFactor = 0.9;
    static constexpr std::chrono::milliseconds riseDuration{250};

    // Resolves with the value given to close(), empty when dismissed.
    static QCoro::Task<QVariant> show(QWidget* anchor, QWidget* content);
    // Closes the sheet that holds `inside`.
    static void close(const QWidget* inside, QVariant result = {});
    // The open sheet above `anchor`'s window, if any.
    static BottomSheet* openOver(const QWidget* anchor);

    QWidget* content() const { return _content; }
    QWidget* panel() const;
    void dismiss(QVariant result = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    BottomSheet(QWidget* host, QWidget* content);
    ~BottomSheet() override;
    QRect panelTarget() const;
    void relayout();

    class Panel;
    QWidget* _host;
    QWidget* _content;
    Panel* _panel;
    QVariantAnimation* _rise;
    struct Pending;
    std::shared_ptr<Pending> _pending;
    bool _closing = false;
};

} // namespace lumo
