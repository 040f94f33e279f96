/*
 * Builds the mock-exam screen from three faces in one QStackedWidget: a list of published papers
 * filtered by test type, a page for taking one paper, and a result page. render() only reads state
 * fields into widgets and picks the face. Server calls run as coroutines that set _loading,
 * _error, _papers, _current, _answers and _scores, then call render(), and each checks a QPointer
 * after every await. Answers flow from per-question widgets into _answers by question id and are
 * sent whole on submit. Small local widgets draw glyphs, icons, elided titles and theme-following
 * link cards.
 */
#include "screens/exam_screen.h"
#include "screens/exam_screen_p.h"

#include "api.h"
#include "platform/services/audio_player.h"
#include "platform/services/registry.h"
#include "platform/services/url_opener.h"
#include "theme.h"
#include "toolkit/flow_layout.h"
#include "toolkit/icons.h"
#include "toolkit/notice.h"
#include "toolkit/progress_ring.h"
#include "widgets.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace lumo {

using namespace Qt::StringLiterals;

namespace {

// Colour as #AARRGGBB, so style sheets keep its alpha as well as its hue.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

// Runs `fn` once the current event is done, once however often it is asked for meanwhile.
void restyleLater(QObject* owner, std::function<void()> fn)
{
    // The flag is a dynamic property on owner, so every caller for that owner shares it. While a
    // run is pending, later requests return here and their fn is dropped, so the first fn given is
    // the one that runs.
    if (owner->property("lmRestylePending").toBool())
        return;
    owner->setProperty("lmRestylePending", true);
    // Queued on owner, the lambda runs from the event loop after the current event, and Qt skips
    // it if owner is destroyed first. The flag is cleared before fn runs, so a restyle asked for
    // inside fn is queued again.
    QMetaObject::invokeMethod(
        owner,
        [owner, fn = std::move(fn)] {
            owner->setProperty("lmRestylePending", false);
            fn();
        },
        Qt::QueuedConnection);
}

// Word-wrapped plain-text label tagged with the textStyle property and, when given, a tone
// property. Plain text keeps any markup in server strings from being rendered.
QLabel* styledLabel(const QString& text, const char* style, const char* tone = nullptr)
{
    auto* l = new QLabel(text);
    l->setProperty("textStyle", QString::fromLatin1(style));
    if (tone)
        l->setProperty("tone", QString::fromLatin1(tone));
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    return l;
}

struct TestType {
    QString key, label;
};
// The chips offered on the list, in this order. key becomes _type and goes to examList; label is
// what the chip shows.
const std::array<TestType, 4>& testTypes()
{
    static const std::array<TestType, 4> types{{
        {u"toeic"_s, u"TOEIC"_s},
        {u"ielts"_s, u"IELTS"_s},
        {u"vstep"_s, u"VSTEP"_s},
        {u"aptis"_s, u"Aptis"_s},
    }};
    return types;
}

// Skill keys and their Vietnamese labels, in the order scoreRows lists scores. skillVi falls back
// to the key for anything not in this table.
const QList<QPair<QString, QString>>& skillTable()
{
    static const QList<QPair<QString, QString>> table{
        {u"listening"_s, u"Nghe"_s}, {u"reading"_s, u"Đọc"_s}, {u"writing"_s, u"Viết"_s},
        {u"speaking"_s, u"Nói"_s},   {u"total"_s, u"Tổng"_s},  {u"overall"_s, u"Overall"_s},
    };
    return table;
}

// Base for link-card addresses: LUMO_WEB_BASE from the environment when set and non-empty, else
// the build-time macro. Trailing slashes are cut so a path starting with '/' joins with exactly
// one; a base ending in '//' loses both.
QString webBase()
{
    QString base = qEnvironmentVariable("LUMO_WEB_BASE");
    if (base.isEmpty())
        base = QStringLiteral(LUMO_WEB_BASE);
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

// Small line glyphs the shared icon set lacks: a chevron and "open in a new window".
enum class Glyph { chevron, openNew };

// Paints a Glyph on a 24-unit grid scaled to the widget. The colour comes from the callback at
// each paint, so it follows the theme, and mouse events pass through to the card underneath.
class GlyphView : public QWidget {
public:
    GlyphView(Glyph glyph, std::function<QColor()> color, int size = 20)
        : _glyph(glyph)
        , _color(std::move(color))
    {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Scale from width: a 20-pixel view gives 20/24 ≈ 0.83. The pen is scaled too, so the
        // 2-unit stroke draws about 1.7 pixels wide.
        const double s = width() / 24.0;
        p.scale(s, s);
        p.setPen(QPen(_color(), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        if (_glyph == Glyph::chevron) {
            p.drawPolyline(QPolygonF{QPointF(9, 6), QPointF(15, 12), QPointF(9, 18)});
            return;
        }
        // Open box: starts on the top edge at x=11 and runs round the left, bottom and right sides
        // up to y=13. This leaves the top-right corner free for the arrow drawn next.
        QPainterPath box;
        box.moveTo(11, 5);
        box.lineTo(6, 5);
        box.quadTo(5, 5, 5, 6);
        box.lineTo(5, 18);
        box.quadTo(5, 19, 6, 19);
        box.lineTo(18, 19);
        box.quadTo(19, 19, 19, 18);
        box.lineTo(19, 13);
        p.drawPath(box);
        // Arrow: a top bar and a right bar meeting at (19,5), then the diagonal from that corner
        // into the box.
        p.drawLine(QPointF(13, 5), QPointF(19, 5));
        p.drawLine(QPointF(19, 5), QPointF(19, 11));
        p.drawLine(QPointF(19, 5), QPointF(11, 13));
    }

private:
    Glyph _glyph;
    std::function<QColor()> _color;
};

// Draws a shared IconKind through paintIcon over the whole rect. Its colour is read from the
// callback on every paint, and it is transparent to the mouse like GlyphView.
class IconView : public QWidget {
public:
    IconView(IconKind kind, std::function<QColor()> color, int size = 24)
        : _kind(kind)
        , _color(std::move(color))
    {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, _kind, rect(), _color());
    }

private:
    IconKind _kind;
    std::function<QColor()> _color;
};

// One line, cut with an ellipsis at whatever width it is given.
class ElidedLabel : public QLabel {
public:
    ElidedLabel()
    {
        // Ignored width lets the layout give any width, so a long title never widens the row;
        // refit then cuts the text to fit.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setTextFormat(Qt::PlainText);
    }
    // The full text is kept in _full, the tooltip and the accessible name, while the label itself
    // shows only the elided copy.
    void setFullText(const QString& text)
    {
        _full = text;
        setToolTip(text);
        setAccessibleName(text);
        refit();
    }
    QString fullText() const { return _full; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        refit();
    }

private:
    // Elides to the current width. The floor of 1 stops a zero-width label from asking for a
    // zero-width elision.
    void refit() { setText(fontMetrics().elidedText(_full, Qt::ElideRight, std::max(1, width()))); }
    QString _full;
};

// A card that the keyboard reaches too: Enter or Space does what a click does.
class KeyCard : public AppCard {
public:
    // The same callback goes to AppCard for clicks and is kept here for keys, so both paths act
    // alike.
    KeyCard(QWidget* child, std::function<void()> onTap)
        : AppCard(child, QMargins(16, 14, 12, 14), onTap)
        , _tap(std::move(onTap))
    {
        // StrongFocus lets Tab and clicks focus the card; the focus handlers below show that focus
        // as the selected look.
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // Return, Enter (keypad) and Space are consumed here and not passed on to AppCard.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
            _tap();
            return;
        }
        AppCard::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override
    {
        AppCard::focusInEvent(e);
        setSelected(true);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        AppCard::focusOutEvent(e);
        setSelected(false);
    }

private:
    std::function<void()> _tap;
};

// A web practice link: icon, title over subtitle, an open-in-new glyph; the
// highlighted one is filled with the primary gradient.
class LinkCard : public QWidget {
public:
    // The icon is a text label, such as an emoji. The colour of all texts and of the glyph comes
    // from _textColor, which depends on highlighted.
    LinkCard(const QString& icon, const QString& title, const QString& subtitle, bool highlighted,
             std::function<void()> onTap)
        : _highlighted(highlighted)
        , _tap(std::move(onTap))
    {
        setObjectName(u"webLink"_s);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(title);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 14, 14);
        row->setSpacing(14);
        _icon = new QLabel(icon);
        _icon->setStyleSheet(u"font-size: 24px;"_s);
        row->addWidget(_icon);
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        _title = new QLabel(title);
        _title->setWordWrap(true);
        _subtitle = new QLabel(subtitle);
        _subtitle->setWordWrap(true);
        col->addWidget(_title);
        col->addWidget(_subtitle);
        row->addLayout(col, 1);
        // The glyph reads _textColor at paint time, so it needs no style sheet to follow a theme
        // change.
        row->addWidget(new GlyphView(Glyph::openNew, [this] { return _textColor(); }));
        restyle();
    }

    // Sets theme-coloured sheets on the three labels; the subtitle uses the same colour at 85%
    // opacity.
    void restyle()
    {
        const QColor c = _textColor();
        _title->setStyleSheet(u"font-size: 15px; font-weight: 800; color: %1;"_s.arg(css(c)));
        _subtitle->setStyleSheet(u"font-size: 12px; color: %1;"_s.arg(css(withOpacity(c, 0.85))));
        _icon->setStyleSheet(u"font-size: 24px; color: %1;"_s.arg(css(c)));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Theme& t = LmThemeX::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The one-pixel inset keeps the 2-pixel focus ring inside the widget's bounds.
        shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
        if (_highlighted) {
            // Diagonal gradient from primary at top-left to primaryContainer at bottom-right for
            // the highlighted card; the others take a flat surface colour.
            QLinearGradient g(rect().topLeft(), rect().bottomRight());
            g.setColorAt(0, t.scheme.primary);
            g.setColorAt(1, t.scheme.primaryContainer);
            p.fillPath(shape, g);
        } else {
            p.fillPath(shape, t.scheme.surfaceContainerHighest);
        }
        // The focus ring contrasts with the fill: onPrimary on the gradient, primary on the plain
        // card.
        if (hasFocus()) {
            p.setPen(QPen(_highlighted ? t.scheme.onPrimary : t.scheme.primary, 2));
            p.drawPath(shape);
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Acts only when the left button is released inside the card, so a press dragged off the
        // card does nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            _tap();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
            _tap();
            return;
        }
        QWidget::keyPressEvent(e);
    }
    void changeEvent(QEvent* e) override
    {
        QWidget::changeEvent(e);
        // The _title check skips palette changes that arrive during construction, before the
        // labels exist.
        if (e->type() == QEvent::PaletteChange && _title)
            restyleLater(this, [this] { restyle(); });
    }

private:
    QColor _textColor() const
    {
        const Theme& t = LmThemeX::of(this);
        return _highlighted ? t.scheme.onPrimary : t.scheme.onSurface;
    }

    bool _highlighted;
    std::function<void()> _tap;
    QLabel* _icon = nullptr;
    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
};

// Chip style sheet: outlined when unchecked, filled with secondaryContainer when checked, and a
// 2px primary border on focus.
QString chipSheet(const Theme& t)
{
    return u"QPushButton { border: 1px solid %1; border-radius: 8px; padding: 6px 14px; background: transparent;"
           " color: %2; min-height: 20px; }"
           "QPushButton:checked { background: %3; color: %4; border-color: %3; }"
           "QPushButton:focus { border: 2px solid %5; }"_s.arg(css(t.scheme.outlineVariant), css(t.scheme.onSurfaceVariant),
                                                              css(t.scheme.secondaryContainer),
                                                              css(t.scheme.onSecondaryContainer), css(t.scheme.primary));
}

// A multi-line answer field as tall as five lines of its text.
QPlainTextEdit* longAnswerField(const QString& hint)
{
    auto* f = new QPlainTextEdit;
    f->setPlaceholderText(hint);
    // Tab moves focus out of the field instead of typing a tab.
    f->setTabChangesFocus(true);
    // Five lines plus 2×12, twice the document margin and 4 more. For example, a line spacing of
    // 20 and a margin of 4 give 100 + 24 + 8 + 4 = 136.
    const int lines = f->fontMetrics().lineSpacing() * 5;
    f->setFixedHeight(lines + 2 * 12 + 2 * int(f->document()->documentMargin()) + 4);
    return f;
}

} // namespace

namespace detail {

// Linear lookup in skillTable; an unknown key such as "band" comes back unchanged.
QString skillVi(const QString& key)
{
    for (const auto& [k, label] : skillTable())
        if (k == key)
            return label;
    return key;
}

bool examPublished(const QJsonValue& published)
{
    // Only JSON true or the number 1 counts. A string "1", the number 2 or a missing value does
    // not.
    return (published.isBool() && published.toBool()) || (published.isDouble() && published.toDouble() == 1.0);
}

// Turns any JSON value into display or key text. Strings pass as they are, integers print in full,
// whole reals below 1e15 print without a fraction (7.0 → "7") and other reals keep up to 15
// significant digits (2.5 → "2.5"). Booleans become true/false, null or missing becomes empty, and
// arrays and objects become compact JSON.
QString scalarText(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const QVariant var = v.toVariant();
        // Integers stored as such print from the 64-bit value, so large ids are not rounded
        // through double.
        if (var.typeId() == QMetaType::LongLong || var.typeId() == QMetaType::Int)
            return QString::number(var.toLongLong());
        const double d = v.toDouble();
        return d == std::floor(d) && std::abs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d, 'g', 15);
    }
    if (v.isBool())
        return v.toBool() ? u"true"_s : u"false"_s;
    if (v.isNull() || v.isUndefined())
        return QString();
    return QString::fromUtf8(
        (v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject())).toJson(QJsonDocument::Compact));
}

