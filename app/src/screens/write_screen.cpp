/*
 * Implements the writing-assistant screen: an editor that marks grammar issues returned by the
 * api, cards listing them, and fixes applied one at a time or all at once. `_check` sends the text
 * and keeps only issues with whole start and end offsets. It stores them with a snapshot of the
 * checked text in `_issuesText` and bumps `_generation`. `render` rebuilds the cards whenever
 * `_cardsGeneration` lags behind. `GrammarController` turns the same list into coloured runs
 * through `buildTextRuns`, tinting them with extra selections and drawing underlines in its own
 * paint pass. Any edit that makes the text differ from `_issuesText` drops every issue, because
 * the offsets only count in that snapshot.
 */
#include "screens/write_screen.h"
#include "screens/write_screen_p.h"

#include "api.h"
#include "platform/services/clipboard.h"
#include "platform/services/registry.h"
#include "responsive.h"
#include "screens/practice_widgets.h"
#include "theme.h"
#include "toolkit/icons.h"
#include "toolkit/flow_layout.h"
#include "toolkit/notice.h"
#include "toolkit/styled_text.h"
#include "widgets.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextLayout>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace lumo {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Shown on the error line when the grammar request throws; the issues from any earlier check are
// left as they were.
const QString checkFailed = u"Không kiểm tra được. Kiểm tra đăng nhập / máy chủ."_s;
// Shown when the reply comes back for text that has since been edited; the reply's issues are
// thrown away rather than applied.
const QString changedWhileChecking = u"Bài viết đã thay đổi trong lúc kiểm tra. Bấm “Kiểm tra” lần nữa nhé."_s;

// Yields -1 when the offset is absent or not a whole number, so the range checks below (such as `s
// < 0`) reject the issue instead of reading garbage.
int startOf(const QJsonObject& issue) { return detail::wholeOffset(issue.value(u"start"_s)).value_or(-1); }
int endOf(const QJsonObject& issue) { return detail::wholeOffset(issue.value(u"end"_s)).value_or(-1); }

// Text buttons: the primary colour on no background, a tint while hovered or pressed.
QString textButtonCss(const Theme& t)
{
    // Text buttons take the labelLarge font, so they match the theme's other labels.
    const TextStyle& label = t.text.labelLarge;
    // Placeholders: %1 is the primary colour for the text, %5 and %6 are primary at 8 % and 12 %
    // for hover and pressed, and %7 is onSurface at 38 % for disabled text.
    return u"QPushButton { background: transparent; color: %1; border: none; border-radius: 14px; min-height: 40px; "
           "padding: 0px 12px; font-family: '%2'; font-size: %3px; font-weight: %4; } "
           "QPushButton:hover { background: %5; } QPushButton:pressed { background: %6; } "
           "QPushButton:disabled { color: %7; }"_s.arg(
               t.scheme.primary.name(QColor::HexArgb), label.font.family(), QString::number(label.font.pixelSize()),
               QString::number(label.font.weight()), withOpacity(t.scheme.primary, 0.08).name(QColor::HexArgb),
               withOpacity(t.scheme.primary, 0.12).name(QColor::HexArgb),
               withOpacity(t.scheme.onSurface, 0.38).name(QColor::HexArgb));
}

// Draws a white 270° arc rotated by `phase`, counted in turns from 0 to 1. Qt arcs count in
// sixteenths of a degree, so phase 0.25 gives a start of -1440, which is a quarter turn clockwise.
QIcon spinnerIcon(double phase, int size = 16)
{
    // Without an application object there is no screen ratio to ask for, so 1 is used; otherwise
    // the pixmap is made `size * dpr` device pixels so it stays sharp on high-density screens.
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // Inset by one pixel on each side so the 2-pixel round-capped pen is not clipped at the
    // pixmap's edge.
    p.drawArc(QRectF(1, 1, size - 2, size - 2), int(-phase * 360 * 16), 270 * 16);
    return QIcon(pm);
}

// The strip above the editor: the highest surface container at 40 %, with the
// card's top corners.
class Toolbar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Builds a path with only the two top corners rounded. It runs straight down the sides and
    // reaches one unit past the right and bottom edges, so the tinted strip leaves no sliver at
    // the card's square lower part.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = 18;
        QPainterPath path;
        const QRectF box(rect());
        path.moveTo(box.left(), box.bottom() + 1);
        path.lineTo(box.left(), box.top() + r);
        // Sweeps -90° from 180°, tracing the top-left quarter circle from the left side round to
        // the top edge; the second arc does the same for the top-right corner from 90° to 0°.
        path.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 180, -90);
        path.lineTo(box.right() + 1 - r, box.top());
        path.arcTo(QRectF(box.right() + 1 - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
        path.lineTo(box.right() + 1, box.bottom() + 1);
        path.closeSubpath();
        p.fillPath(path, withOpacity(LmThemeX::of(this).scheme.surfaceContainerHighest, 0.4));
    }
};

// The number of issues on a fully rounded primary pill.
class Pill : public QWidget {
public:
    // The label becomes a child through the layout. The fixed size policy keeps the pill exactly
    // as large as the label plus its 8 by 2 margins.
    explicit Pill(StyledText* label)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 2, 8, 2);
        row->addWidget(label);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(LmThemeX::of(this).scheme.primary);
        // A radius of half the height makes both ends full semicircles whatever the count's width.
        const double r = height() / 2.0;
        p.drawRoundedRect(QRectF(rect()), r, r);
    }
};

} // namespace

// ---------------------------------------------------------------- pure parts

