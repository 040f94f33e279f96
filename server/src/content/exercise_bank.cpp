/*
 * Loads and validates the exercise bank. Each JSON Lines record goes through parseExercise, which
 * checks id, level, skill and type plus the kind-specific options and answer, then keeps only a
 * fixed set of members. loadFolder feeds sorted .jsonl files through addFile to addText. addText
 * splits the lines, skips blanks and comments, enforces the file name's kind and level and unique
 * ids, and appends to _items with the index kept in _byId. Checks raise std::invalid_argument, and
 * addText rethrows them as BankError prefixed with source:line.
 */
#include "content/exercise_bank.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace lumo::server::content {

namespace {

using nlohmann::json;

// The std::invalid_argument thrown here is caught in addText and rethrown as BankError carrying
// the file and line.
[[noreturn]] void refuse(const std::string& why) { throw std::invalid_argument(why); }

// Only ASCII A–Z are changed, independent of locale, e.g. "A1" becomes "a1".
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// all_of is true on an empty range, so "" counts as blank too.
bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Returns a reference into record, so it lives only as long as record; parseExercise copies it
// into out or uses it while record is alive.
const std::string& requiredText(const json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) refuse(std::string("\"") + key + "\" must be a text");
    const std::string& text = it->get_ref<const std::string&>();
    if (blank(text)) refuse(std::string("\"") + key + "\" is empty");
    return text;
}

// An empty list passes here; the callers' size checks reject it.
std::vector<std::string> textList(const json& record) {
    const auto it = record.find("options");
    if (it == record.end() || !it->is_array()) refuse("\"options\" must be a list");
    std::vector<std::string> out;
    for (const auto& v : *it) {
        if (!v.is_string() || blank(v.get_ref<const std::string&>())) refuse("every option must be a non-empty text");
        out.push_back(v.get<std::string>());
    }
    return out;
}

// "grammar-a1-001" for skill grammar, level A1.
void checkId(const std::string& id, const std::string& skill, const std::string& level) {
    // For skill "grammar" and level "A1" the prefix is "grammar-a1-", so "grammar-a1-007" passes
    // while "grammar-a1-000", "grammar-a1-07" and "grammar-a1-0071" are refused.
    const std::string prefix = skill + "-" + lower(level) + "-";
    // The length test comes first, and && stops there, so the iterator offset is never past end()
    // for a short id.
    const bool digits = id.size() == prefix.size() + 3 &&
                        std::all_of(id.begin() + static_cast<long>(prefix.size()), id.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    if (!id.starts_with(prefix) || !digits || id.ends_with("000"))
        refuse("\"id\" must be " + prefix + "NNN (from 001), not \"" + id + "\"");
}

void checkChoice(const json& record) {
    const auto options = textList(record);
    // Duplicates are compared exactly, so "Cat" and "cat" count as two different options.
    if (options.size() < 3 || options.size() > 4) refuse("a multiple-choice exercise has 3 or 4 options");
    for (std::size_t i = 0; i < options.size(); ++i)
        for (std::size_t j = i + 1; j < options.size(); ++j)
            if (options[i] == options[j]) refuse("option \"" + options[i] + "\" is listed twice");
    const auto answer = record.find("answer");
    // is_number_integer refuses 1.0 and "1"; only a JSON integer is accepted.
    if (answer == record.end() || !answer->is_number_integer()) refuse("\"answer\" must be a whole number");
    const auto index = answer->get<long long>();
    // With 4 options only 0 to 3 are accepted; negative values are refused too.
    if (index < 0 || index >= static_cast<long long>(options.size()))
        refuse("\"answer\" " + std::to_string(index) + " is not the index of an option");
}

void checkOrder(const json& record) {
    // The options listed in order are themselves the correct sentence, so any "answer" member is
    // refused rather than ignored.
    if (record.contains("answer")) refuse("an ordering exercise has no \"answer\": the options are the sentence");
    const auto words = textList(record);
    if (words.size() < 3 || words.size() > 12) refuse("an ordering sentence has 3 to 12 words");
    for (const auto& w : words)
        if (w.find_first_of(" \t\r\n") != std::string::npos) refuse("\"" + w + "\" is more than one word");
    // There are at least 3 words and each is non-blank, so back().back() reads a real character.
    const char last = words.back().back();
    // A last word ending in '.', '?' or '!' is refused, e.g. ["She", "is", "happy."].
    if (last == '.' || last == '?' || last == '!') refuse("the sentence's last word carries its final punctuation");
}

}  // namespace

// Matching is exact and case-sensitive, so "a1" is not a level and "Grammar" is not a kind.
bool isLevel(std::string_view text) { return std::find(kLevels.begin(), kLevels.end(), text) != kLevels.end(); }
bool isKind(std::string_view text) { return std::find(kKinds.begin(), kKinds.end(), text) != kKinds.end(); }

