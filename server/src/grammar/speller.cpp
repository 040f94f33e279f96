#include "grammar/speller.h"

#include <hunspell.hxx>

#include <algorithm>
#include <stdexcept>

namespace lumo::server::grammar {

namespace fs = std::filesystem;

namespace {

std::unique_ptr<Hunspell> open(const fs::path& dir, const std::string& name) {
    const auto aff = dir / (name + ".aff"), dic = dir / (name + ".dic");
    if (!fs::exists(aff) || !fs::exists(dic))
        throw std::runtime_error("Hunspell dictionary " + (dir / name).string() + ".{aff,dic} is missing");
    return std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
}

// How a repair differs from the word, in the order learners slip: 0 a doubled letter made
// single ("untill"), 1 a letter left out or two neighbours swapped ("adress", "lisen",
// "freind"), 3 one letter too many, 4 one mistyped, 5 anything further (spaces included).
int editRank(const std::string& w, const std::string& c) {
    auto oneMore = [](const std::string& shorter, const std::string& longer, std::size_t& at) {
        if (longer.size() != shorter.size() + 1) return false;
        std::size_t i = 0;
        while (i < shorter.size() && shorter[i] == longer[i]) ++i;
        at = i;
        return longer.compare(i + 1, std::string::npos, shorter, i, std::string::npos) == 0;
    };
    std::size_t at = 0;
    auto doubled = [](const std::string& s, std::size_t i) {
        return (i > 0 && s[i - 1] == s[i]) || (i + 1 < s.size() && s[i + 1] == s[i]);
    };
    if (oneMore(w, c, at)) return c[at] == ' ' ? 5 : 1;
    if (oneMore(c, w, at)) return doubled(w, at) ? 0 : 3;
    if (c.size() != w.size()) return 5;
    std::vector<std::size_t> diff;
    for (std::size_t i = 0; i < w.size(); ++i)
        if (w[i] != c[i]) diff.push_back(i);
    if (diff.size() == 1) return 4;
    if (diff.size() == 2 && diff[1] == diff[0] + 1 && w[diff[0]] == c[diff[1]] && w[diff[1]] == c[diff[0]]) return 1;
    return 5;
}

}  // namespace

Speller::Speller(const fs::path& dir, Frequency frequency) : _frequency(std::move(frequency)) {
    _us.hunspell = open(dir, "en_US");
    _gb.hunspell = open(dir, "en_GB");
    _usSuggest.hunspell = open(dir, "en_US");
}

Speller::~Speller() = default;

bool Speller::knownUs(std::string_view word) const {
    std::lock_guard lock(_us.mutex);
    return _us.hunspell->spell(std::string(word));
}

bool Speller::known(std::string_view word) const {
    if (knownUs(word)) return true;
    std::lock_guard lock(_gb.mutex);
    return _gb.hunspell->spell(std::string(word));
}

std::vector<std::string> Speller::singleEdits(const std::string& w) const {
    // Every known word one slip away, ranked as Hunspell's own suggestions are below.
    static const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    struct Candidate {
        std::string word;
        int kind;
        std::size_t frequency;
    };
    std::vector<Candidate> out;
    auto tryWord = [&](const std::string& c) {
        if (c.empty() || c == w) return;
        for (const auto& o : out)
            if (o.word == c) return;
        if (knownUs(c)) out.push_back({c, editRank(w, c), _frequency ? _frequency(c) : 0});
    };
    for (std::size_t i = 0; i <= w.size(); ++i)
        for (char l : letters) tryWord(w.substr(0, i) + l + w.substr(i));
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
        std::string c = w;
        std::swap(c[i], c[i + 1]);
        tryWord(c);
    }
    for (std::size_t i = 0; i < w.size(); ++i) tryWord(w.substr(0, i) + w.substr(i + 1));
    for (std::size_t i = 0; i < w.size(); ++i)
        for (char l : letters) {
            std::string c = w;
            c[i] = l;
            tryWord(c);
        }
    std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.frequency > b.frequency;
    });
    std::vector<std::string> words;
    for (auto& c : out) words.push_back(std::move(c.word));
    return words;
}

std::vector<std::string> Speller::suggestions(std::string_view word, Budget& budget) const {
    const std::string key(word);
    {
        std::shared_lock lock(_cacheMutex);
        if (auto it = _cache.find(key); it != _cache.end()) return it->second;
    }
    std::vector<std::string> found;
    if (budget.searches <= 0) {
        found = singleEdits(key);
    } else {
        --budget.searches;
        std::lock_guard lock(_usSuggest.mutex);
        found = _usSuggest.hunspell->suggest(key);
    }
    // Hunspell puts "dress" before "address" for "adress"; learners leave letters out more
    // often than they add them, so the closer repair of that kind goes first.
    // Among repairs of one kind, the commoner word: "really" before "relay".
    std::vector<std::pair<std::string, std::pair<int, std::size_t>>> ranked;
    for (auto& f : found) {
        const int rank = editRank(key, f);
        const std::size_t frequency = rank < 5 && _frequency ? _frequency(f) : 0;
        ranked.push_back({std::move(f), {rank, frequency}});
    }
    found.clear();
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.second.first != b.second.first ? a.second.first < b.second.first : a.second.second > b.second.second;
    });
    for (auto& r : ranked) found.push_back(std::move(r.first));
    // Single-slip answers are kept too: a page of typos costs its repairs once.
    std::unique_lock lock(_cacheMutex);
    if (_cache.size() >= kCacheLimit) _cache.clear();  // rare; a fresh start beats tracking age
    _cache.emplace(key, found);
    return found;
}

}  // namespace lumo::server::grammar
