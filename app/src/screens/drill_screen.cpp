/*
 * A practice drill: the learner picks a level and a skill with chips, one fetch loads a set of
 * exercises, and each exercise is shown as a QuestionCard, one at a time, before a score panel
 * closes the set. DrillScreen keeps the set, the current index and the tallies, and its render()
 * chooses one of three faces in a stacked widget from that state: setup when there are no items,
 * runner while the index is inside the set, score past its end. Each card grades its own answer
 * and reports back through two callbacks, one when answered and one to continue. A single shuffle
 * hook shared by every card lets tests fix the order of word-order banks.
 */
#include "screens/drill_screen.h"
#include "screens/drill_screen_p.h"

#include "api.h"
#include "platform/services/audio_player.h"
#include "platform/services/registry.h"
#include "theme.h"
#include "toolkit/flow_layout.h"
#include "toolkit/progress_ring.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <random>

namespace lumo {

using namespace Qt::StringLiterals;

namespace {

// Fixed ARGB colours, not taken from the theme: green marks right answers and the high score band,
// orange the middle band.
constexpr QRgb kGreen = 0xFF4CAF50;
constexpr QRgb kOrange = 0xFFFF9800;

// Gives "#AARRGGBB", so the alpha set by withOpacity survives into the style sheets.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

// Text style and tone go on as dynamic properties for the app style to read. Plain text keeps
// markup in the data from being rendered; a caller that wants rich text must switch the format
// afterwards, as the passage label does.
QLabel* styledLabel(const QString& text, const char* style, const char* tone = nullptr, QWidget* parent = nullptr)
{
    auto* l = new QLabel(text, parent);
    l->setProperty("textStyle", QString::fromLatin1(style));
    if (tone)
        l->setProperty("tone", QString::fromLatin1(tone));
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// A colour of its own on top of the label's text style; weight when given.
void paintLabel(QLabel* l, const QColor& color, int weight = 0, int pixelSize = 0)
{
    // Replaces the label's whole style sheet, so a weight set earlier by another sheet is lost
    // unless it is passed here again.
    QString sheet = u"color: %1;"_s.arg(css(color));
    if (weight)
        sheet += u" font-weight: %1;"_s.arg(weight);
    if (pixelSize)
        sheet += u" font-size: %1px;"_s.arg(pixelSize);
    l->setStyleSheet(sheet);
}

// The "variant" property is left to the app style sheet to draw.
QPushButton* filledButton(const QString& text, QWidget* parent = nullptr)
{
    auto* b = new QPushButton(text, parent);
    b->setProperty("variant", u"filled"_s);
    return b;
}

// A flat button with a hand cursor, used for the secondary actions.
QPushButton* textButton(const QString& text, QWidget* parent = nullptr)
{
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Theme colours are baked into the sheet as text, so it must be rebuilt and reapplied whenever the
// palette changes. Checked chips take the secondary container fill, disabled text uses onSurface
// at 38% opacity, and focus draws a 2px primary border.
QString chipSheet(const Theme& t)
{
    return u"QPushButton { border: 1px solid %1; border-radius: 8px; padding: 6px 12px; background: transparent;"
           " color: %2; min-height: 20px; }"
           "QPushButton:checked { background: %3; color: %4; border-color: %3; }"
           "QPushButton:disabled { color: %5; }"
           "QPushButton:focus { border: 2px solid %6; }"_s.arg(css(t.scheme.outlineVariant), css(t.scheme.onSurfaceVariant),
                                                              css(t.scheme.secondaryContainer),
                                                              css(t.scheme.onSecondaryContainer),
                                                              css(withOpacity(t.scheme.onSurface, 0.38)),
                                                              css(t.scheme.primary));
}

// Only marks the button as a chip. Callers add the sheet, and checkability where they need it.
QPushButton* chip(const QString& text, QWidget* parent = nullptr)
{
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("chip", true);
    return b;
}

// An outlined option whose text wraps onto as many lines as it needs.
class OptionButton : public QPushButton {
public:
    // A fixed vertical policy with height-for-width makes the layout ask for the height at the
    // width it actually gives.
    explicit OptionButton(const QString& text)
        : QPushButton(text)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Measures the wrapped text in the width minus 16px of padding on each side, adds 24px of
    // vertical room, and never goes below 48. For example, width 300 leaves a 268px text box; text
    // that wraps into a 51px block gives 75. The max(1, …) keeps very narrow widths from measuring
    // against zero or less.
    int heightForWidth(int width) const override
    {
        const QRect r = fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - 2 * kPad), 100000),
                                                   Qt::TextWordWrap, text());
        return std::max(48, r.height() + 24);
    }
    // Before the first layout the width is 0, so the height is estimated for a 400px width.
    QSize sizeHint() const override { return {200, heightForWidth(width() > 0 ? width() : 400)}; }
    QSize minimumSizeHint() const override { return {80, 48}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QPushButton::resizeEvent(event);
        // A new width may need another line.
        if (height() != heightForWidth(width()))
            updateGeometry();
    }
    // QPushButton does not wrap its text, so the frame is drawn through the style with the text
    // cleared, and the text is then drawn wrapped and left-aligned inside the padding. The pen
    // follows the enabled state.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        p.drawControl(QStyle::CE_PushButton, option);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        p.drawText(rect().adjusted(kPad, 0, -kPad, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
    }

private:
    static constexpr int kPad = 16;
};

