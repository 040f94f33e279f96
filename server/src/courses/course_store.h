#pragma once
// Courses with their chapters and lessons, enrolments, lessons done and ratings; and the
// progress view that decides what is locked. Works in the caller's transaction.

#include <soci/soci.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/config.h"
#include "courses/course_form.h"

namespace lumo::server::courses {

inline constexpr Millis kDay = 24LL * 3600 * 1000;

struct CourseRow {
    std::string id;
    std::optional<UserId> owner;
    std::string title, subtitle, level, durationText, description;
    std::vector<std::string> outcomes;
};

struct ChapterRow {
    int position = 0;
    std::string title;
    int unlockAfterDays = 0;
};

struct LessonRow {
    std::string id, courseId;
    int chapter = 0, position = 0;
    std::string title, type, body, url;
    std::vector<Line> script;
    std::vector<classes::Term> terms;
};

struct LessonState {
    LessonRow lesson;
    bool done = false;
    bool locked = false;  // its chapter is not open yet, or the lesson before it is not done
};

struct ChapterState {
    ChapterRow chapter;
    bool locked = false;  // by date
    Millis unlockAt = 0;
    std::vector<LessonState> lessons;
    int done = 0;
};

struct CourseProgress {
    std::vector<ChapterState> chapters;
    int done = 0, total = 0;
    int percent() const { return total ? done * 100 / total : 0; }
};

class CourseStore {
public:
    explicit CourseStore(soci::session& s) : _s(s) {}

    // Stores a new or changed course; false when the stored one has this digest already.
    // Throws FormatError when the id or a lesson id belongs to another owner's course.
    bool upsert(const CourseForm& form, std::optional<UserId> owner, const std::string& digest, Millis now);

    std::optional<CourseRow> find(const std::string& id);
    std::vector<CourseRow> all();
    std::vector<ChapterRow> chapters(const std::string& courseId);
    std::vector<LessonRow> lessons(const std::string& courseId);  // in course order
    std::optional<LessonRow> lesson(const std::string& id);
    int lessonCount(const std::string& courseId);

    std::optional<Millis> enrolledAt(const std::string& courseId, UserId user);
    void enrol(const std::string& courseId, UserId user, Millis now);  // keeps the first date
    std::set<std::string> doneLessons(UserId user, const std::string& courseId);
    void markDone(UserId user, const std::string& lessonId, Millis now);
    // Average and count; nullopt when nobody rated.
    std::optional<std::pair<double, int>> rating(const std::string& courseId);

    // Chapters open `unlockAfterDays` after enrolment; lessons open one after another.
    CourseProgress progress(const std::string& courseId, Millis enrolledAt, const std::set<std::string>& done, Millis now);

private:
    std::vector<LessonRow> selectLessons(const std::string& where, const std::string& key);
    soci::session& _s;
};

}  // namespace lumo::server::courses
