/*
 * Runs the card review session: it loads the due cards and the stats, and shows the front card as
 * a flip card. The front of that card holds the term and the back holds the meaning and four grade
 * buttons. Each grade is sent to the server before the card leaves the queue. The queue, the
 * reveal flag, the graded count and the stats are the shared state; render maps them onto a stack
 * of loading, error and scrolled content pages, and rebuilds the card only when the front card
 * changes. Taps, swipes, keys and buttons all lead into _reveal and _grade, and an emptied queue
 * triggers a reload that may fire confetti.
 */
#include "screens/review_screen.h"
#include "screens/review_screen_p.h"

#include "api.h"
#include "platform/services/haptics.h"
#include "platform/services/registry.h"
#include "pronounce.h"
#include "responsive.h"
#include "theme.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/icon_button.h"
#include "toolkit/navigator.h"
#include "toolkit/notice.h"
#include "widgets.h"
#include "widgets_p.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace lumo {

namespace detail {

// Moves the focus to heir only when the focused widget is the one leaving or lies inside it, so
// hiding or deleting that widget does not drop the focus out of the screen.
void keepFocusOutOf(const QWidget* leaving, QWidget* heir)
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == leaving || leaving->isAncestorOf(focus)))
        heir->setFocus(Qt::OtherFocusReason);
}

// ---- swipe speed

void SwipeTracker::start(QPointF pos, quint64 timestamp)
{
    // Each press starts a fresh list of samples; _origin anchors travelled() for the whole
    // gesture.
    _samples.clear();
    _samples.append({pos, timestamp});
    _origin = pos;
    _active = true;
}

void SwipeTracker::move(QPointF pos, quint64 timestamp)
{
    // Moves that come before a start are ignored.
    if (!_active)
        return;
    _samples.append({pos, timestamp});
    // Only the last window counts; keep one sample older than it as the start.
    while (_samples.size() > 2 && timestamp - _samples.at(1).t > quint64(window))
        _samples.removeFirst();
}

double SwipeTracker::velocityX() const
{
    // At least two samples are needed to measure a speed.
    if (_samples.size() < 2)
        return 0;
    const Sample& last = _samples.last();
    // The oldest sample still inside the window before the release.
    const Sample* first = nullptr;
    for (const Sample& s : _samples)
        if (last.t - s.t <= quint64(window)) {
            first = &s;
            break;
        }
    // Zero is returned when no sample lies in the window, when only the release sample is there,
    // or when no time has passed, so the division never gets a zero divisor.
    if (!first || first == &last || last.t == first->t)
        return 0;
    // Pixels per second with millisecond timestamps: 120 px over 80 ms gives 1500.
    return (last.pos.x() - first->pos.x()) * 1000.0 / double(last.t - first->t);
}

QPointF SwipeTracker::travelled() const
{
    // Gives a zero vector when no samples are held.
    return _samples.isEmpty() ? QPointF() : _samples.last().pos - _origin;
}

// ---- the turning card

QTransform flipTransform(double angle, QSizeF size)
{
    const double c = std::cos(angle), s = std::sin(angle);
    // x' = x cos a, w = 1 - p x sin a, about the centre.
    const QTransform turn(c, 0, -FlipCard::perspective * s, 0, 1, 0, 0, 0, 1);
    const double cx = size.width() / 2, cy = size.height() / 2;
    // Moves the centre to the origin, applies the turn and moves it back, so the card turns about
    // its vertical middle; at angle 0 the result is the identity.
    return QTransform::fromTranslate(-cx, -cy) * turn * QTransform::fromTranslate(cx, cy);
}

FlipCard::FlipCard(bool flipped, QWidget* front, QWidget* back, QWidget* parent)
    : QWidget(parent)
    , _flipped(flipped)
    , _value(flipped ? 1.0 : 0.0)
    , _front(front)
    , _back(back)
    , _anim(new QVariantAnimation(this))
{
    // The card takes both faces and lays them over each other at its full size.
    front->setParent(this);
    back->setParent(this);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height-for-width lets a layout give the card the taller face's height at the width it
    // actually has.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setCursor(Qt::PointingHandCursor);
    _anim->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { _setValue(v.toDouble()); });
    connect(_anim, &QVariantAnimation::finished, this, [this] {
        _showFaces();
        update();
    });
    // Only the face that matches the starting state is visible.
    _showFaces();
}

