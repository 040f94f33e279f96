/*
 * Reads practice exam papers from JSON, checks every rule of the format, and produces the
 * learner's view without keys. parsePaper walks the document through Reader, whose path string
 * grows with each member or index, so refuse's std::invalid_argument names the exact place.
 * Questions are parsed by parseQuestion and parseChoice, with one running number across the whole
 * paper. PaperSet::addText turns both JSON errors and these refusals into PaperError prefixed with
 * the source, then checks the file name and id uniqueness before storing the paper. publicPaper
 * copies only what a learner may see and asks the caller for each listening part's address.
 */
#include "exams/paper.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace lumo::server::exams {

namespace {

using nlohmann::json;

[[noreturn]] void refuse(const std::string& why) { throw std::invalid_argument(why); }

// Also true for an empty string, so a required text made only of spaces counts as empty.
bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// False on empty text, so a bare "toeic-" is not a valid id.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Members are read through a path so a refusal names the exact place in the file.
struct Reader {
    // A Reader holds a reference, so it must not outlive the JSON it reads; where is a path such
    // as "paper.sections[0].parts[1]".
    const json& value;
    std::string where;

    // Both forms use json::at, which throws a json::exception when the member or index is absent.
    // Callers use them only after list() has confirmed the member and within its size.
    Reader at(const char* key) const { return {value.at(key), where + "." + key}; }
    Reader at(std::size_t i) const { return {value.at(i), where + "[" + std::to_string(i) + "]"}; }
    [[noreturn]] void fail(const std::string& why) const { refuse(where + ": " + why); }

    bool has(const char* key) const { return value.contains(key); }

    // A missing optional text yields "". A present text must still be a string, but it may be
    // blank unless it is required.
    std::string text(const char* key, bool required = true) const {
        const auto it = value.find(key);
        if (it == value.end()) {
            if (required) fail(std::string("\"") + key + "\" is missing");
            return {};
        }
        if (!it->is_string()) fail(std::string("\"") + key + "\" must be a text");
        const std::string& t = it->get_ref<const std::string&>();
        if (required && blank(t)) fail(std::string("\"") + key + "\" is empty");
        return t;
    }

    // Accepts integers from 1 to 100000. A missing optional value yields 0, which the fields use
    // to mean no limit or no value.
    int positive(const char* key, bool required = true) const {
        const auto it = value.find(key);
        if (it == value.end()) {
            if (required) fail(std::string("\"") + key + "\" is missing");
            return 0;
        }
        if (!it->is_number_integer() || it->get<long long>() < 1 || it->get<long long>() > 100000)
            fail(std::string("\"") + key + "\" must be a whole number above 0");
        return static_cast<int>(it->get<long long>());
    }

    // A member that is missing, not an array or empty always fails, so every list read here has at
    // least one item.
    const json& list(const char* key) const {
        const auto it = value.find(key);
        if (it == value.end() || !it->is_array()) fail(std::string("\"") + key + "\" must be a list");
        if (it->empty()) fail(std::string("\"") + key + "\" is empty");
        return *it;
    }

    // Every item must be a non-blank string; duplicate items are not checked here.
    std::vector<std::string> texts(const char* key) const {
        std::vector<std::string> out;
        const json& items = list(key);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!items[i].is_string() || blank(items[i].get_ref<const std::string&>()))
                fail(std::string("every item of \"") + key + "\" must be a non-empty text");
            out.push_back(items[i].get<std::string>());
        }
        return out;
    }
};

constexpr std::array<std::string_view, 6> kKinds{"mcq", "truefalse", "matching", "short", "essay", "speaking"};
constexpr std::array<std::string_view, 3> kVoices{"man", "woman", "narrator"};

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& list, std::string_view v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// Counts runs of non-whitespace characters: "  two  words " gives 2.
std::size_t wordCount(std::string_view text) {
    std::size_t n = 0;
    bool in = false;
    for (char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (!space && !in) ++n;
        in = !space;
    }
    return n;
}

// Option bounds by kind: mcq takes 3–4 options, truefalse 2–3, and matching 2–26. "answer" must be
// an integer from 0 to the option count minus one, so with three options 3 is refused.
void parseChoice(const Reader& r, Question& q) {
    q.options = r.texts("options");
    const std::size_t lo = q.kind == "mcq" ? 3 : 2;
    const std::size_t hi = q.kind == "mcq" ? 4 : q.kind == "truefalse" ? 3 : 26;
    if (q.options.size() < lo || q.options.size() > hi)
        r.fail("a " + q.kind + " question has " + std::to_string(lo) + " to " + std::to_string(hi) + " options");
    // Options must be pairwise distinct as exact strings; this check is quadratic, at most 26
    // items.
    for (std::size_t i = 0; i < q.options.size(); ++i)
        for (std::size_t j = i + 1; j < q.options.size(); ++j)
            if (q.options[i] == q.options[j]) r.fail("option \"" + q.options[i] + "\" is listed twice");
    const auto it = r.value.find("answer");
    if (it == r.value.end() || !it->is_number_integer()) r.fail("\"answer\" must be the index of an option");
    const auto index = it->get<long long>();
    if (index < 0 || index >= static_cast<long long>(q.options.size()))
        r.fail("\"answer\" " + std::to_string(index) + " is not the index of an option");
    q.answer = static_cast<int>(index);
}

