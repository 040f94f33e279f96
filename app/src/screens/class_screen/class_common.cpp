/*
 * Shared helpers for the class screens. They include tolerant JSON readers that return text,
 * numbers or lists with fallbacks, date formatting, lesson icons, a haptic pulse and small
 * widgets. TapCard makes a card work from the keyboard and draws a focus ring. LoadFaces stacks
 * skeleton, error or message, and content faces, and showState() chooses between them.
 * refreshingList, addRowColumn and fillWithFaces put a page together as faces around a centred
 * refresh list.
 */
#include "screens/class_screen/class_common.h"

#include "platform/services/haptics.h"
#include "platform/services/registry.h"
#include "responsive.h"
#include "theme.h"
#include "toolkit/progress_ring.h"
#include "toolkit/refresh_list.h"

#include <QDateTime>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace lumo::detail {

using namespace Qt::StringLiterals;

QString valueText(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers below 9e15 print as integers, so 3.0 gives "3". The bound keeps the cast
        // inside qint64 and inside the range where doubles hold integers exactly. Other numbers
        // print as QString::number gives them, so 2.5 gives "2.5".
        if (std::floor(d) == d && std::abs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d);
    }
    if (v.isBool())
        return v.toBool() ? u"true"_s : u"false"_s;
    // Null, undefined, arrays and objects all give an empty string.
    return {};
}

QString valueText(const QJsonValue& v, const QString& fallback)
{
    const QString s = valueText(v);
    // The fallback also replaces a value that is an empty string.
    return s.isEmpty() ? fallback : s;
}

QString textMember(const QJsonObject& o, const QString& key, const QString& fallback)
{
    const QJsonValue v = o.value(key);
    // Unlike valueText, only strings count here; a numeric member yields the fallback.
    return v.isString() ? v.toString() : fallback;
}

bool isTrue(const QJsonValue& v) { return v.isBool() && v.toBool(); }

QList<QJsonObject> mapsOf(const QJsonValue& list)
{
    QList<QJsonObject> out;
    // A value that is not an array gives an empty list, and elements that are not objects are
    // skipped.
    for (const QJsonValue& v : list.toArray())
        if (v.isObject())
            out.push_back(v.toObject());
    return out;
}

double numberOf(const QJsonValue& v, double fallback) { return v.isDouble() ? v.toDouble() : fallback; }

QString fmtDate(qint64 ms, const QTimeZone& zone)
{
    // Day and month are written without leading zeros, followed by a four-digit year, in the given
    // zone.
    return QDateTime::fromMSecsSinceEpoch(ms, zone).date().toString(u"d/M/yyyy"_s);
}

QString fmtTime(const QJsonValue& v, const QTimeZone& zone)
{
    QDateTime at;
    if (v.isDouble())
        at = QDateTime::fromMSecsSinceEpoch(qint64(v.toDouble()), zone);
    else if (v.isString()) {
        // Strings are parsed as ISO dates with optional milliseconds. An unparsable string is
        // returned as it came, without conversion.
        at = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        if (!at.isValid())
            return v.toString();
        at = at.toTimeZone(zone);
    }
    // Any other type, such as null or bool, leaves the QDateTime invalid and gives an empty
    // string.
    if (!at.isValid())
        return {};
    return at.toString(u"d/M/yyyy HH:mm"_s);
}

IconKind lessonIcon(const QString& type)
{
    if (type == u"video")
        return IconKind::playCircle;
    if (type == u"reading")
        return IconKind::article;
    if (type == u"vocab")
        return IconKind::flashCards;
    if (type == u"quiz")
        return IconKind::quiz;
    // Any unknown or empty type gets the generic document icon.
    return IconKind::document;
}

void pulseMedium()
{
    // Without a registered haptics service this does nothing.
    if (auto haptics = platform::registry().get<platform::Haptics>())
        haptics->pulse(platform::Haptics::Pulse::medium);
}

void clearLayout(QLayout* layout)
{
    // Takes items from the front until the layout is empty. Widgets are hidden at once but deleted
    // through deleteLater, so a widget whose handler is still running is not destroyed under it.
    // Nested layouts are emptied recursively.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        // Deletes the item wrapper, or the emptied inner layout itself.
        delete item;
    }
}

StyledText* textLine(const QString& s, StyledText::StyleOf style, StyledText::ColorOf color)
{
    return new StyledText(s, style, std::move(color));
}

StyledText* mutedLine(const QString& s, StyledText::StyleOf style)
{
    return new StyledText(s, style, StyledText::muted());
}

StyledText::ColorOf fixedColor(QRgb rgb)
{
    // The theme argument is ignored, so the colour stays the same when the theme changes.
    return [rgb](const Theme&) { return QColor::fromRgba(rgb); };
}

// ---------------------------------------------------------------- IconLabel

IconLabel::IconLabel(IconKind kind, int size, std::function<QColor(const QWidget*)> color, QWidget* parent)
    : QWidget(parent), _kind(kind), _size(size), _color(std::move(color))
{
    // The widget is a fixed square of the icon's size.
    setFixedSize(size, size);
}

void IconLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The colour callback runs on every paint, so it can follow the current theme.
    paintIcon(p, _kind, QRectF(0, 0, _size, _size), _color(this));
}

// ---------------------------------------------------------------- TapCard

