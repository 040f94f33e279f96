#include "courses/lesson_access.h"

#include "classes/test_store.h"
#include "courses/course_store.h"
#include "http/message.h"

namespace lumo::server::courses {

void requireLessonOpen(soci::session& s, UserId user, const std::string& lessonId, Millis now) {
    CourseStore store(s);
    const auto lesson = store.lesson(lessonId);
    if (!lesson) throw http::NotFound();
    const auto enrolled = store.enrolledAt(lesson->courseId, user);
    if (!enrolled) throw http::HttpError(403, "not_enrolled");
    const auto progress = store.progress(lesson->courseId, *enrolled, store.doneLessons(user, lesson->courseId), now);
    for (const auto& ch : progress.chapters)
        for (const auto& l : ch.lessons)
            if (l.lesson.id == lessonId) {
                if (ch.locked) throw http::HttpError(423, "chapter_locked");
                if (l.locked) throw http::HttpError(403, "lesson_locked");
                return;
            }
    throw http::NotFound();
}

bool markDoneWhenQuizzesIn(soci::session& s, UserId user, const std::string& lessonId, Millis now) {
    // Two quizzes of one lesson submitted at once would each miss the other's submission and
    // neither mark the lesson: on PostgreSQL the learner's enrolment row makes them take turns
    // (the one that waits then sees the other's, committed). SQLite writes one at a time.
    if (s.get_backend_name() == "postgresql") {
        if (const auto lesson = CourseStore(s).lesson(lessonId)) {
            long long locked = 0;
            s << "select user_id from course_enrolments where course_id = :c and user_id = :u for update",
                soci::use(lesson->courseId), soci::use(user), soci::into(locked);
        }
    }
    classes::TestStore tests(s);
    for (const auto& quiz : tests.forLesson(lessonId))
        if (!tests.submission(quiz.id, user)) return false;
    CourseStore(s).markDone(user, lessonId, now);
    return true;
}

}  // namespace lumo::server::courses