// A loudspeaker with two sound waves, on a 24-unit grid.
QIcon speakerIcon(const QColor& color)
{
    QPixmap pm(48, 48);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.moveTo(3, 9);
    body.lineTo(7, 9);
    body.lineTo(12, 4.5);
    body.lineTo(12, 19.5);
    body.lineTo(7, 15);
    body.lineTo(3, 15);
    body.closeSubpath();
    p.fillPath(body, color);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawArc(QRectF(10.5, 8, 6, 8), -60 * 16, 120 * 16);
    p.drawArc(QRectF(10, 4.5, 11, 15), -60 * 16, 120 * 16);
    return QIcon(pm);
}

// A function-local static shared by every card. While it is empty, _shuffled falls back to a
// random shuffle.
std::function<QStringList(QStringList)>& shuffleHook()
{
    static std::function<QStringList(QStringList)> hook;
    return hook;
}

QString textOf(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d == std::floor(d) && std::abs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d);
    }
    if (v.isBool())
        return v.toBool() ? u"true"_s : u"false"_s;
    if (v.isNull() || v.isUndefined())
        return u"null"_s;
    return QString::fromUtf8(QJsonDocument(v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject()))
                                 .toJson(QJsonDocument::Compact));
}

// Every record's identity: its id as JSON text, or its position when it has none.
QString cardKey(const QJsonObject& item, int index)
{
    const QJsonValue id = item.value(u"id"_s);
    // Wrapping the id in a one-element array lets any JSON type serialise. At index 2 an id of 7
    // gives "2 [7]", and a record with no id gives "2 #".
    const QString ident = id.isUndefined() ? u"#"_s : QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact));
    // The position too: a record repeated later in a set still gets a fresh card.
    return QString::number(index) + u' ' + ident;
}

} // namespace