QString scoreText(const QJsonValue& value)
{
    // QJsonValue holds a whole real (7.0) as the integer 7, so it prints as 7.
    const double d = value.toDouble();
    // A non-number reads as 0 and prints "0". Fractional values fall through to 15 significant
    // digits, e.g. 6.25 → "6.25".
    if (d == std::floor(d) && std::abs(d) < 1e15)
        return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}

// Joins a non-empty target level and the time limit with " · ": targetLevel "B2" and timeLimitMin
// 90 give "B2 · 90 phút". An absent or null field is left out, so with neither field the result is
// empty.
QString paperSubtitle(const QJsonObject& paper)
{
    QStringList parts;
    const QJsonValue level = paper.value(u"targetLevel"_s);
    if (!level.isUndefined() && !level.isNull() && !scalarText(level).isEmpty())
        parts << scalarText(level);
    const QJsonValue minutes = paper.value(u"timeLimitMin"_s);
    if (!minutes.isUndefined() && !minutes.isNull())
        parts << scalarText(minutes) + u" phút"_s;
    return parts.join(u" · "_s);
}

QList<QPair<QString, QString>> scoreRows(const QJsonObject& scores)
{
    // The answer's own order is gone once it is a QJsonObject (keys are kept
    // sorted), so the skills go in the real tests' order and any other score after them.
    QList<QPair<QString, QString>> rows;
    QStringList keys;
    for (const auto& [k, label] : skillTable())
        if (scores.contains(k))
            keys << k;
    for (auto it = scores.begin(); it != scores.end(); ++it)
        if (!keys.contains(it.key()))
            keys << it.key();
    for (const QString& key : keys) {
        const QJsonValue v = scores.value(key);
        // The label entry is the heading, not a row, and non-numeric values are skipped. For
        // example, {writing: 6, listening: 7, band: 6.5, label: "B2"} gives Nghe 7, Viết 6, band
        // 6.5.
        if (key == u"label"_s || !v.isDouble())
            continue;
        rows.push_back({skillVi(key), scoreText(v)});
    }
    return rows;
}

