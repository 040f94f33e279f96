/*
 * Builds a lesson screen inside a pull-to-refresh list: a column for the lesson content, plus a
 * discussion heading, a comment column and a comment entry row that last for the page's whole
 * life. _load fetches the lesson and then its comments, sets _lesson and _comments or _error, and
 * calls render. render switches the load faces and rebuilds the content and comments only when
 * _stale is set. Posting a comment rebuilds only the comment column, while finishing a quiz
 * reloads the whole lesson. After each await the code checks a QPointer before it touches the
 * page, so a page closed in the meantime is left alone.
 */
#include "screens/class_screen/course_lesson_page.h"

#include "api.h"
#include "screens/class_screen/class_common.h"
#include "screens/class_screen/test_take_page.h"
#include "responsive.h"
#include "theme.h"
#include "toolkit/navigator.h"
#include "toolkit/notice.h"
#include "toolkit/refresh_list.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumo {

using namespace Qt::StringLiterals;
using namespace detail;

CourseLessonPage::CourseLessonPage(QString lessonId, QString courseTitle, QWidget* parent)
    : QWidget(parent), _lessonId(std::move(lessonId)), _courseTitle(std::move(courseTitle))
{
    // The refresh callback captures a QPointer, so a pull that fires after the page is gone does
    // nothing.
    QPointer self(this);
    _list = refreshingList([self]() -> QCoro::Task<> {
        if (self)
            co_await self->_load();
    });
    // _rows is the column that render clears and refills; the heading, comment column and entry
    // row added below are outside it.
    _rows = addRowColumn(_list);

    auto* talk = textLine(u"💬 Thảo luận"_s, &TextTheme::titleMedium)->weight(QFont::Bold);
    talk->setContentsMargins(0, 12, 0, 0);
    _list->addRow(talk);
    auto* comments = new QWidget;
    // _commentColumn is cleared and refilled by _commentRows, both from render and after a
    // successful post.
    _commentColumn = new QVBoxLayout(comments);
    _commentColumn->setContentsMargins(0, 0, 0, 0);
    _commentColumn->setSpacing(10);
    _list->addRow(comments);

    // The field is built once, so typing survives reloads.
    auto* entry = new QWidget;
    auto* entryRow = new QHBoxLayout(entry);
    entryRow->setContentsMargins(0, 4, 0, 0);
    entryRow->setSpacing(8);
    _field = new QLineEdit;
    _field->setPlaceholderText(u"Bình luận…"_s);
    _field->setAccessibleName(u"Bình luận"_s);
    entryRow->addWidget(_field, 1);
    _send = new QPushButton;
    _send->setProperty("variant", u"filled"_s);
    _send->setCursor(Qt::PointingHandCursor);
    _send->setToolTip(u"Gửi"_s);
    _send->setAccessibleName(u"Gửi"_s);
    _send->setIcon(makeIcon(IconKind::send, Qt::white, 20));
    _send->setIconSize(QSize(20, 20));
    entryRow->addWidget(_send);
    _list->addRow(entry);
    // Enter and the send button both go through _post, which ignores blank text.
    connect(_field, &QLineEdit::returnPressed, this, [this] { _post(); });
    connect(_send, &QPushButton::clicked, this, [this] { _post(); });

    _faces = fillWithFaces(this, _list);
    // Rendering before _load sets the bar title to the course title at once; the _load task starts
    // here and is not awaited.
    render();
    _load();
}

QString CourseLessonPage::title() const
{
    // Until a lesson has loaded without error the bar shows the course title passed in; after that
    // it comes from the lesson object's title.
    if (_loading || _error || !_lesson)
        return _courseTitle;
    return textMember(_lesson->value(u"lesson"_s).toObject(), u"title"_s, u"Mục học"_s);
}

