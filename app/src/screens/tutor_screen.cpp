/*
 * Builds the AI tutor chat screen: a voice-mode chip, a scrolling column of chat bubbles with
 * amber correction notes under the tutor's replies, and an input row with a text field, a mic
 * button and a send button. Sending appends the learner's message, posts the whole conversation to
 * api().tutor together with the voice flag, and appends the reply with its corrections. In voice
 * mode the reply is read aloud by a lazily created text-to-speech engine, and the end of that
 * reading starts one listening turn on the shared recogniser. A final result from that turn is
 * sent as the next message. Each turn is a QObject that owns the recogniser connections, so ending
 * or replacing `_turn` silences stale signals, and render() maps `_voice`, `_listening`,
 * `_sending` and the message count onto the widgets.
 */
#include "screens/tutor_screen.h"
#include "screens/tutor_screen_p.h"

#include "api.h"
#include "platform/services/registry.h"
#include "platform/services/speech_recognizer.h"
#include "platform/services/text_to_speech.h"
#include "responsive.h"
#include "screens/practice_widgets.h"
#include "theme.h"
#include "toolkit/icons.h"
#include "toolkit/speech_turn.h"
#include "toolkit/styled_text.h"
#include "widgets.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace lumo {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The tutor sets no limits of its own: these are the recogniser's usual ones,
// generous enough for a spoken sentence.
constexpr auto turnPause = 3s;
constexpr auto turnTotal = 60s;

// Turns a reply field into display text: strings as they are, numbers with up to 15 significant
// digits (3 gives "3", 2.5 gives "2.5"), booleans as "true" or "false"; null, arrays, objects and
// missing keys give an empty string.
QString textOf(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double:
        return QString::number(v.toDouble(), 'g', 15);
    case QJsonValue::Bool:
        return v.toBool() ? u"true"_s : u"false"_s;
    default:
        return {};
    }
}

// Speech stopped without waiting; an engine that has nothing to stop may fail.
QCoro::Task<> stopQuietly(QPointer<platform::TextToSpeech> tts)
{
    if (!tts)
        co_return;
    // Callers start this without awaiting it, so every exception from stop is swallowed here.
    try {
        co_await tts->stop();
    } catch (...) {
    }
}

// The message box: the brand gradient for the learner, the highest surface
// container for the tutor; the corner nearest the speaker is the sharp one.
class BubbleBox : public QWidget {
public:
    explicit BubbleBox(bool user) : _user(user) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        const double big = 14, small = 4;
        // Radii 14 everywhere except one 4 px corner: bottom-right for the learner, bottom-left
        // for the tutor.
        const double tl = big, tr = big, br = _user ? small : big, bl = _user ? big : small;
        // The outline runs clockwise from the top edge, and each corner is a quadratic curve whose
        // control point is the rectangle's own corner.
        QPainterPath path;
        path.moveTo(r.left() + tl, r.top());
        path.lineTo(r.right() - tr, r.top());
        path.quadTo(r.right(), r.top(), r.right(), r.top() + tr);
        path.lineTo(r.right(), r.bottom() - br);
        path.quadTo(r.right(), r.bottom(), r.right() - br, r.bottom());
        path.lineTo(r.left() + bl, r.bottom());
        path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bl);
        path.lineTo(r.left(), r.top() + tl);
        path.quadTo(r.left(), r.top(), r.left() + tl, r.top());
        if (_user) {
            QLinearGradient g(r.topLeft(), r.bottomRight());
            g.setColorAt(0, QColor::fromRgba(0xFF14B8A6));
            g.setColorAt(1, QColor::fromRgba(0xFF0D9488));
            p.fillPath(path, g);
        } else {
            p.fillPath(path, LmThemeX::of(this).scheme.surfaceContainerHighest);
        }
    }

private:
    bool _user;
};

const QColor noteAmber = QColor::fromRgba(0xFFF59E0B);