namespace detail {

// Maps an issue kind to a fixed colour that does not follow the theme. Any other kind, including
// the "style" default from `issueKind`, falls to the last colour.
QColor typeColorRaw(const QString& kind)
{
    if (kind == u"spelling"_s)
        return QColor::fromRgba(0xFFEF4444);
    if (kind == u"grammar"_s)
        return QColor::fromRgba(0xFF14B8A6);
    if (kind == u"punctuation"_s)
        return QColor::fromRgba(0xFFF59E0B);
    if (kind == u"capitalization"_s)
        return QColor::fromRgba(0xFF10B981);
    return QColor::fromRgba(0xFF9494AB);
}

// A missing or null type counts as "style". Other values go through `textForm`, so a numeric type
// becomes its digits and then takes the default colour.
QString issueKind(const QJsonObject& issue)
{
    const QJsonValue t = issue.value(u"type"_s);
    if (t.isUndefined() || t.isNull())
        return u"style"_s;
    return textForm(t);
}

// Accepts only JSON numbers that are finite, whole and at most 1e9 in size, so the int cast cannot
// overflow. For example, 3.0 gives 3, while 3.5 or the string "3" give nothing. Negative values
// pass here; callers check `>= 0` themselves.
std::optional<int> wholeOffset(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::abs(d) > 1e9)
        return std::nullopt;
    return int(d);
}

// Formats with up to 15 significant digits in 'g' form, so 2 gives "2" and 0.1 gives "0.1".
// Arrays, objects, null and absent values all give an empty string.
QString textForm(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double:
        return QString::number(v.toDouble(), 'g', 15);
    case QJsonValue::Bool:
        return v.toBool() ? u"true"_s : u"false"_s;
    default:
        // A missing replacement deletes the range rather than writing "null".
        return {};
    }
}

// Splits [0, length) into consecutive runs. Issue runs carry the issue's index, its colour and a
// background, and the gaps carry -1. With no issues the whole text is one plain run, which is {0,
// 0} for empty text.
QList<TextRun> buildTextRuns(int length, const QList<QJsonObject>& issues, int selected,
                             const std::function<QColor(const QString&)>& colorOf)
{
    if (issues.isEmpty())
        return {{0, length, -1, {}, {}}};
    struct Candidate {
        int index, start, end;
    };
    QList<Candidate> drawable;
    for (int i = 0; i < issues.size(); ++i) {
        const auto s = wholeOffset(issues[i].value(u"start"_s));
        const auto e = wholeOffset(issues[i].value(u"end"_s));
        // An issue is drawable only with valid whole offsets inside the text and a non-empty
        // range; the others are silently left unmarked.
        if (s && e && *s >= 0 && *e <= length && *e > *s)
            drawable.push_back({i, *s, *e});
    }
    // Stable, so of two issues with the same start the earlier in the list wins.
    std::stable_sort(drawable.begin(), drawable.end(),
                     [](const Candidate& a, const Candidate& b) { return a.start < b.start; });
    QList<TextRun> runs;
    int c = 0;
    for (const Candidate& d : drawable) {
        // An issue that starts inside the run already placed is dropped entirely, even if it
        // reaches further. With [2,6) and [4,8) in a 10-character text, the runs are [0,2) plain,
        // [2,6) issue, [6,10) plain.
        if (d.start < c)
            continue;
        if (d.start > c)
            runs.push_back({c, d.start, -1, {}, {}});
        const QColor colour = colorOf(issueKind(issues[d.index]));
        // The selected issue gets the shared selection background; the rest get their own colour
        // at 13 % opacity behind the underline colour.
        runs.push_back({d.start, d.end, d.index, colour,
                        d.index == selected ? selectedIssueBackground : withOpacity(colour, 0.13)});
        c = d.end;
    }
    // Closes the text with a plain run after the last issue; nothing is added when an issue ends
    // exactly at `length`.
    if (c < length)
        runs.push_back({c, length, -1, {}, {}});
    return runs;
}

} // namespace detail

// Drops the fixed issue and every issue overlapping [start, end). Issues wholly after the range
// shift by `delta`, and those wholly before it are kept unchanged. Touching counts as not
// overlapping, so s == end shifts and e == start stays. For example, fixing [4,7) with "is" gives
// delta -1, so [10,12) becomes [9,11) while [5,9) is removed.
QList<QJsonObject> remapIssuesAfterFix(const QList<QJsonObject>& issues, int fixedIndex, int start, int end,
                                       int delta)
{
    QList<QJsonObject> out;
    for (int i = 0; i < issues.size(); ++i) {
        if (i == fixedIndex)
            continue;
        const QJsonObject& issue = issues[i];
        const int s = startOf(issue), e = endOf(issue);
        if (s >= end) {
            QJsonObject moved = issue;
            moved[u"start"_s] = s + delta;
            moved[u"end"_s] = e + delta;
            out.push_back(moved);
        } else if (e <= start) {
            out.push_back(issue);
        }
    }
    return out;
}

// ---------------------------------------------------------------- editor

namespace detail {

GrammarController::GrammarController(QWidget* parent) : QTextEdit(parent)
{
    // Plain text only, so pasted formatting never fights the run colouring or the offset counting.
    setAcceptRichText(false);
    setProperty("filled", false);
    setFrameShape(QFrame::NoFrame);
    setPlaceholderText(u"Start writing in English…"_s);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves focus instead of inserting a tab character.
    setTabChangesFocus(true);
    // The vertical policy is fixed because `_fitHeight` sets the height itself from the document
    // size.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(u"QTextEdit { background: transparent; border: none; padding: 0px; }"_s);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    // The lambda's parameters are position, chars removed and chars added. Only added text can
    // bring new blocks needing line spacing, while any change redraws the marks against the new
    // text.
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int added) {
        if (added > 0)
            _spaceLines(from, from + added);
        _decorate();
    });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { _fitHeight(); });
    // A null event is the first-styling path in `changeEvent`: theme font, palette and height are
    // applied once at construction.
    changeEvent(nullptr);
}

void GrammarController::changeEvent(QEvent* e)
{
    // Restyles on theme-relevant changes or the initial null call. The font is only set when it
    // differs, because `setFont` itself sends a FontChange back into this method.
    if (!e || e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange ||
        e->type() == QEvent::FontChange) {
        const Theme& t = LmThemeX::of(this);
        QFont f = t.text.bodyLarge.font;
        if (font() != f)
            setFont(f);
        QPalette pal = palette();
        pal.setColor(QPalette::Text, t.scheme.onSurface);
        pal.setColor(QPalette::PlaceholderText, t.scheme.onSurfaceVariant);
        setPalette(pal);
        _fitHeight();
    }
    // The base class only sees real events; the null pass from the constructor stops here.
    if (e)
        QTextEdit::changeEvent(e);
}

