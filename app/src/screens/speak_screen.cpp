/*
 * Runs the pronunciation practice screen: it loads the vocabulary list, picks a random word, can
 * play a model pronunciation, records the learner through a shared speech recogniser and sends the
 * final recognised words away to be scored. The constructor builds a stack of three faces
 * (loading, error, content) and starts `_load`, which fills `_items` and calls `_next`. A tap on
 * the microphone goes through `_onTap` to `_listen`, which creates a per-turn `QObject` in `_turn`
 * that carries every recogniser connection, so `_endTurn` can drop them all at once. Results,
 * status and errors arrive in `_onResult`, `_onStatus` and `_onError`, each filtered by
 * `_ownsTurn`, and every state change ends in `render`, which maps the state fields onto the
 * widgets.
 */
#include "screens/speak_screen.h"

#include "api.h"
#include "platform/services/haptics.h"
#include "platform/services/registry.h"
#include "platform/services/speech_recognizer.h"
#include "pronounce.h"
#include "toolkit/icons.h"
#include "toolkit/speech_turn.h"
#include "toolkit/styled_text.h"
#include "widgets.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace lumo {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Accessible names for the microphone button; `setListening` swaps between them so a screen reader
// hears the change.
const QString listeningLabel = u"Đang nghe, chạm để dừng"_s;
const QString idleLabel = u"Chạm để đọc và chấm phát âm"_s;
// One sweep of the listening ring; `_setListening` reverses direction at each end, so one
// grow-and-shrink cycle takes twice this.
constexpr auto pulseDuration = 900ms;

// The microphone with a slash, for "nothing to practise".
QIcon micOffIcon()
{
    // A 48 px black pixmap on a transparent background; the slash runs from (8,6) to (40,42),
    // corner to corner over the microphone.
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 48, 48);
    paintIcon(p, IconKind::microphone, box, Qt::black);
    p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 6), QPointF(40, 42));
    return QIcon(pm);
}

// A blank fixed-height widget used as spacing in the card's zero-spacing column; `_statusGap`
// keeps one so it can be hidden together with the status line.
QWidget* gap(int h)
{
    auto* w = new QWidget;
    w->setFixedHeight(h);
    return w;
}

} // namespace

namespace detail {

PronunciationBand pronunciationBand(double score)
{
    // The bounds include their end: 75 and up is high, 40 up to 74.99 is mid, anything lower
    // (including 0 when no score was read) is low.
    if (score >= 75)
        return PronunciationBand::high;
    if (score >= 40)
        return PronunciationBand::mid;
    return PronunciationBand::low;
}

QString scoreText(double score)
{
    // Shortest form that reads back as the same number: 87.5, 100, 66.67.
    return QString::number(score, 'g', 15) + u"/100"_s;
}

// ---------------------------------------------------------------- microphone

MicButton::MicButton(QWidget* parent) : QAbstractButton(parent)
{
    // 110 px leaves room around the 38 px-radius disc for the pulsing ring and the glow; clicks
    // are limited further by `hitButton`.
    setFixedSize(110, 110);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(idleLabel);
}

void MicButton::setListening(bool listening)
{
    // An unchanged state returns early, so no accessibility event or repaint happens.
    if (_listening == listening)
        return;
    _listening = listening;
    setAccessibleName(listening ? listeningLabel : idleLabel);
    QAccessibleEvent e(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&e);
    update();
}

void MicButton::setRingValue(double v)
{
    // Stores the pulse position (0 to 1) sent by `_pulse` and asks for a repaint.
    _ring = v;
    update();
}

bool MicButton::hitButton(const QPoint& pos) const
{
    const QPointF c = QRectF(rect()).center();
    // Only points within 44 px of the centre count as presses, so the corners of the square do
    // not. With the centre at (55,55), a point at (55,12) is 43 px away and hits; (55,10) is 45 px
    // away and misses.
    return std::hypot(pos.x() - c.x(), pos.y() - c.y()) <= 44;
}

void MicButton::mousePressEvent(QMouseEvent* e)
{
    // The base handler runs first so press tracking works as usual; the ripple is only for presses
    // inside the circle.
    QAbstractButton::mousePressEvent(e);
    if (!hitButton(e->position().toPoint()))
        return;
    _rippleAt = e->position();
    // The ripple animation is created on the first press and reused after that; when it finishes,
    // `_ripple` goes back to 0 so nothing is drawn.
    if (!_rippleAnim) {
        _rippleAnim = new QVariantAnimation(this);
        _rippleAnim->setStartValue(0.0);
        _rippleAnim->setEndValue(1.0);
        connect(_rippleAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _ripple = v.toDouble();
            update();
        });
        connect(_rippleAnim, &QVariantAnimation::finished, this, [this] {
            _ripple = 0;
            update();
        });
    }
    // With animations disabled the ripple never starts, so no ripple is painted.
    if (LmThemeX::animationsDisabled())
        return;
    // Stopping first makes a quick second press restart the ripple from zero at the new point; the
    // duration is read again on each press from `reduced`.
    _rippleAnim->stop();
    _rippleAnim->setDuration(int(LmThemeX::reduced(300ms).count()));
    _rippleAnim->start();
}

