#include "grammar/speller.h"

#include <hunspell.hxx>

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

}  // namespace

Speller::Speller(const fs::path& dir) {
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
    // Deletions, swaps of neighbours, replacements and insertions, in that order: the
    // slips a typist makes most come first.
    static const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    std::vector<std::string> out;
    auto tryWord = [&](const std::string& c) {
        if (c.empty() || c == w) return;
        for (const auto& o : out)
            if (o == c) return;
        if (knownUs(c)) out.push_back(c);
    };
    for (std::size_t i = 0; i < w.size() && out.size() < 5; ++i) tryWord(w.substr(0, i) + w.substr(i + 1));
    for (std::size_t i = 0; i + 1 < w.size() && out.size() < 5; ++i) {
        std::string c = w;
        std::swap(c[i], c[i + 1]);
        tryWord(c);
    }
    for (std::size_t i = 0; i < w.size() && out.size() < 5; ++i)
        for (char l : letters) {
            std::string c = w;
            c[i] = l;
            tryWord(c);
        }
    for (std::size_t i = 0; i <= w.size() && out.size() < 5; ++i)
        for (char l : letters) tryWord(w.substr(0, i) + l + w.substr(i));
    return out;
}

std::vector<std::string> Speller::suggestions(std::string_view word, Budget& budget) const {
    const std::string key(word);
    {
        std::shared_lock lock(_cacheMutex);
        if (auto it = _cache.find(key); it != _cache.end()) return it->second;
    }
    if (budget.searches <= 0) return singleEdits(key);
    --budget.searches;
    std::vector<std::string> found;
    {
        std::lock_guard lock(_usSuggest.mutex);
        found = _usSuggest.hunspell->suggest(key);
    }
    std::unique_lock lock(_cacheMutex);
    if (_cache.size() >= kCacheLimit) _cache.clear();  // rare; a fresh start beats tracking age
    _cache.emplace(key, found);
    return found;
}

}  // namespace lumo::server::grammar