QCoro::Task<> CourseLessonPage::_load()
{
    QPointer self(this);
    // The error is reset before rendering. After an earlier success the old content stays up while
    // this request runs. After a failure with no lesson yet, the loading face shows again.
    _error.reset();
    render();
    try {
        const QJsonObject lesson = co_await api().courseLesson(_lessonId);
        if (!self)
            co_return;
        // Comments are fetched only after the lesson answer arrives. If either request fails,
        // control lands in the catch and the previous lesson and comments are kept.
        const QJsonArray comments = co_await api().courseComments(_lessonId);
        if (!self)
            co_return;
        // The check runs after both requests, so a lesson answer without a lesson object also
        // discards the fetched comments and takes the error path.
        if (!lesson.value(u"lesson"_s).isObject())
            throw JsonTypeError("the lesson answer has no lesson");
        _lesson = lesson;
        _comments = mapsOf(comments);
        // _stale makes the next render rebuild the rows from the new data.
        _stale = true;
        _loading = false;
    } catch (...) {
        if (!self)
            co_return;
        // Rethrowing inside a nested try inspects the exception's type. Only an ApiException with
        // status 423 gives the locked message; any other failure gets the generic one.
        bool notYetOpen = false;
        try {
            throw;
        } catch (const ApiException& e) {
            notYetOpen = e.status == 423;
        } catch (...) {
        }
        _error = notYetOpen ? u"🔒 Mục này chưa tới lịch mở."_s : u"Không mở được mục."_s;
        _loading = false;
    }
    render();
}

QCoro::Task<> CourseLessonPage::_post()
{
    // Whitespace-only text is ignored, so Enter on a blank field sends nothing.
    const QString text = _field->text().trimmed();
    if (text.isEmpty())
        co_return;
    QPointer self(this);
    // The field is cleared before the request, so a second press finds it empty and sends nothing;
    // the catch puts the text back.
    _field->clear();
    try {
        co_await api().coursePostComment(_lessonId, text);
        if (!self)
            co_return;
        // After posting, the whole comment list is fetched again instead of the new comment being
        // appended; the lesson content is not rebuilt.
        const QJsonArray comments = co_await api().courseComments(_lessonId);
        if (!self)
            co_return;
        _comments = mapsOf(comments);
        _commentRows();
    } catch (...) {
        if (!self)
            co_return;
        _field->setText(text);
        Notice::show(this, apiMsg(std::current_exception(), u"Không gửi được bình luận."_s));
    }
}

QCoro::Task<> CourseLessonPage::_takeQuiz(QJsonObject quiz)
{
    // A quiz already marked done is not opened again, although its card still routes taps here.
    if (isTrue(quiz.value(u"done"_s)))
        co_return;
    // Without a navigator above the page, nothing opens.
    Navigator* nav = Navigator::maybeOf(this);
    if (!nav)
        co_return;
    QPointer self(this);
    co_await TestTakePage::open(nav, valueText(quiz.value(u"id"_s)), textMember(quiz, u"title"_s, u"Bài KT"_s));
    // Whatever the test page returned: the quiz shows its new state.
    if (self)
        co_await _load();
}