// The player comes from the platform registry when an AudioPlayerFactory is registered. Without
// one, _player stays empty and clicks do nothing.
AudioButton::AudioButton(QUrl url, QWidget* parent)
    : QPushButton(u"Nghe (bấm để nghe lại)"_s, parent)
    , _url(std::move(url))
{
    setObjectName(u"audioButton"_s);
    setProperty("variant", u"tonal"_s);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(20, 20));
    if (auto factory = platform::registry().get<platform::AudioPlayerFactory>())
        _player = factory->create();
    connect(this, &QPushButton::clicked, this, [this] { _play(); });
    // The icon colour is read from the theme through the callback, so it tracks palette changes
    // without _restyle.
    setIcon(icons::make(icons::Name::speaker, [this] { return LmThemeX::of(this).scheme.onSecondaryContainer; }));
    _restyle();
}

AudioButton::~AudioButton()
{
    // Stops any playback still running so it does not outlive the button.
    if (_player)
        _player->stop();
}

void AudioButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyleLater(this, [this] { _restyle(); });
}

void AudioButton::_restyle()
{
    // Setting a style sheet changes the palette again: only a new colour is applied.
    const Theme& t = LmThemeX::of(this);
    const QString sheet = u"QPushButton { background: %1; color: %2; border: none; border-radius: 14px;"
                          " min-height: 40px; padding: 0 18px; }"
                          "QPushButton:hover { background: %3; }"
                          "QPushButton:focus { border: 2px solid %4; }"_s.arg(
                              css(t.scheme.secondaryContainer), css(t.scheme.onSecondaryContainer),
                              css(lerpColor(t.scheme.secondaryContainer, t.scheme.onSecondaryContainer, 0.08)),
                              css(t.scheme.primary));
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

void AudioButton::_play()
{
    if (!_player)
        return;
    // A recording that cannot be played shows nothing here; every press starts it over.
    [](platform::AudioPlayer* player, QUrl url) -> QCoro::Task<> {
        // Detached coroutine: the click handler returns at once, and any exception from play is
        // swallowed inside the task.
        try {
            co_await player->play(url);
        } catch (...) {
        }
    }(_player.get(), _url);
}

} // namespace detail

