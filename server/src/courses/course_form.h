#pragma once
// A course as content authors and teachers write it: chapters of lessons (reading, vocab,
// video, quiz), each lesson with optional quizzes.

#include <string>
#include <vector>

#include "classes/test_form.h"
#include "classes/word_list.h"

namespace lumo::server::courses {

using classes::Json;

struct Line {
    std::string voice;  // man, woman, narrator
    std::string text;
};

struct LessonForm {
    std::string id;
    std::string title;
    std::string type;  // reading, vocab, video, quiz
    std::string body;
    std::string url;  // a teacher's own video address
    std::vector<Line> script;
    std::vector<classes::Term> terms;
    std::vector<classes::TestForm> quizzes;
};

struct ChapterForm {
    std::string title;
    int unlockAfterDays = 0;
    std::vector<LessonForm> lessons;
};

struct CourseForm {
    std::string id;
    std::string title;
    std::string subtitle;
    std::string level;  // beginner, intermediate, advanced
    std::string durationText;
    std::string description;
    std::vector<std::string> outcomes;
    std::vector<ChapterForm> chapters;
};

// Throws classes::FormatError naming the member and the reason.
CourseForm parseCourse(const Json& j, const std::string& where);

// Lower-case letters, digits and inner hyphens, 1–80 characters: ids that can be a file name.
bool isContentId(std::string_view id);

Json scriptToJson(const std::vector<Line>& script);
std::vector<Line> scriptFromJson(const Json& j);

}  // namespace lumo::server::courses
