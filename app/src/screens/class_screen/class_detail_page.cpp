/*
 * Shows one class. The page asks the server for the class record with its assignments, then for
 * its lectures, then for its tests, and lays them out as three sections of cards. _load fills the
 * fields and marks the rows stale. render picks the face through LoadFaces and rebuilds the rows
 * only when they are stale, so repeated renders keep the widgets that exist. Lecture cards expand
 * in place and record this in _expanded by position. Test cards open the test page and reload the
 * class when that page reports true.
 */
#include "screens/class_screen/class_detail_page.h"

#include "api.h"
#include "screens/class_screen/class_common.h"
#include "screens/class_screen/class_screen_p.h"
#include "screens/class_screen/test_take_page.h"
#include "responsive.h"
#include "theme.h"
#include "toolkit/navigator.h"
#include "toolkit/refresh_list.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace lumo {

using namespace Qt::StringLiterals;
using namespace detail;

ClassDetailPage::ClassDetailPage(QString classId, QWidget* parent) : QWidget(parent), _classId(std::move(classId))
{
    // The refresh callback can outlive the page; the QPointer turns a call after deletion into
    // nothing.
    QPointer self(this);
    _list = refreshingList([self]() -> QCoro::Task<> {
        if (self)
            co_await self->_load();
    });
    _rows = addRowColumn(_list);
    _faces = fillWithFaces(this, _list);
    // Rendering before the load starts shows the skeleton at once, since _loading starts true and
    // there is no class yet.
    render();
    _load();
}

QString ClassDetailPage::title() const
{
    // The same title is used when there is no record yet or its name is not text.
    return _class ? textMember(*_class, u"name"_s, u"Lớp học"_s) : u"Lớp học"_s;
}

QCoro::Task<> ClassDetailPage::_load()
{
    QPointer self(this);
    // Clearing the error and rendering first lets a retry leave the error face. _loading stays
    // false on a reload, so content that is already shown stays up.
    _error.reset();
    render();
    try {
        // One after the other: each waits for the one before.
        const QJsonObject detail = co_await api().classDetail(_classId);
        // Each await can resume after the page is gone; the coroutine stops rather than touch
        // members of a dead object.
        if (!self)
            co_return;
        const QJsonArray materials = co_await api().classMaterials(_classId);
        if (!self)
            co_return;
        const QJsonObject tests = co_await api().classTests(_classId);
        if (!self)
            co_return;
        // Nothing is assigned until all three answers are in and the class is a map, so a failure
        // leaves the previous data whole.
        if (!detail.value(u"class"_s).isObject())
            throw JsonTypeError("the class answer has no class");
        _class = detail.value(u"class"_s).toObject();
        _assignments = mapsOf(detail.value(u"assignments"_s));
        _lectures = mapsOf(materials);
        _tests = mapsOf(tests.value(u"tests"_s));
        // Only a successful load marks the rows stale, so render rebuilds them only for new data.
        _stale = true;
        _loading = false;
    } catch (...) {
        if (!self)
            co_return;
        // Every failure, from the network or from the shape check, ends in this one message.
        _error = u"Không mở được lớp."_s;
        _loading = false;
    }
    render();
}

// The test is taken by value because the coroutine keeps it across suspensions, when the caller's
// object may no longer exist.
QCoro::Task<> ClassDetailPage::_openTest(QJsonObject test)
{
    // A taken test is not opened again.
    if (isTrue(test.value(u"done"_s)))
        co_return;
    Navigator* nav = Navigator::maybeOf(this);
    if (!nav)
        co_return;
    QPointer self(this);
    // Waits for the test page to finish. The class reloads only on a true result and only while
    // this page still exists, so a finished test shows its score.
    const QVariant result = co_await TestTakePage::open(
        nav, valueText(test.value(u"id"_s)), textMember(test, u"title"_s, u"Bài KT"_s));
    if (self && result.toBool())
        co_await _load();
}

QWidget* ClassDetailPage::_section(const QString& heading)
{
    auto* t = textLine(heading, &TextTheme::titleMedium)->weight(QFont::Bold);
    // The top margin of 12 spaces each heading from the cards above it.
    t->setContentsMargins(0, 12, 0, 0);
    return t;
}

QWidget* ClassDetailPage::_emptyLine(const QString& text) { return mutedLine(text); }

QWidget* ClassDetailPage::_tag(const QString& type)
{
    auto* chip = new Chip(testTypeTag(type), &TextTheme::labelSmall, fixedColor(classColors::darkTeal),
                          [](const Theme&) { return withOpacity(QColor::fromRgba(classColors::teal), 0.12); }, 6);
    chip->label()->weight(QFont::Bold);
    chip->setObjectName(u"TestTag"_s);
    return chip;
}