// ------------------------------------------------------------ exam screen

ExamScreen::ExamScreen(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    _faces = new QStackedWidget(this);
    outer->addWidget(_faces);
    _listFace = _listView();
    _takingFace = _takingView();
    _resultFace = _resultView();
    _faces->addWidget(_listFace);
    _faces->addWidget(_takingFace);
    _faces->addWidget(_resultFace);
    // render() shows the list and chips first. _loadPapers then marks loading and fetches for the
    // current _type; it is not awaited.
    render();
    _loadPapers();
}

void ExamScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // After the theme's own repolish: style sheets set in the middle of it leave the
    // widgets still to be polished with a colour of an earlier frame.
    if (event->type() == QEvent::PaletteChange && _faces)
        restyleLater(this, [this] { render(); });
}

// List face: heading, the two web link cards, the type chips, an error line, and a three-page body
// (spinner, scrolling list, empty message) that _renderList switches between.
QWidget* ExamScreen::_listView()
{
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* heading = styledLabel(u"Thi thử — đề chuẩn hóa"_s, "titleLarge");
    heading->setStyleSheet(u"font-weight: 800;"_s);
    col->addWidget(heading);
    col->addSpacing(4);
    auto* sub = styledLabel(u"Làm đủ 4 kỹ năng, chấm + quy đổi thang chính thức."_s, "bodyMedium", "muted");
    sub->setStyleSheet(u"font-size: 13px;"_s);
    col->addWidget(sub);
    col->addSpacing(14);
    col->addWidget(_gameCard());
    col->addSpacing(14);

    auto* chips = new QWidget;
    auto* flow = new FlowLayout(chips, 8);
    _chips = new QButtonGroup(this);
    _chips->setExclusive(true);
    for (const auto& type : testTypes()) {
        auto* c = new QPushButton(type.label);
        c->setCheckable(true);
        c->setCursor(Qt::PointingHandCursor);
        // The key rides on the chip so _renderList can check the one matching _type.
        c->setProperty("value", type.key);
        _chips->addButton(c);
        flow->addWidget(c);
        connect(c, &QPushButton::clicked, this, [this, key = type.key] { _selectType(key); });
    }
    col->addWidget(chips);
    col->addSpacing(10);
    _errorLabel = styledLabel(QString(), "bodyMedium");
    _errorLabel->setObjectName(u"examError"_s);
    col->addWidget(_errorLabel);
    col->addSpacing(6);

    _listBody = new QStackedWidget;
    auto* spinnerBox = new QWidget;
    auto* sl = new QVBoxLayout(spinnerBox);
    sl->addStretch(1);
    auto* ring = new ProgressRing(36);
    sl->addWidget(ring, 0, Qt::AlignCenter);
    sl->addStretch(1);
    _listSpinner = spinnerBox;
    _listScroll = new QScrollArea;
    _listScroll->setWidgetResizable(true);
    _listScroll->setFrameShape(QFrame::NoFrame);
    _listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* items = new QWidget;
    _listItems = new QVBoxLayout(items);
    _listItems->setContentsMargins(0, 4, 0, 4);
    _listItems->setSpacing(8);
    // The trailing stretch keeps cards at the top. _rebuildRows inserts before it and never
    // removes it.
    _listItems->addStretch(1);
    _listScroll->setWidget(items);
    _emptyLabel = styledLabel(u"Chưa có đề cho loại này."_s, "bodyMedium", "muted");
    _emptyLabel->setAlignment(Qt::AlignCenter);
    _listBody->addWidget(_listSpinner);
    _listBody->addWidget(_listScroll);
    _listBody->addWidget(_emptyLabel);
    col->addWidget(_listBody, 1);
    return page;
}

