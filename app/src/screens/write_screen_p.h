#pragma once
// The writing screen's editor with its issue underlines, and its cards; for tests.

#include <QColor>
#include <QJsonObject>
#include <QLineF>
#include <QList>
#include <QTextEdit>

#include <functional>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace lumo {

class StyledText;
class Chip;
struct Theme;

namespace detail {

// The fixed colour of an issue kind; grey for any other kind.
QColor typeColorRaw(const QString& kind);
// The issue's kind: its "type", "style" when absent.
QString issueKind(const QJsonObject& issue);
// An offset that is a whole number; nothing otherwise.
std::optional<int> wholeOffset(const QJsonValue& v);
// The text a fix writes for `right`: "" when absent.
QString textForm(const QJsonValue& v);

// One piece of the editor's text as it is drawn: plain (issue −1), or the
// issue at that index of the controller's list with its underline and fill.
struct TextRun {
    int start = 0, end = 0;
    int issue = -1;
    QColor underline;
    QColor background;
    bool operator==(const TextRun&) const = default;
};

// How a text of `length` code units is drawn with `issues`: issues out of
// range or empty are left out, and one that starts inside an issue already
// drawn (in start order) is skipped.
QList<TextRun> buildTextRuns(int length, const QList<QJsonObject>& issues, int selected,
                             const std::function<QColor(const QString&)>& colorOf);

inline const QColor selectedIssueBackground = QColor::fromRgba(0xFFFDE68A);
inline constexpr double underlineThickness = 2.5;

// The editor and its controller: the text and cursor, the issue list, the
// selected index and the colour function; backgrounds are extra selections,
// the 2.5 px underlines are painted over the text.
class GrammarController : public QTextEdit {
    Q_OBJECT
public:
    explicit GrammarController(QWidget* parent = nullptr);

    const QList<QJsonObject>& issues() const { return _issues; }
    void setIssues(const QList<QJsonObject>& issues);
    int selectedIndex() const { return _selected; }
    void setSelectedIndex(int index);
    std::function<QColor(const QString&)> colorOf = typeColorRaw;

    QString text() const { return toPlainText(); }
    // Replaces [start, end) with `replacement` as one undoable step and
    // collapses the cursor at `cursorAt`.
    void replaceRange(int start, int end, const QString& replacement, int cursorAt);

    QList<TextRun> runs() const;
    struct Underline {
        QLineF line;
        QColor color;
    };
    // The underlines as painted now, in viewport coordinates.
    QList<Underline> underlines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void _decorate();
    void _spaceLines(int from, int to);
    void _fitHeight();
    double _lineHeight() const;
    QList<QJsonObject> _issues;
    int _selected = -1;
    bool _spacing = false;
};

// One issue of the list: its kind tag, wrong → right, the reason and "Sửa".
class IssueCard : public QWidget {
    Q_OBJECT
public:
    IssueCard(const QJsonObject& issue, const QString& fallbackWrong, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool selected() const { return _selected; }
    QPushButton* fixButton() const { return _fix; }
    QString tag() const;
    QString wrong() const;
    QString right() const;
    QString why() const;
    // The "Sửa" button's look, for the container of the cards.
    static QString fixButtonCss(const Theme& theme);

Q_SIGNALS:
    void tapped();
    void fixRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void _style();
    bool _selected = false;
    bool _pressed = false;
    QString _kind;
    Chip* _tag;
    QLabel* _wrong;
    QWidget* _arrow;
    QLabel* _right;
    StyledText* _why;
    QPushButton* _fix;
    QPointF _rippleAt;
    double _ripple = 0;
    QVariantAnimation* _rippleAnim = nullptr;
};

// "Tuyệt! Không tìm thấy lỗi nào." on the success tint.
class SuccessCard : public QWidget {
    Q_OBJECT
public:
    explicit SuccessCard(QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StyledText* _text;
};

} // namespace detail
} // namespace lumo
