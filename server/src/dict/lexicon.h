#pragma once
// Our EN->VI lexicon: JSON Lines files in server/data/lexicon, one row per headword and part of
// speech. The loader refuses a bad row with its file and line, so a half-read file never serves.

#include <cstddef>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumo::server::dict {

struct LexExample {
    std::string en, vi;
};

struct LexEntry {                          // one headword in one part of speech
    std::string word;                      // as in the file: lower case, single spaces
    std::string pos;                       // noun verb adj adv prep pron conj det interj phr idiom abbr
    std::vector<std::string> vi;           // meanings, most used first
    std::map<int, std::string> wordnetVi;  // WordNet sense number (1-based, per pos) -> meaning
    std::vector<LexExample> examples;
};

class Lexicon {
public:
    // Every *.jsonl in dir, in name order; throws std::runtime_error naming file:line on a bad row.
    static Lexicon loadDir(const std::filesystem::path& dir);
    static Lexicon fromString(std::string_view jsonl, std::string_view name = "inline");  // tests

    std::span<const LexEntry> find(std::string_view word) const;  // case-insensitive, trimmed; all pos in file order
    // One pos: the entry spelled exactly as asked ("God" or "god") when there is one, else the first.
    const LexEntry* find(std::string_view word, std::string_view pos) const;
    std::size_t headwords() const { return _groups.size(); }
    std::size_t entries() const;
    std::size_t longestEntryWords() const { return _longestWords; }  // for longest-match glossing

    // Every headword group, in the order first seen; for checks over the whole lexicon.
    const std::vector<std::vector<LexEntry>>& all() const { return _groups; }

private:
    void addText(std::string_view text, std::string_view name);
    void add(LexEntry entry, std::string_view name, std::size_t line);

    std::vector<std::vector<LexEntry>> _groups;              // one per headword, its pos in file order
    std::unordered_map<std::string, std::size_t> _byKey;     // normalised headword -> group
    std::size_t _longestWords = 0;
};

// Trimmed, inner blanks collapsed to one space, case kept.
std::string spacedAsWritten(std::string_view word);

// The parts of speech a row may have.
bool isKnownPos(std::string_view pos);

}  // namespace lumo::server::dict