Exercise parseExercise(const json& record) {
    if (!record.is_object()) refuse("a line must hold one JSON object");
    Exercise out;
    out.id = requiredText(record, "id");
    out.level = requiredText(record, "level");
    out.skill = requiredText(record, "skill");
    if (!isLevel(out.level)) refuse("unknown level \"" + out.level + "\"");
    if (!isKind(out.skill)) refuse("unknown skill \"" + out.skill + "\"");
    // Runs only after level and skill are known members of kLevels and kKinds, so the prefix built
    // from them is one of the fixed forms.
    checkId(out.id, out.skill, out.level);
    const std::string& type = requiredText(record, "type");
    // Skill "order" requires type "order"; every other skill requires "mcq".
    const bool order = out.skill == "order";
    if (type != (order ? "order" : "mcq"))
        refuse("\"type\" of a " + out.skill + " exercise must be \"" + (order ? "order" : "mcq") + "\"");
    // Prompt and explanation are only checked here; they reach the served record through the copy
    // below.
    requiredText(record, "prompt");
    requiredText(record, "explanationVi");
    // A passage is required only for reading and listening; another skill may carry one, and it is
    // still served.
    if (out.skill == "reading" || out.skill == "listening") requiredText(record, "passage");
    if (order)
        checkOrder(record);
    else
        checkChoice(record);

    // Only the members a client reads are served.
    for (const char* key : {"id", "level", "skill", "type", "passage", "prompt", "options", "answer", "explanationVi"})
        if (record.contains(key)) out.record[key] = record[key];
    return out;
}

// A path that is not a directory gives an empty bank, but the iterator below has no error_code and
// can still throw. Sorting makes the load order by name, so a duplicate id is always reported in
// the later file.
ExerciseBank ExerciseBank::loadFolder(const std::filesystem::path& dir) {
    ExerciseBank bank;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return bank;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) bank.addFile(f);
    return bank;
}

void ExerciseBank::addFile(const std::filesystem::path& file) {
    // Binary mode keeps any '\r' bytes; blank() treats them as whitespace, as the JSON parser
    // does.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw BankError(file.string() + ": cannot be read");
    std::ostringstream buf;
    buf << in.rdbuf();
    addText(buf.str(), file.string());
}

void ExerciseBank::addText(std::string_view text, const std::string& source) {
    // A file named grammar_A1.jsonl holds grammar exercises of level A1 only.
    std::string kind, level;
    const std::string stem = std::filesystem::path(source).stem().string();
    // E.g. stem "grammar_a1" gives kind "grammar" and level "A1" after uppercasing. A stem without
    // '_', or with an unknown part such as "extra_set", clears both, so that file may hold any
    // kind and level. The kind is not lowercased, so "Grammar_A1" is unrestricted.
    if (const auto sep = stem.find('_'); sep != std::string::npos) {
        kind = stem.substr(0, sep);
        level = stem.substr(sep + 1);
        for (char& c : level)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!isKind(kind) || !isLevel(level)) kind.clear(), level.clear();
    }

    std::size_t lineNo = 0;
    std::size_t pos = 0;
    // Uses <= so a last line without a trailing newline is still read; text ending in '\n' yields
    // a final empty line, which blank() skips.
    while (pos <= text.size()) {
        // find gives npos on the last line, and min turns that into text.size().
        const auto end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // A line counts as a comment when its first non-space character is '#', e.g. "  # note";
        // {"prompt":"#1"} is kept because '{' comes first.
        if (blank(line) || line.find_first_not_of(" \t") == line.find('#')) continue;
        const std::string where = source + ":" + std::to_string(lineNo);
        Exercise ex;
        try {
            ex = parseExercise(json::parse(line));
        } catch (const json::exception& e) {
            throw BankError(where + ": not valid JSON (" + e.what() + ")");
        } catch (const std::invalid_argument& e) {
            throw BankError(where + ": " + e.what());
        }
        // Applies only when the file name named a known kind and level; a mismatch stops the load
        // instead of skipping the line.
        if (!kind.empty() && (ex.skill != kind || ex.level != level))
            throw BankError(where + ": a " + ex.skill + " " + ex.level + " exercise in the file of " + kind + " " + level);
        // Ids must be unique across every file added to this bank, not just within one file.
        if (_byId.contains(ex.id)) throw BankError(where + ": id \"" + ex.id + "\" is used twice");
        // The index is taken before push_back, so it equals the new element's position. An index
        // is kept rather than a pointer because _items reallocates as it grows.
        _byId.emplace(ex.id, _items.size());
        _items.push_back(std::move(ex));
    }
}

const Exercise* ExerciseBank::find(std::string_view id) const {
    const auto it = _byId.find(std::string(id));
    // The pointer points into _items and is invalidated by a later addText that grows the vector.
    return it == _byId.end() ? nullptr : &_items[it->second];
}

}  // namespace lumo::server::content