double GrammarController::_lineHeight() const
{
    // 1.7 times the font height matches the 170 % proportional line height that `_spaceLines`
    // gives every block, so `_fitHeight` counts in the lines actually drawn.
    return QFontMetricsF(font()).height() * 1.7;
}

// Gives a 170 % line height to each block in [from, to] that lacks a proportional height.
// `_spacing` guards against re-entry, since merging block formats changes the document and can
// fire `contentsChange`, which calls back here.
void GrammarController::_spaceLines(int from, int to)
{
    if (_spacing)
        return;
    QList<int> bare;
    // Uses `<= to` so a block that begins exactly at the end of the inserted text, such as the one
    // after a pasted newline, is also spaced.
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() <= to; b = b.next())
        if (b.blockFormat().lineHeightType() != QTextBlockFormat::ProportionalHeight)
            bare.push_back(b.position());
    if (bare.isEmpty())
        return;
    _spacing = true;
    QTextCursor c(document());
    // Part of the edit that made the lines, so that one undo takes both back.
    c.joinPreviousEditBlock();
    QTextBlockFormat f;
    f.setLineHeight(170, QTextBlockFormat::ProportionalHeight);
    for (int at : bare) {
        c.setPosition(at);
        c.mergeBlockFormat(f);
    }
    c.endEditBlock();
    _spacing = false;
}

// Clamps the document height between 8 and 10 line heights plus the frame. For a font 20 high, the
// line height is 34, giving 272 to 340 plus twice the frame width; taller text scrolls inside.
// `setFixedHeight` runs only on change, avoiding a relayout on every keystroke.
void GrammarController::_fitHeight()
{
    const double lh = _lineHeight();
    const int frame = 2 * frameWidth();
    const int lo = int(std::ceil(8 * lh)) + frame, hi = int(std::ceil(10 * lh)) + frame;
    const int doc = int(std::ceil(document()->size().height())) + frame;
    const int h = std::clamp(doc, lo, hi);
    if (height() != h || minimumHeight() != h)
        setFixedHeight(h);
}

// Only the widths are hints; both hints report the current height, which is fixed by `_fitHeight`.
QSize GrammarController::sizeHint() const { return {400, height()}; }
QSize GrammarController::minimumSizeHint() const { return {100, height()}; }

// The offsets must count in the current text. The marks are recomputed at once, and the underlines
// follow on the next paint.
void GrammarController::setIssues(const QList<QJsonObject>& issues)
{
    _issues = issues;
    _decorate();
}

// -1 means no issue is selected; the selected run changes only its background.
void GrammarController::setSelectedIndex(int index)
{
    _selected = index;
    _decorate();
}

// Recomputed from the live text length on each call, so issues beyond a shortened text simply stop
// being drawn.
QList<TextRun> GrammarController::runs() const
{
    return buildTextRuns(int(toPlainText().size()), _issues, _selected, colorOf);
}

// Only issue runs become extra selections and they carry just the background tint; the coloured
// underline is drawn separately in `paintEvent`. The viewport update makes that redraw happen with
// the new runs.
void GrammarController::_decorate()
{
    QList<QTextEdit::ExtraSelection> marks;
    for (const TextRun& r : runs()) {
        if (r.issue < 0)
            continue;
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(document());
        s.cursor.setPosition(r.start);
        s.cursor.setPosition(r.end, QTextCursor::KeepAnchor);
        s.format.setBackground(r.background);
        marks.push_back(s);
    }
    setExtraSelections(marks);
    viewport()->update();
}

// After the replacement the cursor goes to `cursorAt`, clamped to the new text length. For
// example, replacing a whole 50-character text with 30 characters and asking for 50 leaves the
// cursor at 30.
void GrammarController::replaceRange(int start, int end, const QString& replacement, int cursorAt)
{
    QTextCursor c(document());
    // One edit block: the text changes once, not once for the removal and once for the insertion.
    c.beginEditBlock();
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    c.insertText(replacement);
    c.endEditBlock();
    QTextCursor at(document());
    at.setPosition(std::clamp(cursorAt, 0, int(toPlainText().size())));
    setTextCursor(at);
}

// Produces one segment per visual line that an issue run touches, so a run wrapping across two
// lines yields two segments. Layout positions are document coordinates; subtracting the scroll bar
// values turns them into viewport coordinates for painting.
QList<GrammarController::Underline> GrammarController::underlines() const
{
    QList<Underline> out;
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QFontMetricsF fm(font());
    for (const TextRun& r : runs()) {
        if (r.issue < 0)
            continue;
        // Walks only the blocks the run reaches: from the block holding its start until a block
        // begins at or past its end.
        for (QTextBlock b = document()->findBlock(r.start); b.isValid() && b.position() < r.end; b = b.next()) {
            const QTextLayout* layout = b.layout();
            if (!layout)
                continue;
            const int bp = b.position();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const int ls = bp + line.textStart(), le = ls + line.textLength();
                const int from = std::max(ls, r.start), to = std::min(le, r.end);
                // Lines of the block outside the run give an empty intersection and draw nothing.
                if (from >= to)
                    continue;
                const double x1 = line.cursorToX(from - bp), x2 = line.cursorToX(to - bp);
                // Places the line at baseline plus the font's underline position, moved down half
                // the thickness since the pen is centred on the line it strokes.
                const double y = line.y() + line.ascent() + fm.underlinePos() + underlineThickness / 2;
                const QPointF origin = layout->position() - scroll;
                out.push_back({QLineF(origin + QPointF(x1, y), origin + QPointF(x2, y)), r.underline});
            }
        }
    }
    return out;
}