// An amber-tinted rounded box holding one correction line in small, darker amber text.
class CorrectionNote : public QWidget {
public:
    explicit CorrectionNote(const QString& text)
    {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(8, 8, 8, 8);
        _text = new StyledText(text, &TextTheme::bodySmall, [](const Theme&) { return QColor::fromRgba(0xFFB45309); });
        l->addWidget(_text);
    }
    QString text() const { return _text->text(); }
    StyledText* label() const { return _text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(noteAmber, 0.30), 1));
        p.setBrush(withOpacity(noteAmber, 0.12));
        // Inset by half a pixel so the 1 px border falls inside the widget and is not clipped at
        // its edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    StyledText* _text;
};

} // namespace

// ---------------------------------------------------------------- pieces

namespace detail {

// Formats a correction as pencil, wrong → right, then the reason, e.g.
// {"wrong":"goed","right":"went","why":"past tense"} gives "✏️ goed → went: past tense"; missing
// or non-scalar keys become empty text.
QString correctionNote(const QJsonObject& c)
{
    return u"✏️ "_s + textOf(c.value(u"wrong"_s)) + u" → "_s + textOf(c.value(u"right"_s)) + u": "_s +
           textOf(c.value(u"why"_s));
}

// Only the role "user" is drawn as the learner; any other role is drawn as the tutor.
ChatBubble::ChatBubble(const Msg& message, QWidget* parent) : QWidget(parent), _user(message.role == u"user"_s)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    _box = new BubbleBox(_user);
    auto* inner = new QVBoxLayout(_box);
    inner->setContentsMargins(14, 10, 14, 10);
    const bool user = _user;
    _text = new StyledText(message.content, &TextTheme::bodyMedium, [user](const Theme& t) {
        return user ? QColor(Qt::white) : t.scheme.onSurface;
    });
    inner->addWidget(_text);
    // Each piece in a row with a stretch on the far side: an aligned item would be
    // sized from its single-line width and cut off once it wraps.
    const auto sideRow = [user](QWidget* w, QMargins margins) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(margins);
        row->setSpacing(0);
        if (user)
            row->addStretch(1);
        // Never wider than the text needs; narrower when the window is.
        w->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        row->addWidget(w);
        if (!user)
            row->addStretch(1);
        return row;
    };
    // The bubble gets 4 px above and below, while each note gets 4 px below only, so the notes sit
    // close under their bubble.
    col->addLayout(sideRow(_box, QMargins(0, 4, 0, 4)));
    // Only the tutor's replies carry corrections.
    if (!_user) {
        for (const QJsonObject& c : message.corrections) {
            auto* note = new CorrectionNote(correctionNote(c));
            col->addLayout(sideRow(note, QMargins(0, 0, 0, 4)));
            _notes.push_back(note);
        }
    }
    // Screen readers hear the message text only, not its correction notes.
    setAccessibleName(message.content);
}

QString ChatBubble::text() const { return _text->text(); }

QStringList ChatBubble::notes() const
{
    QStringList out;
    for (QWidget* n : _notes)
        out << static_cast<CorrectionNote*>(n)->text();
    return out;
}

// Caps the bubble and every note at the same width; with their Maximum size policy they wrap their
// text below that width instead of widening the column.
void ChatBubble::setMaxBoxWidth(int width)
{
    _box->setMaximumWidth(width);
    for (QWidget* n : _notes)
        n->setMaximumWidth(width);
}

