#pragma once
// A row that the user swipes from right to left (end to start) to dismiss
// it; on the desktop, a mouse drag. Behind the row, while it moves, the
// background the owner paints (a delete hint). A short swipe springs back;
// one past `threshold` of the width slides the row out and emits dismissed().
//
//     auto* row = new SwipeRow(card);
//     row->setBackground([](QPainter& p, QRectF revealed, const QWidget* row) { … });
//     connect(row, &SwipeRow::dismissed, this, [=] { remove(item); });

#include <QMargins>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace lumo {

class SwipeRow : public QWidget {
    Q_OBJECT
public:
    static constexpr double threshold = 0.4;
    // Movement before a press turns into a swipe.
    static constexpr int slop = 8;

    // Paints behind the content; `rect` is the content's place at rest.
    using BackgroundPainter = std::function<void(QPainter&, const QRectF& rect, const SwipeRow* row)>;

    explicit SwipeRow(QWidget* content, QWidget* parent = nullptr);
    ~SwipeRow() override;

    QWidget* content() const { return _content; }
    // Room around the content inside the row, where the content's own shadow
    // can fall (a row clips what it holds).
    void setPadding(QMargins padding);
    QMargins padding() const { return _padding; }
    void setBackground(BackgroundPainter painter) { _background = std::move(painter); }
    // How far the content is moved to the left now (0 at rest, ≤ 0).
    double offset() const { return _offset; }
    bool dragging() const { return _dragging; }
    bool isDismissed() const { return _dismissed; }

    // Slides the row out as a finished swipe does (keyboard and menu path).
    void dismiss();

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void _watch(QObject* o);
    void _setOffset(double x);
    void _animateTo(double target, bool thenDismiss);
    void _cancelChildPress(QWidget* grabber);

    QWidget* _content;
    BackgroundPainter _background;
    double _offset = 0;
    QMargins _padding;
    bool _pressed = false;
    bool _dragging = false;
    bool _dismissed = false;
    bool _synthetic = false;
    QPointF _pressAt;
    double _startOffset = 0;
    QVariantAnimation* _anim = nullptr;
};

} // namespace lumo