// Paints on the viewport after the text, so the underlines sit over the glyphs. FlatCap keeps each
// segment from spilling past its run's first and last character.
void GrammarController::paintEvent(QPaintEvent* e)
{
    QTextEdit::paintEvent(e);
    if (_issues.isEmpty())
        return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    for (const Underline& u : underlines()) {
        p.setPen(QPen(u.color, underlineThickness, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(u.line);
    }
}

// ---------------------------------------------------------------- cards

IssueCard::IssueCard(const QJsonObject& issue, const QString& fallbackWrong, QWidget* parent)
    : QWidget(parent), _kind(issueKind(issue))
{
    // Keyboard focus lets space or enter tap the card. WA_Hover makes hovering repaint it, so the
    // `underMouse` tint follows the pointer.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    const QJsonValue label = issue.value(u"label"_s);
    // A non-null label replaces the kind as the chip's text, while the colours still come from the
    // kind.
    const QString tag = label.isUndefined() || label.isNull() ? _kind : textForm(label);
    const QString kind = _kind;
    // The chip's text and tint come from `typeColorRaw`, so they keep the kind's colour in every
    // theme.
    _tag = new Chip(
        tag, &TextTheme::labelSmall, [kind](const Theme&) { return typeColorRaw(kind); },
        [kind](const Theme&) { return withOpacity(typeColorRaw(kind), 0.14); }, 10);
    _tag->label()->weight(800);

    // When the issue names no wrong words, the card shows the slice of the editor text the offsets
    // cover, which `_rebuildCards` passes in.
    QString wrong = textForm(issue.value(u"wrong"_s));
    if (wrong.isEmpty())
        wrong = fallbackWrong;
    _wrong = new QLabel(wrong);
    // Plain text format keeps server-provided words from being read as markup.
    _wrong->setTextFormat(Qt::PlainText);
    _wrong->setWordWrap(true);
    _arrow = IconView::of(IconKind::arrowForward, 14,
                          [this] { return LmThemeX::of(this).scheme.onSurfaceVariant; });
    const QString right = textForm(issue.value(u"right"_s));
    // An empty replacement removes the words: say so instead of showing nothing.
    _right = new QLabel(right.isEmpty() ? u"(xoá)"_s : right);
    _right->setTextFormat(Qt::PlainText);
    _right->setWordWrap(true);
    // Read back by `right()` and `_style`, so the placeholder is never reported as the replacement
    // and is drawn in italics.
    _right->setProperty("empty", right.isEmpty());
    _why = new StyledText(textForm(issue.value(u"why"_s)), &TextTheme::bodySmall, StyledText::muted());
    // The explanation line only takes space when the issue has one.
    _why->setVisible(!_why->text().isEmpty());

    auto* line = new QWidget;
    // A flow layout lets the wrong words, the arrow and the replacement wrap as separate pieces on
    // a narrow card instead of squeezing one line.
    auto* flow = new FlowLayout(line, 0);
    flow->setContentsMargins(0, 0, 0, 0);
    // Hidden only when both the issue and the editor slice are empty.
    _wrong->setVisible(!wrong.isEmpty());
    flow->addWidget(_wrong);
    auto* arrowBox = new QWidget;
    auto* ab = new QHBoxLayout(arrowBox);
    ab->setContentsMargins(6, 3, 6, 0);
    ab->addWidget(_arrow);
    flow->addWidget(arrowBox);
    flow->addWidget(_right);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(line);
    column->addWidget(_why);

    _fix = new QPushButton(u"Sửa"_s);
    _fix->setObjectName(u"IssueFix"_s);
    _fix->setCursor(Qt::PointingHandCursor);
    // The card only forwards the click; the screen maps the card back to its current index when
    // handling it.
    connect(_fix, &QPushButton::clicked, this, &IssueCard::fixRequested);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(0);
    row->addWidget(_tag, 0, Qt::AlignTop);
    row->addSpacing(12);
    row->addLayout(column, 1);
    row->addSpacing(8);
    row->addWidget(_fix, 0, Qt::AlignTop);
    // Uses the raw replacement, so an empty fix is read out as empty, not as the placeholder text.
    setAccessibleName(tag + u": "_s + wrong + u" → "_s + right);
    _style();
}

QString IssueCard::tag() const { return _tag->text(); }
QString IssueCard::wrong() const { return _wrong->text(); }
// An empty-replacement card answers with an empty string, not the placeholder it displays.
QString IssueCard::right() const { return _right->property("empty").toBool() ? QString() : _right->text(); }
QString IssueCard::why() const { return _why->text(); }

// Repaints only when the state actually flips.
void IssueCard::setSelected(bool selected)
{
    if (_selected == selected)
        return;
    _selected = selected;
    update();
}

void IssueCard::changeEvent(QEvent* e)
{
    // Fonts and colours come from the theme, so they are redone when the palette changes.
    if (e->type() == QEvent::PaletteChange)
        _style();
    QWidget::changeEvent(e);
}

// The wrong words get the error colour struck through; the replacement is bold in the success
// colour and italic when it is the placeholder for a deletion.
void IssueCard::_style()
{
    const Theme& t = LmThemeX::of(this);
    const LmColors lm = LmThemeX::lm(this);
    QFont wrongFont = t.text.bodyMedium.font;
    wrongFont.setStrikeOut(true);
    _wrong->setFont(wrongFont);
    QPalette wp = _wrong->palette();
    wp.setColor(QPalette::WindowText, t.scheme.error);
    _wrong->setPalette(wp);
    QFont rightFont = t.text.bodyMedium.font;
    rightFont.setWeight(QFont::Bold);
    const bool empty = _right->property("empty").toBool();
    rightFont.setItalic(empty);
    _right->setFont(rightFont);
    QPalette rp = _right->palette();
    rp.setColor(QPalette::WindowText, lm.success);
    _right->setPalette(rp);
}

// Scoped by the IssueFix object name, so one sheet on a container styles every fix button under
// it. Hover and pressed blend the container towards its text colour by 8 % and 12 %, and focus
// adds a 2-pixel primary border.
QString IssueCard::fixButtonCss(const Theme& t)
{
    // Set once on the cards' container: a sheet per button costs more than the card itself.
    const TextStyle& label = t.text.labelLarge;
    return u"QPushButton#IssueFix { background: %1; color: %2; border: none; border-radius: 14px; min-height: 32px; "
           "padding: 0px 14px; font-family: '%3'; font-size: %4px; font-weight: %5; } "
           "QPushButton#IssueFix:hover { background: %6; } QPushButton#IssueFix:pressed { background: %7; } "
           "QPushButton#IssueFix:focus { border: 2px solid %8; } "
           "QPushButton#IssueFix:disabled { background: %9; color: %10; }"_s
        .arg(t.scheme.secondaryContainer.name(QColor::HexArgb), t.scheme.onSecondaryContainer.name(QColor::HexArgb),
             label.font.family(), QString::number(label.font.pixelSize()), QString::number(label.font.weight()),
             lerpColor(t.scheme.secondaryContainer, t.scheme.onSecondaryContainer, 0.08).name(QColor::HexArgb),
             lerpColor(t.scheme.secondaryContainer, t.scheme.onSecondaryContainer, 0.12).name(QColor::HexArgb),
             t.scheme.primary.name(QColor::HexArgb), withOpacity(t.scheme.onSurface, 0.12).name(QColor::HexArgb),
             withOpacity(t.scheme.onSurface, 0.38).name(QColor::HexArgb));
}

// Layers in order: the surface, a primary tint when selected, a hover tint, the ripple clipped to
// the rounded shape, then the outline. The box is inset by half the 1.2 border so the stroke stays
// inside the widget.
void IssueCard::paintEvent(QPaintEvent*)
{
    const Theme& t = LmThemeX::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double border = 1.2;
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, 14, 14);
    p.fillPath(shape, t.scheme.surface);
    if (_selected)
        p.fillPath(shape, withOpacity(t.scheme.primary, 0.06));
    if (underMouse())
        p.fillPath(shape, withOpacity(t.scheme.onSurface, 0.04));
    if (_ripple > 0) {
        p.save();
        p.setClipPath(shape);
        p.setPen(Qt::NoPen);
        // The ripple fades as it spreads: 10 % opacity at the start and none at full reach.
        p.setBrush(withOpacity(t.scheme.onSurface, 0.10 * (1 - _ripple)));
        // The diagonal as radius lets a circle from any press point cover the whole card by the
        // time `_ripple` reaches 1.
        const double reach = std::hypot(width(), height());
        p.drawEllipse(_rippleAt, reach * _ripple, reach * _ripple);
        p.restore();
    }
    // A selected card shows the solid primary outline even when focused; the dashed focus outline
    // appears only on unselected cards.
    if (_selected) {
        p.setPen(QPen(t.scheme.primary, border));
        p.drawPath(shape);
    } else if (hasFocus()) {
        p.setPen(QPen(t.scheme.outline, border, Qt::DashLine));
        p.drawPath(shape);
    }
}

void IssueCard::mousePressEvent(QMouseEvent* e)
{
    // Only a left press starts a ripple and can later count as a tap; other buttons go to the base
    // class.
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    _pressed = true;
    _rippleAt = e->position();
    // With animations off, the press is still recorded, so a release still taps, but no ripple is
    // drawn.
    if (LmThemeX::animationsDisabled())
        return;
    // The animation is built once per card; stopping before each start restarts the ripple from
    // the new press point.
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
    _rippleAnim->stop();
    // The duration comes from `LmThemeX::reduced`, given 300 ms each time, and is set on every
    // press.
    _rippleAnim->setDuration(int(LmThemeX::reduced(300ms).count()));
    _rippleAnim->start();
}

void IssueCard::mouseReleaseEvent(QMouseEvent* e)
{
    const bool was = _pressed;
    _pressed = false;
    // A tap needs a left press on this card followed by a left release still inside it, so
    // dragging off cancels.
    if (was && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        Q_EMIT tapped();
}

void IssueCard::keyPressEvent(QKeyEvent* e)
{
    // Space, return and enter select the card just like a click; they never apply the fix.
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Q_EMIT tapped();
        return;
    }
    QWidget::keyPressEvent(e);
}

SuccessCard::SuccessCard(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(8);
    // Icon and text colours are looked up from the theme's success colour whenever they paint.
    row->addWidget(IconView::of(IconKind::checkCircle, 24, [this] { return LmThemeX::lm(this).success; }));
    _text = new StyledText(u"Tuyệt! Không tìm thấy lỗi nào."_s, &TextTheme::titleMedium,
                           [this](const Theme&) { return LmThemeX::lm(this).success; });
    row->addWidget(_text, 1);
}

QString SuccessCard::text() const { return _text->text(); }

void SuccessCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A 12 % wash of the success colour behind the message, with 18-pixel corners.
    p.setBrush(withOpacity(LmThemeX::lm(this).success, 0.12));
    p.drawRoundedRect(QRectF(rect()), 18, 18);
}

} // namespace detail

