/*
 * Shows one course from a single server answer: subtitle, rating, a progress bar, a certificate
 * button when one is issued or can be claimed, the outcomes, the description, and the chapters
 * with their lessons. _load keeps the whole answer in _detail and marks it stale. render picks the
 * face through LoadFaces and rebuilds the rows with _body only when they are stale. Opening a
 * lesson pushes the lesson page and reloads afterwards, so done marks come from the server. The
 * certificate button requests the certificate and opens its page, or shows a notice when the
 * request fails.
 */
#include "screens/class_screen/course_detail_page.h"

#include "api.h"
#include "screens/class_screen/certificate_page.h"
#include "screens/class_screen/class_common.h"
#include "screens/class_screen/course_lesson_page.h"
#include "responsive.h"
#include "theme.h"
#include "toolkit/navigator.h"
#include "toolkit/notice.h"
#include "toolkit/refresh_list.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumo {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace detail;

namespace {

// A bar 8 high, rounded by 4, filled to `fraction`.
class ProgressBar : public QWidget {
public:
    // Values outside 0..1 are clamped: 1.2 draws full and -0.1 draws empty.
    explicit ProgressBar(double fraction) : _fraction(std::clamp(fraction, 0.0, 1.0))
    {
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setObjectName(u"CourseProgress"_s);
    }
    double fraction() const { return _fraction; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Theme& t = LmThemeX::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), 4, 4);
        // The track is painted first, so an empty bar still shows its rounded track.
        p.fillPath(track, t.scheme.surfaceContainerHighest);
        if (_fraction <= 0)
            return;
        // Clipping to the rounded track gives the fill rounded ends. On a 200 px bar, a fraction
        // of 0.35 fills 70 px.
        p.setClipPath(track);
        p.fillRect(QRectF(0, 0, width() * _fraction, height()), t.scheme.primary);
    }

private:
    double _fraction;
};

} // namespace

CourseDetailPage::CourseDetailPage(QString courseId, QWidget* parent) : QWidget(parent), _courseId(std::move(courseId))
{
    QPointer self(this);
    _list = refreshingList([self]() -> QCoro::Task<> {
        if (self)
            co_await self->_load();
    });
    _rows = addRowColumn(_list);
    _faces = fillWithFaces(this, _list);
    render();
    _load();
}

QString CourseDetailPage::title() const
{
    if (!_detail)
        return u"Khóa học"_s;
    // A course without a title, or a detail not yet loaded, shows the generic title.
    return textMember(_detail->value(u"course"_s).toObject(), u"title"_s, u"Khóa học"_s);
}

// Dates show in the system time zone, the default of fmtDate.
QString CourseDetailPage::_fmtDate(qint64 ms) { return fmtDate(ms); }

QCoro::Task<> CourseDetailPage::_load()
{
    QPointer self(this);
    _error.reset();
    render();
    try {
        const QJsonObject answer = co_await api().courseDetail(_courseId);
        if (!self)
            co_return;
        // The answer must hold a course map; otherwise it counts as a failure and the earlier
        // detail stays.
        if (!answer.value(u"course"_s).isObject())
            throw JsonTypeError("the course answer has no course");
        // The whole answer is kept, because _body reads course, rating, progress, certificate and
        // modules from it.
        _detail = answer;
        _stale = true;
        _loading = false;
    } catch (...) {
        if (!self)
            co_return;
        _error = u"Không mở được khóa."_s;
        _loading = false;
    }
    render();
}

QCoro::Task<> CourseDetailPage::_openLesson(QString lessonId)
{
    Navigator* nav = Navigator::maybeOf(this);
    if (!nav)
        co_return;
    QPointer self(this);
    // The title is read before the push, so both the lesson page and its bar get the course title
    // that is current.
    const QString courseTitle = title();
    co_await nav->push(new CourseLessonPage(lessonId, courseTitle), courseTitle);
    // The server decides what is done now.
    if (self)
        co_await _load();
}