namespace detail {

// Rounded to the nearest whole percent: 2 of 3 gives 66.67, shown as 67. With nothing answered the
// divisor becomes 1, so 0 of 0 gives 0 rather than a division by zero.
int scorePercent(int correct, int answered)
{
    return int(std::lround(double(correct) / double(std::max(answered, 1)) * 100.0));
}

// 70 and up is high, below 40 is low, and 40 to 69 is mid; 70 is therefore high and 39 low.
ScoreBand scoreBand(int percent)
{
    if (percent >= 70)
        return ScoreBand::high;
    if (percent < 40)
        return ScoreBand::low;
    return ScoreBand::mid;
}

// Skill is checked before type, so an order item tagged "vocab" is labelled as vocabulary.
// Anything unrecognised is labelled grammar.
QString kindLabel(const QJsonObject& item)
{
    const QString skill = item.value(u"skill"_s).toString();
    if (skill == u"vocab"_s)
        return u"Từ vựng"_s;
    if (skill == u"reading"_s)
        return u"Đọc hiểu"_s;
    if (skill == u"listening"_s)
        return u"Nghe hiểu"_s;
    if (item.value(u"type"_s).toString() == u"order"_s)
        return u"Sắp xếp câu"_s;
    return u"Ngữ pháp"_s;
}

// ------------------------------------------------------------ question card

QuestionCard::QuestionCard(const QJsonObject& item, int position, int total, std::function<void(bool)> onAnswered,
                           std::function<void()> onNext, bool isLast, QWidget* parent)
    : QWidget(parent)
    , _item(item)
    , _position(position)
    , _total(total)
    , _onAnswered(std::move(onAnswered))
    , _onNext(std::move(onNext))
    , _isLast(isLast)
{
    // Options go through textOf, so order questions compare words as strings, numbers included.
    for (const QJsonValue& v : item.value(u"options"_s).toArray())
        _options.push_back(textOf(v));
    _isOrder = item.value(u"type"_s).toString() == u"order"_s;
    _isListening = item.value(u"skill"_s).toString() == u"listening"_s;
    const QString url = item.value(u"audioUrl"_s).toString();
    // An empty URL counts as none, so a listening item without audio shows its passage box instead
    // of the listen button.
    if (!url.isEmpty())
        _audioUrl = url;
    // Anything but a whole number matches no option: every choice is then wrong.
    const QJsonValue answer = item.value(u"answer"_s);
    const double a = answer.toDouble(-1);
    // An answer of 2 gives 2; the string "2", 1.5 or a negative number gives −1.
    _answer = answer.isDouble() && a == std::floor(a) && a >= 0 && a < 1e6 ? int(a) : -1;
    // Order questions start with every option, shuffled, in the bank and an empty answer line.
    if (_isOrder)
        _bank = _shuffled();
    // With no player factory registered _player stays empty. The listen button is still built, but
    // _play then does nothing.
    if (auto factory = platform::registry().get<platform::AudioPlayerFactory>())
        _player = factory->create();

    // Strong focus lets keyPressEvent receive the digit, letter and Enter shortcuts.
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    // With no horizontal scrolling the option buttons are held to the visible width, so their text
    // wraps.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    scroll->setWidget(content);
    _body = new QVBoxLayout(content);
    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(0);

    const QString level = item.value(u"level"_s).toString();
    // Position is zero-based, so position 2 of 10 at level A2 reads "Câu 3/10 · A2 · Ngữ pháp".
    _body->addWidget(styledLabel(u"Câu %1/%2 · %3 · %4"_s.arg(position + 1).arg(total).arg(level, kindLabel(item)),
                                 "labelSmall", "muted"));
    _body->addSpacing(8);

    const QString passage = item.value(u"passage"_s).toString();
    // A listening item with audio keeps its passage hidden here. _feedback shows it as the
    // transcript only after grading.
    if (_isListening && _audioUrl) {
        auto* listen = new QPushButton(u"Nghe (bấm để nghe lại)"_s);
        listen->setObjectName(u"listenButton"_s);
        listen->setIcon(speakerIcon(LmThemeX::of(this).scheme.onSecondaryContainer));
        listen->setIconSize(QSize(20, 20));
        listen->setProperty("variant", u"tonal"_s);
        const Theme& t = LmThemeX::of(this);
        listen->setStyleSheet(u"QPushButton { background: %1; color: %2; border: none; border-radius: 14px;"
                              " min-height: 40px; padding: 0 18px; }"
                              "QPushButton:hover { background: %3; }"
                              "QPushButton:focus { border: 2px solid %4; }"_s.arg(
                                  css(t.scheme.secondaryContainer), css(t.scheme.onSecondaryContainer),
                                  css(lerpColor(t.scheme.secondaryContainer, t.scheme.onSecondaryContainer, 0.08)),
                                  css(t.scheme.primary)));
        listen->setCursor(Qt::PointingHandCursor);
        connect(listen, &QPushButton::clicked, this, [this] { _play(); });
        _body->addWidget(listen, 0, Qt::AlignLeft);
        _body->addSpacing(4);
        _body->addWidget(styledLabel(u"🎧 Nghe rồi chọn đáp án"_s, "labelSmall"));
        _playError = styledLabel(u"Không phát được âm thanh. Kiểm tra mạng rồi bấm nghe lại."_s, "labelSmall");
        _playError->setObjectName(u"playError"_s);
        _playError->hide();
        _body->addWidget(_playError);
    } else if (!passage.isEmpty()) {
        auto* box = new QFrame;
        _passageBox = box;
        box->setObjectName(u"passage"_s);
        box->setStyleSheet(u"QFrame#passage { background: %1; border-radius: 12px; }"_s.arg(
            css(LmThemeX::of(this).scheme.surfaceContainerHighest)));
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(12, 12, 12, 12);
        // The passage is escaped before it is wrapped in a div for line height and shown as rich
        // text; the accessible name carries the plain passage.
        auto* text = styledLabel(u"<div style=\"line-height:150%\">%1</div>"_s.arg(passage.toHtmlEscaped()), "bodyMedium");
        text->setTextFormat(Qt::RichText);
        text->setAccessibleName(passage);
        text->setObjectName(u"passageText"_s);
        l->addWidget(text);
        _body->addWidget(box);
    }
    _body->addSpacing(8);
    auto* prompt = styledLabel(item.value(u"prompt"_s).toString(), "titleMedium");
    prompt->setObjectName(u"prompt"_s);
    prompt->setStyleSheet(u"font-weight: 600;"_s);
    _body->addWidget(prompt);
    _body->addSpacing(14);
    _body->addWidget(_isOrder ? _orderUI() : _mcqUI());
    // The stretch must stay the last item, because render inserts the feedback block at count − 1,
    // just above it.
    _body->addStretch(1);
    // _built is set only after the first render, so palette changes during construction do not
    // reach the not-yet-built parts.
    render();
    _built = true;
}

// Stops playback so the player does not keep sounding after its card is gone.
QuestionCard::~QuestionCard()
{
    if (_player)
        _player->stop();
}

// Static and shared: it affects every card whose bank is shuffled afterwards, not only one card.
void QuestionCard::setShuffle(std::function<QStringList(QStringList)> shuffle) { shuffleHook() = std::move(shuffle); }

// The hook receives the options in their correct order. Without a hook, the options are shuffled
// with the global generator.
QStringList QuestionCard::_shuffled() const
{
    if (shuffleHook())
        return shuffleHook()(_options);
    QStringList out = _options;
    std::shuffle(out.begin(), out.end(), *QRandomGenerator::global());
    return out;
}

void QuestionCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Keys pick and continue without a click first.
    if (!focusWidget())
        setFocus(Qt::OtherFocusReason);
}

