/*
 * Reads WordNet's index, data and tag-count files in place and turns their space-separated lines
 * into sense lists, synsets and counts. Every lemma lookup first goes through wnKey, then
 * indexLine binary-searches the mapped index file of one pos by byte offset. entry parses the
 * found line into synset offsets, and synset reads the data line at one of those offsets. tagCount
 * runs the same kind of byte-offset binary search over cntlist.rev by sense-key prefix. No lookup
 * copies a file: parsed fields are string_views into the mapped text until they are turned into
 * strings.
 */
#include "dict/wordnet.h"

#include <charconv>
#include <stdexcept>

namespace lumo::server::dict {

namespace {

// Indexed by the WnPos value, so its order must match the enum: Noun, Verb, Adj, Adv.
constexpr std::array<const char*, 4> kFileSuffix{"noun", "verb", "adj", "adv"};

std::size_t idx(WnPos pos) { return static_cast<std::size_t>(pos); }

MappedFile mapWn(const std::filesystem::path& dir, const char* kind, WnPos pos) {
    // For example "index" and WnPos::Verb give dir/index.verb.
    return MappedFile(dir / (std::string(kind) + "." + kFileSuffix[idx(pos)]));
}

// Splits on single spaces, the separator WordNet's files use.
std::vector<std::string_view> fields(std::string_view line) {
    // Runs of spaces are skipped as one separator, so no empty field is produced, not even for
    // leading or trailing spaces.
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Parses the whole view or throws: an empty view, a sign the type rejects, trailing characters or
// overflow all end in std::runtime_error.
template <typename T>
T number(std::string_view s, int base = 10) {
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || p != s.data() + s.size())
        throw std::runtime_error("WordNet: bad number '" + std::string(s) + "'");
    return v;
}

std::string underscoresToSpaces(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '_') c = ' ';
    return out;
}

// Splits a gloss into its definition and its quoted examples: `def; "ex one"; "ex two"`.
void splitGloss(std::string_view gloss, Synset& out) {
    // A quote with no closing quote takes the rest of the gloss as its example; an empty pair of
    // quotes adds no example.
    std::string def;
    std::size_t i = 0;
    while (i < gloss.size()) {
        if (gloss[i] == '"') {
            const std::size_t close = gloss.find('"', i + 1);
            const std::size_t end = close == std::string_view::npos ? gloss.size() : close;
            std::string ex(gloss.substr(i + 1, end - i - 1));
            if (!ex.empty()) out.examples.push_back(std::move(ex));
            // When the closing quote is missing, end is gloss.size() and i goes one past it, which
            // still ends the loop.
            i = end + 1;
        } else {
            def.push_back(gloss[i]);
            ++i;
        }
    }
    // What is left of the definition keeps the "; " separators that stood before examples.
    while (!def.empty() && (def.back() == ' ' || def.back() == ';' || def.back() == ',')) def.pop_back();
    while (!def.empty() && (def.front() == ' ' || def.front() == ';')) def.erase(def.begin());
    // Drops a ';' that directly follows a kept ';' and a space that follows a kept space.
    std::string cleaned;
    for (std::size_t k = 0; k < def.size(); ++k) {
        // "; ;" left where an example stood between two definition parts
        if (def[k] == ';' && !cleaned.empty() && cleaned.back() == ';') continue;
        if (def[k] == ' ' && !cleaned.empty() && cleaned.back() == ' ') continue;
        cleaned.push_back(def[k]);
    }
    while (!cleaned.empty() && (cleaned.back() == ' ' || cleaned.back() == ';')) cleaned.pop_back();
    out.definition = std::move(cleaned);
}

}  // namespace

// Indexed by the WnPos value, in the same order as kFileSuffix.
std::string_view posKey(WnPos pos) {
    static constexpr std::array<std::string_view, 4> keys{"noun", "verb", "adj", "adv"};
    return keys[idx(pos)];
}

std::optional<WnPos> wnPosFromKey(std::string_view key) {
    for (WnPos p : kWnPos)
        if (posKey(p) == key) return p;
    return std::nullopt;
}

