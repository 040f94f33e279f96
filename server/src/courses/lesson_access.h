#pragma once
// What the test routes need from courses: whether a learner may take a lesson's quiz, and
// marking the lesson done once all its quizzes are in.

#include <soci/soci.h>

#include <string>

#include "core/clock.h"
#include "core/config.h"

namespace lumo::server::courses {

// Throws HttpError: 404 for an unknown lesson, 403 not_enrolled, 423 chapter_locked,
// 403 lesson_locked.
void requireLessonOpen(soci::session& s, UserId user, const std::string& lessonId, Millis now);

// Marks the lesson done when every one of its quizzes (if any) has a submission of the
// learner; true when it did. Called when a quiz is submitted and when the lesson is opened.
bool markDoneWhenQuizzesIn(soci::session& s, UserId user, const std::string& lessonId, Millis now);

}  // namespace lumo::server::courses