// Colours baked into the passage and verdict sheets are rebuilt here; render rebuilds the rest.
void QuestionCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && _built) {
        render();
        if (_passageBox)
            _passageBox->setStyleSheet(u"QFrame#passage { background: %1; border-radius: 12px; }"_s.arg(
                css(LmThemeX::of(this).scheme.surfaceContainerHighest)));
        if (_verdict)
            paintLabel(_verdict, _correct ? QColor::fromRgba(kGreen) : LmThemeX::of(this).scheme.error, 800);
    }
}

// State is set before render so the feedback block appears, then the screen is told. Order
// questions pass no picked index.
void QuestionCard::_grade(bool correct, std::optional<int> picked)
{
    _answered = true;
    _correct = correct;
    _pickedIndex = picked;
    render();
    if (_onAnswered)
        _onAnswered(correct);
}

QWidget* QuestionCard::_mcqUI()
{
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    for (int i = 0; i < _options.size(); ++i) {
        // Letters come from the index: option 0 is "A. …", option 1 "B. …".
        auto* b = new OptionButton(u"%1. %2"_s.arg(QChar(65 + i), _options[i]));
        b->setProperty("variant", u"outlined"_s);
        b->setCursor(Qt::PointingHandCursor);
        // Clicks after the first answer are ignored. With _answer at −1 no index matches, so every
        // pick is graded wrong.
        connect(b, &QPushButton::clicked, this, [this, i] {
            if (!_answered)
                _grade(i == _answer, i);
        });
        _optionButtons.push_back(b);
        l->addWidget(b);
    }
    return w;
}

