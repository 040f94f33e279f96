#pragma once
// Pieces the class and course views share: reading the server's maps
// leniently, the fixed colours of these views, the date form, lesson icons,
// a keyboard-reachable card and the loading / error / content faces.

#include "toolkit/icons.h"
#include "toolkit/styled_text.h"
#include "widgets.h"

#include <QCoroTask>
#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStackedWidget>
#include <QTimeZone>

#include <exception>
#include <functional>
#include <optional>

class QLayout;
class QVBoxLayout;

namespace lumo {
class RefreshList;
}

namespace lumo::detail {

// Fixed colours of the class and course views.
namespace classColors {
inline constexpr QRgb darkTeal = 0xFF0F766E;
inline constexpr QRgb teal = 0xFF14B8A6;
inline constexpr QRgb link = 0xFF0D9488;
inline constexpr QRgb done = 0xFF10B981;
inline constexpr QRgb urgent = 0xFFEF4444;
} // namespace classColors

// A scalar as the text a person reads: "12", "7.5", the string itself;
// empty for null, missing, lists and maps.
QString valueText(const QJsonValue& v);
// valueText, with `fallback` when it comes out empty.
QString valueText(const QJsonValue& v, const QString& fallback);
// The member `key` when it is text; `fallback` when missing or not text.
QString textMember(const QJsonObject& o, const QString& key, const QString& fallback = {});
// A flag counts as set only when it is the JSON value true.
bool isTrue(const QJsonValue& v);
// The maps of a list member, skipping anything else; empty when missing.
QList<QJsonObject> mapsOf(const QJsonValue& list);
// A number member as a double; `fallback` when it is not a number.
double numberOf(const QJsonValue& v, double fallback = 0);

// Day/month/year in `zone`, without leading zeros: 5/3/2025.
QString fmtDate(qint64 msSinceEpoch, const QTimeZone& zone = QTimeZone::systemTimeZone());
// A comment's time of writing: milliseconds or an ISO text, shown as
// "5/3/2025 14:07" in `zone`; any other text as it came.
QString fmtTime(const QJsonValue& v, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The icon of a lesson by its `type`.
IconKind lessonIcon(const QString& type);

// A medium haptic tick where the platform has one.
void pulseMedium();

// Deletes every widget and nested layout in `layout`.
void clearLayout(QLayout* layout);

StyledText* textLine(const QString& s, StyledText::StyleOf style, StyledText::ColorOf color = StyledText::onSurface());
StyledText* mutedLine(const QString& s, StyledText::StyleOf style = &TextTheme::bodyMedium);
StyledText::ColorOf fixedColor(QRgb rgb);

// An icon of the icon set drawn at a fixed size in a fixed or themed colour.
class IconLabel : public QWidget {
    Q_OBJECT
public:
    IconLabel(IconKind kind, int size, std::function<QColor(const QWidget*)> color, QWidget* parent = nullptr);
    IconKind kind() const { return _kind; }
    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    IconKind _kind;
    int _size;
    std::function<QColor(const QWidget*)> _color;
};

// An AppCard that also takes the keyboard: Tab reaches it, Enter or Space
// taps it, and it draws a focus ring.
class TapCard : public AppCard {
    Q_OBJECT
public:
    TapCard(QWidget* child, QMargins insets, std::function<void()> onTap, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
};

// The three faces of a view that loads: skeleton rows, the error view with
// its retry, and the content.
class LoadFaces : public QStackedWidget {
    Q_OBJECT
public:
    explicit LoadFaces(QWidget* content, QWidget* parent = nullptr);
    void showLoading();
    // The same text twice keeps the error view that is shown.
    void showError(const QString& text, std::function<void()> onRetry);
    // The error as a centred line, without a retry.
    void showMessage(const QString& text);
    void showContent();
    // The face for a view's state: loading (also while a retry has nothing to
    // show yet), the error with `retry`, or the content. True when the content shows.
    bool showState(bool loading, bool hasContent, const std::optional<QString>& error, std::function<void()> retry);
    QWidget* content() const { return _content; }

private:
    QWidget* _skeleton;
    QWidget* _errorHolder;
    QWidget* _error = nullptr;
    QString _errorText;
    QWidget* _content;
};

// A RefreshList with the views' look: margin 16, spinner stroke 2.5.
RefreshList* refreshingList(std::function<QCoro::Task<>()> onRefresh);
// A row of `list` holding a column of the page's own rows (8 apart), rebuilt by its render.
QVBoxLayout* addRowColumn(RefreshList* list, int topMargin = 0);
// `list`, centred, behind the loading and error faces, filling `page`.
LoadFaces* fillWithFaces(QWidget* page, RefreshList* list);

} // namespace lumo::detail