QWidget* ExamScreen::_gameCard()
{
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(_linkCard(u"🎮"_s, u"Game luyện Aptis"_s, u"6 dạng: điền từ · ngữ pháp · sắp xếp · nối · nghe"_s,
                             u"/lumo/web/aptis-game.html"_s, true));
    col->addWidget(_linkCard(u"✍️"_s, u"Luyện Viết & Nói Aptis"_s,
                             u"Template + bài mẫu + cụm từ khoá theo trung tâm"_s, u"/lumo/web/aptis-ws.html"_s, false));
    return w;
}

QWidget* ExamScreen::_linkCard(const QString& icon, const QString& title, const QString& subtitle, const QString& path,
                               bool highlighted)
{
    // The address is fixed when the card is built, so LUMO_WEB_BASE is read then and not at each
    // tap.
    const QString address = webBase() + path;
    return new LinkCard(icon, title, subtitle, highlighted, [this, address] { _openUrl(address); });
}

// Taking face: a back button and an elided title over a scroll area whose content _renderPaper
// replaces for each paper. The submit button made here is not put in this page's layout;
// _renderPaper places it at the end of each paper's content.
QWidget* ExamScreen::_takingView()
{
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* back = new QPushButton;
    back->setObjectName(u"examBack"_s);
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setAccessibleName(u"Quay lại"_s);
    back->setToolTip(u"Quay lại"_s);
    back->setIconSize(QSize(24, 24));
    back->setFixedSize(40, 40);
    connect(back, &QPushButton::clicked, this, [this] { _backToList(); });
    top->addWidget(back);
    _paperTitle = new ElidedLabel;
    _paperTitle->setProperty("textStyle", u"titleMedium"_s);
    _paperTitle->setObjectName(u"paperTitle"_s);
    top->addWidget(_paperTitle, 1);
    col->addLayout(top);
    _paperScroll = new QScrollArea;
    _paperScroll->setWidgetResizable(true);
    _paperScroll->setFrameShape(QFrame::NoFrame);
    _paperScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    col->addWidget(_paperScroll, 1);

    _submitButton = new QPushButton(u"Nộp bài & chấm điểm"_s);
    _submitButton->setObjectName(u"submitButton"_s);
    _submitButton->setProperty("variant", u"filled"_s);
    _submitButton->setCursor(Qt::PointingHandCursor);
    // A layout inside the button centres the small ring over it. _renderPaper shows the ring and
    // clears the text while submitting.
    auto* spinnerBox = new QHBoxLayout(_submitButton);
    spinnerBox->setContentsMargins(0, 0, 0, 0);
    _submitSpinner = new ProgressRing(18, _submitButton);
    _submitSpinner->setStrokeWidth(2);
    spinnerBox->addWidget(_submitSpinner, 0, Qt::AlignCenter);
    connect(_submitButton, &QPushButton::clicked, this, [this] { _submit(); });
    return page;
}

// Adds the section's uppercased title, or its skill when the title is empty, then each part in
// order, all straight into the given column.
void ExamScreen::_sectionWidgets(QVBoxLayout* into, const QJsonObject& section)
{
    QString title = section.value(u"title"_s).toString();
    if (title.isEmpty())
        title = section.value(u"skill"_s).toString();
    auto* header = styledLabel(title.toUpper(), "titleMedium");
    header->setObjectName(u"sectionHeader"_s);
    header->setProperty("examRole", u"section"_s);
    into->addSpacing(8);
    into->addWidget(header);
    for (const QJsonValue& part : section.value(u"parts"_s).toArray())
        _partWidgets(into, part.toObject());
}

void ExamScreen::_partWidgets(QVBoxLayout* into, const QJsonObject& part)
{
    const QString title = part.value(u"title"_s).toString();
    if (!title.isEmpty()) {
        auto* l = styledLabel(title, "titleSmall");
        l->setStyleSheet(u"font-weight: 700;"_s);
        into->addWidget(l);
    }
    const QString instructions = part.value(u"instructions"_s).toString();
    if (!instructions.isEmpty()) {
        auto* l = styledLabel(instructions, "bodySmall", "muted");
        l->setStyleSheet(u"font-size: 12.5px;"_s);
        into->addWidget(l);
    }
    // Any non-empty audioUrl gets its own left-aligned player button.
    const QString audio = part.value(u"audioUrl"_s).toString();
    if (!audio.isEmpty())
        into->addWidget(new detail::AudioButton(QUrl(audio)), 0, Qt::AlignLeft);
    const QString passage = part.value(u"passage"_s).toString();
    if (!passage.isEmpty()) {
        auto* box = new QFrame;
        box->setObjectName(u"passage"_s);
        box->setProperty("examRole", u"passage"_s);
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(14, 12, 14, 12);
        // The passage is HTML-escaped before newlines become <br>, so its own text cannot add
        // markup; rich text is used for the line height. The raw passage becomes the accessible
        // name.
        auto* text = styledLabel(u"<div style=\"line-height:150%\">%1</div>"_s.arg(passage.toHtmlEscaped().replace(u'\n', u"<br>"_s)),
                                 "bodyMedium");
        text->setTextFormat(Qt::RichText);
        text->setAccessibleName(passage);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->addWidget(text);
        into->addWidget(box);
    }
    for (const QJsonValue& q : part.value(u"questions"_s).toArray())
        into->addWidget(_questionWidget(q.toObject()));
}

