/*
 * Parses JSON Lines lexicon text into LexEntry rows and groups them by case-blind headword.
 * loadDir and fromString both feed text through addText, which splits lines, skips blank and '#'
 * lines, hands each row to parseRow and then to add. A RowError from parsing is rethrown as
 * std::runtime_error prefixed with name:line, so the first bad row stops the whole load. add keeps
 * _byKey, _groups and _longestWords in step: each key maps to an index into _groups, and each
 * group holds one entry per distinct spelling and pos, in the order rows arrived.
 */
#include "dict/lexicon.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "dict/morphology.h"

namespace lumo::server::dict {

namespace {

// The accepted part-of-speech strings; isKnownPos compares against them exactly, so case and
// surrounding blanks count.
constexpr std::array<std::string_view, 12> kPos{"noun", "verb", "adj",    "adv", "prep",  "pron",
                                                "conj", "det",  "interj", "phr", "idiom", "abbr"};

// Thrown only while parsing a row; addText catches it to prefix file and line, while add's
// duplicate error is a plain std::runtime_error that already carries them.
struct RowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The value must exist, be a JSON string and hold more than blanks; it is returned untrimmed.
std::string nonEmptyString(const nlohmann::json& row, const char* key) {
    const auto it = row.find(key);
    if (it == row.end()) throw RowError(std::string("missing \"") + key + "\"");
    if (!it->is_string()) throw RowError(std::string("\"") + key + "\" must be a string");
    std::string s = it->get<std::string>();
    if (normaliseWord(s).empty()) throw RowError(std::string("empty \"") + key + "\"");
    return s;
}

std::string meaning(const nlohmann::json& v, const std::string& where) {
    if (!v.is_string()) throw RowError(where + " must be a string");
    std::string s = v.get<std::string>();
    if (normaliseWord(s).empty()) throw RowError("empty meaning in " + where);
    return s;
}

// Checks the row field by field and throws RowError on the first problem; keys other than w, pos,
// vi, wn and ex are not read.
LexEntry parseRow(std::string_view line) {
    nlohmann::json row;
    try {
        row = nlohmann::json::parse(line);
    } catch (const nlohmann::json::parse_error& e) {
        throw RowError(std::string("bad JSON: ") + e.what());
    }
    if (!row.is_object()) throw RowError("a row must be a JSON object");
    LexEntry e;
    // The headword keeps its case and only has its blanks trimmed and collapsed; add derives the
    // case-blind lookup key from it.
    e.word = spacedAsWritten(nonEmptyString(row, "w"));
    e.pos = nonEmptyString(row, "pos");
    if (!isKnownPos(e.pos)) throw RowError("unknown pos \"" + e.pos + "\"");

    const auto vi = row.find("vi");
    if (vi == row.end()) throw RowError("missing \"vi\"");
    if (!vi->is_array() || vi->empty()) throw RowError("\"vi\" must be a non-empty list");
    for (const auto& m : *vi) e.vi.push_back(meaning(m, "\"vi\""));

    if (const auto wn = row.find("wn"); wn != row.end()) {
        if (!wn->is_object()) throw RowError("\"wn\" must be an object");
        for (const auto& [key, value] : wn->items()) {
            int sense = 0;
            // from_chars must consume the whole key: "2" gives sense 2, while "2a", "" and "0"
            // throw.
            auto [p, ec] = std::from_chars(key.data(), key.data() + key.size(), sense);
            if (ec != std::errc() || p != key.data() + key.size() || sense <= 0)
                throw RowError("\"wn\" key \"" + key + "\" is not a positive sense number");
            e.wordnetVi[sense] = meaning(value, "\"wn\" sense " + key);
        }
    }
    if (const auto ex = row.find("ex"); ex != row.end()) {
        if (!ex->is_array()) throw RowError("\"ex\" must be a list");
        for (const auto& x : *ex) {
            if (!x.is_object()) throw RowError("an example must be an object {en, vi}");
            LexExample le;
            // Both fields are validated before either is read, so an example is stored only with a
            // non-blank en and vi.
            for (const char* key : {"en", "vi"}) {
                const auto it = x.find(key);
                if (it == x.end() || !it->is_string() || normaliseWord(it->get<std::string>()).empty())
                    throw RowError(std::string("example without \"") + key + "\"");
            }
            le.en = x["en"].get<std::string>();
            le.vi = x["vi"].get<std::string>();
            e.examples.push_back(std::move(le));
        }
    }
    return e;
}

// True for an empty or blank line and for one whose first non-blank character is '#'.
bool skippable(std::string_view line) {
    const auto first = line.find_first_not_of(" \t\r");
    return first == std::string_view::npos || line[first] == '#';
}

}  // namespace

bool isKnownPos(std::string_view pos) { return std::find(kPos.begin(), kPos.end(), pos) != kPos.end(); }

// The key is lower-cased and collapsed, so "God" and "god" share a group; the duplicate check
// compares spelling with case kept.
void Lexicon::add(LexEntry entry, std::string_view name, std::size_t line) {
    const std::string key = normaliseWord(entry.word);
    // try_emplace stores the next index only for a new key, and the matching empty group is
    // appended right after, so every index in _byKey stays valid.
    auto [it, inserted] = _byKey.try_emplace(key, _groups.size());
    if (inserted) {
        _groups.emplace_back();
    } else {
        // "God" and "god" are two headwords that one case-blind lookup finds together.
        for (const LexEntry& other : _groups[it->second])
            if (other.pos == entry.pos && spacedAsWritten(other.word) == spacedAsWritten(entry.word))
                throw std::runtime_error(std::string(name) + ":" + std::to_string(line) + ": duplicate \"" +
                                         entry.word + "\" " + entry.pos);
    }
    // Words are spaces plus one, which holds because the key has single inner spaces: "look up to"
    // gives 3.
    _longestWords = std::max(_longestWords, static_cast<std::size_t>(std::count(key.begin(), key.end(), ' ') + 1));
    _groups[it->second].push_back(std::move(entry));
}

void Lexicon::addText(std::string_view text, std::string_view name) {
    // Dropped before splitting so the mark does not end up inside the first row's JSON.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte-order mark some editors write
    std::size_t lineNo = 0, pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        ++lineNo;
        pos = end + 1;
        // Strips the carriage return of CRLF line endings before parsing.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (skippable(line)) continue;
        LexEntry entry;
        try {
            entry = parseRow(line);
        } catch (const RowError& e) {
            throw std::runtime_error(std::string(name) + ":" + std::to_string(lineNo) + ": " + e.what());
        }
        add(std::move(entry), name, lineNo);
    }
}