QWidget* ClassDetailPage::_lectureCard(const QJsonObject& lecture, int index)
{
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(textLine(textMember(lecture, u"title"_s), &TextTheme::titleSmall)->weight(QFont::DemiBold));
    auto* more = new QWidget;
    more->setObjectName(u"LectureMore"_s);
    auto* moreCol = new QVBoxLayout(more);
    moreCol->setContentsMargins(0, 0, 0, 0);
    moreCol->setSpacing(6);
    const QString text = textMember(lecture, u"body"_s);
    const QString url = textMember(lecture, u"url"_s);
    if (!text.isEmpty())
        moreCol->addWidget(textLine(text, &TextTheme::bodyMedium));
    // The address is shown, not opened.
    if (!url.isEmpty())
        moreCol->addWidget(textLine(u"🔗 "_s + url, &TextTheme::bodyMedium, fixedColor(classColors::link)));
    col->addWidget(more);
    // Visibility comes from _expanded, so an opened lecture stays open across rebuilds. The key is
    // the position: if a reload reorders the lectures, the opened state stays with the index, not
    // with the lecture.
    more->setVisible(_expanded.contains(index));
    QPointer self(this);
    QPointer<QWidget> shown(more);
    // A tap toggles the set and the widget directly, without render, so nothing is rebuilt. Both
    // pointers guard against the page or the card being gone.
    auto* card = new TapCard(body, QMargins(16, 12, 16, 12), [self, shown, index] {
        if (!self || !shown)
            return;
        const bool open = !self->_expanded.contains(index);
        if (open)
            self->_expanded.insert(index);
        else
            self->_expanded.remove(index);
        shown->setVisible(open);
    });
    card->setObjectName(u"LectureCard"_s);
    return card;
}

QWidget* ClassDetailPage::_testCard(const QJsonObject& test)
{
    const bool taken = isTrue(test.value(u"done"_s));
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(_tag(textMember(test, u"type"_s)), 0, Qt::AlignVCenter);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(textLine(textMember(test, u"title"_s), &TextTheme::titleSmall)->weight(QFont::DemiBold));
    // Missing numbers read as 0. With maxScore 10, score 8 and myMax 10, a taken test reads 10
    // điểm · ✓ 8/10 điểm; a test not yet taken reads 10 điểm · Chưa làm.
    QString subtitle = valueText(test.value(u"maxScore"_s), u"0"_s) + u" điểm · "_s;
    subtitle += taken ? u"✓ "_s + valueText(test.value(u"score"_s), u"0"_s) + u"/"_s +
                            valueText(test.value(u"myMax"_s), u"0"_s) + u" điểm"_s
                      : u"Chưa làm"_s;
    col->addWidget(mutedLine(subtitle));
    row->addLayout(col, 1);
    // A taken test gets a green check in place of the chevron. Its card still takes taps, which
    // _openTest ignores.
    if (taken)
        row->addWidget(new IconLabel(IconKind::checkCircle, 24, [](const QWidget*) {
            return QColor::fromRgba(classColors::done);
        }));
    else
        row->addWidget(new IconLabel(IconKind::chevronRight, 20, [](const QWidget* w) {
            return LmThemeX::of(w).scheme.onSurfaceVariant;
        }));
    QPointer self(this);
    // The test map is copied into the callback, so it stays valid after the list it came from is
    // replaced.
    auto* card = new TapCard(body, QMargins(16, 12, 12, 12), [self, test] {
        if (self)
            self->_openTest(test);
    });
    card->setObjectName(u"TestCard"_s);
    card->setAccessibleName(textMember(test, u"title"_s));
    return card;
}

void ClassDetailPage::render()
{
    if (_class)
        Navigator::setTitle(this, title());
    // When showState reports that the content is not on screen, the rows are left alone until a
    // later render.
    if (!_faces->showState(_loading, _class.has_value(), _error, [this] { _load(); }))
        return;
    // Renders without new data, such as the one at the start of each reload, keep the current
    // widgets, and with them focus and expansion.
    if (!_stale)
        return;
    _stale = false;
    clearLayout(_rows);

    _rows->addWidget(_section(u"📄 Bài giảng"_s));
    if (_lectures.isEmpty())
        _rows->addWidget(_emptyLine(u"Chưa có bài giảng."_s));
    // Lectures are walked by index because the index is the key of _expanded.
    for (int i = 0; i < _lectures.size(); ++i)
        _rows->addWidget(_lectureCard(_lectures[i], i));

    _rows->addWidget(_section(u"📚 Bài giao"_s));
    if (_assignments.isEmpty())
        _rows->addWidget(_emptyLine(u"Chưa có bài giao."_s));
    for (const QJsonObject& a : _assignments) {
        auto* body = new QWidget;
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new IconLabel(IconKind::openBook, 24, [](const QWidget* w) {
            return LmThemeX::of(w).scheme.primary;
        }), 0, Qt::AlignVCenter);
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        col->addWidget(textLine(textMember(a, u"title"_s), &TextTheme::titleSmall)->weight(QFont::DemiBold));
        col->addWidget(mutedLine(valueText(a.value(u"termCount"_s), u"0"_s) + u" từ · đã vào Ôn tập"_s));
        row->addLayout(col, 1);
        // Assignment cards are plain AppCards: they show the word count and take no taps.
        auto* card = new AppCard(body, QMargins(16, 12, 16, 12));
        card->setObjectName(u"AssignmentCard"_s);
        _rows->addWidget(card);
    }

    _rows->addWidget(_section(u"📝 Bài kiểm tra"_s));
    if (_tests.isEmpty())
        _rows->addWidget(_emptyLine(u"Chưa có bài kiểm tra."_s));
    for (const QJsonObject& t : _tests)
        _rows->addWidget(_testCard(t));
}

} // namespace lumo
