/*
 * Shows the course catalogue in a pull-to-refresh list, one card per course, whose button either
 * enrols in the course or opens it. _load fetches the catalogue and sets _stale, and render
 * rebuilds the cards only when _stale is set. Enrolling ends in _open, which pushes the course
 * page and reloads the catalogue once the push returns, so the card buttons follow what the server
 * reports. The detail helpers build the card's small meta line.
 */
#include "screens/class_screen/courses_view.h"
#include "screens/class_screen/courses_view_p.h"

#include "api.h"
#include "screens/class_screen/class_common.h"
#include "screens/class_screen/course_detail_page.h"
#include "responsive.h"
#include "theme.h"
#include "toolkit/navigator.h"
#include "toolkit/notice.h"
#include "toolkit/refresh_list.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumo {

using namespace Qt::StringLiterals;

namespace detail {

// Unknown levels pass through unchanged, so a new level shows its raw name instead of nothing.
QString levelLabel(const QString& level)
{
    if (level == u"beginner")
        return u"Cơ bản"_s;
    if (level == u"intermediate")
        return u"Trung cấp"_s;
    if (level == u"advanced")
        return u"Nâng cao"_s;
    return level;
}

// Rating, level and duration are skipped when empty, but the item count always appears. For
// example, rating text 4.5, item text 12, level beginner and no duration give "⭐ 4.5 · 12 mục · Cơ
// bản".
QString courseMeta(const QJsonObject& course)
{
    QStringList parts;
    const QString rating = valueText(course.value(u"rating"_s));
    if (!rating.isEmpty())
        parts << u"⭐ "_s + rating;
    parts << valueText(course.value(u"items"_s), u"0"_s) + u" mục"_s;
    const QString level = valueText(course.value(u"level"_s));
    if (!level.isEmpty())
        parts << levelLabel(level);
    const QString duration = textMember(course, u"durationText"_s);
    if (!duration.isEmpty())
        parts << u"⏳ "_s + duration;
    return parts.join(u" · "_s);
}

} // namespace detail

using namespace detail;

CoursesView::CoursesView(QWidget* parent) : QWidget(parent)
{
    QPointer self(this);
    // The refresh callback holds a QPointer, so a pull after the view is gone does nothing.
    _list = refreshingList([self]() -> QCoro::Task<> {
        if (self)
            co_await self->_load();
    });
    _list->addRow(textLine(u"Khóa tự học 📕"_s, &TextTheme::headlineSmall)->weight(QFont::ExtraBold));
    _list->addRow(mutedLine(u"Giáo trình dựng sẵn — học theo tiến độ của bạn."_s));
    _rows = addRowColumn(_list, 8);
    _faces = fillWithFaces(this, _list);
    render();
    _load();
}

QCoro::Task<> CoursesView::_load()
{
    QPointer self(this);
    // The error is cleared before rendering, so the render made during the request no longer
    // carries the old failure.
    _error.reset();
    render();
    try {
        const QJsonArray list = co_await api().courseCatalog();
        if (!self)
            co_return;
        _courses = mapsOf(list);
        _stale = true;
        // _loaded stays true after later failures; render hands it to showState together with the
        // error.
        _loaded = true;
        _loading = false;
    } catch (...) {
        if (!self)
            co_return;
        // On failure the previous _courses are kept and only the error is set.
        _error = u"Không tải được khóa học."_s;
        _loading = false;
    }
    render();
}

QCoro::Task<> CoursesView::_enroll(QString courseId)
{
    // No guard: each press sends its own request and opens its own page.
    QPointer self(this);
    // A failed enrolment shows a notice and returns without opening anything; on success the
    // course page opens through _open.
    try {
        co_await api().courseEnroll(courseId);
    } catch (...) {
        if (self)
            Notice::show(this, apiMsg(std::current_exception(), u"Không đăng ký được khóa."_s));
        co_return;
    }
    if (self)
        co_await _open(courseId);
}

QCoro::Task<> CoursesView::_open(QString courseId)
{
    Navigator* nav = Navigator::maybeOf(this);
    if (!nav)
        co_return;
    QPointer self(this);
    // Once the awaited push returns, the catalogue reloads, provided the view still exists, so an
    // enrolment made on the course page shows here.
    co_await nav->push(new CourseDetailPage(courseId), u"Khóa học"_s);
    if (self)
        co_await _load();
}

QWidget* CoursesView::_courseCard(const QJsonObject& course)
{
    const QString id = valueText(course.value(u"id"_s));
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(textLine(textMember(course, u"title"_s), &TextTheme::titleMedium)->weight(QFont::DemiBold));
    const QString subtitle = textMember(course, u"subtitle"_s);
    if (!subtitle.isEmpty())
        col->addWidget(mutedLine(subtitle)->maxLines(1));
    col->addWidget(mutedLine(courseMeta(course), &TextTheme::bodySmall));
    row->addLayout(col, 1);
    QPointer self(this);
    QPushButton* action;
    // Enrolled courses get a flat "Vào học" button that opens the course. Others get a filled
    // "Đăng ký" button that enrols first and then opens. Both lambdas copy the id and hold a
    // QPointer.
    if (isTrue(course.value(u"enrolled"_s))) {
        action = new QPushButton(u"Vào học"_s);
        action->setFlat(true);
        connect(action, &QPushButton::clicked, this, [self, id] {
            if (self)
                self->_open(id);
        });
    } else {
        action = new QPushButton(u"Đăng ký"_s);
        action->setProperty("variant", u"filled"_s);
        connect(action, &QPushButton::clicked, this, [self, id] {
            if (self)
                self->_enroll(id);
        });
    }
    action->setCursor(Qt::PointingHandCursor);
    row->addWidget(action, 0, Qt::AlignVCenter);
    auto* card = new AppCard(body, QMargins(16, 12, 12, 12));
    card->setObjectName(u"CourseCard"_s);
    return card;
}

void CoursesView::render()
{
    // A retry after a failed first load has nothing to show meanwhile.
    if (!_faces->showState(_loading, _loaded, _error, [this] { _load(); }))
        return;
    // Without _stale a render only settles the state face; the cards are rebuilt only after a
    // successful load.
    if (!_stale)
        return;
    _stale = false;
    clearLayout(_rows);
    // An empty list shows one centred line, and the loop below then adds nothing.
    if (_courses.isEmpty())
        _rows->addWidget(mutedLine(u"Chưa có khóa học nào."_s)->align(Qt::AlignHCenter));
    for (const QJsonObject& c : _courses)
        _rows->addWidget(_courseCard(c));
}

} // namespace lumo