ToggleChip::ToggleChip(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleChip::sizeHint() const
{
    const QFontMetrics fm(LmThemeX::of(this).text.labelLarge.font);
    // Left pad 8, icon 18, gap 8, text, right pad 16: a label 100 px wide gives a 150 × 32 chip.
    // paintEvent starts the text at x = 34 to match.
    return {8 + 18 + 8 + fm.horizontalAdvance(text()) + 16, 32};
}

void ToggleChip::enterEvent(QEnterEvent*)
{
    _hover = true;
    update();
}

void ToggleChip::leaveEvent(QEvent*)
{
    _hover = false;
    update();
}

void ToggleChip::keyPressEvent(QKeyEvent* e)
{
    // Return and Enter toggle the chip like a click, on top of the keys QAbstractButton already
    // handles.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

// Drawn in layers: the filled container when checked or the outline otherwise (primary when
// focused), then a hover overlay (8 %) or pressed overlay (12 %), then a 2 px inset focus ring
// when checked, then the waveform icon and the label.
void ToggleChip::paintEvent(QPaintEvent*)
{
    const Theme& t = LmThemeX::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fg = isChecked() ? t.scheme.onSecondaryContainer : t.scheme.onSurfaceVariant;
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.scheme.secondaryContainer);
    } else {
        p.setPen(QPen(hasFocus() ? t.scheme.primary : t.scheme.outline, 1));
        p.setBrush(Qt::NoBrush);
    }
    p.drawRoundedRect(box, 8, 8);
    if (_hover || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(fg, isDown() ? 0.12 : 0.08));
        p.drawRoundedRect(box, 8, 8);
    }
    if (isChecked() && hasFocus()) {
        p.setPen(QPen(t.scheme.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);
    }
    paintIcon(p, IconKind::waveform, QRectF(8, (height() - 18) / 2.0, 18, 18),
                      isChecked() ? t.scheme.primary : fg);
    p.setFont(t.text.labelLarge.font);
    p.setPen(fg);
    p.drawText(QRectF(34, 0, width() - 42, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace detail

// ---------------------------------------------------------------- screen

TutorScreen::TutorScreen(QWidget* parent)
    : QWidget(parent), _recognizer(platform::registry().get<platform::SpeechRecognizer>())
{
    // `_recognizer` may be null when the registry has none; listening then does nothing.
    setObjectName(u"TutorScreen"_s);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // The voice row.
    auto* voiceRow = new QHBoxLayout;
    voiceRow->setContentsMargins(8, 4, 8, 4);
    voiceRow->setSpacing(0);
    _chip = new detail::ToggleChip;
    // The chip is checkable, so `on` is the new checked state.
    connect(_chip, &QAbstractButton::clicked, this, [this](bool on) { _setVoice(on); });
    voiceRow->addWidget(_chip);
    voiceRow->addSpacing(8);
    _listeningLabel = new QLabel(u"🔴 Đang nghe…"_s);
    voiceRow->addWidget(_listeningLabel);
    voiceRow->addStretch(1);
    col->addLayout(voiceRow);

    // The conversation.
    _body = new QStackedWidget;
    _empty = new EmptyState(makeIcon(IconKind::robot, Qt::black, 48), u"Gia sư AI"_s,
                            u"Trò chuyện tiếng Anh — AI sửa lỗi kèm giải thích tiếng Việt."_s);
    _body->addWidget(_empty);
    auto* listColumn = new QWidget;
    _list = new QVBoxLayout(listColumn);
    _list->setContentsMargins(8, 8, 8, 8);
    _list->setSpacing(0);
    _list->addStretch(1);
    auto* page = new QWidget;
    page->setObjectName(u"TutorList"_s);
    auto* pl = new QVBoxLayout(page);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(new ResponsiveCenter(listColumn));
    auto* scroll = new FittedScroll;
    scroll->setObjectName(u"TutorScroll"_s);
    scroll->setStyleSheet(u"QScrollArea#TutorScroll, QWidget#TutorList { background: transparent; }"_s);
    scroll->setPage(page);
    _scroll = scroll;
    // While `_stickToEnd` is set, every growth of the scroll range jumps straight to the new
    // bottom, so bubbles that are still wrapping do not leave the view short of the last message.
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (_stickToEnd)
            _scroll->verticalScrollBar()->setValue(max);
    });
    _body->addWidget(_scroll);
    col->addWidget(_body, 1);

    _progress = new QProgressBar;
    // A 0..0 range makes the bar an indeterminate busy indicator; render() shows it only while a
    // message is being sent.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(4);
    col->addWidget(_progress);

    // The input row.
    auto* inputBox = new QWidget;
    auto* row = new QHBoxLayout(inputBox);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(0);
    _input = new QLineEdit;
    _input->setPlaceholderText(u"Nhập tiếng Anh…"_s);
    connect(_input, &QLineEdit::returnPressed, this, [this] { _send(); });
    row->addWidget(_input, 1);
    row->addSpacing(8);
    _mic = new QToolButton;
    _mic->setToolTip(u"Nói"_s);
    _mic->setAccessibleName(u"Nói"_s);
    _mic->setAutoRaise(true);
    _mic->setIconSize(QSize(24, 24));
    _mic->setFixedSize(44, 44);
    _mic->setCursor(Qt::PointingHandCursor);
    connect(_mic, &QToolButton::clicked, this, [this] { _listenOnce(); });
    row->addWidget(_mic);
    _sendButton = new QPushButton(u"Gửi"_s);
    _sendButton->setProperty("variant", u"filled"_s);
    _sendButton->setCursor(Qt::PointingHandCursor);
    connect(_sendButton, &QPushButton::clicked, this, [this] { _send(); });
    row->addWidget(_sendButton);
    col->addWidget(new ResponsiveCenter(inputBox));

    // Brings the widgets in line with the initial state: voice off, the empty page, no progress
    // bar.
    render();
}

TutorScreen::~TutorScreen()
{
    // Voice off first, so that a reading that ends later does not start listening.
    _voice = false;
    // A reading that finishes after this point can no longer call its completion back into this
    // screen.
    disconnect(_spoken);
    // Deleted at once rather than later, so the turn's recogniser connections die together with
    // the screen.
    delete _turn.data();
    if (_listening && _recognizer)
        _recognizer->cancel();
    if (_tts) {
        stopQuietly(_tts.get());
        // Released after the stop request has run, not in the middle of it.
        _tts.release()->deleteLater();
    }
}

QAbstractButton* TutorScreen::voiceChip() const { return _chip; }

platform::TextToSpeech* TutorScreen::_engine()
{
    // Created on first use only; with no factory, or when create() returns null, this returns null
    // and tries again on the next call.
    if (!_tts)
        if (auto factory = platform::registry().get<platform::TextToSpeechFactory>())
            _tts = factory->create();
    return _tts.get();
}

void TutorScreen::_append(detail::Msg m)
{
    auto* bubble = new detail::ChatBubble(m);
    // Boxes are capped at 78 % of the window width: in a 1000 px window, 780 px. resizeEvent keeps
    // this up to date later.
    bubble->setMaxBoxWidth(int(window()->width() * 0.78));
    _list->addWidget(bubble);
    _bubbles.push_back(bubble);
    _messages.push_back(std::move(m));
}

QCoro::Task<> TutorScreen::_send(std::optional<QString> spoken)
{
    // A spoken result takes priority over the field. Empty text after trimming, or a send that is
    // still running, makes the call do nothing.
    const QString text = (spoken ? *spoken : _input->text()).trimmed();
    if (text.isEmpty() || _sending)
        co_return;
    QPointer self(this);
    // The learner's message is appended first, so the history built below already ends with it.
    _append({u"user"_s, text, {}});
    _input->clear();
    _sending = true;
    render();
    _scrollDown();

    QJsonArray history;
    for (const detail::Msg& m : _messages)
        history.push_back(QJsonObject{{u"role"_s, m.role}, {u"content"_s, m.content}});
    try {
        const QJsonObject reply = co_await api().tutor(history, _voice);
        // The screen may have been destroyed while the request was pending; members are touched
        // only after this check.
        if (!self)
            co_return;
        const QString content = textOf(reply.value(u"reply"_s));
        QList<QJsonObject> corrections;
        // Entries of "corrections" that are not objects are skipped, and a missing array gives no
        // corrections.
        for (const QJsonValue& c : reply.value(u"corrections"_s).toArray())
            if (c.isObject())
                corrections.push_back(c.toObject());
        _append({u"assistant"_s, content, corrections});
        render();
        // The reading is not awaited. Its completion checks `self` and `_voice` again, so
        // switching voice off during the reading stops the next turn from starting to listen.
        if (_voice && !content.isEmpty())
            _speak(content, [self] {
                if (self && self->_voice)
                    self->_listenOnce();
            });
    } catch (...) {
        if (!self)
            co_return;
        // Any failure shows up as a tutor message and stays in `_messages`, so it is also sent in
        // later histories.
        _append({u"assistant"_s, u"Lỗi kết nối."_s, {}});
    }
    // Reached after both a reply and a failure, as long as the screen still exists.
    _sending = false;
    render();
    _scrollDown();
}

QCoro::Task<> TutorScreen::_listenOnce()
{
    if (!_recognizer)
        co_return;
    QPointer self(this);
    // Ends any earlier turn first, so its connections stop delivering before the new ones exist.
    _endTurn();
    auto* turn = new QObject(this);
    _turn = turn;
    connect(_recognizer.get(), &platform::SpeechRecognizer::status, turn, [this, turn](const QString& s) {
        if (s == u"done"_s || s == u"notListening"_s)
            _onEnded(turn);
    });
    connect(_recognizer.get(), &platform::SpeechRecognizer::error, turn, [this, turn] { _onEnded(turn); });
    bool available = false;
    try {
        // A throwing initialize counts as an unavailable recogniser.
        available = co_await _recognizer->initialize();
    } catch (...) {
        available = false;
    }
    // While initialize was pending, the screen may have gone or another call may have replaced
    // `_turn`; this call then gives up silently.
    if (!self || _turn != turn)
        co_return;
    if (!available) {
        _endTurn();
        co_return;
    }
    _listening = true;
    render();
    claimSpeechTurn(*_recognizer, turn);
    connect(_recognizer.get(), &platform::SpeechRecognizer::result, turn,
            [this, turn](const platform::RecognitionResult& r) { _onResult(turn, r); });
    // Not awaited: the turn reports through the signals.
    _recognizer->listen(u"en_US"_s, turnPause, turnTotal);
}

void TutorScreen::_onResult(QObject* turn, const platform::RecognitionResult& r)
{
    // Results from an earlier turn and partial results are ignored; only a final result ends the
    // turn.
    if (turn != _turn || !r.final)
        return;
    if (!ownsSpeechTurn(*_recognizer, turn)) {
        // Another screen listens now: its words are not the learner's answer here.
        _onEnded(turn);
        return;
    }
    // The turn is ended before sending, so later recogniser signals cannot reach this screen. The
    // send is then dropped if an earlier send is still running.
    _endTurn();
    _listening = false;
    render();
    _send(r.words);
}

// Safe to call repeatedly: only the current turn counts, and render() runs only when listening
// actually stops.
void TutorScreen::_onEnded(QObject* turn)
{
    if (turn != _turn)
        return;
    _endTurn();
    if (_listening) {
        _listening = false;
        render();
    }
}

void TutorScreen::_endTurn()
{
    if (_turn)
        _turn->deleteLater();
    _turn = nullptr;
}

QCoro::Task<> TutorScreen::_speak(QString text, std::function<void()> onDone)
{
    platform::TextToSpeech* tts = _engine();
    if (!tts)
        co_return;
    QPointer self(this);
    QPointer<platform::TextToSpeech> engine(tts);
    try {
        // Failing to set the language does not stop the reading.
        co_await tts->setLanguage(u"en-US"_s);
    } catch (...) {
        // Without that voice the engine reads with its own.
    }
    if (!self || !engine)
        co_return;
    // Drops the previous reading's completion, so only the latest `onDone` can fire.
    disconnect(_spoken);
    // One completion per reading: a later stop must not start a second turn.
    _spoken = connect(tts, &platform::TextToSpeech::finished, this, [this, onDone] {
        disconnect(_spoken);
        onDone();
    });
    try {
        co_await tts->speak(text);
    } catch (...) {
        // Nothing can be read: the turn ends as if reading had finished, so voice mode goes on listening.
        if (!self)
            co_return;
        // A still-valid connection means `finished` has not fired, so `onDone` runs here exactly
        // once instead.
        if (_spoken) {
            disconnect(_spoken);
            onDone();
        }
    }
}

// Turning voice on starts listening at once without waiting for a reply. Turning it off stops any
// reading but leaves a running listening turn alone.
void TutorScreen::_setVoice(bool on)
{
    _voice = on;
    render();
    if (on) {
        _listenOnce();
    } else {
        stopQuietly(_tts.get());
    }
}

// Scrolls to the end twice: on the next event-loop pass and again after 60 ms. `_stickToEnd`
// covers the range changes in between.
void TutorScreen::_scrollDown()
{
    QPointer self(this);
    _stickToEnd = true;
    const auto jump = [self] {
        // Skipped while the empty page is shown, since the scroll area is then hidden.
        if (!self || !self->_scroll->isVisible())
            return;
        // Flushes pending layout requests so the scroll bar's maximum already includes the newest
        // bubble.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar* bar = self->_scroll->verticalScrollBar();
        bar->setValue(bar->maximum());
    };
    QTimer::singleShot(0, this, jump);
    // The page's height settles a little later (wrapped texts); stay at the end until then.
    QTimer::singleShot(60, this, [this, jump] {
        jump();
        _stickToEnd = false;
    });
}

void TutorScreen::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    _fitBubbles();
}