void MicButton::keyPressEvent(QKeyEvent* e)
{
    // Enter as well as Space, as for the other buttons a learner reaches with Tab.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // `click()` emits `clicked` just as a mouse click does, so Enter also reaches `_onTap`.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void MicButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = LmThemeX::of(this);
    const QPointF c = QRectF(rect()).center();

    // The ring is painted first, so the glow and the disc cover its middle and only the outer band
    // shows.
    if (_listening) {
        const double d = ringDiameter();
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(theme.scheme.primary, ringOpacity()));
        p.drawEllipse(c, d / 2, d / 2);
    }
    // The brand glow, drawn as a soft disc 10 px below the button.
    const Shadow glow = LM::glow(glowOpacity()).first();
    const QPointF gc = c + glow.offset;
    // Kept inside the 110 px area, which the ring also needs.
    const double gr = std::min(38 + glow.blurRadius / 2, 55 - glow.offset.y());
    QRadialGradient halo(gc, gr);
    // Solid colour out to 60% of the 38 px disc, given as a fraction of `gr`, then fading to
    // transparent at the edge; with `gr` = 45 the stop is at about 0.51.
    halo.setColorAt(38.0 / gr * 0.6, glow.color);
    halo.setColorAt(1.0, withOpacity(glow.color, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(gc, gr, gr);

    QLinearGradient fill(c - QPointF(38, 38), c + QPointF(38, 38));
    fill.setColorAt(0, QColor::fromRgba(0xFF14B8A6));
    fill.setColorAt(1, QColor::fromRgba(0xFF0D9488));
    p.setBrush(fill);
    p.drawEllipse(c, 38.0, 38.0);
    // The ripple grows to radius 44 and fades from 20% white to nothing as `_ripple` goes from 0
    // to 1, clipped to the disc.
    if (_ripple > 0) {
        QPainterPath clip;
        clip.addEllipse(c, 38.0, 38.0);
        p.save();
        p.setClipPath(clip);
        p.setBrush(withOpacity(Qt::white, 0.2 * (1 - _ripple)));
        p.drawEllipse(_rippleAt, 44 * _ripple, 44 * _ripple);
        p.restore();
    }
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(theme.scheme.primary, 2));
        // The focus ring sits at radius 41, just outside the 38 px disc.
        p.drawEllipse(c, 41.0, 41.0);
    }
    const QRectF iconBox(c.x() - 16, c.y() - 16, 32, 32);
    if (_listening) {
        // The filled microphone: the capsule painted solid under the outline.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // These sizes are on a 24-unit icon grid scaled to the 32 px box by 32/24; for example, an
        // 8.5 offset becomes about 11.3 px and a width of 7 becomes about 9.3 px.
        p.drawRoundedRect(QRectF(iconBox.x() + 8.5 * 32 / 24, iconBox.y() + 2.5 * 32 / 24, 7 * 32.0 / 24,
                                 12 * 32.0 / 24),
                          3.5 * 32 / 24, 3.5 * 32 / 24);
    }
    paintIcon(p, IconKind::microphone, iconBox, Qt::white);
}

} // namespace detail

// ---------------------------------------------------------------- screen