bool FlipCard::turning() const { return _anim->state() == QAbstractAnimation::Running; }

void FlipCard::setFlipped(bool flipped)
{
    // Setting the state it already has does not restart the animation.
    if (flipped == _flipped)
        return;
    _flipped = flipped;
    const double target = flipped ? 1.0 : 0.0;
    const auto full = LmThemeX::reduced(duration);
    // With a zero reduced duration, or with the card off screen, the card jumps straight to the
    // end state with no animation.
    if (full.count() == 0 || !isVisible()) {
        _anim->stop();
        _value = target;
        _showFaces();
        update();
        return;
    }
    // Images of both faces as they are laid out now; the live faces step
    // aside while the images turn.
    _placeFaces();
    // A hidden face is shown for a moment and its layout activated, so the grab has real geometry;
    // it is then hidden again.
    auto grabFace = [](QWidget* face) {
        const bool hidden = face->isHidden();
        if (hidden)
            face->show();
        if (face->layout())
            face->layout()->activate();
        QPixmap image = face->grab();
        if (hidden)
            face->hide();
        return image;
    };
    _frontImage = grabFace(_front);
    _backImage = grabFace(_back);
    // A face control with the focus (Tab) hands it to the card while it turns.
    keepFocusOutOf(_front, this);
    keepFocusOutOf(_back, this);
    _anim->stop();
    _anim->setStartValue(_value);
    _anim->setEndValue(target);
    // Scaled by the distance left to go: reversing at _value 0.5 with a full duration of 400 takes
    // 200 ms. The duration is at least 1.
    _anim->setDuration(std::max(1, int(std::lround(double(full.count()) * std::abs(target - _value)))));
    // While the images turn, the live faces are hidden so only the painted image shows.
    _front->hide();
    _back->hide();
    _anim->start();
}

void FlipCard::_setValue(double v)
{
    _value = v;
    update();
}

void FlipCard::_showFaces()
{
    _placeFaces();
    // The focus leaves the face that is about to be hidden before it is hidden.
    const bool back = showsBack();
    keepFocusOutOf(back ? _front : _back, this);
    _front->setVisible(!back);
    _back->setVisible(back);
}

void FlipCard::_placeFaces()
{
    _front->setGeometry(rect());
    _back->setGeometry(rect());
}

int FlipCard::_faceHeight(QWidget* face, int width) const
{
    if (face->hasHeightForWidth())
        return face->heightForWidth(width);
    return face->sizeHint().height();
}

int FlipCard::heightForWidth(int width) const
{
    // Both faces fit: the card keeps its height when it turns.
    return std::max({_faceHeight(_front, width), _faceHeight(_back, width), minimumHeight()});
}

QSize FlipCard::sizeHint() const
{
    const int w = std::max({_front->sizeHint().width(), _back->sizeHint().width(), 280});
    // At least 280 wide; the height follows from that width.
    return {w, heightForWidth(w)};
}

QSize FlipCard::minimumSizeHint() const
{
    // The height comes from heightForWidth at the width given; the height at
    // the narrowest width would make every holder scroll for nothing.
    const int w = std::max(_front->minimumSizeHint().width(), _back->minimumSizeHint().width());
    return {w, minimumHeight()};
}

// The faces always cover the whole card.
void FlipCard::resizeEvent(QResizeEvent*) { _placeFaces(); }

void FlipCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Theme& theme = LmThemeX::of(this);
    const bool back = showsBack();
    // The painter is skewed only while the card turns; at rest the card paints flat and the
    // visible face widget sits on top of it.
    if (turning()) {
        // _value runs from 0 to 1, which maps to 0 to π; a _value of 0.25 is a quarter turn of
        // π/4.
        const double angle = _value * std::numbers::pi;
        // The back is turned by a further half turn, so it reads the right way round.
        p.setTransform(flipTransform(back ? angle - std::numbers::pi : angle, size()));
    }
    // The half-pixel inset keeps the 1-pixel outline sharp and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    p.fillPath(shape, theme.scheme.surface);
    p.setPen(QPen(withOpacity(theme.scheme.outlineVariant, 0.6), 1.0));
    p.drawPath(shape);
    if (turning())
        p.drawPixmap(QPointF(0, 0), back ? _backImage : _frontImage);
}

