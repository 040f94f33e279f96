#pragma once
// The review screen's card parts, kept apart so tests can reach the flip,
// the swipe measurement and the face geometry without the screen.

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QTransform>
#include <QWidget>

#include <chrono>

class QVariantAnimation;

namespace lumo::detail {

// Gives the focus to `heir` when it is on `leaving` or inside it, before
// `leaving` is hidden or deleted (either would drop it or send it elsewhere).
void keepFocusOutOf(const QWidget* leaving, QWidget* heir);

// Horizontal speed of a pointer drag at its release, from the samples of the
// last 100 ms (older movement does not count: a drag that stopped before the
// release has no speed).
class SwipeTracker {
public:
    static constexpr qint64 window = 100; // ms

    void start(QPointF pos, quint64 timestamp);
    void move(QPointF pos, quint64 timestamp);
    // Logical pixels per second, positive to the right.
    double velocityX() const;
    // The whole drag so far.
    QPointF travelled() const;
    bool active() const { return _active; }
    void reset() { _active = false; }

private:
    struct Sample {
        QPointF pos;
        quint64 t;
    };
    QList<Sample> _samples;
    QPointF _origin;
    bool _active = false;
};

// The projection of a face turned by `angle` radians about the vertical line
// through the centre of `size`, seen with a perspective factor of 0.0015.
QTransform flipTransform(double angle, QSizeF size);

// A two-sided card: the front while not flipped, the back once flipped,
// turning between them over 460 ms (ease-in-out cubic; instant under reduced
// motion). The faces are live widgets at rest; while turning, images of them
// are drawn rotated. Clicks that no face control takes are reported as taps,
// horizontal drags as swipes with their release speed.
class FlipCard : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds duration{460};
    static constexpr double perspective = 0.0015;
    static constexpr double radius = 18;

    FlipCard(bool flipped, QWidget* front, QWidget* back, QWidget* parent = nullptr);

    bool flipped() const { return _flipped; }
    void setFlipped(bool flipped);
    // 0 shows the front, 1 the back; between while turning.
    double value() const { return _value; }
    bool turning() const;
    // The face drawn now: the front up to 0.5, the back above.
    bool showsBack() const { return _value > 0.5; }
    QWidget* front() const { return _front; }
    QWidget* back() const { return _back; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void tapped();
    void swiped(double velocityX);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void _setValue(double v);
    void _placeFaces();
    void _showFaces();
    int _faceHeight(QWidget* face, int width) const;

    bool _flipped;
    double _value;
    QWidget* _front;
    QWidget* _back;
    QVariantAnimation* _anim;
    QPixmap _frontImage, _backImage;
    SwipeTracker _swipe;
    bool _pressed = false;
};

// The source sentence under the meaning: between straight double quotes,
// italic and muted, in a box tinted with the primary colour with a primary
// bar at its left.
class SourceQuote : public QWidget {
    Q_OBJECT
public:
    explicit SourceQuote(const QString& sentence, QWidget* parent = nullptr);
    QString text() const { return _text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _text;
};

// The ring's total: the cards graded before the last load plus what that
// load said was left (the due count, or the queue when it is longer); at least 1.
int ringTotal(int gradedAtLoad, int queueAtLoad, int dueTodayAtLoad);

} // namespace lumo::detail
