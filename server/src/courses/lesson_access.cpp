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

void noteQuizSubmitted(soci::session& s, UserId user, const std::string& lessonId, Millis now) {
    classes::TestStore tests(s);
    for (const auto& quiz : tests.forLesson(lessonId))
        if (!tests.submission(quiz.id, user)) return;
    CourseStore(s).markDone(user, lessonId, now);
}

}  // namespace lumo::server::courses