SpeakScreen::SpeakScreen(QWidget* parent)
    : QWidget(parent), random([](int n) { return int(QRandomGenerator::global()->bounded(n)); }),
      _recognizer(platform::registry().get<platform::SpeechRecognizer>())
{
    setObjectName(u"SpeakScreen"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The order of the faces matters: `render` selects index 0 for loading and index 2 for
    // content, and `_errorPage` sits at index 1.
    _faces = new QStackedWidget;
    outer->addWidget(_faces);
    _faces->addWidget(new LoadingView);
    _errorPage = new QWidget;
    _errorLayout = new QVBoxLayout(_errorPage);
    _faces->addWidget(_errorPage);

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    _header = new GradientHeader(u"Luyện nói"_s, u"Đọc to để AI chấm phát âm"_s);
    col->addWidget(_header);
    // `_body` holds the empty state at index 0 and the scrolling card at index 1, which `render`
    // selects by number.
    _body = new QStackedWidget;
    col->addWidget(_body, 1);
    _faces->addWidget(content);

    _empty = new EmptyState(micOffIcon(), u"Chưa có từ để luyện"_s, u"Hãy thêm từ trước nhé."_s);
    _body->addWidget(_empty);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setObjectName(u"SpeakScroll"_s);
    scroll->setStyleSheet(u"#SpeakScroll, #SpeakScroll > QWidget, #SpeakBody { background: transparent; }"_s);
    auto* scrollBody = new QWidget;
    scrollBody->setObjectName(u"SpeakBody"_s);
    auto* centre = new QVBoxLayout(scrollBody);
    centre->setContentsMargins(20, 20, 20, 20);
    scroll->setWidget(scrollBody);
    _body->addWidget(scroll);

    auto* cardBody = new QWidget;
    auto* c = new QVBoxLayout(cardBody);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    _term = new GradientText(QString(), &TextTheme::displaySmall, Qt::AlignHCenter);
    c->addWidget(_term);
    _ipa = (new StyledText(QString(), &TextTheme::bodyMedium, StyledText::muted()))->align(Qt::AlignHCenter);
    c->addWidget(_ipa);
    _speakButton = new QPushButton(u"Nghe mẫu"_s);
    _speakButton->setCursor(Qt::PointingHandCursor);
    // The colour callback checks this guard, so it does not reach through a pointer to a deleted
    // button.
    QPointer<QPushButton> speakGuard(_speakButton);
    _speakButton->setIcon(icons::make(icons::Name::speaker, [speakGuard] {
        return LmThemeX::of(speakGuard.data()).scheme.primary;
    }));
    connect(_speakButton, &QPushButton::clicked, this, [this] {
        // Before the first word is picked there is nothing to say, so the click does nothing.
        if (_current)
            _speak(_current->value(u"term"_s).toString());
    });
    c->addWidget(_speakButton, 0, Qt::AlignHCenter);
    c->addWidget(gap(16));
    _mic = new detail::MicButton;
    connect(_mic, &QAbstractButton::clicked, this, [this] { _onTap(); });
    c->addWidget(_mic, 0, Qt::AlignHCenter);
    c->addWidget(gap(8));
    _caption = (new StyledText(u"Chạm để đọc"_s, &TextTheme::labelSmall, StyledText::muted()))->align(Qt::AlignHCenter);
    c->addWidget(_caption);
    _statusGap = gap(8);
    c->addWidget(_statusGap);
    _statusLabel = (new StyledText(QString(), &TextTheme::bodyMedium, StyledText::onSurface()))->align(Qt::AlignHCenter);
    c->addWidget(_statusLabel);
    _scoreBox = new QWidget;
    auto* sb = new QVBoxLayout(_scoreBox);
    sb->setContentsMargins(0, 16, 0, 0);
    sb->setSpacing(4);
    // The colour is chosen from the current `_result` each time the text is painted; `render`
    // calls `update()` after a new score so the band colour follows it.
    _score = (new StyledText(QString(), &TextTheme::displaySmall, [this](const Theme&) {
                 const LmColors lm = LmThemeX::lm(this);
                 const double s = _result ? _result->value(u"score"_s).toDouble() : 0;
                 switch (detail::pronunciationBand(s)) {
                 case detail::PronunciationBand::high: return lm.scoreHigh;
                 case detail::PronunciationBand::mid: return lm.scoreMid;
                 case detail::PronunciationBand::low: break;
                 }
                 return lm.scoreLow;
             }))->align(Qt::AlignHCenter);
    sb->addWidget(_score);
    _feedback = (new StyledText(QString(), &TextTheme::bodyMedium, StyledText::muted()))->align(Qt::AlignHCenter);
    sb->addWidget(_feedback);
    c->addWidget(_scoreBox);
    c->addWidget(gap(12));
    _nextButton = new QPushButton(u"Từ khác →"_s);
    _nextButton->setCursor(Qt::PointingHandCursor);
    connect(_nextButton, &QPushButton::clicked, this, [this] { _next(); });
    c->addWidget(_nextButton, 0, Qt::AlignHCenter);

    auto* card = new AppCard(cardBody, QMargins(24, 24, 24, 24));
    // The card is capped at 460 px, and the 1:100:1 stretches keep it centred in wider windows.
    card->setMaximumWidth(460);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(card, 100);
    row->addStretch(1);
    centre->addStretch(1);
    centre->addLayout(row);
    centre->addStretch(1);

    _styleTextButtons();
    render();
    // Started without waiting; the loading face stays up until the coroutine calls `render` again.
    _load();
}

void SpeakScreen::changeEvent(QEvent* e)
{
    // The style sheet contains colour values from the theme, so a palette change has to rebuild
    // it; `_styleTextButtons` skips buttons whose sheet is already the same.
    if (e->type() == QEvent::PaletteChange)
        _styleTextButtons();
    QWidget::changeEvent(e);
}

// Text buttons: the primary colour on no background, a tint while hovered or pressed.
void SpeakScreen::_styleTextButtons()
{
    const Theme& t = LmThemeX::of(this);
    const TextStyle& label = t.text.labelLarge;
    const QString css =
        u"QPushButton { background: transparent; color: %1; border: none; border-radius: 14px; min-height: 40px; "
        "padding: 0px 12px; font-family: '%2'; font-size: %3px; font-weight: %4; } "
        "QPushButton:hover { background: %5; } QPushButton:pressed { background: %6; }"_s.arg(
            t.scheme.primary.name(QColor::HexArgb), label.font.family(), QString::number(label.font.pixelSize()),
            QString::number(label.font.weight()), withOpacity(t.scheme.primary, 0.08).name(QColor::HexArgb),
            withOpacity(t.scheme.primary, 0.12).name(QColor::HexArgb));
    for (QPushButton* b : {_speakButton, _nextButton})
        if (b->styleSheet() != css)
            b->setStyleSheet(css);
}

SpeakScreen::~SpeakScreen()
{
    // The recogniser is shared: only this screen's turn is stopped, and nothing of it
    // may call back into a screen that is going away.
    delete _turn.data();
    if (_listening && _recognizer)
        _recognizer->cancel();
}

QCoro::Task<> SpeakScreen::_load()
{
    // The screen can be destroyed while the request is pending, so `self` is checked after the
    // await before any member is touched.
    QPointer self(this);
    _loading = true;
    _error.reset();
    render();
    try {
        const QJsonArray list = co_await api().vocab();
        if (!self)
            co_return;
        // The old list is replaced entirely, and entries that are not objects are dropped.
        _items.clear();
        for (const QJsonValue& v : list)
            if (v.isObject())
                _items.push_back(v.toObject());
        _loading = false;
        render();
        // Called after `render`; with an empty list `_next` returns at once and the content face
        // shows the empty state.
        _next();
    } catch (...) {
        if (!self)
            co_return;
        _error = u"Không tải được danh sách từ."_s;
        _loading = false;
        render();
    }
}

void SpeakScreen::_next()
{
    if (_items.isEmpty())
        return;
    // `random` returns an index in [0, n), so the same word can come up twice in a row; the
    // previous score and status are cleared for the new word.
    _current = _items.at(random(int(_items.size())));
    _result.reset();
    _status.clear();
    render();
}

void SpeakScreen::_onTap()
{
    if (!_listening) {
        _listen();
        return;
    }
    // A tap while listening stops the turn: nothing it reports later is taken.
    if (_recognizer)
        _recognizer->cancel();
    _endTurn();
    _setListening(false);
    // A score already shown stays on screen, while a listening prompt with no result is cleared.
    if (!_result)
        _status.clear();
    render();
}

QCoro::Task<> SpeakScreen::_listen()
{
    QPointer self(this);
    // Any earlier turn object is deleted, together with its connections, before a new one is made.
    delete _turn.data();
    bool available = false;
    if (_recognizer) {
        auto* turn = new QObject(this);
        _turn = turn;
        connect(_recognizer.get(), &platform::SpeechRecognizer::status, turn,
                [this](const QString& s) { _onStatus(s); });
        connect(_recognizer.get(), &platform::SpeechRecognizer::error, turn, [this] { _onError(); });
        try {
            available = co_await _recognizer->initialize();
        } catch (...) {
            available = false;
        }
        // `initialize` suspends, so the screen may be gone by this point; an exception or a
        // missing recogniser leaves `available` false, which shows the microphone message.
        if (!self)
            co_return;
    }
    if (!available) {
        _status = u"Chưa dùng được micro — kiểm tra quyền micro cho Lumo trong Cài đặt (hoặc thiết bị không hỗ trợ nhận giọng nói)."_s;
        render();
        co_return;
    }
    // The haptic pulse is used only when the registry supplies the service.
    if (auto haptics = platform::registry().get<platform::Haptics>())
        haptics->pulse(platform::Haptics::Pulse::selection);
    _setListening(true);
    _status = u"Đang nghe… đọc to từ."_s;
    render();
    // The result connection is made only after the turn is claimed, and it is tied to `_turn`, so
    // `_endTurn` removes it along with the others.
    if (_turn) {
        claimSpeechTurn(*_recognizer, _turn.data());
        connect(_recognizer.get(), &platform::SpeechRecognizer::result, _turn.data(),
                [this](const platform::RecognitionResult& r) { _onResult(r); });
    }
    // The phrase is empty when no word is selected.
    _recognizer->setExpectedPhrase(_current ? _current->value(u"term"_s).toString() : QString());
    // Not awaited: the turn reports through the signals.
    _recognizer->listen(u"en_US"_s, 3s, 8s);
}

void SpeakScreen::_onResult(const platform::RecognitionResult& r)
{
    // Partial results, and results for a turn another owner holds, are ignored.
    if (!r.final || !_ownsTurn())
        return;
    // One score per turn: later finals of the same turn are not sent again.
    if (_turn)
        disconnect(_recognizer.get(), &platform::SpeechRecognizer::result, _turn.data(), nullptr);
    // The target is read when the result arrives, so the score is for the word shown at that
    // moment.
    const QString target = _current ? _current->value(u"term"_s).toString() : QString();
    _scoreTurn(target, r.words);
}

// The parameters are taken by value because the coroutine outlives the caller.
QCoro::Task<> SpeakScreen::_scoreTurn(QString target, QString words)
{
    QPointer self(this);
    try {
        const QJsonObject reply = co_await api().pronounce(target, words);
        if (!self)
            co_return;
        // Listening ends only when the scoring reply or its failure arrives, so the ring keeps
        // pulsing while the request is out. `apiMsg` picks the message, with the given text as
        // fallback.
        _setListening(false);
        _result = reply;
    } catch (...) {
        const auto error = std::current_exception();
        if (!self)
            co_return;
        _setListening(false);
        _status = apiMsg(error, u"Không chấm được, thử lại."_s);
    }
    render();
}

void SpeakScreen::_onStatus(const QString& status)
{
    // Only these two statuses end a turn, and they are ignored once the screen has already stopped
    // listening.
    if ((status != u"done"_s && status != u"notListening"_s) || !_listening || !_ownsTurn())
        return;
    _endTurn();
    _setListening(false);
    if (!_result)
        _status.clear();
    render();
}

void SpeakScreen::_onError()
{
    if (!_ownsTurn())
        return;
    // An error ends the turn and replaces any status with a retry prompt.
    _endTurn();
    _setListening(false);
    _status = u"Không nghe được, bấm để thử lại."_s;
    render();
}

bool SpeakScreen::_ownsTurn() const
{
    // Before listening starts (while the recogniser initialises) the turn is ours alone.
    return _turn && (!_listening || ownsSpeechTurn(*_recognizer, _turn.data()));
}

void SpeakScreen::_endTurn()
{
    if (!_turn)
        return;
    // All recogniser signals to the turn object are disconnected; `deleteLater` is used because
    // this runs from handlers connected through that same object.
    disconnect(_recognizer.get(), nullptr, _turn.data(), nullptr);
    _turn->deleteLater();
    _turn = nullptr;
}

void SpeakScreen::_setListening(bool on)
{
    _listening = on;
    // The pulse is created lazily and started only if it is not already running; switching off
    // rewinds it and clears the ring.
    if (on && !LmThemeX::animationsDisabled()) {
        if (!_pulse) {
            _pulse = new QVariantAnimation(this);
            _pulse->setStartValue(0.0);
            _pulse->setEndValue(1.0);
            _pulse->setDuration(int(pulseDuration.count()));
            connect(_pulse, &QVariantAnimation::valueChanged, _mic,
                    [this](const QVariant& v) { _mic->setRingValue(v.toDouble()); });
            // Forward, then back: the direction turns at each end.
            connect(_pulse, &QVariantAnimation::finished, this, [this] {
                // Once listening has ended, the pulse stops bouncing instead of starting another
                // sweep.
                if (!_listening)
                    return;
                _pulse->setDirection(_pulse->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                         : QAbstractAnimation::Forward);
                _pulse->start();
            });
        }
        if (_pulse->state() != QAbstractAnimation::Running) {
            _pulse->setDirection(QAbstractAnimation::Forward);
            _pulse->start();
        }
    } else if (_pulse) {
        _pulse->stop();
        _pulse->setDirection(QAbstractAnimation::Forward);
        _pulse->setCurrentTime(0);
        _mic->setRingValue(0);
    }
    _mic->setListening(on);
}

QCoro::Task<> SpeakScreen::_speak(QString word)
{
    // The word is taken by value so it stays valid while the coroutine waits.
    try {
        co_await pronouncer().speak(word);
    } catch (...) {
        // The model pronunciation is a help, not a step: a silent engine shows nothing.
    }
}

void SpeakScreen::render()
{
    // Loading takes priority over an error, and an error over the content.
    if (_loading) {
        _faces->setCurrentIndex(0);
        return;
    }
    if (_error) {
        // The error view is rebuilt only when the message changes; the old one is removed with
        // `deleteLater`, and retry goes through a `QPointer` so a closed screen is never reloaded.
        if (!_errorView || _errorView->message() != *_error) {
            if (_errorView)
                _errorView->deleteLater();
            QPointer self(this);
            _errorView = errorView(*_error, [self] {
                if (self)
                    self->_load();
            });
            _errorLayout->addWidget(_errorView);
        }
        _faces->setCurrentWidget(_errorPage);
        return;
    }
    // Index 2 is the content face built in the constructor.
    _faces->setCurrentIndex(2);
    if (!_current) {
        _body->setCurrentWidget(_empty);
        return;
    }
    _body->setCurrentIndex(1);
    const QString term = _current->value(u"term"_s).toString();
    _term->setTitle(term);
    const QString ipa = _current->value(u"ipa"_s).toString();
    _ipa->setText(ipa);
    _ipa->setVisible(!ipa.isEmpty());
    _caption->setText(_listening ? u"🔴 Đang nghe… đọc to"_s : u"Chạm để đọc"_s);
    _statusGap->setVisible(!_status.isEmpty());
    _statusLabel->setVisible(!_status.isEmpty());
    _statusLabel->setText(_status);
    // The score box appears only once a reply has been stored in `_result`.
    _scoreBox->setVisible(bool(_result));
    if (_result) {
        _score->setText(detail::scoreText(_result->value(u"score"_s).toDouble()));
        _score->update();
        _feedback->setText(_result->value(u"feedback"_s).toString());
    }
}

} // namespace lumo