void CourseLessonPage::_content()
{
    // Reached only from render when _lesson is set and there is no error, so the dereference
    // always has a lesson to read.
    const QJsonObject lesson = _lesson->value(u"lesson"_s).toObject();
    const QString type = textMember(lesson, u"type"_s);

    auto* head = new QWidget;
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(10);
    headRow->addWidget(new IconLabel(lessonIcon(type), 18, [](const QWidget*) {
        return QColor::fromRgba(classColors::darkTeal);
    }), 0, Qt::AlignVCenter);
    headRow->addWidget(textLine(textMember(lesson, u"title"_s, u"Mục học"_s), &TextTheme::titleLarge), 1);
    _rows->addWidget(head);

    const QString url = textMember(lesson, u"url"_s);
    if (type == u"video" && !url.isEmpty()) {
        // It carries the address; opening it is not this page's job.
        auto* video = new QPushButton(u"Mở video: "_s + url);
        video->setProperty("variant", u"filled"_s);
        video->setIcon(makeIcon(IconKind::play, LmThemeX::of(this).scheme.onPrimary, 18));
        video->setObjectName(u"VideoButton"_s);
        _rows->addWidget(video);
    }
    const QString body = textMember(lesson, u"body"_s);
    if (!body.isEmpty())
        _rows->addWidget(textLine(body, &TextTheme::bodyMedium));
    // The term line appears only when numberOf gives more than zero; its text uses the raw value.
    if (numberOf(lesson.value(u"termCount"_s)) > 0)
        _rows->addWidget(mutedLine(u"📚 "_s + valueText(lesson.value(u"termCount"_s)) + u" từ đã vào tab Ôn tập."_s));

    const QList<QJsonObject> quizzes = mapsOf(_lesson->value(u"tests"_s));
    if (quizzes.isEmpty())
        return;
    auto* heading = textLine(u"Bài kiểm tra"_s, &TextTheme::titleMedium)->weight(QFont::Bold);
    heading->setContentsMargins(0, 12, 0, 0);
    _rows->addWidget(heading);
    // Each card captures a copy of its quiz object and a QPointer, so a tap after the page is
    // destroyed does nothing.
    QPointer self(this);
    for (const QJsonObject& quiz : quizzes) {
        const bool taken = isTrue(quiz.value(u"done"_s));
        auto* cardBody = new QWidget;
        auto* row = new QHBoxLayout(cardBody);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new IconLabel(IconKind::quiz, 24, [](const QWidget* w) {
            return LmThemeX::of(w).scheme.primary;
        }), 0, Qt::AlignVCenter);
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        col->addWidget(textLine(textMember(quiz, u"title"_s), &TextTheme::titleSmall)->weight(QFont::DemiBold));
        const QString max = valueText(quiz.value(u"maxScore"_s), u"0"_s);
        // A taken quiz with score 8 and maxScore 10 reads "✓ 8/10"; an untaken one with maxScore
        // 10 reads "10 điểm · Chưa làm".
        col->addWidget(mutedLine(taken ? u"✓ "_s + valueText(quiz.value(u"score"_s), u"0"_s) + u"/"_s + max
                                       : max + u" điểm · Chưa làm"_s));
        row->addLayout(col, 1);
        if (taken)
            row->addWidget(new IconLabel(IconKind::checkCircle, 24, [](const QWidget*) {
                return QColor::fromRgba(classColors::done);
            }));
        else
            row->addWidget(new IconLabel(IconKind::chevronRight, 20, [](const QWidget* w) {
                return LmThemeX::of(w).scheme.onSurfaceVariant;
            }));
        auto* card = new TapCard(cardBody, QMargins(16, 12, 12, 12), [self, quiz] {
            if (self)
                self->_takeQuiz(quiz);
        });
        card->setObjectName(u"QuizCard"_s);
        card->setAccessibleName(textMember(quiz, u"title"_s));
        _rows->addWidget(card);
    }
}

void CourseLessonPage::_commentRows()
{
    // Rebuilt from _comments every time, so the column mirrors the list in order.
    clearLayout(_commentColumn);
    for (const QJsonObject& c : _comments) {
        auto* item = new QWidget;
        item->setObjectName(u"Comment"_s);
        auto* col = new QVBoxLayout(item);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(2);
        QString who = textMember(c, u"name"_s);
        const QString when = fmtTime(c.value(u"createdAt"_s));
        // The time is appended only when fmtTime returns text, giving "name · time"; otherwise the
        // name stands alone.
        if (!when.isEmpty())
            who += u" · "_s + when;
        col->addWidget(textLine(who, &TextTheme::labelLarge)->weight(QFont::Bold));
        col->addWidget(textLine(textMember(c, u"body"_s), &TextTheme::bodyMedium));
        _commentColumn->addWidget(item);
    }
}

void CourseLessonPage::render()
{
    // The bar title is set on every render, so it moves from the course title to the lesson title
    // once a load succeeds.
    Navigator::setTitle(this, title());
    // The loading face shows while loading, and also in the state where there is neither an error
    // nor a lesson.
    if (_loading || (!_error && !_lesson)) {
        _faces->showLoading();
        return;
    }
    if (_error) {
        // No retry here: the learner goes back.
        _faces->showMessage(*_error);
        // Marking stale means that when a later load succeeds, the rows are rebuilt instead of
        // being left from before the error.
        _stale = true;
        return;
    }
    _faces->showContent();
    // Without _stale, a render only switches faces. The comment column rebuilt by _post and any
    // text typed in the field are left as they are.
    if (!_stale)
        return;
    _stale = false;
    clearLayout(_rows);
    _content();
    _commentRows();
}

} // namespace lumo