// Builds one question and wires its edits into _answers. The key is the id as scalarText gives it,
// so numeric and string ids both become string keys. A missing kind means mcq, and an unrecognised
// or non-string kind gets a one-line text field.
QWidget* ExamScreen::_questionWidget(const QJsonObject& question)
{
    const QString id = detail::scalarText(question.value(u"id"_s));
    QString kind = question.value(u"kind"_s).toString();
    if (!question.contains(u"kind"_s))
        kind = u"mcq"_s;
    QStringList options;
    for (const QJsonValue& o : question.value(u"options"_s).toArray())
        options << detail::scalarText(o);

    auto* w = new QWidget;
    w->setProperty("questionId", id);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 6, 0, 6);
    col->setSpacing(6);
    auto* prompt = styledLabel(question.value(u"prompt"_s).toString(), "bodyLarge");
    prompt->setStyleSheet(u"font-weight: 600;"_s);
    col->addWidget(prompt);

    if (kind == u"mcq"_s || kind == u"truefalse"_s) {
        auto* group = new QButtonGroup(w);
        group->setExclusive(true);
        for (int i = 0; i < options.size(); ++i) {
            // Options are labelled A., B., C. by position, and the stored answer is the index as
            // text: picking the third option stores "2".
            auto* r = new QRadioButton(QString(QChar(65 + i)) + u". "_s + options[i]);
            r->setCursor(Qt::PointingHandCursor);
            group->addButton(r, i);
            col->addWidget(r);
        }
        // Choice widgets store with a redraw so the checked button is re-applied. The typed
        // answers below store without one, so a keystroke runs no render.
        connect(group, &QButtonGroup::idClicked, this, [this, id](int index) { _store(id, QString::number(index), true); });
    } else if (kind == u"matching"_s) {
        auto* box = new QComboBox;
        box->setPlaceholderText(u"— Chọn —"_s);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        box->view()->setTextElideMode(Qt::ElideRight);
        box->addItems(options);
        // No item is selected at first, so the placeholder shows until a pick.
        box->setCurrentIndex(-1);
        connect(box, &QComboBox::activated, this, [this, id](int index) {
            _store(id, index < 0 ? QString() : QString::number(index), true);
        });
        col->addWidget(box);
    } else if (kind == u"essay"_s || kind == u"speaking"_s) {
        auto* field = longAnswerField(kind == u"essay"_s ? u"Viết bài của bạn…"_s : u"Gõ hoặc dùng mic bàn phím để nói…"_s);
        connect(field, &QPlainTextEdit::textChanged, this,
                [this, id, field] { _store(id, field->toPlainText().trimmed(), false); });
        col->addWidget(field);
    } else {
        auto* field = new QLineEdit;
        field->setPlaceholderText(u"Câu trả lời…"_s);
        connect(field, &QLineEdit::textChanged, this, [this, id](const QString& text) { _store(id, text.trimmed(), false); });
        col->addWidget(field);
    }
    return w;
}

// Result face: a centred heading, score rows capped at 520 px wide and a button back to the list.
// _renderResult fills the heading and rows.
QWidget* ExamScreen::_resultView()
{
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addStretch(1);
    _resultHeading = styledLabel(QString(), "titleLarge");
    _resultHeading->setObjectName(u"resultHeading"_s);
    _resultHeading->setAlignment(Qt::AlignCenter);
    _resultHeading->setStyleSheet(u"font-weight: 700;"_s);
    col->addWidget(_resultHeading);
    col->addSpacing(16);
    auto* rows = new QWidget;
    rows->setMaximumWidth(520);
    _resultRows = new QVBoxLayout(rows);
    _resultRows->setContentsMargins(0, 0, 0, 0);
    _resultRows->setSpacing(10);
    col->addWidget(rows, 0, Qt::AlignHCenter);
    col->addSpacing(22);
    auto* back = new QPushButton(u"Về danh sách đề"_s);
    back->setProperty("variant", u"filled"_s);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QPushButton::clicked, this, [this] { _backToList(); });
    col->addWidget(back, 0, Qt::AlignHCenter);
    col->addStretch(1);
    return page;
}

// render() runs first so the chip shows as checked at once; then the list for that type is
// fetched.
void ExamScreen::_selectType(const QString& type)
{
    _type = type;
    render();
    _loadPapers();
}

// Insert replaces any earlier answer for the id. An emptied text field stores an empty string; the
// key is not removed.
void ExamScreen::_store(const QString& questionId, const QString& value, bool redraw)
{
    _answers.insert(questionId, value);
    if (redraw)
        render();
}

// Marks loading, clears the error and renders the spinner, then fetches the list for _type. Only
// papers whose published field passes examPublished are kept. On failure, the earlier _papers stay
// and the error line shows.
QCoro::Task<> ExamScreen::_loadPapers()
{
    QPointer self(this);
    _loading = true;
    _error.reset();
    render();
    try {
        const QJsonArray items = co_await api().examList(_type);
        // If the screen was destroyed during the await, the QPointer is null and nothing is
        // touched.
        if (!self)
            co_return;
        QJsonArray published;
        for (const QJsonValue& v : items)
            if (detail::examPublished(v.toObject().value(u"published"_s)))
                published.push_back(v);
        _papers = published;
        _loading = false;
    } catch (...) {
        if (!self)
            co_return;
        _loading = false;
        _error = u"Không tải được danh sách đề. Kiểm tra mạng."_s;
    }
    render();
}