void TutorScreen::changeEvent(QEvent* e)
{
    // Icons are drawn in theme colours, so a palette change needs them rebuilt.
    if (e->type() == QEvent::PaletteChange)
        _style();
    QWidget::changeEvent(e);
}

void TutorScreen::_fitBubbles()
{
    // The same 78 % window-width cap as in _append, applied to every bubble after a resize.
    const int w = int(window()->width() * 0.78);
    for (detail::ChatBubble* b : _bubbles)
        b->setMaxBoxWidth(w);
}

void TutorScreen::_style()
{
    const Theme& t = LmThemeX::of(this);
    // While listening the mic shows the filled icon in primary; otherwise the outline icon in
    // onSurfaceVariant.
    _mic->setIcon(makeIcon(_listening ? IconKind::micFilled : IconKind::microphone,
                               _listening ? t.scheme.primary : t.scheme.onSurfaceVariant, 24));
    QPalette pal = _listeningLabel->palette();
    pal.setColor(QPalette::WindowText, t.scheme.onSurface);
    _listeningLabel->setPalette(pal);
    _listeningLabel->setFont(t.text.bodyMedium.font);
}

void TutorScreen::render()
{
    _chip->setChecked(_voice);
    _chip->setText(u"Chế độ Voice: "_s + (_voice ? u"Bật"_s : u"Tắt"_s));
    _chip->updateGeometry();
    _listeningLabel->setVisible(_listening);
    _body->setCurrentWidget(_messages.isEmpty() ? static_cast<QWidget*>(_empty) : _scroll);
    _progress->setVisible(_sending);
    // The mic stays disabled while sending or listening, and the send button only while sending;
    // the text field always stays editable.
    _mic->setEnabled(!_sending && !_listening);
    _sendButton->setEnabled(!_sending);
    // Called last, so the mic icon follows the `_listening` state just set.
    _style();
}

} // namespace lumo