void FlipCard::mousePressEvent(QMouseEvent* e)
{
    // Other buttons are ignored so that parent widgets may handle them.
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    _pressed = true;
    _swipe.start(e->globalPosition(), e->timestamp());
    e->accept();
}

void FlipCard::mouseMoveEvent(QMouseEvent* e)
{
    if (_pressed)
        _swipe.move(e->globalPosition(), e->timestamp());
}

void FlipCard::mouseReleaseEvent(QMouseEvent* e)
{
    // A release with no matching left-button press does nothing.
    if (!_pressed || e->button() != Qt::LeftButton)
        return;
    _pressed = false;
    _swipe.move(e->globalPosition(), e->timestamp());
    const QPointF d = _swipe.travelled();
    _swipe.reset();
    // A swipe needs a horizontal travel of at least the drag distance that is no smaller than the
    // vertical travel. A tap needs less than that distance in total and a release inside the card.
    // Anything else emits nothing.
    const int slop = QApplication::startDragDistance();
    if (std::abs(d.x()) >= slop && std::abs(d.x()) >= std::abs(d.y()))
        Q_EMIT swiped(_swipe.velocityX());
    else if (d.manhattanLength() < slop && rect().contains(e->position().toPoint()))
        Q_EMIT tapped();
}

// ---- the source sentence

namespace {
constexpr int quotePadH = 14, quotePadV = 10, quoteBar = 3;

TextStyle quoteStyle(const QWidget* w)
{
    TextStyle st = LmThemeX::of(w).text.bodyMedium;
    st.font.setItalic(true);
    return st;
}
} // namespace

SourceQuote::SourceQuote(const QString& sentence, QWidget* parent)
    : QWidget(parent)
    , _text(u"\""_s + sentence + u"\""_s)
{
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setAccessibleName(_text);
}

int SourceQuote::heightForWidth(int width) const
{
    // The text gets the width minus the accent bar and both side paddings, and never less than 1.
    const double inner = std::max(1, width - quoteBar - 2 * quotePadH);
    return int(std::ceil(textHeight(_text, quoteStyle(this), inner))) + 2 * quotePadV;
}

QSize SourceQuote::sizeHint() const
{
    // The preferred width is the quote on one line, capped at 420; the height follows from that
    // width.
    const int w = std::min(420, int(std::ceil(textWidth(_text, quoteStyle(this)))) + quoteBar + 2 * quotePadH);
    return {w, heightForWidth(w)};
}

QSize SourceQuote::minimumSizeHint() const
{
    // The minimum is one line of the italic font plus the vertical padding.
    return {80, int(std::ceil(QFontMetricsF(quoteStyle(this).font).height())) + 2 * quotePadV};
}

void SourceQuote::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = LmThemeX::of(this);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 10, 10);
    // Clipping to the rounded box also rounds the left corners of the accent bar.
    p.setClipPath(box);
    p.fillRect(rect(), withOpacity(t.scheme.primary, 0.08));
    p.fillRect(QRectF(0, 0, quoteBar, height()), t.scheme.primary);
    p.setClipping(false);
    const QRectF text = QRectF(rect()).adjusted(quoteBar + quotePadH, quotePadV, -quotePadH, -quotePadV);
    drawText(p, text, _text, quoteStyle(this), t.scheme.onSurfaceVariant, Qt::AlignLeft);
}

// The total is the cards already graded plus the larger of the queue and the server's due count,
// and never below 1: 3 graded, 5 queued and 7 due give 10.
int ringTotal(int gradedAtLoad, int queueAtLoad, int dueTodayAtLoad)
{
    return std::max(1, gradedAtLoad + std::max(queueAtLoad, dueTodayAtLoad));
}

} // namespace detail

