#pragma once
// The shared visual components every screen is built from. They read the
// theme they are shown in (LmThemeX) when they paint, and take every
// animation's duration through LmThemeX::reduced.

#include "theme.h"

#include <QIcon>
#include <QMargins>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace lumo {
class ProgressRing;

namespace detail {
class ThemedText;
struct CardLook;
class CardEffect;
struct Particle;
} // namespace detail

// Icons drawn in the colour of the widget's theme role at paint time.
namespace icons {
enum class Name { cloudOff, refresh, inbox, search, check, add, speaker, trash, touch, translate, camera };
// `color` is asked for on every paint, so the icon follows theme switches.
QIcon make(Name name, std::function<QColor()> color);
} // namespace icons

// The brand band at the top of a screen: teal gradient, bottom corners
// rounded, title and subtitle in the hero colours. Announced as a header.
class GradientHeader : public QWidget {
    Q_OBJECT
public:
    GradientHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    void setSubtitle(const QString& subtitle);
    // The window's top safe-area inset (0 on the desktop).
    void setTopInset(int inset);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    detail::ThemedText* _title;
    detail::ThemedText* _subtitle;
};

// Text in a theme text style, filled with the brand gradient over its own
// bounds. The painted glyphs are not announced; the widget carries `title`.
class GradientText : public QWidget {
    Q_OBJECT
public:
    // `style` picks the text style from the theme; `weight` (when set)
    // overrides its weight.
    GradientText(const QString& title, TextStyle TextTheme::*style, Qt::Alignment align = Qt::AlignLeft,
                 QWidget* parent = nullptr);

    QString title() const { return _title; }
    void setTitle(const QString& title);
    void setWeight(int weight);
    QFont font() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _title;
    TextStyle TextTheme::*_style;
    Qt::Alignment _align;
    std::optional<int> _weight;
};

// A section title in the medium title style, 8 px above and below.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit SectionHeader(const QString& title, QWidget* parent = nullptr);
    QString title() const;

private:
    detail::ThemedText* _text;
};

// The standard card. With `onTap` it lifts on hover (border, glow, 2 px up),
// shows the hand cursor, runs `onTap` on click and draws a press ripple.
class AppCard : public QWidget {
    Q_OBJECT
public:
    AppCard(QWidget* child, QMargins insets = QMargins(16, 16, 16, 16), std::function<void()> onTap = {},
            bool selected = false, QWidget* parent = nullptr);
    ~AppCard() override;

    QWidget* child() const { return _child; }
    bool selected() const { return _selected; }
    void setSelected(bool selected);
    bool hasTap() const { return bool(_onTap); }
    void setOnTap(std::function<void()> onTap);

    bool hover() const { return _hover; }
    // True while hovered with a tap action.
    bool lifted() const { return _hover && _onTap; }
    // 0 at rest, 1 fully lifted; between while the change animates.
    double liftProgress() const { return _lift; }
    // What is drawn now: border, shadow and vertical offset.
    detail::CardLook look() const;
    bool rippleVisible() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void _setHover(bool hover);
    void _animateTo(double target);
    void _animateSelection(double target);
    void _animate(QVariantAnimation* anim, double& value, double target);
    void _updateEffect();

    QWidget* _child;
    std::function<void()> _onTap;
    bool _selected;
    bool _hover = false;
    double _lift = 0;
    QVariantAnimation* _liftAnim;
    // 0 unselected, 1 selected; between while the border changes.
    double _selection = 0;
    QVariantAnimation* _selectionAnim;
    detail::CardEffect* _effect;
    // Press ripple: centre, growth 0..1 and fade 1..0.
    QPointF _rippleAt;
    double _rippleGrow = 0, _rippleFade = 0;
    QVariantAnimation* _rippleAnim = nullptr;
    QVariantAnimation* _rippleFadeAnim = nullptr;
    bool _pressed = false;
};