QCoro::Task<> CourseDetailPage::_getCertificate()
{
    QPointer self(this);
    QJsonObject certificate;
    try {
        const QJsonObject answer = co_await api().courseCertificate(_courseId);
        // A missing certificate member gives an empty map, which is still passed to the
        // certificate page.
        certificate = answer.value(u"certificate"_s).toObject();
    } catch (...) {
        // Every failure, whatever its cause, shows the same completion notice for 4 seconds.
        if (self)
            Notice::show(this, u"Cần hoàn thành 100% để nhận chứng chỉ."_s, 4s);
        co_return;
    }
    if (!self)
        co_return;
    if (Navigator* nav = Navigator::maybeOf(this))
        co_await nav->push(new CertificatePage(certificate), u"Chứng chỉ"_s);
}

QWidget* CourseDetailPage::_chapterCard(const QJsonObject& chapter, int number)
{
    const bool locked = isTrue(chapter.value(u"locked"_s));
    // The number comes 1-based from the caller: the second module with title Basics gives Chương
    // 2: Basics.
    const QString name = u"Chương "_s + QString::number(number) + u": "_s + textMember(chapter, u"title"_s);
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    if (locked) {
        col->addWidget(textLine(u"🔒 "_s + name, &TextTheme::titleSmall)->weight(QFont::Bold));
        const QJsonValue at = chapter.value(u"unlockAt"_s);
        // Only a numeric unlockAt, read as milliseconds, gets a date; otherwise the line ends
        // after its label.
        col->addWidget(mutedLine(u"Mở khoá vào "_s + (at.isDouble() ? _fmtDate(qint64(at.toDouble())) : QString())));
    } else {
        // With doneCount 3 and itemCount 5, the heading reads Chương 2: Basics  (3/5). Missing
        // counts read as 0.
        col->addWidget(textLine(name + u"  ("_s + valueText(chapter.value(u"doneCount"_s), u"0"_s) + u"/"_s +
                                    valueText(chapter.value(u"itemCount"_s), u"0"_s) + u")"_s,
                                &TextTheme::titleSmall)
                           ->weight(QFont::Bold));
        QPointer self(this);
        // Locked chapters list no lessons, so none of their lessons can be opened from here.
        for (const QJsonObject& lesson : mapsOf(chapter.value(u"items"_s))) {
            const bool done = isTrue(lesson.value(u"done"_s));
            auto* rowBody = new QWidget;
            auto* row = new QHBoxLayout(rowBody);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(10);
            // A done lesson shows the green check in place of its type icon.
            if (done)
                row->addWidget(new IconLabel(IconKind::checkCircle, 22, [](const QWidget*) {
                    return QColor::fromRgba(classColors::done);
                }));
            else
                row->addWidget(new IconLabel(lessonIcon(textMember(lesson, u"type"_s)), 22, [](const QWidget* w) {
                    return LmThemeX::of(w).scheme.primary;
                }));
            row->addWidget(textLine(textMember(lesson, u"title"_s), &TextTheme::bodyMedium), 1);
            row->addWidget(new IconLabel(IconKind::chevronRight, 16, [](const QWidget* w) {
                return LmThemeX::of(w).scheme.onSurfaceVariant;
            }));
            // Each row captures its own lesson id as text, and a tap opens that lesson.
            const QString id = valueText(lesson.value(u"id"_s));
            auto* lessonRow = new TapCard(rowBody, QMargins(8, 6, 8, 6), [self, id] {
                if (self)
                    self->_openLesson(id);
            });
            lessonRow->setObjectName(u"LessonRow"_s);
            lessonRow->setAccessibleName(textMember(lesson, u"title"_s));
            col->addWidget(lessonRow);
        }
    }
    auto* card = new AppCard(body, QMargins(16, 12, 16, 12));
    card->setObjectName(locked ? u"LockedChapter"_s : u"Chapter"_s);
    return card;
}