// ---------------------------------------------------------------- the screen

namespace {

const QString loadError = u"Không tải được dữ liệu. Kiểm tra mạng / máy chủ."_s;
const QString gradeError = u"Lỗi lưu kết quả ôn — thử lại."_s;

// One grade button: its label, the value sent to the server, a pointer to the theme colour member,
// an optional hint, and its key.
struct Grade {
    QString label;
    QString value;
    QColor LmColors::*color;
    QString hint;
    Qt::Key key;
};

const std::array<Grade, 4>& grades()
{
    // The table order is both the left-to-right button order and the order of keys 1 to 4.
    static const std::array<Grade, 4> table{{
        {u"Quên"_s, u"forgot"_s, &LmColors::danger, u"<10 phút"_s, Qt::Key_1},
        {u"Khó"_s, u"hard"_s, &LmColors::warning, {}, Qt::Key_2},
        {u"Ổn"_s, u"ok"_s, &LmColors::success, {}, Qt::Key_3},
        {u"Dễ"_s, u"easy"_s, &LmColors::info, {}, Qt::Key_4},
    }};
    return table;
}

void pulse(platform::Haptics::Pulse kind)
{
    // When no haptics service is registered, nothing happens.
    if (auto haptics = platform::registry().get<platform::Haptics>())
        haptics->pulse(kind);
}

// Lenient reading of the answers.
QString textOf(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    // Any value that is not a string reads as empty.
    return v.isString() ? v.toString() : QString();
}

std::optional<int> numberOf(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return std::nullopt;
    // Values that are not numbers give nullopt; fractions are truncated toward zero.
    return int(v.toDouble());
}

QString idOf(const QJsonObject& card)
{
    const QJsonValue v = card.value(u"id"_s);
    // Numeric ids become integer text, so 12 and "12" give the same id.
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return v.toString();
}

// Sound is best effort: callers neither wait for it nor hear of its failure.
QCoro::Task<> speakQuietly(QString text)
{
    try {
        co_await pronouncer().speak(text);
    } catch (...) {
    }
}

// A 24-unit SVG path drawn black into an icon; users tint it.
QIcon pathIcon(const QByteArray& body, int size = 48)
{
    // The SVG is rendered once into a transparent pixmap of the given size, so the icon holds a
    // single bitmap.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>" + body + "</svg>";
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QSvgRenderer(svg).render(&p);
    return QIcon(pm);
}

QIcon celebrationIcon()
{
    // A party popper: the cone and its streamers.
    return pathIcon("<path d='M2 22l14-5-9-9z'/>"
                    "<path d='M13.5 10.5c1.5-2 3.5-3 6-2.5' fill='none' stroke='black' stroke-width='1.6' "
                    "stroke-linecap='round'/>"
                    "<path d='M10.5 7.5c1-2 .8-3.8-.5-5' fill='none' stroke='black' stroke-width='1.6' "
                    "stroke-linecap='round'/>"
                    "<circle cx='15' cy='4' r='1.3'/><circle cx='20' cy='3.5' r='1.1'/>"
                    "<circle cx='20.5' cy='13.5' r='1.3'/><circle cx='17.5' cy='16.5' r='1'/>");
}

detail::ThemedText* themedText(const QString& text, detail::ThemedText::StyleOf style,
                               detail::ThemedText::ColorOf color)
{
    return new detail::ThemedText(text, style, std::move(color), Qt::AlignHCenter);
}

// Text-entry widgets keep their own keys, so space and digits type into them instead of revealing
// or grading a card.
bool isTextField(const QWidget* w)
{
    if (!w)
        return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
        return true;
    auto* combo = qobject_cast<const QComboBox*>(w);
    return combo && combo->isEditable();
}

} // namespace