// number is the question's position across the whole paper, so the third question overall of
// "toeic-01" must be "toeic-01-q03". From 100 on, the number simply grows to three digits.
Question parseQuestion(const Reader& r, const std::string& paperId, int number) {
    if (!r.value.is_object()) r.fail("a question must be an object");
    Question q;
    q.id = r.text("id");
    char expected[16];
    std::snprintf(expected, sizeof expected, "%02d", number);
    if (q.id != paperId + "-q" + expected)
        r.fail("\"id\" must be " + paperId + "-q" + expected + " (numbered through the whole paper), not \"" + q.id + "\"");
    q.kind = r.text("kind");
    if (!oneOf(kKinds, q.kind)) r.fail("unknown kind \"" + q.kind + "\"");
    q.prompt = r.text("prompt");

    // Objective kinds need an explanation and a key. Essay and speaking questions instead need a
    // task and targetWords, and they must carry no key.
    if (q.objective()) {
        if (r.text("explanationVi").empty()) r.fail("\"explanationVi\" is empty");
        if (q.kind == "short") {
            // A stray "answer" on a short question is refused rather than ignored.
            if (r.has("answer")) r.fail("a short question lists its accepted texts in \"answers\", not \"answer\"");
            q.answers = r.texts("answers");
            q.maxWords = r.positive("maxWords", false);
            // With maxWords 0 (absent), an accepted answer of any length passes.
            for (const auto& a : q.answers)
                if (q.maxWords && wordCount(a) > static_cast<std::size_t>(q.maxWords))
                    r.fail("accepted answer \"" + a + "\" is longer than maxWords");
        } else {
            parseChoice(r, q);
        }
    } else {
        if (r.has("answer") || r.has("answers")) r.fail("an " + q.kind + " question has no key");
        q.targetWords = r.positive("targetWords");
        q.task = r.text("task");
        if (q.kind == "essay") {
            q.minWords = r.positive("minWords", false);
            // An absent minWords is 0 and always passes this check.
            if (q.minWords > q.targetWords) r.fail("\"minWords\" is above \"targetWords\"");
        }
    }
    return q;
}

}  // namespace

bool isType(std::string_view text) { return oneOf(kTypes, text); }

Paper parsePaper(const json& record) {
    const Reader root{record, "paper"};
    // Checked before any member lookup, so a non-object fails with this message and not with a
    // JSON error.
    if (!record.is_object()) root.fail("the file must hold one JSON object");
    Paper p;
    p.id = root.text("id");
    p.type = root.text("type");
    if (!isType(p.type)) root.fail("unknown type \"" + p.type + "\"");
    const std::string prefix = p.type + "-";
    // With type "toeic" the prefix is "toeic-". "toeic-01" and "toeic-120" pass, while "toeic-1"
    // (one digit), "toeic-00" and "toeic-x1" fail.
    if (!p.id.starts_with(prefix) || !allDigits(std::string_view(p.id).substr(prefix.size())) ||
        p.id.size() < prefix.size() + 2 || p.id.ends_with("-00"))
        root.fail("\"id\" must be " + prefix + "NN (from 01), not \"" + p.id + "\"");
    p.title = root.text("title");
    p.targetLevel = root.text("targetLevel", false);
    p.timeLimitMin = root.positive("timeLimitMin");
    const auto pub = record.find("published");
    // "published" has no default: a missing or non-boolean value is refused.
    if (pub == record.end() || !pub->is_boolean()) root.fail("\"published\" must be true or false");
    p.published = pub->get<bool>();

    const json& sections = root.list("sections");
    // Each skill may appear in one section only; insert reports false on the second one.
    std::set<std::string> skills;
    int number = 0;
    for (std::size_t si = 0; si < sections.size(); ++si) {
        const Reader sr = root.at("sections").at(si);
        if (!sr.value.is_object()) sr.fail("a section must be an object");
        Section s;
        s.title = sr.text("title");
        s.skill = sr.text("skill");
        // "grammar" is admitted only in aptis papers.
        const bool known = s.skill == "listening" || s.skill == "reading" || s.skill == "writing" ||
                           s.skill == "speaking" || (s.skill == "grammar" && p.type == "aptis");
        if (!known) sr.fail("unknown skill \"" + s.skill + "\" for a " + p.type + " paper");
        if (!skills.insert(s.skill).second) sr.fail("a second " + s.skill + " section");
        const json& parts = sr.list("parts");
        for (std::size_t pi = 0; pi < parts.size(); ++pi) {
            const Reader pr = sr.at("parts").at(pi);
            if (!pr.value.is_object()) pr.fail("a part must be an object");
            Part part;
            part.title = pr.text("title", false);
            part.instructions = pr.text("instructions", false);
            part.passage = pr.text("passage", false);
            if (s.skill == "listening") {
                // A listening part must have at least one audio line, and any other part that has
                // "audio" is refused.
                const json& lines = pr.list("audio");
                for (std::size_t li = 0; li < lines.size(); ++li) {
                    const Reader lr = pr.at("audio").at(li);
                    if (!lr.value.is_object()) lr.fail("an audio line must be an object");
                    AudioLine line{lr.text("voice"), lr.text("text")};
                    if (!oneOf(kVoices, line.voice)) lr.fail("unknown voice \"" + line.voice + "\"");
                    part.audio.push_back(std::move(line));
                }
            } else if (pr.has("audio")) {
                pr.fail("only listening parts have \"audio\"");
            }
            const json& questions = pr.list("questions");
            for (std::size_t qi = 0; qi < questions.size(); ++qi) {
                // number is incremented before the call, so numbering starts at 1 and continues
                // across parts and sections.
                Question q = parseQuestion(pr.at("questions").at(qi), p.id, ++number);
                const bool writtenAnswer = q.kind == "essay" || q.kind == "speaking";
                // Essay and speaking questions may appear only in writing or speaking sections.
                if (writtenAnswer && s.skill != "writing" && s.skill != "speaking")
                    pr.fail("an " + q.kind + " question in a " + s.skill + " section");
                part.questions.push_back(std::move(q));
            }
            s.parts.push_back(std::move(part));
        }
        p.sections.push_back(std::move(s));
    }
    return p;
}