// Opens a paper. On success it sets _current and _attemptId, clears answers and scores, and bumps
// _paperGeneration. The bump makes _renderPaper build fresh widgets and marks any pending grade as
// stale. On failure _current is left alone, so when opened from the list the error shows there.
QCoro::Task<> ExamScreen::_start(QString paperId)
{
    QPointer self(this);
    _loading = true;
    _error.reset();
    render();
    try {
        const QJsonObject answer = co_await api().examStart(paperId);
        if (!self)
            co_return;
        const QJsonValue paper = answer.value(u"paper"_s);
        // A reply without a paper object is thrown into the catch below and handled like a failed
        // request.
        if (!paper.isObject())
            throw ApiException(200, u"bad_response"_s);
        _current = paper.toObject();
        const QJsonValue attempt = answer.value(u"attemptId"_s);
        // An absent or null attemptId leaves no attempt, and _submit then does nothing.
        _attemptId = attempt.isUndefined() || attempt.isNull() ? std::nullopt : std::optional(detail::scalarText(attempt));
        _answers = QJsonObject();
        _scores.reset();
        _loading = false;
        // A grade still coming for a paper left before is dropped when it arrives (below).
        _submitting = false;
        ++_paperGeneration;
    } catch (...) {
        if (!self)
            co_return;
        _loading = false;
        _error = u"Không mở được đề."_s;
    }
    render();
}

QCoro::Task<> ExamScreen::_submit()
{
    // Needs an open attempt, and ignores presses while a submit is in flight.
    if (!_attemptId || _submitting)
        co_return;
    QPointer self(this);
    // The generation when this submit started. If _start runs before the reply arrives, the two
    // numbers differ.
    const int paper = _paperGeneration;
    _submitting = true;
    render();
    // Another paper opened meanwhile: this grade, or its failure, is not that paper's.
    const auto overtaken = [&] { return !self || _paperGeneration != paper; };
    try {
        // All stored answers go at once, keyed by question id.
        const QJsonObject answer = co_await api().examSubmit(*_attemptId, _answers);
        if (overtaken())
            co_return;
        const QJsonValue scores = answer.value(u"scores"_s);
        if (!scores.isObject())
            throw ApiException(200, u"bad_response"_s);
        _scores = scores.toObject();
        _submitting = false;
    } catch (...) {
        if (overtaken())
            co_return;
        _submitting = false;
        // The failure is kept in _error and also flashed as a four-second notice.
        _error = u"Lỗi chấm bài."_s;
        Notice::show(this, u"Lỗi chấm bài, thử lại."_s, std::chrono::seconds(4));
    }
    render();
}

// Clearing these three makes render() pick the list face. _answers and _paperGeneration are kept
// until the next _start.
void ExamScreen::_backToList()
{
    _current.reset();
    _attemptId.reset();
    _scores.reset();
    render();
}

// Opens a web practice page with the registered UrlOpener. It tries up to twice when open returns
// false, and once more if a try throws. With no opener, or when no try succeeds, a notice gives
// the address to open by hand, but only if the screen still exists.
QCoro::Task<> ExamScreen::_openUrl(QString address)
{
    QPointer self(this);
    const QUrl url(address);
    auto opener = platform::registry().get<platform::UrlOpener>();
    bool opened = false;
    // The desktop has no in-app browser view: the one opener is the browser,
    // asked once more when the first try does not take or fails.
    bool failed = !opener;
    if (opener) {
        try {
            opened = co_await opener->open(url);
            if (!opened)
                opened = co_await opener->open(url);
        } catch (...) {
            failed = true;
        }
    }
    if (failed && opener) {
        try {
            opened = co_await opener->open(url);
        } catch (...) {
            opened = false;
        }
    }
    if (!opened && self)
        Notice::show(self, u"Không mở được. Vào trình duyệt: "_s + address);
}

// One face is shown, in priority order: a result wins over an open paper, which wins over the
// list.
void ExamScreen::render()
{
    if (_scores) {
        _renderResult();
        _faces->setCurrentWidget(_resultFace);
    } else if (_current) {
        _renderPaper();
        _faces->setCurrentWidget(_takingFace);
    } else {
        _faces->setCurrentWidget(_listFace);
    }
    // The list is kept current behind the other views, so going back shows it as it was.
    _renderList();
}

void ExamScreen::_renderList()
{
    const Theme& t = LmThemeX::of(this);
    const QString sheet = chipSheet(t);
    // Chips are restyled on every render so they follow the theme. The chip whose key equals _type
    // is checked and the rest are unchecked.
    for (QAbstractButton* b : _chips->buttons()) {
        b->setStyleSheet(sheet);
        b->setChecked(b->property("value").toString() == _type);
    }
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setStyleSheet(u"color: %1;"_s.arg(css(t.scheme.error)));

    // Cards are rebuilt only when the paper list changed, so a redraw from a theme change or a
    // picked answer does not recreate them.
    if (_shownPapers != _papers) {
        _shownPapers = _papers;
        _rebuildRows();
    }
    // While loading, the spinner covers the list even when earlier papers exist.
    if (_loading)
        _listBody->setCurrentWidget(_listSpinner);
    else if (!_papers.isEmpty())
        _listBody->setCurrentWidget(_listScroll);
    else
        _listBody->setCurrentWidget(_emptyLabel);
}