ReviewScreen::ReviewScreen(QWidget* parent)
    : QWidget(parent)
    , _faces(new QStackedWidget)
    , _loadingPage(new LoadingView)
    , _scroll(new QScrollArea)
    , _content(new QWidget)
    , _column(new QVBoxLayout(_content))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_faces);
    _faces->addWidget(_loadingPage);

    // The content resizes with the viewport and scrolls only vertically, over the screen's own
    // background.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _content->setAutoFillBackground(false);
    // Room at the bottom so the grade row scrolls clear of the floating add button.
    _column->setContentsMargins(0, 0, 0, 80);
    _column->setSpacing(16);
    // The column's height is its height for the width it has: its minimum,
    // taken at the narrowest width where every text wraps, would make it
    // scroll when it fits.
    _content->setMinimumHeight(1);
    _scroll->setWidget(_content);
    _faces->addWidget(_scroll);

    // The ring starts empty and stays hidden until stats arrive.
    _ring = new StreakRing(0, 1, 0);
    auto* ringRow = new QHBoxLayout;
    ringRow->addStretch(1);
    ringRow->addWidget(_ring);
    ringRow->addStretch(1);
    _column->addLayout(ringRow);
    _ring->hide();
    // This is the closing stretch: the header is inserted at index 0 and the body just before the
    // stretch.
    _column->addStretch(1);

    // Made with the screen, before it is shown, and kept: it covers the
    // whole screen and never takes the pointer.
    _confetti = new ConfettiBurst(false, this);

    // An application-wide filter sees key presses wherever the focus is; _keysApply then decides
    // whether they belong to this screen.
    qApp->installEventFilter(this);
    render();
    _load(); // not awaited: the loading view shows meanwhile
}

ReviewScreen::~ReviewScreen() = default;

detail::FlipCard* ReviewScreen::flipCard() const { return _flip; }

QString ReviewScreen::_cardId() const
{
    // The front card of the queue is the one on screen; an empty queue gives an empty id.
    return _queue.isEmpty() ? QString() : idOf(_queue.first().toObject());
}

// ---- operations

QCoro::Task<> ReviewScreen::_load()
{
    // The screen may be destroyed during either await; the guard stops any member access after
    // that.
    QPointer self(this);
    _loading = true;
    _error.reset();
    render();
    try {
        QJsonArray cards = co_await api().dueCards();
        if (!self)
            co_return;
        // The stats are fetched only after the cards arrive, and a failure of either request goes
        // to the catch.
        QJsonObject stats = co_await api().stats();
        if (!self)
            co_return;
        // Both results are applied together once both have arrived, so a failed load leaves the
        // previous queue and stats as they were.
        _queue = cards;
        _stats = stats;
        _revealed = false;
        _loading = false;
        // An empty queue after a load is the finished state shown with the celebration.
        _celebrate = _queue.isEmpty();
        _ringTotal = detail::ringTotal(_graded, int(_queue.size()), numberOf(stats, u"dueToday"_s).value_or(0));
    } catch (...) {
        if (!self)
            co_return;
        // Every kind of exception shows the same message.
        _error = loadError;
        _loading = false;
    }
    render();
    // Confetti for finishing the day's cards, not for opening with none due.
    _confetti->setFire(_celebrate && _burstAfterLoad && !_error);
    // Cleared after each load, so a later manual reload with nothing due does not burst again.
    _burstAfterLoad = false;
}

void ReviewScreen::_reveal()
{
    // Revealing twice is a no-op, with no second haptic pulse.
    if (_revealed)
        return;
    pulse(platform::Haptics::Pulse::light);
    _revealed = true;
    render();
}

QCoro::Task<> ReviewScreen::_grade(QString grade)
{
    // _busy drops grades while one is in flight, so a double press cannot grade two cards.
    if (_busy || _queue.isEmpty())
        co_return;
    _busy = true;
    // Copied before the await: the card graded is the front card at the moment of the press.
    const QJsonObject card = _queue.first().toObject();
    pulse(grade == u"forgot"_s ? platform::Haptics::Pulse::heavy : platform::Haptics::Pulse::selection);
    QPointer self(this);
    try {
        co_await api().review(idOf(card), grade);
    } catch (...) {
        if (!self)
            co_return;
        // On failure the card stays at the front and can be graded again.
        Notice::show(this, gradeError, Notice::defaultDuration);
        _busy = false;
        co_return;
    }
    if (!self)
        co_return;
    _busy = false;
    // The card leaves the queue only after the server has accepted the grade.
    _queue.removeFirst();
    _revealed = false;
    // Counts toward the ring's progress for the rest of the session, across reloads.
    ++_graded;
    if (_queue.isEmpty()) {
        pulse(platform::Haptics::Pulse::medium);
        // The reload that follows fires confetti if the server still has nothing due.
        _burstAfterLoad = true;
        // Not awaited; _load renders by itself, which is why no render follows.
        _load();
        co_return;
    }
    render();
}