// Leaves out answer, answers, task and the audio lines. Zero word limits and empty option lists
// are omitted, and "published" is not sent. audioUrl is called only for parts with audio; other
// parts get "".
json publicPaper(const Paper& paper, const std::function<std::string(std::size_t, std::size_t)>& audioUrl) {
    json sections = json::array();
    for (std::size_t si = 0; si < paper.sections.size(); ++si) {
        const Section& s = paper.sections[si];
        json parts = json::array();
        for (std::size_t pi = 0; pi < s.parts.size(); ++pi) {
            const Part& part = s.parts[pi];
            json questions = json::array();
            for (const Question& q : part.questions) {
                json item = {{"id", q.id}, {"kind", q.kind}, {"prompt", q.prompt}};
                if (!q.options.empty()) item["options"] = q.options;
                if (q.maxWords) item["maxWords"] = q.maxWords;
                if (q.minWords) item["minWords"] = q.minWords;
                if (q.targetWords) item["targetWords"] = q.targetWords;
                questions.push_back(std::move(item));
            }
            parts.push_back({{"title", part.title},
                             {"instructions", part.instructions},
                             {"audioUrl", part.audio.empty() ? std::string() : audioUrl(si, pi)},
                             {"passage", part.passage},
                             {"questions", std::move(questions)}});
        }
        sections.push_back({{"title", s.title}, {"skill", s.skill}, {"parts", std::move(parts)}});
    }
    return {{"id", paper.id},
            {"title", paper.title},
            {"targetLevel", paper.targetLevel},
            {"timeLimitMin", paper.timeLimitMin},
            {"sections", std::move(sections)}};
}

// Paths are sorted so papers load in a stable order, and the later of two files with the same id
// is the one reported. directory_iterator throws if the folder cannot be listed.
PaperSet PaperSet::loadFolder(const std::filesystem::path& dir) {
    PaperSet set;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return set;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) set.addFile(f);
    return set;
}

// The whole file is read in binary mode and parsed as one JSON text.
void PaperSet::addFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw PaperError(file.string() + ": cannot be read");
    std::ostringstream buf;
    buf << in.rdbuf();
    addText(buf.str(), file.string());
}

void PaperSet::addText(std::string_view text, const std::string& source) {
    Paper paper;
    // Any json::exception is reported as "not valid JSON", including one thrown by at or get
    // during checking. Refusals keep their path message.
    try {
        paper = parsePaper(json::parse(text));
    } catch (const json::exception& e) {
        throw PaperError(source + ": not valid JSON (" + e.what() + ")");
    } catch (const std::invalid_argument& e) {
        throw PaperError(source + ": " + e.what());
    }
    const std::string stem = std::filesystem::path(source).stem().string();
    // For example, the file "toeic-01.json" must hold the id "toeic-01".
    if (stem != paper.id) throw PaperError(source + ": the paper \"" + paper.id + "\" must be in " + paper.id + ".json");
    if (_byId.contains(paper.id)) throw PaperError(source + ": id \"" + paper.id + "\" is used twice");
    // _byId stores positions in _papers, and positions stay valid as the vector grows. The id has
    // already been checked for uniqueness.
    _byId.emplace(paper.id, _papers.size());
    _papers.push_back(std::move(paper));
}

// The returned pointer points into _papers and is invalidated by any later addText or addFile.
const Paper* PaperSet::find(std::string_view id) const {
    const auto it = _byId.find(std::string(id));
    return it == _byId.end() ? nullptr : &_papers[it->second];
}

}  // namespace lumo::server::exams