QWidget* QuestionCard::_orderUI()
{
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(styledLabel(u"Chạm từng từ để xếp thành câu đúng:"_s, "labelSmall", "muted"));
    l->addSpacing(8);
    // The answer line sits above the word bank. Chips move between the two in render's handlers,
    // and "Kiểm tra" and "Xóa" act on the line.
    _lineBox = new QFrame;
    _lineBox->setObjectName(u"answerLine"_s);
    _lineBox->setMinimumHeight(48);
    _lineFlow = new FlowLayout(_lineBox, 6);
    _lineFlow->setContentsMargins(8, 8, 8, 8);
    l->addWidget(_lineBox);
    l->addSpacing(8);
    auto* bank = new QWidget;
    bank->setObjectName(u"wordBank"_s);
    _bankFlow = new FlowLayout(bank, 6);
    l->addWidget(bank);
    l->addSpacing(12);
    _orderButtons = new QWidget;
    auto* row = new QHBoxLayout(_orderButtons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    _checkButton = filledButton(u"Kiểm tra"_s);
    connect(_checkButton, &QPushButton::clicked, this, [this] { _check(); });
    auto* clear = textButton(u"Xóa"_s);
    connect(clear, &QPushButton::clicked, this, [this] { _clear(); });
    row->addWidget(_checkButton);
    row->addWidget(clear);
    row->addStretch(1);
    l->addWidget(_orderButtons);
    return w;
}

void QuestionCard::_check()
{
    // Only the first check counts, and an empty line cannot be checked.
    if (_answered || _line.isEmpty())
        return;
    _grade(_line.join(u' ') == _options.join(u' '));
}

void QuestionCard::_clear()
{
    if (_answered)
        return;
    // Resets to a fresh shuffle of all options rather than returning the line's words to the bank.
    _bank = _shuffled();
    _line.clear();
    render();
}

// Built once, on the first render after grading. The verdict is kept so changeEvent can recolour
// it.
QWidget* QuestionCard::_feedback()
{
    auto* w = new QWidget;
    w->setObjectName(u"feedback"_s);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 14, 0, 0);
    l->setSpacing(4);
    const Theme& t = LmThemeX::of(this);
    auto* verdict = styledLabel(_correct ? u"✓ Chính xác!"_s : u"✗ Chưa đúng"_s, "titleSmall");
    verdict->setObjectName(u"verdict"_s);
    _verdict = verdict;
    paintLabel(verdict, _correct ? QColor::fromRgba(kGreen) : t.scheme.error, 800);
    l->addWidget(verdict);
    const auto line = [&](const QString& text) {
        auto* label = styledLabel(text, "bodySmall", "muted");
        l->addWidget(label);
    };
    if (_isOrder)
        line(u"Câu đúng: "_s + _options.join(u' '));
    const QString passage = _item.value(u"passage"_s).toString();
    if (_isListening && !passage.isEmpty())
        line(u"Nội dung nghe: "_s + passage);
    const QString explanation = _item.value(u"explanationVi"_s).toString();
    if (!explanation.isEmpty())
        line(explanation);
    l->addSpacing(8);
    // The last card's button leads to the score panel instead of the next question.
    _nextButton = filledButton(_isLast ? u"Xem kết quả"_s : u"Câu tiếp →"_s);
    connect(_nextButton, &QPushButton::clicked, this, [this] {
        if (_onNext)
            _onNext();
    });
    l->addWidget(_nextButton, 0, Qt::AlignLeft);
    return w;
}