void ReviewScreen::_swiped(double velocityX)
{
    // Slow drags do nothing; swipeSpeed is compared in the same pixels per second as velocityX.
    if (std::abs(velocityX) < swipeSpeed)
        return;
    // Before the reveal, a fast swipe in either direction only reveals the card.
    if (!_revealed) {
        _reveal();
        return;
    }
    pulse(platform::Haptics::Pulse::selection);
    // A right swipe grades ok and a left swipe grades hard.
    _grade(velocityX > 0 ? u"ok"_s : u"hard"_s);
}

void ReviewScreen::_speak()
{
    if (_queue.isEmpty())
        return;
    // Not awaited; speakQuietly swallows any failure of the sound.
    speakQuietly(textOf(_queue.first().toObject().value(u"vocab"_s).toObject(), u"term"_s));
}

// ---- drawing

void ReviewScreen::render()
{
    // While loading, the confetti stops and the focus moves to the screen before the loading page
    // replaces the content.
    if (_loading) {
        _confetti->setFire(false);
        _confetti->hide();
        detail::keepFocusOutOf(_faces->currentWidget(), this);
        _faces->setCurrentWidget(_loadingPage);
        return;
    }
    if (_error) {
        _confetti->setFire(false);
        _confetti->hide();
        if (_errorPage) {
            detail::keepFocusOutOf(_errorPage, this);
            _faces->removeWidget(_errorPage);
            _errorPage->deleteLater();
        }
        // A fresh error page is built each time and replaces any old one, so its message and its
        // retry follow the current error.
        _errorPage = errorView(*_error, [this] { _load(); });
        _faces->addWidget(_errorPage);
        _faces->setCurrentWidget(_errorPage);
        return;
    }

    // The count shown is the server's dueToday when present, and the queue length otherwise.
    const QString subtitle =
        _queue.isEmpty()
            ? u"Bạn đã ôn hết hôm nay 🎉"_s
            : QString::number(numberOf(_stats.value_or(QJsonObject()), u"dueToday"_s).value_or(int(_queue.size()))) +
                  u" thẻ cần ôn hôm nay"_s;
    // The header is replaced only when its subtitle text changes.
    if (!_header || _header->subtitle() != subtitle) {
        auto* header = new GradientHeader(u"Ôn tập"_s, subtitle);
        if (_header) {
            _column->replaceWidget(_header, header);
            _header->deleteLater();
        } else {
            _column->insertWidget(0, header);
        }
        _header = header;
    }

    if (_stats) {
        _ring->setValues(_graded, _ringTotal, numberOf(*_stats, u"streak"_s).value_or(0));
        _ring->show();
    } else {
        _ring->hide();
    }

    const bool empty = _queue.isEmpty();
    // The body is rebuilt when it is missing, when it switches between empty and card, or when the
    // front card's id differs. Otherwise the existing flip card keeps its state and setFlipped
    // only animates it.
    if (!_body || empty != _bodyEmpty || (!empty && _bodyFor != _cardId()))
        _rebuildBody();
    if (_flip)
        _flip->setFlipped(_revealed);

    // The confetti is raised on every render because it covers the whole screen above the content.
    _faces->setCurrentWidget(_scroll);
    _confetti->show();
    _confetti->raise();
}

