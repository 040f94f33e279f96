/*
 * Turns a course document in JSON into a CourseForm, rejecting anything malformed with a
 * FormatError whose message starts with the path of the bad member, such as
 * <where>.chapters[1].lessons[0].type. parseCourse checks the course's own members, then walks the
 * chapters in order and hands each lesson to parseLesson with the course id, collecting lesson ids
 * across all chapters to reject repeats. parseLesson checks type-specific needs after reading
 * every member. scriptToJson and scriptFromJson convert a lesson's script to and from its stored
 * JSON array.
 */
#include "courses/course_form.h"

#include <algorithm>
#include <set>

#include "classes/format.h"

namespace lumo::server::courses {

namespace format = classes::format;
using classes::FormatError;

// Length is counted in bytes and only the two ends are checked for hyphens, so a-b1 and a--b pass
// while -a, a- and Ab fail.
bool isContentId(std::string_view id) {
    if (id.empty() || id.size() > 80 || id.front() == '-' || id.back() == '-') return false;
    return std::all_of(id.begin(), id.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

namespace {

LessonForm parseLesson(const Json& j, const std::string& where, const std::string& courseId) {
    format::requireObject(j, where);
    format::onlyKeys(j, {"id", "title", "type", "body", "url", "script", "terms", "quizzes"}, where);
    LessonForm l;
    l.id = format::text(j, "id", where);
    // The prefix check ties a lesson to its course: in course intro the id intro-2-3 passes and
    // basics-1-1 fails, while intro- alone fails isContentId because of its trailing hyphen.
    if (!isContentId(l.id) || !l.id.starts_with(courseId + "-"))
        throw FormatError(where + ".id: expected " + courseId + "-<chapter>-<lesson> in lower-case letters and digits");
    l.title = format::trimmed(format::text(j, "title", where, true, 200));
    l.type = format::text(j, "type", where);
    if (l.type != "reading" && l.type != "vocab" && l.type != "video" && l.type != "quiz")
        throw FormatError(where + ".type: expected reading, vocab, video or quiz");
    l.body = format::text(j, "body", where, false, 50000);
    l.url = format::trimmed(format::text(j, "url", where, false, 2000));
    if (!format::isWebAddress(l.url)) throw FormatError(where + ".url: expected an http:// or https:// address");
    // Each script line must be an object holding only voice and text; its index goes into the
    // error path.
    const Json& script = format::array(j, "script", where, false);
    for (std::size_t i = 0; i < script.size(); ++i) {
        const std::string at = where + ".script[" + std::to_string(i) + "]";
        format::requireObject(script[i], at);
        format::onlyKeys(script[i], {"voice", "text"}, at);
        Line line{format::text(script[i], "voice", at), format::trimmed(format::text(script[i], "text", at, true, 2000))};
        if (line.voice != "man" && line.voice != "woman" && line.voice != "narrator")
            throw FormatError(at + ".voice: expected man, woman or narrator");
        l.script.push_back(std::move(line));
    }
    // Type rules run after all members are read, so an error about a bad field is reported before
    // one about a missing script, url, terms or quiz.
    if (l.type == "video" && l.script.empty() && l.url.empty())
        throw FormatError(where + ": a video lesson needs a script or a url");
    l.terms = classes::parseTerms(format::array(j, "terms", where, false), where + ".terms");
    if (l.type == "vocab" && l.terms.empty()) throw FormatError(where + ".terms: a vocab lesson needs terms");
    const Json& quizzes = format::array(j, "quizzes", where, false);
    for (std::size_t i = 0; i < quizzes.size(); ++i) {
        const std::string at = where + ".quizzes[" + std::to_string(i) + "]";
        // Only objects are checked here for closesAt; any other value is left for parseTest to
        // reject.
        if (quizzes[i].is_object() && quizzes[i].contains("closesAt"))
            throw FormatError(at + ".closesAt: a lesson quiz has no closing date");
        l.quizzes.push_back(classes::parseTest(quizzes[i], at));
    }
    if (l.type == "quiz" && l.quizzes.empty()) throw FormatError(where + ".quizzes: a quiz lesson needs a quiz");
    return l;
}

}  // namespace

CourseForm parseCourse(const Json& j, const std::string& where) {
    format::requireObject(j, where);
    format::onlyKeys(j, {"id", "title", "subtitle", "level", "durationText", "description", "outcomes", "chapters"},
                     where);
    CourseForm c;
    c.id = format::text(j, "id", where);
    if (!isContentId(c.id)) throw FormatError(where + ".id: lower-case letters, digits and hyphens");
    c.title = format::trimmed(format::text(j, "title", where, true, 200));
    c.subtitle = format::trimmed(format::text(j, "subtitle", where, false, 300));
    c.level = format::text(j, "level", where);
    if (c.level != "beginner" && c.level != "intermediate" && c.level != "advanced")
        throw FormatError(where + ".level: expected beginner, intermediate or advanced");
    c.durationText = format::trimmed(format::text(j, "durationText", where, false, 100));
    c.description = format::text(j, "description", where, false, 20000);
    const Json& outcomes = format::array(j, "outcomes", where, false);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // Each outcome must be a string that is not blank after trimming, and it is stored
        // trimmed.
        if (!outcomes[i].is_string() || format::trimmed(outcomes[i].get<std::string>()).empty())
            throw FormatError(where + ".outcomes[" + std::to_string(i) + "]: expected a text");
        c.outcomes.push_back(format::trimmed(outcomes[i].get<std::string>()));
    }
    const Json& chapters = format::array(j, "chapters", where);
    if (chapters.empty()) throw FormatError(where + ".chapters: needs at least one chapter");
    std::set<std::string> ids;
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const std::string at = where + ".chapters[" + std::to_string(i) + "]";
        format::requireObject(chapters[i], at);
        format::onlyKeys(chapters[i], {"title", "unlockAfterDays", "lessons"}, at);
        ChapterForm ch;
        ch.title = format::trimmed(format::text(chapters[i], "title", at, true, 200));
        // When format::integer yields no value the chapter is treated as unlockAfterDays 0,
        // opening on the day of enrolment.
        ch.unlockAfterDays = static_cast<int>(format::integer(chapters[i], "unlockAfterDays", at, 0, 3650).value_or(0));
        const Json& lessons = format::array(chapters[i], "lessons", at);
        if (lessons.empty()) throw FormatError(at + ".lessons: needs at least one lesson");
        for (std::size_t k = 0; k < lessons.size(); ++k) {
            auto lesson = parseLesson(lessons[k], at + ".lessons[" + std::to_string(k) + "]", c.id);
            // ids spans every chapter, so one lesson id used in two chapters is refused; stored
            // lessons are keyed by id alone.
            if (!ids.insert(lesson.id).second)
                throw FormatError(at + ".lessons[" + std::to_string(k) + "].id: " + lesson.id + " is used twice");
            ch.lessons.push_back(std::move(lesson));
        }
        c.chapters.push_back(std::move(ch));
    }
    return c;
}

Json scriptToJson(const std::vector<Line>& script) {
    Json out = Json::array();
    for (const auto& l : script) out.push_back({{"voice", l.voice}, {"text", l.text}});
    return out;
}

std::vector<Line> scriptFromJson(const Json& j) {
    std::vector<Line> out;
    // A missing voice or text reads as an empty string, and unlike parseLesson no voice check is
    // made here.
    for (const auto& l : j) out.push_back({l.value("voice", ""), l.value("text", "")});
    return out;
}

}  // namespace lumo::server::courses