// An empty state: icon in a tinted circle, title, message, optional action.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QIcon& icon, const QString& title, const QString& message, QWidget* action = nullptr,
               QWidget* parent = nullptr);

    QString title() const;
    QString message() const;
    QWidget* action() const { return _action; }

private:
    detail::ThemedText* _title;
    detail::ThemedText* _message;
    QWidget* _action;
};

// The error state of a screen whose load failed; the button "Thử lại" calls
// `onRetry`.
EmptyState* errorView(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);

// An indeterminate circular progress indicator in the primary colour; still
// when animations are off.
class LoadingView : public QWidget {
    Q_OBJECT
public:
    explicit LoadingView(QWidget* parent = nullptr);
    bool spinning() const;

private:
    ProgressRing* _ring;
};

// A placeholder block that shimmers (1.2 s sweep) unless animations are off.
class SkeletonBox : public QWidget {
    Q_OBJECT
public:
    // width < 0: the full available width.
    SkeletonBox(int height = 64, int width = -1, double radius = 18, QWidget* parent = nullptr);
    ~SkeletonBox() override;

    // The shimmer, created on the first animated paint; null before or when
    // animations are off.
    QVariantAnimation* shimmer() const { return _c; }
    double radius() const { return _radius; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int _height, _width;
    double _radius;
    QVariantAnimation* _c = nullptr;
};

// `count` skeleton boxes (64 high, full width, radius 18) 8 px apart, 16 px
// of space around.
class SkeletonList : public QWidget {
    Q_OBJECT
public:
    explicit SkeletonList(int count = 6, QWidget* parent = nullptr);
};

// A review grade button: `label` in bold, `hint` below it when given,
// coloured with `color`; takes an equal share of its row.
class GradeButton : public QPushButton {
    Q_OBJECT
public:
    GradeButton(const QString& label, const QString& hint, const QColor& color, std::function<void()> onPressed,
                QWidget* parent = nullptr);

    QString label() const { return _label; }
    QString hint() const { return _hint; }
    QColor color() const { return _color; }
    // "label, hint", or the label alone without a hint.
    static QString announcement(const QString& label, const QString& hint);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _label, _hint;
    QColor _color;
};

// Today's progress ring with the streak inside.
class StreakRing : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds duration{900};

    StreakRing(int done, int total, int streak, QWidget* parent = nullptr);

    // A rebuild with new values: the ring animates from what it shows.
    void setValues(int done, int total, int streak);
    int done() const { return _done; }
    int total() const { return _total; }
    int streak() const { return _streak; }
    // done / total clamped to 0..1; 0 without a total.
    static double targetProgress(int done, int total);
    double target() const { return targetProgress(_done, _total); }
    // The progress drawn now.
    double progress() const { return _progress; }
    bool animating() const;
    static QString label(int done, int total, int streak);

    QSize sizeHint() const override { return {132, 132}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void _animateTo(double target);

    int _done, _total, _streak;
    double _progress = 0;
    bool _shown = false;
    QVariantAnimation* _anim;
};

// A one-shot confetti burst over the whole area of its parent, transparent
// to the mouse. It bursts when `fire` turns true.
class ConfettiBurst : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds duration{1600};
    static constexpr int particleCount = 60;

    // `seed` fixes the generator (tests); otherwise it is seeded at random.
    explicit ConfettiBurst(bool fire = false, QWidget* parent = nullptr,
                           std::optional<std::uint32_t> seed = std::nullopt);
    ~ConfettiBurst() override;

    // A rebuild with a new `fire`: bursts when it turns true.
    void setFire(bool fire);
    bool fire() const { return _fire; }
    bool running() const;
    // The animation value (0..1) of the running burst.
    double t() const;
    const QList<detail::Particle>& particles() const;

Q_SIGNALS:
    void burstStarted();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _fitParent();

    bool _fire;
    QVariantAnimation* _c;
    struct Generator;
    std::unique_ptr<Generator> _random;
    mutable QList<detail::Particle> _particles;
};

} // namespace lumo