void ExamScreen::_rebuildRows()
{
    // Every item but the last one, the stretch, is removed. Widgets are hidden at once so they
    // leave the view before their deferred delete.
    while (_listItems->count() > 1) {
        QLayoutItem* item = _listItems->takeAt(0);
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    int at = 0;
    for (const QJsonValue& v : _papers) {
        const QJsonObject paper = v.toObject();
        const QString id = detail::scalarText(paper.value(u"id"_s));
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(14);
        // The icon and chevron colours read the theme from the row at paint time.
        h->addWidget(new IconView(IconKind::trophy, [row] { return LmThemeX::of(row).scheme.primary; }));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = styledLabel(paper.value(u"title"_s).toString(), "titleSmall");
        title->setStyleSheet(u"font-weight: 600;"_s);
        texts->addWidget(title);
        auto* subtitle = styledLabel(detail::paperSubtitle(paper), "bodySmall", "muted");
        subtitle->setObjectName(u"paperSubtitle"_s);
        texts->addWidget(subtitle);
        h->addLayout(texts, 1);
        h->addWidget(new GlyphView(Glyph::chevron, [row] { return LmThemeX::of(row).scheme.onSurfaceVariant; }));
        // A tap while a list load or a paper opening is running is ignored, so a double tap cannot
        // start two attempts.
        auto* card = new KeyCard(row, [this, id] {
            if (!_loading)
                _start(id);
        });
        card->setAccessibleName(paper.value(u"title"_s).toString());
        card->setProperty("paperId", id);
        // at counts up from 0, keeping the cards in the server's order, ahead of the stretch.
        _listItems->insertWidget(at++, card);
    }
}

void ExamScreen::_renderPaper()
{
    const Theme& t = LmThemeX::of(this);
    // Paper widgets are built once per _paperGeneration. Later renders only restyle them and
    // restore choices.
    if (_builtGeneration != _paperGeneration) {
        _builtGeneration = _paperGeneration;
        // The submit button lives on; it moves into each new page.
        _submitButton->setParent(nullptr);
        // takeWidget hands ownership back, so the old page is deleted here, deferred.
        if (QWidget* old = _paperScroll->takeWidget())
            old->deleteLater();
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 8, 16);
        col->setSpacing(8);
        for (const QJsonValue& s : _current->value(u"sections"_s).toArray())
            _sectionWidgets(col, s.toObject());
        col->addSpacing(12);
        col->addWidget(_submitButton);
        col->addStretch(1);
        _paperContent = content;
        _paperScroll->setWidget(content);
    }
    // _paperTitle is always the ElidedLabel created in _takingView.
    static_cast<ElidedLabel*>(_paperTitle)->setFullText(_current->value(u"title"_s).toString());
    // The back arrow's icon is remade on each render with the current onSurface colour.
    if (auto* back = _takingFace->findChild<QPushButton*>(u"examBack"_s))
        back->setIcon(makeIcon(IconKind::backArrow, t.scheme.onSurface, 24));

    // Choices shown as stored (a redraw after a pick, or the theme moving).
    for (QWidget* q : _paperContent->findChildren<QWidget*>()) {
        const QVariant qid = q->property("questionId");
        if (!qid.isValid())
            continue;
        const QJsonValue stored = _answers.value(qid.toString());
        if (auto* group = q->findChild<QButtonGroup*>()) {
            // Radio groups are checked from the stored index. A text, empty or out-of-range value
            // leaves the group as it is, because toInt fails or button() returns null.
            bool ok = false;
            const int index = stored.toString().toInt(&ok);
            if (ok && group->button(index))
                group->button(index)->setChecked(true);
        }
    }
    // Passage boxes and section headers get their theme colours here, not at build time, so a
    // theme change reaches them.
    for (QFrame* box : _paperContent->findChildren<QFrame*>(u"passage"_s))
        box->setStyleSheet(u"QFrame#passage { background: %1; border-radius: 12px; }"_s.arg(
            css(withOpacity(t.scheme.primaryContainer, 0.35))));
    for (QLabel* l : _paperContent->findChildren<QLabel*>(u"sectionHeader"_s))
        l->setStyleSheet(u"font-weight: 800; color: %1;"_s.arg(css(t.scheme.primary)));

    // While submitting, the button is disabled and blank, with the ring showing in its place.
    _submitButton->setEnabled(!_submitting);
    _submitButton->setText(_submitting ? QString() : u"Nộp bài & chấm điểm"_s);
    _submitSpinner->setVisible(_submitting);
}

// Fills the result face from _scores: the heading from label, then one card per scoreRows entry,
// all rebuilt on every render.
void ExamScreen::_renderResult()
{
    const Theme& t = LmThemeX::of(this);
    const QJsonValue label = _scores->value(u"label"_s);
    const QString heading = label.isUndefined() || label.isNull() ? QString() : detail::scalarText(label);
    // Only an absent or null label gives "Kết quả". A present label shows as scalarText renders
    // it, even when that is empty.
    _resultHeading->setText(heading.isEmpty() && (label.isUndefined() || label.isNull()) ? u"Kết quả"_s : heading);
    // All rows are removed, since this layout holds no stretch to keep.
    while (QLayoutItem* item = _resultRows->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    for (const auto& [name, value] : detail::scoreRows(*_scores)) {
        auto* row = new QFrame;
        row->setObjectName(u"scoreRow"_s);
        row->setProperty("class", u"card"_s);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(16, 10, 16, 10);
        auto* key = styledLabel(name, "bodyLarge");
        key->setStyleSheet(u"font-weight: 600;"_s);
        key->setObjectName(u"scoreName"_s);
        h->addWidget(key, 1);
        auto* number = new QLabel(value);
        number->setObjectName(u"scoreValue"_s);
        // The score colour is set here so each render picks up the current primary.
        number->setStyleSheet(u"font-size: 18px; font-weight: 800; color: %1;"_s.arg(css(t.scheme.primary)));
        h->addWidget(number);
        _resultRows->addWidget(row);
    }
}

} // namespace lumo
