#pragma once
// Hunspell with the US and the British dictionary: a word either accepts is spelled right
// (learners sit IELTS). Suggestions come from the US dictionary and are kept, since one
// costs tens of milliseconds.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Hunspell;

namespace lumo::server::grammar {

class Speller {
public:
    // How common a word is (higher: more common); ranks the single-edit repairs.
    using Frequency = std::function<std::size_t(std::string_view)>;
    // Throws std::runtime_error naming a missing dictionary.
    Speller(const std::filesystem::path& hunspellDir, Frequency frequency);
    ~Speller();

    bool known(std::string_view word) const;     // US or British
    bool knownUs(std::string_view word) const;

    // Uncached suggestion searches one check may start; past it, only single-edit repairs
    // are tried, so a page of gibberish cannot hold a worker for seconds.
    struct Budget {
        int searches = 8;
    };
    // Best first; empty when nothing close is known.
    std::vector<std::string> suggestions(std::string_view word, Budget& budget) const;

private:
    std::vector<std::string> singleEdits(const std::string& word) const;

    struct Instance {
        std::unique_ptr<Hunspell> hunspell;
        mutable std::mutex mutex;  // Hunspell is not thread-safe
    };
    Frequency _frequency;
    Instance _us, _gb, _usSuggest;  // a search does not hold up plain lookups
    static constexpr std::size_t kCacheLimit = 20000;
    mutable std::shared_mutex _cacheMutex;
    mutable std::unordered_map<std::string, std::vector<std::string>> _cache;
};

}  // namespace lumo::server::grammar