// ---------------------------------------------------------------- screen

WriteScreen::WriteScreen(QWidget* parent) : QWidget(parent), _ctrl(new detail::GrammarController)
{
    setObjectName(u"WriteScreen"_s);
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // 1. Title.
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    // The title icon takes the theme's accent colour at paint time.
    titleRow->addWidget(new IconView([this](QPainter& p, const QRectF& box) {
        paintIcon(p, IconKind::notePencil, box, LmThemeX::lm(this).accent);
    }, 28));
    titleRow->addWidget(new StyledText(u"Trợ lý viết"_s, &TextTheme::headlineMedium, StyledText::onSurface()), 1);
    col->addLayout(titleRow);
    col->addSpacing(4);
    col->addWidget(new StyledText(u"Lỗi được gạch chân ngay trong bài. Bấm vào lỗi bên dưới để sửa."_s,
                                  &TextTheme::bodyMedium, StyledText::muted()));
    col->addSpacing(16);

    // 2. The editor card.
    auto* cardBody = new QWidget;
    auto* cb = new QVBoxLayout(cardBody);
    cb->setContentsMargins(0, 0, 0, 0);
    cb->setSpacing(0);
    auto* toolbar = new Toolbar;
    auto* tb = new QHBoxLayout(toolbar);
    tb->setContentsMargins(12, 8, 12, 8);
    tb->setSpacing(0);
    // Holds the word count, which `render` rewrites after every change.
    _countLabel = new StyledText(u"0 từ"_s, &TextTheme::bodySmall, StyledText::muted());
    tb->addWidget(_countLabel, 0, Qt::AlignVCenter);
    tb->addStretch(1);
    _fixAllButton = new QPushButton(u"Sửa tất cả"_s);
    _fixAllButton->setCursor(Qt::PointingHandCursor);
    // Hidden by `render` while there are no issues and disabled while a check runs.
    connect(_fixAllButton, &QPushButton::clicked, this, [this] { _applyAll(); });
    tb->addWidget(_fixAllButton);
    tb->addSpacing(8);
    _checkButton = new QPushButton(u"Kiểm tra"_s);
    _checkButton->setProperty("variant", u"filled"_s);
    _checkButton->setCursor(Qt::PointingHandCursor);
    _checkButton->setIconSize(QSize(18, 18));
    // Also reached by Ctrl+Enter; `_check` itself ignores blank text and repeat calls while
    // loading.
    connect(_checkButton, &QPushButton::clicked, this, [this] { _check(); });
    tb->addWidget(_checkButton);
    cb->addWidget(toolbar);
    auto* editorBox = new QVBoxLayout;
    editorBox->setContentsMargins(16, 16, 16, 16);
    editorBox->addWidget(_ctrl);
    cb->addLayout(editorBox);
    col->addWidget(new AppCard(cardBody, QMargins(0, 0, 0, 0)));

    // Ctrl+Enter checks from the keyboard without leaving the text.
    auto* checkKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), _ctrl, nullptr, nullptr,
                                   Qt::WidgetShortcut);
    // The shortcut is widget-scoped to the editor, so it only fires while the editor has focus.
    connect(checkKey, &QShortcut::activated, this, [this] { _check(); });
    // Edits and cursor moves both land in `_onTextChanged`. Cursor moves leave the issues alone,
    // since the text still matches the snapshot, and only re-render.
    connect(_ctrl, &QTextEdit::textChanged, this, [this] { _onTextChanged(); });
    connect(_ctrl, &QTextEdit::cursorPositionChanged, this, [this] { _onTextChanged(); });

    // 3. The error line.
    _errorBox = new QWidget;
    auto* eb = new QVBoxLayout(_errorBox);
    eb->setContentsMargins(0, 12, 0, 0);
    // The error text uses the scheme's error colour; the box around it is hidden while the message
    // is empty.
    _errorLabel = new StyledText(QString(), &TextTheme::bodyMedium, [](const Theme& t) { return t.scheme.error; });
    eb->addWidget(_errorLabel);
    col->addWidget(_errorBox);

    // 4. Nothing found.
    _successBox = new QWidget;
    auto* sb = new QVBoxLayout(_successBox);
    sb->setContentsMargins(0, 16, 0, 0);
    _success = new detail::SuccessCard;
    sb->addWidget(_success);
    col->addWidget(_successBox);

    // 5. The issues.
    _issuesBox = new QWidget;
    auto* ib = new QVBoxLayout(_issuesBox);
    ib->setContentsMargins(0, 16, 0, 0);
    ib->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new StyledText(u"Lỗi phát hiện"_s, &TextTheme::titleMedium, StyledText::onSurface()));
    // The count is drawn in white weight 800 on the primary pill.
    _countPill = (new StyledText(QString(), &TextTheme::labelSmall, [](const Theme&) { return QColor(Qt::white); }))
                     ->weight(800);
    head->addWidget(new Pill(_countPill), 0, Qt::AlignVCenter);
    head->addStretch(1);
    ib->addLayout(head);
    ib->addSpacing(8);
    // This container carries the fix-button stylesheet from `_style`, so every card placed in it
    // inherits one sheet.
    _cardsBox = new QWidget;
    _cardsLayout = new QVBoxLayout(_cardsBox);
    _cardsLayout->setContentsMargins(0, 0, 0, 0);
    _cardsLayout->setSpacing(8);
    ib->addWidget(_cardsBox);
    ib->addSpacing(8);
    _copyButton = new QPushButton(u"Copy bài viết"_s);
    _copyButton->setCursor(Qt::PointingHandCursor);
    _copyButton->setIconSize(QSize(16, 16));
    connect(_copyButton, &QPushButton::clicked, this, [this] { _copy(); });
    ib->addWidget(_copyButton, 0, Qt::AlignHCenter);
    col->addWidget(_issuesBox);
    col->addStretch(1);

    auto* page = new QWidget;
    page->setObjectName(u"WriteBody"_s);
    auto* padding = new QVBoxLayout(page);
    padding->setContentsMargins(20, 20, 20, 20);
    padding->addWidget(new ResponsiveCenter(column, 860));
    auto* scroll = new FittedScroll;
    scroll->setObjectName(u"WriteScroll"_s);
    // Both the scroll area and its page are transparent, so the screen's own background shows
    // through.
    scroll->setStyleSheet(u"QScrollArea#WriteScroll, QWidget#WriteBody { background: transparent; }"_s);
    scroll->setPage(page);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Styling runs first so the buttons have their sheets and icons before `render` sets
    // visibility and enabled states.
    _style();
    render();
}