void ReviewScreen::_rebuildBody()
{
    // _card sets _flip and _empty clears it, so _flip always matches the body being built.
    QWidget* body = _queue.isEmpty() ? _empty() : _card();
    if (_body) {
        // The focus stays in the section (its keys and the shell's need it)
        // when the control that had it goes.
        detail::keepFocusOutOf(_body, this);
        _column->replaceWidget(_body, body);
        // Hidden at once because deleteLater only runs once control returns to the event loop.
        _body->hide();
        _body->deleteLater();
    } else {
        // Below the header and the ring, above the closing stretch.
        _column->insertWidget(_column->count() - 1, body);
    }
    _body = body;
    // These are recorded for the rebuild check in render.
    _bodyEmpty = _queue.isEmpty();
    _bodyFor = _cardId();
}

QWidget* ReviewScreen::_card()
{
    const QJsonObject vocab = _queue.first().toObject().value(u"vocab"_s).toObject();
    const QString term = textOf(vocab, u"term"_s);
    const QString ipa = textOf(vocab, u"ipa"_s);
    const QString meaning = textOf(vocab, u"meaningVi"_s);
    const QString sentence = textOf(vocab, u"sourceSentence"_s);
    const auto muted = [](const Theme& t) { return t.scheme.onSurfaceVariant; };

    // Front: the word to recall.
    auto* front = new QWidget;
    auto* fc = new QVBoxLayout(front);
    fc->setContentsMargins(24, 28, 24, 20);
    fc->setSpacing(8);
    fc->addStretch(1);
    auto* word = new GradientText(term, &TextTheme::displaySmall, Qt::AlignHCenter);
    fc->addWidget(word, 0, Qt::AlignHCenter);
    if (!ipa.isEmpty())
        fc->addWidget(themedText(ipa, &TextTheme::bodyLarge, muted));
    fc->addSpacing(4);
    auto* speaker = new TonalIconButton(icons::make(icons::Name::speaker, [] { return QColor(Qt::black); }),
                                        u"Phát âm"_s, 48);
    speaker->setAccessibleName(u"Phát âm"_s);
    speaker->setCursor(Qt::PointingHandCursor);
    // Tab focus only: clicking the button does not move the focus.
    speaker->setFocusPolicy(Qt::TabFocus);
    connect(speaker, &QAbstractButton::clicked, this, [this] { _speak(); });
    fc->addWidget(speaker, 0, Qt::AlignHCenter);
    fc->addStretch(1);
    auto* show = new QPushButton(u"Hiện đáp án"_s);
    show->setProperty("variant", u"filled"_s);
    show->setCursor(Qt::PointingHandCursor);
    show->setFocusPolicy(Qt::TabFocus);
    show->setToolTip(u"Phím cách hoặc Enter"_s);
    connect(show, &QPushButton::clicked, this, [this] { _reveal(); });
    fc->addWidget(show);
    fc->addWidget(themedText(u"Chạm hoặc vuốt thẻ để lật"_s, &TextTheme::bodySmall, muted));

    // Back: the meaning and the grades.
    auto* back = new QWidget;
    auto* bc = new QVBoxLayout(back);
    bc->setContentsMargins(20, 28, 20, 16);
    bc->setSpacing(10);
    bc->addStretch(1);
    bc->addWidget(themedText(term, &TextTheme::titleLarge, [](const Theme& t) { return t.scheme.primary; }));
    bc->addWidget(themedText(meaning, &TextTheme::titleMedium, [](const Theme& t) { return t.scheme.onSurface; }));
    if (!sentence.isEmpty()) {
        bc->addSpacing(4);
        bc->addWidget(new detail::SourceQuote(sentence));
    }
    bc->addStretch(1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The colours are read from the current theme, so a theme change needs a rebuild, which
    // showEvent arranges.
    const LmColors colors = LmThemeX::lm(this);
    for (const Grade& g : grades()) {
        auto* b = new GradeButton(g.label, g.hint, colors.*g.color, [this, value = g.value] { _grade(value); });
        b->setFocusPolicy(Qt::TabFocus);
        // The key number comes from the key code: Key_3 minus Key_0 gives 3.
        b->setToolTip(g.label + u" — phím "_s + QString::number(int(g.key - Qt::Key_0)));
        row->addWidget(b);
    }
    bc->addLayout(row);

    // A card rebuilt after the reveal, for example on a theme change, is made already turned.
    auto* flip = new detail::FlipCard(_revealed, front, back);
    flip->setMinimumHeight(300);
    connect(flip, &detail::FlipCard::tapped, this, [this] { _reveal(); });
    connect(flip, &detail::FlipCard::swiped, this, [this](double v) { _swiped(v); });
    _flip = flip;

    // Centred, at most 460 wide; narrower windows give it all their width.
    auto* holder = new QWidget;
    auto* margins = new QHBoxLayout(holder);
    margins->setContentsMargins(16, 0, 16, 0);
    margins->addWidget(new ResponsiveCenter(flip, cardMaxWidth));
    return holder;
}

QWidget* ReviewScreen::_empty()
{
    // With no card, _keysApply finds no _flip and the keys do nothing.
    _flip = nullptr;
    auto* again = new QPushButton(u"Tải lại"_s);
    again->setProperty("variant", u"filled"_s);
    again->setCursor(Qt::PointingHandCursor);
    // The icon's colour callback can outlive the button; the guard then holds null instead of a
    // dangling pointer.
    QPointer<QPushButton> guard(again);
    again->setIcon(icons::make(icons::Name::refresh,
                               [guard] { return LmThemeX::of(guard.data()).scheme.onPrimary; }));
    again->setIconSize(QSize(18, 18));
    connect(again, &QPushButton::clicked, this, [this] { _load(); });
    return new EmptyState(celebrationIcon(), u"Hết thẻ cần ôn!"_s,
                          u"Tuyệt vời. Quay lại sau hoặc thêm từ mới nhé."_s, again);
}

// ---- keys and theme

bool ReviewScreen::_keysApply(QObject* receiver) const
{
    auto* w = qobject_cast<QWidget*>(receiver);
    // Only key presses sent to widgets in this screen's window count, and only while the screen is
    // visible and showing a card.
    if (!w || w->window() != window() || !isVisible() || _loading || _error || !_flip)
        return false;
    if (isTextField(QApplication::focusWidget()))
        return false;
    // Nothing while a sheet or a pushed page covers the shell.
    if (BottomSheet::openOver(this))
        return false;
    if (Navigator* nav = Navigator::maybeOf(this); nav && nav->depth() > 0)
        return false;
    return true;
}

bool ReviewScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Keypad digits count the same as the plain digit keys.
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    // Keys with modifiers and auto-repeated keys pass through, so holding a digit cannot grade
    // several cards.
    if (mods != Qt::NoModifier || key->isAutoRepeat() || !_keysApply(watched))
        return QWidget::eventFilter(watched, event);
    switch (key->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Once revealed the keys go on to whatever has the focus.
        if (_revealed)
            return false;
        _reveal();
        return true;
    default:
        break;
    }
    for (const Grade& g : grades())
        if (key->key() == g.key) {
            // Before the reveal, digits pass on untouched.
            if (!_revealed)
                return false;
            _grade(g.value);
            return true;
        }
    return QWidget::eventFilter(watched, event);
}

void ReviewScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The grade colours are the theme's: a new theme rebuilds the card once
    // its blend has settled (and not in the middle of a turn).
    for (QWidget* w = parentWidget(); w && !_themeFollowed; w = w->parentWidget())
        if (auto* scope = qobject_cast<ThemeScope*>(w)) {
            // Found once: _themeFollowed ends the search on later shows, so each screen gets one
            // timer and one connection.
            _themeFollowed = scope;
            auto* timer = new QTimer(this);
            timer->setSingleShot(true);
            timer->setInterval(250);
            // During a turn it tries again after 250 ms; an empty body has no grade colours to
            // redo.
            connect(timer, &QTimer::timeout, this, [this, timer] {
                if (_flip && _flip->turning())
                    timer->start();
                else if (_body && !_bodyEmpty)
                    _rebuildBody();
            });
            // Each theme change restarts the timer, so a burst of changes rebuilds the card once,
            // 250 ms after the last change.
            connect(scope, &ThemeScope::themeChanged, timer, qOverload<>(&QTimer::start));
        }
}

} // namespace lumo
