#pragma once
// The dictionary entry of a word: WordNet's senses, our lexicon's Vietnamese, American IPA
// and the address of a US recording. Built once at start; lookups are thread-safe.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dict/audio.h"
#include "dict/lexicon.h"
#include "dict/morphology.h"
#include "dict/pronunciation.h"
#include "dict/wordnet.h"

namespace lumo::server::dict {

struct DictionaryPaths {
    std::filesystem::path lexiconDir;  // <share>/lexicon
    std::filesystem::path wordnetDir = "/usr/share/wordnet";
    std::filesystem::path cmudict = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";
    std::filesystem::path audioDir;    // <data>/audio/us
};

// LUMO_WORDNET_DIR and LUMO_CMUDICT over the defaults.
DictionaryPaths dictionaryPathsFromEnvironment(const std::filesystem::path& shareDir,
                                               const std::filesystem::path& dataDir);

class Dictionary {
public:
    static constexpr std::size_t kMaxWordBytes = 100;
    static constexpr std::size_t kMaxGroupsPerPos = 5;
    static constexpr std::size_t kMaxSynonyms = 4;
    static constexpr std::size_t kMaxExamples = 3;
    // Seen this often in WordNet's tagged text, a form like "building" is a word of its own.
    static constexpr std::size_t kOwnWordTagCount = 15;

    // Throws std::runtime_error naming what is missing or malformed.
    explicit Dictionary(const DictionaryPaths& paths);
    Dictionary(Lexicon lexicon, const DictionaryPaths& paths);

    // {word, ipa, audioUs, senses, senseGroups}, or null for a word nobody knows. richVi adds
    // the Vietnamese of each sense group and synonym. A headword that is also an inflected
    // form of another ("running" of "run", "better" of "good") names it in baseForm
    // {word, pos, vi}.
    nlohmann::json lookup(std::string_view word, bool richVi) const;
    // The headword a lookup of this text lands on, or nullopt.
    std::optional<std::string> headword(std::string_view word) const;
    // Whether a recording of this text may be made: a word (or all words of a phrase) we know.
    bool speakable(std::string_view word) const;

    // "http://host:port" with no trailing slash; the audio addresses start with it.
    void setPublicUrl(std::string url);
    std::string publicUrl() const;
    std::string audioUrl(std::string_view word) const;  // empty when no recording can be made

    const Lexicon& lexicon() const { return _lexicon; }
    const Morphology& morphology() const { return _morphology; }
    const WordNet& wordnet() const { return *_wordnet; }
    const Pronunciation& pronunciation() const { return _pronunciation; }
    AudioCache& audio() const { return *_audio; }

private:
    nlohmann::json senseGroups(const std::string& headword, const std::string& spelling, bool richVi,
                               bool skipNames) const;
    nlohmann::json flatSenses(const std::string& headword, const std::string& spelling) const;
    // The synonym's meaning in the sense it shares with the headword (the synset at `offset`).
    std::string synonymVi(const std::string& word, WnPos pos, std::uint32_t offset) const;
    std::optional<nlohmann::json> baseForm(const std::string& headword) const;
    std::optional<std::string> verbBaseOf(const std::string& key) const;

    Lexicon _lexicon;
    std::shared_ptr<const WordNet> _wordnet;
    Morphology _morphology;
    Pronunciation _pronunciation;
    std::unique_ptr<AudioCache> _audio;
    mutable std::mutex _urlMutex;
    std::string _publicUrl;
};

// "danh từ", "động từ", "tính từ", "trạng từ": the heading of a sense group.
std::string_view vietnamesePosLabel(WnPos pos);

}  // namespace lumo::server::dict