void QuestionCard::render()
{
    const Theme& t = LmThemeX::of(this);
    for (int i = 0; i < _optionButtons.size(); ++i) {
        QPushButton* b = _optionButtons[i];
        b->setEnabled(!_answered);
        QString sheet = u"QPushButton { text-align: left; padding-left: 16px; padding-right: 16px; }"_s;
        // Once answered, the right option is tinted green and a wrong pick takes the error colour.
        // The "mark" property repeats this as "right", "wrong" or empty.
        if (_answered && i == _answer)
            sheet += u"QPushButton { background: %1; border: 1px solid %2; }"_s.arg(
                css(withOpacity(QColor::fromRgba(kGreen), 0.15)), css(QColor::fromRgba(kGreen)));
        else if (_answered && _pickedIndex == i)
            sheet += u"QPushButton { background: %1; border: 1px solid %2; }"_s.arg(
                css(withOpacity(t.scheme.error, 0.12)), css(t.scheme.error));
        b->setProperty("mark", _answered && i == _answer ? u"right"_s
                                : _answered && _pickedIndex == i ? u"wrong"_s
                                                                 : QString());
        b->setStyleSheet(sheet);
    }

    if (_isOrder) {
        _lineBox->setStyleSheet(u"QFrame#answerLine { border: 1px solid %1; border-radius: 8px; }"_s.arg(
            css(t.scheme.outlineVariant)));
        // Each render rebuilds every chip. The handler captures the word's index at build time,
        // and one tap moves that word between the line and the bank.
        const auto fill = [&](FlowLayout* flow, const QStringList& words, bool inLine) {
            // Later: the chip that was tapped is still in its click handler.
            while (QLayoutItem* item = flow->takeAt(0)) {
                if (QWidget* old = item->widget()) {
                    // Hiding right away takes the old chip off screen while its deletion waits.
                    old->hide();
                    old->deleteLater();
                }
                delete item;
            }
            for (int i = 0; i < words.size(); ++i) {
                auto* c = chip(words[i]);
                c->setStyleSheet(chipSheet(t));
                c->setProperty("inLine", inLine);
                c->setEnabled(!_answered);
                connect(c, &QPushButton::clicked, this, [this, i, inLine] {
                    if (_answered)
                        return;
                    QStringList& from = inLine ? _line : _bank;
                    QStringList& to = inLine ? _bank : _line;
                    // A stale index from an earlier build is ignored.
                    if (i >= from.size())
                        return;
                    to.push_back(from.takeAt(i));
                    render();
                });
                flow->addWidget(c);
                c->show();
            }
        };
        fill(_lineFlow, _line, true);
        fill(_bankFlow, _bank, false);
        _orderButtons->setVisible(!_answered);
        // Check stays disabled until at least one word is on the line.
        _checkButton->setEnabled(!_line.isEmpty());
    }

    // Added only once, just above the stretch. Focus moves to the continue button so Enter goes
    // on.
    if (_answered && !_feedbackBlock) {
        _feedbackBlock = _feedback();
        _body->insertWidget(_body->count() - 1, _feedbackBlock);
        _feedbackBlock->show();
        _nextButton->setFocus(Qt::OtherFocusReason);
    }
}

void QuestionCard::_play()
{
    // No player or no URL: nothing plays and no error is shown.
    if (!_player || !_audioUrl)
        return;
    // Each press starts again from the beginning.
    if (_playError)
        _playError->hide();
    // The card is held by a QPointer, so a playback failure after the card is gone shows nothing.
    // The error label is recoloured on each failure so it follows the current theme.
    [](QPointer<QuestionCard> self, platform::AudioPlayer* player, QUrl url) -> QCoro::Task<> {
        try {
            co_await player->play(url);
        } catch (...) {
            if (!self || !self->_playError)
                co_return;
            paintLabel(self->_playError, LmThemeX::of(self).scheme.error);
            self->_playError->show();
        }
    }(this, _player.get(), QUrl(*_audioUrl));
}

void QuestionCard::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Before a multiple-choice answer, 1 to 9 and A to Z pick an option: "2" or "B" picks index 1.
    // Keys past the last option, or held with a modifier, fall through.
    if (!_answered && !_isOrder) {
        int pick = -1;
        if (key >= Qt::Key_1 && key <= Qt::Key_9)
            pick = key - Qt::Key_1;
        else if (key >= Qt::Key_A && key <= Qt::Key_Z)
            pick = key - Qt::Key_A;
        if (pick >= 0 && pick < _optionButtons.size() && event->modifiers() == Qt::NoModifier) {
            _optionButtons[pick]->click();
            return;
        }
    }
    // Enter continues once answered and checks an unanswered order question; otherwise the key
    // goes to the base class.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (_answered && _nextButton) {
            _nextButton->click();
            return;
        }
        if (_isOrder && !_answered) {
            _check();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

} // namespace detail

// ------------------------------------------------------------ drill screen

DrillScreen::DrillScreen(QWidget* parent)
    : QWidget(parent)
{
    // All three faces are built once up front, and render only switches between them.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    _faces = new QStackedWidget(this);
    outer->addWidget(_faces);
    _setupFace = _setup();
    _runnerFace = _runner();
    _scoreFace = _scorePanel();
    _faces->addWidget(_setupFace);
    _faces->addWidget(_runnerFace);
    _faces->addWidget(_scoreFace);
    render();
}

// Null whenever no card is showing: during setup, on the score panel, or after a card is dropped.
detail::QuestionCard* DrillScreen::card() const { return _card.data(); }

void DrillScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Light and dark: the colours set on chips and labels follow the theme.
    if (event->type() == QEvent::PaletteChange && _faces)
        render();
}

