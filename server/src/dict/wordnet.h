#pragma once
// WordNet 3.0 read in place: index.* lines are sorted, so a lemma is a binary search over the
// mapped file, and a synset is a read at the byte offset the index gives.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dict/mapped_file.h"

namespace lumo::server::dict {

enum class WnPos { Noun, Verb, Adj, Adv };
inline constexpr std::array<WnPos, 4> kWnPos{WnPos::Noun, WnPos::Verb, WnPos::Adj, WnPos::Adv};

std::string_view posKey(WnPos pos);                    // "noun" "verb" "adj" "adv"
std::optional<WnPos> wnPosFromKey(std::string_view key);  // the inverse; nullopt for other pos

struct Synset {
    std::vector<std::string> words;     // as WordNet spells them, spaces for underscores
    std::string definition;
    std::vector<std::string> examples;  // without their quotes
};

struct IndexEntry {
    std::vector<std::uint32_t> offsets;  // synsets, most frequent sense first
    std::size_t taggedSenses = 0;        // how many of the first senses were seen in tagged text
};

class WordNet {
public:
    // Maps index.* and data.* of dir; throws std::runtime_error when one is missing.
    explicit WordNet(const std::filesystem::path& dir);

    // Synset offsets of a lemma (lower case, spaces or underscores), most frequent sense first;
    // empty when WordNet does not know the lemma in that pos.
    std::vector<std::uint32_t> senses(std::string_view lemma, WnPos pos) const;
    std::optional<IndexEntry> entry(std::string_view lemma, WnPos pos) const;
    bool knows(std::string_view lemma, WnPos pos) const;
    bool knowsAnyPos(std::string_view lemma) const;
    // How often the lemma's own senses (all pos) were seen in WordNet's tagged text
    // (cntlist.rev): "running" 9, "building" 54.
    std::size_t tagCount(std::string_view lemma) const;
    // Throws std::runtime_error for an offset that is not the start of a synset line.
    Synset synset(WnPos pos, std::uint32_t offset) const;

private:
    std::optional<std::string_view> indexLine(std::string_view key, WnPos pos) const;

    std::array<MappedFile, 4> _index;
    std::array<MappedFile, 4> _data;
    MappedFile _counts;  // cntlist.rev, sorted by sense key
};

// "ice cream" / " Ice  Cream " -> "ice_cream": WordNet's spelling of a lemma.
std::string wnKey(std::string_view word);

}  // namespace lumo::server::dict