Lexicon Lexicon::fromString(std::string_view jsonl, std::string_view name) {
    Lexicon lex;
    lex.addText(jsonl, name);
    return lex;
}

// Files are sorted so group order, and which duplicate gets reported, do not depend on directory
// iteration order.
Lexicon Lexicon::loadDir(const std::filesystem::path& dir) {
    std::error_code ec;
    // The error_code form turns a missing or unreadable path into false, so both give this
    // message.
    if (!std::filesystem::is_directory(dir, ec))
        throw std::runtime_error(dir.string() + ": no lexicon folder");
    std::vector<std::filesystem::path> files;
    for (const auto& f : std::filesystem::directory_iterator(dir))
        if (f.is_regular_file() && f.path().extension() == ".jsonl") files.push_back(f.path());
    std::sort(files.begin(), files.end());
    Lexicon lex;
    for (const auto& f : files) {
        // Binary mode avoids line-ending translation; addText removes a trailing \r itself.
        std::ifstream in(f, std::ios::binary);
        if (!in) throw std::runtime_error(f.string() + ": cannot be read");
        std::ostringstream buf;
        buf << in.rdbuf();
        lex.addText(buf.str(), f.filename().string());
    }
    return lex;
}

// Normalises the query as add does, so case and outer or doubled blanks do not matter; an unknown
// word gives an empty span.
std::span<const LexEntry> Lexicon::find(std::string_view word) const {
    const auto it = _byKey.find(normaliseWord(word));
    if (it == _byKey.end()) return {};
    return _groups[it->second];
}

// Example: with nouns "god" then "God", asking for "God" returns the second and "GOD" the first;
// no entry of that pos gives nullptr.
const LexEntry* Lexicon::find(std::string_view word, std::string_view pos) const {
    const std::string spelled = spacedAsWritten(word);
    const LexEntry* first = nullptr;
    for (const LexEntry& e : find(word)) {
        if (e.pos != pos) continue;
        if (e.word == spelled) return &e;
        if (!first) first = &e;
    }
    return first;
}

// A blank only sets pendingSpace when text precedes it, and a space is written only before the
// next non-blank, so "  a \t b " becomes "a b".
std::string spacedAsWritten(std::string_view word) {
    std::string out;
    bool pendingSpace = false;
    for (char c : word) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out.push_back(' ');
        pendingSpace = false;
        out.push_back(c);
    }
    return out;
}

// Sums group sizes, so a headword with noun and verb rows counts twice here but once in
// headwords().
std::size_t Lexicon::entries() const {
    std::size_t n = 0;
    for (const auto& g : _groups) n += g.size();
    return n;
}

}  // namespace lumo::server::dict