QWidget* DrillScreen::_setup()
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    scroll->setWidget(page);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(styledLabel(u"Chọn trình độ & dạng bài"_s, "titleMedium"));
    col->addSpacing(12);

    // Builds one exclusive chip row. Clicking a chip writes its value into the member that the
    // pointer names. An empty value stands for "all".
    const auto group = [&](const QString& title, const QList<std::pair<QString, QString>>& choices, QString DrillScreen::*field) {
        auto* heading = styledLabel(title, "bodyMedium");
        heading->setStyleSheet(u"font-weight: 600;"_s);
        col->addWidget(heading);
        col->addSpacing(6);
        auto* row = new QWidget;
        auto* flow = new FlowLayout(row, 8);
        // render also sets the checked chip from the stored value, so the group and the member
        // stay in step after a reset.
        auto* buttons = new QButtonGroup(this);
        buttons->setExclusive(true);
        for (const auto& [value, label] : choices) {
            auto* c = chip(label);
            c->setCheckable(true);
            c->setProperty("value", value);
            buttons->addButton(c);
            flow->addWidget(c);
            connect(c, &QPushButton::clicked, this, [this, value, field] {
                this->*field = value;
                render();
            });
        }
        col->addWidget(row);
        return buttons;
    };
    _levels = group(u"Trình độ"_s,
                    {{QString(), u"Mọi trình độ"_s}, {u"A1"_s, u"A1"_s}, {u"A2"_s, u"A2"_s}, {u"B1"_s, u"B1"_s},
                     {u"B2"_s, u"B2"_s}, {u"C1"_s, u"C1"_s}},
                    &DrillScreen::_level);
    col->addSpacing(16);
    _skills = group(u"Dạng bài"_s,
                    {{QString(), u"Tất cả"_s}, {u"grammar"_s, u"Ngữ pháp"_s}, {u"vocab"_s, u"Từ vựng"_s},
                     {u"order"_s, u"Sắp xếp câu"_s}, {u"reading"_s, u"Đọc hiểu"_s}, {u"listening"_s, u"Nghe hiểu"_s}},
                    &DrillScreen::_skill);
    col->addSpacing(24);
    _errorLabel = styledLabel(QString(), "bodyMedium");
    _errorLabel->setObjectName(u"drillError"_s);
    col->addWidget(_errorLabel);
    col->addSpacing(12);
    _startButton = filledButton(u"Bắt đầu"_s);
    _startButton->setObjectName(u"startButton"_s);
    // The spinner sits inside the start button. render clears the text while loading so only the
    // ring shows.
    auto* spinnerBox = new QHBoxLayout(_startButton);
    spinnerBox->setContentsMargins(0, 0, 0, 0);
    _spinner = new ProgressRing(18, _startButton);
    _spinner->setStrokeWidth(2);
    spinnerBox->addWidget(_spinner, 0, Qt::AlignCenter);
    connect(_startButton, &QPushButton::clicked, this, [this] { _start(); });
    col->addWidget(_startButton);
    col->addStretch(1);
    return scroll;
}

// Starts empty; render adds each card to this layout.
QWidget* DrillScreen::_runner()
{
    auto* w = new QWidget;
    _runnerLayout = new QVBoxLayout(w);
    _runnerLayout->setContentsMargins(0, 0, 0, 0);
    return w;
}

QWidget* DrillScreen::_scorePanel()
{
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addStretch(1);
    _scoreCount = styledLabel(QString(), "displaySmall");
    _scoreCount->setObjectName(u"scoreCount"_s);
    _scoreCount->setAlignment(Qt::AlignCenter);
    col->addWidget(_scoreCount);
    col->addSpacing(6);
    _scoreText = styledLabel(QString(), "bodyLarge");
    _scoreText->setObjectName(u"scoreText"_s);
    _scoreText->setAlignment(Qt::AlignCenter);
    col->addWidget(_scoreText);
    col->addSpacing(20);
    auto* other = filledButton(u"Chọn bộ khác"_s);
    // Emptying the items makes render drop any card and go back to setup.
    connect(other, &QPushButton::clicked, this, [this] {
        _items = {};
        render();
    });
    col->addWidget(other, 0, Qt::AlignCenter);
    auto* again = textButton(u"Làm bộ mới cùng cài đặt"_s);
    // Repeats the fetch with the same level and skill. It is ignored while a fetch is running.
    connect(again, &QPushButton::clicked, this, [this] {
        if (!_loading)
            _start();
    });
    col->addWidget(again, 0, Qt::AlignCenter);
    col->addStretch(1);
    return w;
}