// Lower-cases only ASCII A–Z. Separators before the first character are dropped because out is
// still empty, and trailing ones are dropped because a pending separator is written only before a
// following character. " Ice  Cream " gives "ice_cream".
std::string wnKey(std::string_view word) {
    std::string out;
    bool pendingSep = false;
    for (char c : word) {
        if (c == ' ' || c == '\t' || c == '_') {
            pendingSep = !out.empty();
            continue;
        }
        if (pendingSep) out.push_back('_');
        pendingSep = false;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

// Member order fixes the mapping order: the four index files, then the four data files, then
// cntlist.rev.
WordNet::WordNet(const std::filesystem::path& dir)
    : _index{mapWn(dir, "index", WnPos::Noun), mapWn(dir, "index", WnPos::Verb),
             mapWn(dir, "index", WnPos::Adj), mapWn(dir, "index", WnPos::Adv)},
      _data{mapWn(dir, "data", WnPos::Noun), mapWn(dir, "data", WnPos::Verb),
            mapWn(dir, "data", WnPos::Adj), mapWn(dir, "data", WnPos::Adv)},
      _counts(dir / "cntlist.rev") {}

// An empty or all-separator lemma gives the prefix "%" alone, and that returns 0 without
// searching.
std::size_t WordNet::tagCount(std::string_view lemma) const {
    const std::string prefix = wnKey(lemma) + "%";
    if (prefix.size() < 2) return 0;
    const std::string_view text = _counts.text();
    // The first line not below the prefix; '%' sorts before every letter of a longer lemma.
    std::size_t lo = 0, hi = text.size();
    // Binary search over byte positions: each mid is widened to its whole line, and that line's
    // first field is compared with the prefix. lo always lands on a line start, either 0 or one
    // past a newline.
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const std::size_t nl = mid == 0 ? std::string_view::npos : text.rfind('\n', mid - 1);
        const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (text.substr(start, end - start).substr(0, text.substr(start, end - start).find(' ')) < prefix)
            lo = end + 1;
        else
            hi = start;
    }
    // Sums the third field of each consecutive line whose sense key starts with the prefix.
    // "running%" matches "running%1:…" lines but not "running_mate%…", so other lemmas that share
    // the leading letters are not counted.
    std::size_t total = 0;
    // sense_key sense_number tag_cnt
    for (std::size_t pos = lo; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        if (!line.starts_with(prefix)) break;
        const auto f = fields(line);
        if (f.size() >= 3) total += number<std::size_t>(f[2]);
        pos = end + 1;
    }
    return total;
}

std::optional<std::string_view> WordNet::indexLine(std::string_view key, WnPos pos) const {
    // An empty key would otherwise compare equal to nothing and only waste a search.
    if (key.empty()) return std::nullopt;
    // The returned line is a view into this mapping, so it lives only as long as this WordNet.
    const std::string_view text = _index[idx(pos)].text();
    // Lines are sorted by lemma; the licence header lines start with a space and sort first.
    std::size_t lo = 0, hi = text.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        // The line holding byte mid; looking from mid - 1 keeps start inside [lo, hi).
        const std::size_t nl = mid == 0 ? std::string_view::npos : text.rfind('\n', mid - 1);
        const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        const std::string_view lemma = line.substr(0, line.find(' '));
        const bool header = line.empty() || line[0] == ' ';
        // Header lines and empty lines are treated as below every key, so the search moves past
        // them.
        const int cmp = header ? -1 : lemma.compare(key);
        if (cmp == 0) return line;
        if (cmp < 0)
            lo = end + 1;
        else
            hi = start;
    }
    return std::nullopt;
}

std::optional<IndexEntry> WordNet::entry(std::string_view lemma, WnPos pos) const {
    const auto line = indexLine(wnKey(lemma), pos);
    if (!line) return std::nullopt;
    // lemma pos synset_cnt p_cnt [ptr_symbol...] sense_cnt tagsense_cnt synset_offset...
    const auto f = fields(*line);
    // Lemma, pos, synset_cnt and p_cnt must be present before p_cnt can be read.
    if (f.size() < 4) return std::nullopt;
    const auto synsetCount = number<std::size_t>(f[2]);
    const auto ptrCount = number<std::size_t>(f[3]);
    // With p_cnt 2, f[4] and f[5] are the pointer symbols, f[6] is sense_cnt, f[7] is tagsense_cnt
    // and offsets start at f[8]: 6 + 2 fields are needed up to tagsense_cnt.
    if (f.size() < 6 + ptrCount) return std::nullopt;
    IndexEntry out;
    out.taggedSenses = number<std::size_t>(f[5 + ptrCount]);
    // At most synset_cnt offsets are kept, and fewer if the line ends early.
    for (std::size_t i = 6 + ptrCount; i < f.size() && out.offsets.size() < synsetCount; ++i)
        out.offsets.push_back(number<std::uint32_t>(f[i]));
    return out;
}

std::vector<std::uint32_t> WordNet::senses(std::string_view lemma, WnPos pos) const {
    auto e = entry(lemma, pos);
    return e ? std::move(e->offsets) : std::vector<std::uint32_t>{};
}

bool WordNet::knowsAnyPos(std::string_view lemma) const {
    // The key is built once and reused for all four pos.
    const std::string key = wnKey(lemma);
    for (WnPos p : kWnPos)
        if (indexLine(key, p)) return true;
    return false;
}

bool WordNet::knows(std::string_view lemma, WnPos pos) const {
    return indexLine(wnKey(lemma), pos).has_value();
}

Synset WordNet::synset(WnPos pos, std::uint32_t offset) const {
    const std::string_view text = _data[idx(pos)].text();
    // The offset must be the first byte of a line, the start of the file or just after a '\n'.
    // Otherwise a read from the middle of a line would parse garbage.
    if (offset >= text.size() || (offset > 0 && text[offset - 1] != '\n'))
        throw std::runtime_error("WordNet: no synset at offset " + std::to_string(offset));
    std::size_t end = text.find('\n', offset);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(offset, end - offset);
    // The fields end at " | "; without it the whole line is fields and no gloss is read.
    const std::size_t bar = line.find(" | ");
    const auto f = fields(line.substr(0, bar));
    // synset_offset lex_filenum ss_type w_cnt word lex_id [word lex_id...] p_cnt ...
    if (f.size() < 4) throw std::runtime_error("WordNet: short synset line at " + std::to_string(offset));
    // w_cnt is written in hexadecimal in WordNet data files, unlike the offsets.
    const auto wordCount = number<std::size_t>(f[3], 16);
    Synset out;
    // Words sit at f[4], f[6], … with their lex_id between them. The bound on f.size() stops at
    // the end of a short line rather than throwing.
    for (std::size_t i = 0; i < wordCount && 4 + 2 * i < f.size(); ++i) {
        std::string_view w = f[4 + 2 * i];
        if (const auto paren = w.find('('); paren != std::string_view::npos) w = w.substr(0, paren);  // adj markers
        out.words.push_back(underscoresToSpaces(w));
    }
    if (bar != std::string_view::npos) splitGloss(line.substr(bar + 3), out);
    return out;
}

}  // namespace lumo::server::dict