WriteScreen::~WriteScreen()
{
    // The editor goes with the screen; its signals must not reach a half-destroyed screen.
    disconnect(_ctrl, nullptr, this, nullptr);
}

void WriteScreen::changeEvent(QEvent* e)
{
    // The text-button and fix-button sheets are built from theme colours, so they are rebuilt when
    // the palette changes.
    if (e->type() == QEvent::PaletteChange)
        _style();
    QWidget::changeEvent(e);
}

void WriteScreen::_style()
{
    const Theme& t = LmThemeX::of(this);
    const QString css = textButtonCss(t);
    // Sheets are only assigned when they differ, since every assignment makes Qt re-polish the
    // widget.
    for (QPushButton* b : {_fixAllButton, _copyButton})
        if (b->styleSheet() != css)
            b->setStyleSheet(css);
    const QString fixCss = detail::IssueCard::fixButtonCss(t);
    if (_cardsBox->styleSheet() != fixCss)
        _cardsBox->setStyleSheet(fixCss);
    _copyButton->setIcon(makeIcon(IconKind::copy, t.scheme.primary, 16));
    // While loading, the check button shows the spinner that `render` drives, so its normal icon
    // is not put back here.
    if (!_loading)
        _checkButton->setIcon(makeIcon(IconKind::spellCheck, t.scheme.onPrimary, 18));
}