TapCard::TapCard(QWidget* child, QMargins insets, std::function<void()> onTap, QWidget* parent)
    : AppCard(child, insets, std::move(onTap), false, parent)
{
    // StrongFocus lets the card take focus both by Tab and by click.
    setFocusPolicy(Qt::StrongFocus);
}

void TapCard::keyPressEvent(QKeyEvent* e)
{
    const int k = e->key();
    // Return, Enter, Space and Select act only on cards that have a tap action. Auto-repeat is
    // ignored, so holding a key down fires once.
    if (hasTap() && !e->isAutoRepeat() &&
        (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space || k == Qt::Key_Select)) {
        // The same action as a click; it may close the page, so nothing follows.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(width() / 2.0, height() / 2.0),
                          mapToGlobal(QPointF(width() / 2.0, height() / 2.0)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // A press and a release at the card's centre go through AppCard's own mouse handlers.
        mousePressEvent(&press);
        QMouseEvent release(QEvent::MouseButtonRelease, press.position(), press.globalPosition(), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        mouseReleaseEvent(&release);
        return;
    }
    // All other keys, and every key on a card without a tap action, go to AppCard.
    AppCard::keyPressEvent(e);
}

void TapCard::paintEvent(QPaintEvent* e)
{
    AppCard::paintEvent(e);
    // The ring is drawn only while the card has focus and has a tap action.
    if (!hasFocus() || !hasTap())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(LmThemeX::of(this).scheme.primary, 2));
    p.setBrush(Qt::NoBrush);
    // Inset by 1 px so the 2 px pen stays inside the widget's bounds.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 17, 17);
}

void TapCard::focusInEvent(QFocusEvent* e)
{
    // Repaints so the focus ring appears; focusOutEvent does the same to remove it.
    update();
    AppCard::focusInEvent(e);
}

void TapCard::focusOutEvent(QFocusEvent* e)
{
    update();
    AppCard::focusOutEvent(e);
}

// ---------------------------------------------------------------- LoadFaces

LoadFaces::LoadFaces(QWidget* content, QWidget* parent)
    : QStackedWidget(parent), _skeleton(new SkeletonList(6)), _errorHolder(new QWidget), _content(content)
{
    auto* holder = new QVBoxLayout(_errorHolder);
    holder->setContentsMargins(16, 16, 16, 16);
    // The faces are stacked as skeleton, error holder and content; each show method selects one of
    // them.
    addWidget(_skeleton);
    addWidget(_errorHolder);
    addWidget(_content);
}

void LoadFaces::showLoading() { setCurrentWidget(_skeleton); }

void LoadFaces::showError(const QString& text, std::function<void()> onRetry)
{
    // A new error view is built only when the text changed or the holder shows a message line.
    // Repeating the same error reuses the old view, along with the retry callback it was first
    // given.
    if (!_error || _errorText != text || !qobject_cast<EmptyState*>(_error)) {
        if (_error)
            _error->deleteLater();
        _error = errorView(text, std::move(onRetry));
        _errorHolder->layout()->addWidget(_error);
        _errorText = text;
    }
    setCurrentWidget(_errorHolder);
}

bool LoadFaces::showState(bool loading, bool hasContent, const std::optional<QString>& error,
                          std::function<void()> retry)
{
    // Loading wins. With no error and no content yet, the skeleton stays as well. Only the content
    // path returns true; an error with no loading shows the error face.
    if (loading || (!error && !hasContent)) {
        showLoading();
        return false;
    }
    if (error) {
        // The faces belong to the view: while they exist, so does the view.
        showError(*error, [guard = QPointer<LoadFaces>(this), retry = std::move(retry)] {
            if (guard)
                retry();
        });
        return false;
    }
    showContent();
    return true;
}

void LoadFaces::showMessage(const QString& text)
{
    // The reverse of showError: a new line is built unless the same text is already shown as a
    // message line.
    if (!_error || _errorText != text || qobject_cast<EmptyState*>(_error)) {
        if (_error)
            _error->deleteLater();
        auto* line = mutedLine(text, &TextTheme::titleMedium)->align(Qt::AlignCenter);
        _error = line;
        auto* l = static_cast<QVBoxLayout*>(_errorHolder->layout());
        l->addWidget(line, 1, Qt::AlignCenter);
        _errorText = text;
    }
    setCurrentWidget(_errorHolder);
}

void LoadFaces::showContent() { setCurrentWidget(_content); }

RefreshList* refreshingList(std::function<QCoro::Task<>()> onRefresh)
{
    auto* list = new RefreshList(8);
    list->setOnRefresh(std::move(onRefresh));
    list->indicator()->setStrokeWidth(2.5);
    list->column()->setContentsMargins(16, 16, 16, 16);
    return list;
}

QVBoxLayout* addRowColumn(RefreshList* list, int topMargin)
{
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, topMargin, 0, 0);
    column->setSpacing(8);
    // Each call adds a fresh row widget to the list. The returned column belongs to that widget
    // and lays out the caller's rows 8 px apart.
    list->addRow(rows);
    return column;
}

LoadFaces* fillWithFaces(QWidget* page, RefreshList* list)
{
    // The list becomes the content face, centred and capped at ResponsiveCenter's default width.
    auto* faces = new LoadFaces(new ResponsiveCenter(list));
    // This installs the page's layout, so the page must not already have one.
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(faces);
    return faces;
}

} // namespace lumo::detail