QCoro::Task<> DrillScreen::_start()
{
    // The screen may be destroyed while the fetch is awaited, so state is touched only if it still
    // exists.
    QPointer self(this);
    _loading = true;
    _error.reset();
    // Shows the spinner and disables start before the fetch.
    render();
    try {
        QJsonArray items = co_await api().exercises(_level, _skill);
        if (!self)
            co_return;
        // A new set restarts the index and both tallies.
        _items = items;
        _index = 0;
        _answeredCount = 0;
        _correctCount = 0;
        _loading = false;
    } catch (...) {
        if (!self)
            co_return;
        // A failed fetch leaves the previous items and counters unchanged.
        _loading = false;
        _error = u"Không tải được bài tập. Kiểm tra mạng rồi thử lại."_s;
    }
    render();
}

void DrillScreen::_onAnswered(bool correct)
{
    // Called once per card, through its answered callback.
    _answeredCount += 1;
    if (correct)
        _correctCount += 1;
}

void DrillScreen::_next()
{
    // render then builds the next card or, past the end, the score panel.
    _index += 1;
    render();
}

void DrillScreen::_dropCard()
{
    // Later: this may run inside the card's own continue handler.
    if (_card) {
        _card->hide();
        // deleteLater rather than delete, because the card may still be running its own handler.
        _card->deleteLater();
    }
    _card = nullptr;
    _cardKey.clear();
}

// First brings the setup face up to date: chip sheets and checks, the error label and the start
// button. It then picks the face from the items and the index.
void DrillScreen::render()
{
    const Theme& t = LmThemeX::of(this);
    const QString sheet = chipSheet(t);
    for (QButtonGroup* g : {_levels, _skills}) {
        const QString& value = g == _levels ? _level : _skill;
        for (QAbstractButton* b : g->buttons()) {
            b->setStyleSheet(sheet);
            b->setChecked(b->property("value").toString() == value);
        }
    }
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    paintLabel(_errorLabel, t.scheme.error);
    _startButton->setEnabled(!_loading);
    _startButton->setText(_loading ? QString() : u"Bắt đầu"_s);
    _spinner->setVisible(_loading);

    const int n = int(_items.size());
    if (n == 0) {
        _dropCard();
        _faces->setCurrentWidget(_setupFace);
        return;
    }
    if (_index < n) {
        const QJsonObject item = _items.at(_index).toObject();
        const QString key = cardKey(item, _index);
        // A card is rebuilt only when the key changes, so a re-render on a palette change or after
        // an answer keeps the current card and its state. Index 3 with id 12 keys as "3 [12]".
        if (!_card || key != _cardKey) {
            _dropCard();
            _cardKey = key;
            _card = new detail::QuestionCard(
                item, _index, n, [this](bool correct) { _onAnswered(correct); }, [this] { _next(); },
                _index + 1 >= n, _runnerFace);
            _runnerLayout->addWidget(_card);
            _card->show();
            _faces->setCurrentWidget(_runnerFace);
            // Focus is taken only when the screen is visible, so a hidden screen does not grab it.
            if (isVisible())
                _card->setFocus(Qt::OtherFocusReason);
        }
        _faces->setCurrentWidget(_runnerFace);
        return;
    }
    _dropCard();
    // 7 of 10 gives 70: high band, green, "Tốt lắm!". 5 of 10 gives 50: mid band, orange, "Luyện
    // thêm nhé!".
    const int percent = detail::scorePercent(_correctCount, _answeredCount);
    const auto band = detail::scoreBand(percent);
    const QColor colour = band == detail::ScoreBand::high ? QColor::fromRgba(kGreen)
                          : band == detail::ScoreBand::low ? t.scheme.error
                                                          : QColor::fromRgba(kOrange);
    _scoreCount->setText(u"%1/%2"_s.arg(_correctCount).arg(_answeredCount));
    paintLabel(_scoreCount, colour, 800, 40);
    // The 70 threshold here matches the high band of scoreBand.
    _scoreText->setText(u"Đúng %1%. "_s.arg(percent) + (percent >= 70 ? u"Tốt lắm!"_s : u"Luyện thêm nhé!"_s));
    _faces->setCurrentWidget(_scoreFace);
}

} // namespace lumo