// Counts runs of non-space text separated by Unicode whitespace: "  hi  there " trims to "hi
// there" and gives 2. Blank text gives 0, not the 1 a split of an empty string would give.
int WriteScreen::_wordCount() const
{
    const QString t = _ctrl->text().trimmed();
    if (t.isEmpty())
        return 0;
    static const QRegularExpression space(u"\\s+"_s, QRegularExpression::UseUnicodePropertiesOption);
    return int(t.split(space).size());
}

QCoro::Task<> WriteScreen::_check()
{
    const QString sent = _ctrl->text();
    // Blank text or a check already in flight ends the call before any request is sent.
    if (sent.trimmed().isEmpty() || _loading)
        co_return;
    // The screen may be destroyed while the request is pending, so every resumption checks this
    // guard before touching members.
    QPointer self(this);
    _loading = true;
    _error.clear();
    render();
    try {
        const QJsonObject reply = co_await api().grammar(sent);
        if (!self)
            co_return;
        QList<QJsonObject> issues;
        // Issues without whole start and end offsets are dropped here. Out-of-range ones are kept
        // and later skipped by the range checks in `buildTextRuns` and `_apply`.
        for (const QJsonValue& v : reply.value(u"issues"_s).toArray()) {
            const QJsonObject issue = v.toObject();
            if (detail::wholeOffset(issue.value(u"start"_s)) && detail::wholeOffset(issue.value(u"end"_s)))
                issues.push_back(issue);
        }
        if (_ctrl->text() != sent) {
            // The offsets count in the text that was sent; on an edited text they would mark the wrong words.
            _error = changedWhileChecking;
        } else {
            _issues = issues;
            // A new generation makes the next `render` rebuild the cards for this list.
            ++_generation;
            // The snapshot that ties these offsets to this exact text; `_onTextChanged` and the
            // "nothing found" state compare against it.
            _issuesText = _ctrl->text();
            _ctrl->setSelectedIndex(-1);
            _ctrl->setIssues(_issues);
        }
    } catch (...) {
        // A throw after the screen is gone ends the coroutine without touching members.
        if (!self)
            co_return;
        _error = checkFailed;
    }
    // Reached after success, a stale reply or a failure, so the button and spinner always leave
    // the loading state while the screen lives.
    _loading = false;
    render();
}

void WriteScreen::_select(int index)
{
    // Tapping the already selected card clears the selection; tapping another one moves it.
    _ctrl->setSelectedIndex(_ctrl->selectedIndex() == index ? -1 : index);
    render();
}

void WriteScreen::_apply(int index)
{
    // The index comes from the card's current position, and -1 for a card no longer listed is
    // ignored here.
    if (index < 0 || index >= _issues.size())
        return;
    const QJsonObject issue = _issues[index];
    const int s = startOf(issue), e = endOf(issue);
    const QString t = _ctrl->text();
    // Offsets must still fit the text and span at least one character, or the fix does nothing.
    if (s < 0 || e > t.size() || s >= e)
        return;
    const QString r = detail::textForm(issue.value(u"right"_s));
    const QString fixed = t.left(s) + r + t.mid(e);
    // `newEnd` is where the replacement ends and `delta` how far later text moves. Fixing [4,7)
    // with "is" gives newEnd 6 and delta -1.
    const int newEnd = s + int(r.size());
    const int delta = newEnd - e;
    const QList<QJsonObject> remapped = remapIssuesAfterFix(_issues, index, s, e, delta);
    // The cards of the issues that stay show the same words: keep them, drop the others.
    if (_cardsGeneration == _generation && _cards.size() == _issues.size()) {
        QList<detail::IssueCard*> kept;
        for (int i = 0; i < _cards.size(); ++i) {
            const int is = startOf(_issues[i]), ie = endOf(_issues[i]);
            if (i != index && (is >= e || ie <= s))
                kept.push_back(_cards[i]);
            else {
                // Hidden at once, because deleteLater only frees the card once control returns to
                // the event loop.
                _cards[i]->hide();
                _cards[i]->deleteLater();
            }
        }
        _cards = kept;
        _cardsGeneration = _generation + 1;
    }
    // The list is replaced before the editor changes: the redraw that change causes shows the new list.
    _issues = remapped;
    ++_generation;
    // Recorded before the editor changes, so that the change is not taken for a hand edit.
    _issuesText = fixed;
    _ctrl->setIssues(remapped);
    _ctrl->setSelectedIndex(-1);
    // Runs last. Its text change reaches `_onTextChanged`, which finds the text equal to
    // `_issuesText` and keeps the remapped issues. The cursor lands just after the replacement.
    _ctrl->replaceRange(s, e, r, newEnd);
    render();
}

