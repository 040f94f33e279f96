#pragma once
// Practice exam papers: one JSON file per paper in <share>/exams (<type>-<NN>.json), read and
// checked once at start. A bad file stops the server with its name and the reason, so a paper
// with a broken key is never served.

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumo::server::exams {

inline constexpr std::array<std::string_view, 4> kTypes{"toeic", "ielts", "vstep", "aptis"};
bool isType(std::string_view text);

struct AudioLine {
    std::string voice;  // "man", "woman" or "narrator"
    std::string text;
};

struct Question {
    std::string id;
    std::string kind;  // mcq truefalse matching short essay speaking
    std::string prompt;
    std::vector<std::string> options;
    int answer = -1;                   // choice kinds: index of the right option
    std::vector<std::string> answers;  // short: accepted texts
    int maxWords = 0;                  // short: 0 = no limit
    int minWords = 0;                  // essay
    int targetWords = 0;               // essay, speaking
    std::string task;                  // essay, speaking: "ielts-task2", "aptis-w4", …

    bool objective() const { return kind != "essay" && kind != "speaking"; }
};

struct Part {
    std::string title;
    std::string instructions;
    std::string passage;
    std::vector<AudioLine> audio;  // listening parts only
    std::vector<Question> questions;
};

struct Section {
    std::string title;
    std::string skill;  // listening reading writing speaking, or grammar (Aptis)
    std::vector<Part> parts;
};

struct Paper {
    std::string id;  // "toeic-01"
    std::string type;
    std::string title;
    std::string targetLevel;
    int timeLimitMin = 0;
    bool published = false;
    std::vector<Section> sections;
};

// Thrown with "<file>: <reason>".
class PaperError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks one paper against every rule of the format; throws std::invalid_argument naming what
// is wrong and where ("sections[0].parts[1].questions[2]: …").
Paper parsePaper(const nlohmann::json& record);

// What a learner taking the paper receives: no key, no explanation, no transcript. `audioUrl`
// gives the address of a listening part's recording (section and part index).
nlohmann::json publicPaper(const Paper& paper, const std::function<std::string(std::size_t, std::size_t)>& audioUrl);

class PaperSet {
public:
    // Every *.json file of dir in name order; a missing folder holds no papers.
    static PaperSet loadFolder(const std::filesystem::path& dir);

    // One file's text; its name (without folder and extension) must be the paper's id.
    void addText(std::string_view text, const std::string& source);
    void addFile(const std::filesystem::path& file);

    const std::vector<Paper>& all() const { return _papers; }
    const Paper* find(std::string_view id) const;
    std::size_t size() const { return _papers.size(); }

private:
    std::vector<Paper> _papers;
    std::unordered_map<std::string, std::size_t> _byId;
};

}  // namespace lumo::server::exams
