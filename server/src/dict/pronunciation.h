#pragma once
// American IPA of a word or phrase: the CMU pronouncing dictionary's phones, stressed from
// flite's CMU lexicon, and espeak-ng (en-us) for words the dictionary lacks.

#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dict/ipa.h"
#include "dict/mapped_file.h"

namespace lumo::server::dict {

// The PocketSphinx US English dictionary ("water W AO T ER", variants as "word(2)"), mapped.
class CmuDict {
public:
    explicit CmuDict(const std::filesystem::path& file);  // throws when it cannot be read
    // The first pronunciation of a lower-case word; empty when the dictionary lacks it.
    std::vector<Phone> phones(std::string_view word) const;
    bool knows(std::string_view word) const { return _lines.contains(word); }
    std::size_t size() const { return _lines.size(); }

private:
    MappedFile _file;
    std::unordered_map<std::string_view, std::string_view> _lines;  // word -> its phones, in the mapping
};

class Pronunciation {
public:
    explicit Pronunciation(const std::filesystem::path& cmudict);

    // "/rɪˈzɪljənt/"; a phrase gives each word's pronunciation, spaced. Empty for a text with
    // nothing pronounceable.
    std::string ipa(std::string_view text) const;
    bool inDictionary(std::string_view lowerCaseWord) const { return _cmu.knows(lowerCaseWord); }
    // One word without slashes; the source used, for the tests.
    std::string wordIpa(std::string_view word, bool* fromEspeak = nullptr) const;

private:
    std::string uncachedIpa(std::string_view text) const;
    std::vector<Phone> stressFromFlite(const std::string& word) const;
    std::string espeakIpa(const std::string& word) const;

    CmuDict _cmu;
    // espeak-ng and flite take turns behind one lock each; answers are kept so that lookups
    // on several threads rarely wait for them.
    static constexpr std::size_t kCacheLimit = 50000;
    mutable std::shared_mutex _cacheMutex;
    mutable std::unordered_map<std::string, std::string> _cache;
};

}  // namespace lumo::server::dict