// Applies every issue that is drawn and replaces the whole text in one edit. Issues left out
// because they overlap or fall out of range are discarded with the rest. For "he go home" with
// [0,2)→"He" and [3,5)→"goes", [3,5) is applied first, giving "he goes home", then [0,2), giving
// "He goes home".
void WriteScreen::_applyAll()
{
    QString t = _ctrl->text();
    // The issues as underlined (in range, overlaps left out), applied from the last one back so that
    // earlier offsets stay valid. An overlapping issue applied after its neighbour would cut into
    // the replacement and garble the text.
    QList<detail::TextRun> drawn;
    // Only the ranges are needed, so no selection is passed and the fixed colours serve as the
    // colour function.
    for (const detail::TextRun& r : detail::buildTextRuns(int(t.size()), _issues, -1, detail::typeColorRaw))
        if (r.issue >= 0)
            drawn.push_back(r);
    // Sorted by start, last first, so each replacement leaves every earlier offset where it was.
    std::sort(drawn.begin(), drawn.end(),
              [](const detail::TextRun& a, const detail::TextRun& b) { return a.start > b.start; });
    for (const detail::TextRun& r : drawn)
        t.replace(r.start, r.end - r.start, detail::textForm(_issues[r.issue].value(u"right"_s)));
    // A full-range replacement is one edit block, so a single undo brings the whole text back.
    // When nothing changes, the cursor just moves to the end.
    if (t != _ctrl->text()) {
        _ctrl->replaceRange(0, int(_ctrl->text().size()), t, int(t.size()));
    } else {
        QTextCursor end = _ctrl->textCursor();
        end.movePosition(QTextCursor::End);
        _ctrl->setTextCursor(end);
    }
    _issues.clear();
    ++_generation;
    _ctrl->setIssues({});
    _ctrl->setSelectedIndex(-1);
    // With the issues cleared and the snapshot equal to the new text, `render` shows the "nothing
    // found" card until the next edit.
    _issuesText = t;
    render();
}

void WriteScreen::_onTextChanged()
{
    // Any edit that makes the text differ from the checked snapshot drops every issue and
    // underline, since their offsets no longer point at the right words. Cursor moves on unchanged
    // text skip this.
    if (!_issues.isEmpty() && _ctrl->text() != _issuesText) {
        _issues = {};
        ++_generation;
        _ctrl->setIssues({});
        _ctrl->setSelectedIndex(-1);
    }
    render();
}

QCoro::Task<> WriteScreen::_copy()
{
    QPointer self(this);
    const QString text = _ctrl->text();
    bool copied = false;
    // Without a clipboard service, or when setting the text throws, `copied` stays false and the
    // failure notice is shown.
    if (auto clipboard = platform::registry().get<platform::Clipboard>()) {
        try {
            co_await clipboard->setText(text);
            copied = true;
        } catch (...) {
        }
    }
    // Checked after the await, since the screen may have gone while the clipboard call was
    // pending.
    if (!self)
        co_return;
    Notice::show(this, copied ? u"Đã copy bài viết"_s : u"Không copy được bài viết."_s, 4s);
}

void WriteScreen::_rebuildCards()
{
    // Every old card goes, even ones that could have stayed; this path runs when the list comes
    // from a new check, an edit or a bulk fix.
    for (detail::IssueCard* c : _cards) {
        c->hide();
        c->deleteLater();
    }
    _cards.clear();
    const QString text = _ctrl->text();
    for (int i = 0; i < _issues.size(); ++i) {
        const QJsonObject& issue = _issues[i];
        const int s = startOf(issue), e = endOf(issue);
        // The fallback slice is taken only when the offsets fit the current text and span at least
        // one character; otherwise the card gets an empty string.
        const QString fallback = s >= 0 && e <= text.size() && s < e ? text.mid(s, e - s) : QString();
        auto* card = new detail::IssueCard(issue, fallback);
        // By the card, not its index: after a fix the cards that stay move up in the list.
        connect(card, &detail::IssueCard::tapped, this, [this, card] { _select(int(_cards.indexOf(card))); });
        // A card no longer in `_cards` maps to -1, which `_apply` ignores.
        connect(card, &detail::IssueCard::fixRequested, this, [this, card] { _apply(int(_cards.indexOf(card))); });
        _cardsLayout->addWidget(card);
        _cards.push_back(card);
    }
    // Marks the cards as built for this list, so `render` leaves them alone until the generation
    // moves again.
    _cardsGeneration = _generation;
}

void WriteScreen::render()
{
    // Everything shown is derived from the current members on each call, so any method that
    // changes state just calls this afterwards.
    const int words = _wordCount();
    _countLabel->setText(QString::number(words) + u" từ"_s);
    _fixAllButton->setVisible(!_issues.isEmpty());
    _fixAllButton->setEnabled(!_loading);
    _checkButton->setEnabled(!_loading && !_ctrl->text().trimmed().isEmpty());
    // The spinner animation is built on the first check and reused. It loops forever over one turn
    // a second, and each frame repaints the button icon.
    if (_loading && !_spin) {
        _spin = new QVariantAnimation(this);
        _spin->setStartValue(0.0);
        _spin->setEndValue(1.0);
        _spin->setDuration(1000);
        _spin->setLoopCount(-1);
        connect(_spin, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& v) { _checkButton->setIcon(spinnerIcon(v.toDouble())); });
    }
    if (_loading) {
        _checkButton->setIconSize(QSize(16, 16));
        _checkButton->setIcon(spinnerIcon(0));
        // With animations off, the spinner stays frozen at phase 0 but still marks the check as
        // running.
        if (!LmThemeX::animationsDisabled() && _spin->state() != QAbstractAnimation::Running)
            _spin->start();
    } else {
        if (_spin)
            _spin->stop();
        _checkButton->setIconSize(QSize(18, 18));
        // Back to the normal icon at its normal 18-pixel size once the check is over.
        _checkButton->setIcon(makeIcon(IconKind::spellCheck, LmThemeX::of(this).scheme.onPrimary, 18));
    }

    _errorBox->setVisible(!_error.isEmpty());
    _errorLabel->setText(_error);
    // True only when a check of this exact non-empty text left no issues. Typing after such a
    // check hides the success card, because the text no longer equals the snapshot.
    const bool nothingFound = !_issuesText.isEmpty() && _issuesText == _ctrl->text() && _issues.isEmpty();
    _successBox->setVisible(nothingFound);

    _issuesBox->setVisible(!_issues.isEmpty());
    _countPill->setText(QString::number(_issues.size()));
    // Cards are rebuilt only when the generation has moved past the one they were built or kept
    // for.
    if (_cardsGeneration != _generation)
        _rebuildCards();
    for (int i = 0; i < _cards.size(); ++i) {
        _cards[i]->setSelected(i == _ctrl->selectedIndex());
        // Fix buttons are disabled during a check, so a pending reply never meets offsets already
        // shifted by a fix.
        _cards[i]->fixButton()->setEnabled(!_loading);
    }
}

} // namespace lumo