void CourseDetailPage::_body()
{
    const QJsonObject& d = *_detail;
    const QJsonObject course = d.value(u"course"_s).toObject();
    const QString subtitle = textMember(course, u"subtitle"_s);
    if (!subtitle.isEmpty())
        _rows->addWidget(textLine(subtitle, &TextTheme::titleMedium));

    const QJsonObject rating = d.value(u"rating"_s).toObject();
    // The rating line appears only with more than 0 ratings: avg 4.5 and count 12 read ⭐ 4.5 (12
    // đánh giá).
    if (numberOf(rating.value(u"count"_s)) > 0)
        _rows->addWidget(textLine(u"⭐ "_s + valueText(rating.value(u"avg"_s), u"0"_s) + u" ("_s +
                                      valueText(rating.value(u"count"_s)) + u" đánh giá)"_s,
                                  &TextTheme::bodyMedium));

    const QJsonObject progress = d.value(u"progress"_s).toObject();
    const QString percent = valueText(progress.value(u"percent"_s), u"0"_s);
    // percent feeds both the bar and the text. A percent of 40 fills the bar to 0.4 and ends the
    // line with 40%; a missing percent gives an empty bar and 0%.
    _rows->addWidget(new ProgressBar(numberOf(progress.value(u"percent"_s)) / 100.0));
    _rows->addWidget(mutedLine(u"Hoàn thành "_s + valueText(progress.value(u"done"_s), u"0"_s) + u"/"_s +
                                   valueText(progress.value(u"total"_s), u"0"_s) + u" mục · "_s + percent + u"%"_s,
                               &TextTheme::bodySmall));

    const QJsonObject certificate = d.value(u"certificate"_s).toObject();
    const bool issued = isTrue(certificate.value(u"issued"_s));
    // The button shows once the certificate is issued or eligible. Both labels lead to the same
    // request, and a successful answer opens the certificate page.
    if (issued || isTrue(certificate.value(u"eligible"_s))) {
        auto* button = new QPushButton(issued ? u"Xem chứng chỉ"_s : u"Nhận chứng chỉ"_s);
        button->setProperty("variant", u"filled"_s);
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(makeIcon(IconKind::medal, LmThemeX::of(this).scheme.onPrimary, 18));
        QPointer self(this);
        connect(button, &QPushButton::clicked, this, [self] {
            if (self)
                self->_getCertificate();
        });
        _rows->addWidget(button);
    }

    QStringList outcomes;
    // Entries whose text is empty, such as nulls, lists and maps, are dropped.
    for (const QJsonValue& o : course.value(u"outcomes"_s).toArray())
        if (!valueText(o).isEmpty())
            outcomes << valueText(o);
    auto heading = [this](const QString& text) {
        auto* h = textLine(text, &TextTheme::titleMedium)->weight(QFont::Bold);
        h->setContentsMargins(0, 12, 0, 0);
        _rows->addWidget(h);
    };
    if (!outcomes.isEmpty()) {
        heading(u"🎓 Bạn sẽ học được gì"_s);
        for (const QString& o : outcomes)
            _rows->addWidget(textLine(u"• "_s + o, &TextTheme::bodyMedium));
    }
    const QString description = textMember(course, u"description"_s);
    if (!description.isEmpty()) {
        heading(u"Giới thiệu"_s);
        _rows->addWidget(textLine(description, &TextTheme::bodyMedium));
    }
    // The contents heading is added even when the course has no modules.
    heading(u"Nội dung khóa học"_s);
    const QList<QJsonObject> chapters = mapsOf(d.value(u"modules"_s));
    for (int i = 0; i < chapters.size(); ++i)
        _rows->addWidget(_chapterCard(chapters[i], i + 1));
}

void CourseDetailPage::render()
{
    if (_detail)
        Navigator::setTitle(this, title());
    if (!_faces->showState(_loading, _detail.has_value(), _error, [this] { _load(); }))
        return;
    // Without new data the built rows stay, so a reload in progress does not reset them.
    if (!_stale)
        return;
    _stale = false;
    clearLayout(_rows);
    _body();
}

} // namespace lumo
