#include "dict/dictionary.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace lumo::server::dict {

using Json = nlohmann::json;

namespace {

std::filesystem::path envPath(const char* name, std::filesystem::path fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::filesystem::path(v) : std::move(fallback);
}

std::string percentEncode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

bool sameWord(const std::string& a, const std::string& b) { return normaliseWord(a) == normaliseWord(b); }

bool hasUpper(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// A synset where the word is only a name (WordNet capitalises it) while the headword is not.
bool properNounOnly(const Synset& s, const std::string& headword) {
    if (hasUpper(headword)) return false;
    for (const auto& w : s.words)
        if (sameWord(w, headword)) return hasUpper(w);
    return false;
}

}  // namespace

std::string_view vietnamesePosLabel(WnPos pos) {
    switch (pos) {
        case WnPos::Noun: return "danh từ";
        case WnPos::Verb: return "động từ";
        case WnPos::Adj: return "tính từ";
        case WnPos::Adv: return "trạng từ";
    }
    return "";
}

DictionaryPaths dictionaryPathsFromEnvironment(const std::filesystem::path& shareDir,
                                               const std::filesystem::path& dataDir) {
    DictionaryPaths p;
    p.lexiconDir = shareDir / "lexicon";
    p.wordnetDir = envPath("LUMO_WORDNET_DIR", p.wordnetDir);
    p.cmudict = envPath("LUMO_CMUDICT", p.cmudict);
    p.audioDir = dataDir / "audio" / "us";
    return p;
}

Dictionary::Dictionary(const DictionaryPaths& paths) : Dictionary(Lexicon::loadDir(paths.lexiconDir), paths) {}

Dictionary::Dictionary(Lexicon lexicon, const DictionaryPaths& paths)
    : _lexicon(std::move(lexicon)),
      _wordnet(std::make_shared<const WordNet>(paths.wordnetDir)),
      _morphology(_wordnet, paths.wordnetDir),
      _pronunciation(paths.cmudict),
      _audio(std::make_unique<AudioCache>(paths.audioDir)) {}

void Dictionary::setPublicUrl(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    std::lock_guard lock(_urlMutex);
    _publicUrl = std::move(url);
}

std::string Dictionary::publicUrl() const {
    std::lock_guard lock(_urlMutex);
    return _publicUrl;
}

std::optional<std::string> Dictionary::verbBaseOf(const std::string& key) const {
    // WordNet and our lexicon list some verb forms as words of their own. "running" (9 uses in
    // WordNet's tagged text) is most often a form of "run"; "building" (54) and "interesting"
    // (27) are words in their own right, and "saw" is a verb itself.
    if (_wordnet->knows(key, WnPos::Verb) || _wordnet->tagCount(key) >= kOwnWordTagCount) return std::nullopt;
    for (const auto& l : _morphology.lemmas(key, WnPos::Verb))
        if (l != key) return l;
    return std::nullopt;
}

std::optional<std::string> Dictionary::headword(std::string_view word) const {
    const std::string key = normaliseWord(word);
    if (key.empty() || key.size() > kMaxWordBytes) return std::nullopt;
    // Our lexicon's own headwords first ("better" stays "better"), unless the word is mostly a
    // verb form; an inflected form we did not write lands on its base form ("geese" -> "goose").
    if (!_lexicon.find(key).empty()) {
        if (auto base = verbBaseOf(key); base && _lexicon.find(*base, "verb")) return base;
        return key;
    }
    const auto lemmas = _morphology.lemmas(key);
    // A word WordNet knows well by itself ("interesting", "best") keeps its own entry even
    // when only its base form ("interest", "good") has Vietnamese; baseForm names the base.
    const bool ownWord = _wordnet->knowsAnyPos(key) && _wordnet->tagCount(key) >= kOwnWordTagCount;
    if (!ownWord)
        for (const auto& l : lemmas)
            if (l != key && !_lexicon.find(l).empty()) return l;
    if (_wordnet->knowsAnyPos(key)) {
        if (auto base = verbBaseOf(key)) return base;
        return key;
    }
    if (!lemmas.empty()) return lemmas.front();
    return std::nullopt;
}

bool Dictionary::speakable(std::string_view word) const {
    const auto w = audioWord(word);
    if (!w) return false;
    if (!_lexicon.find(*w).empty() || _wordnet->knowsAnyPos(*w)) return true;
    std::size_t i = 0;
    while (i < w->size()) {
        std::size_t j = w->find(' ', i);
        if (j == std::string::npos) j = w->size();
        const std::string part = w->substr(i, j - i);
        if (!_pronunciation.inDictionary(part) && _lexicon.find(part).empty() && !_wordnet->knowsAnyPos(part))
            return false;
        i = j + 1;
    }
    return true;
}

std::string Dictionary::audioUrl(std::string_view word) const {
    const auto w = audioWord(word);
    if (!w) return {};
    return publicUrl() + "/v1/audio/us/" + percentEncode(*w) + ".wav";
}

std::string Dictionary::synonymVi(const std::string& word, WnPos pos, std::uint32_t offset) const {
    const LexEntry* e = _lexicon.find(word, posKey(pos));
    if (!e) return {};
    const auto index = _wordnet->entry(word, pos);
    if (!index) return {};
    const auto& offsets = index->offsets;
    const auto at = std::find(offsets.begin(), offsets.end(), offset);
    if (at == offsets.end()) return {};
    const int sense = static_cast<int>(at - offsets.begin()) + 1;
    if (const auto it = e->wordnetVi.find(sense); it != e->wordnetVi.end()) return it->second;
    // The headword's main meaning fits only when the shared sense is the synonym's main one:
    // "live" beside "springy" is not "trực tiếp (truyền hình)".
    return sense == 1 ? e->vi.front() : std::string();
}

Json Dictionary::flatSenses(const std::string& headword, const std::string& spelling) const {
    Json out = Json::array();
    // The headword spelled as asked first ("god" before "God" for a lookup of "god").
    std::vector<const LexEntry*> order;
    for (const LexEntry& e : _lexicon.find(headword))
        if (e.word == spelling) order.push_back(&e);
    for (const LexEntry& e : _lexicon.find(headword))
        if (e.word != spelling) order.push_back(&e);
    for (const LexEntry* ep : order) {
        const LexEntry& e = *ep;
        for (std::size_t i = 0; i < e.vi.size(); ++i) {
            Json sense{{"pos", e.pos}, {"vi", e.vi[i]}};
            // The examples show the common meaning, which comes first.
            if (i == 0 && !e.examples.empty())
                sense["example"] = {{"en", e.examples.front().en}, {"vi", e.examples.front().vi}};
            out.push_back(std::move(sense));
        }
    }
    return out;
}

Json Dictionary::senseGroups(const std::string& headword, const std::string& spelling, bool richVi,
                             bool skipNames) const {
    struct PosSenses {
        WnPos pos;
        IndexEntry index;
        int lexiconRank;
    };
    std::vector<PosSenses> parts;
    const auto lex = _lexicon.find(headword);
    for (WnPos pos : kWnPos) {
        auto index = _wordnet->entry(headword, pos);
        if (!index || index->offsets.empty()) continue;
        int rank = static_cast<int>(lex.size());
        for (std::size_t i = 0; i < lex.size(); ++i)
            if (lex[i].pos == posKey(pos)) rank = static_cast<int>(i);
        parts.push_back({pos, std::move(*index), rank});
    }
    // The parts of speech our lexicon lists, in its order (most used first), then WordNet's
    // others by how often their senses were seen in tagged text.
    std::stable_sort(parts.begin(), parts.end(), [](const PosSenses& a, const PosSenses& b) {
        if (a.lexiconRank != b.lexiconRank) return a.lexiconRank < b.lexiconRank;
        return a.index.taggedSenses > b.index.taggedSenses;
    });

    Json out = Json::array();
    for (const PosSenses& part : parts) {
        // WordNet numbers the senses of "god" and "God" together; both rows may name some.
        std::map<int, std::string> senseVi;
        if (const LexEntry* own = _lexicon.find(spelling, posKey(part.pos))) senseVi = own->wordnetVi;
        for (const LexEntry& e : lex)
            if (e.pos == posKey(part.pos)) senseVi.insert(e.wordnetVi.begin(), e.wordnetVi.end());
        // Senses seen in tagged text, at least the first few, at most kMaxGroupsPerPos.
        const std::size_t count = std::min(
            {kMaxGroupsPerPos, part.index.offsets.size(),
             std::max(part.index.taggedSenses, std::min<std::size_t>(3, part.index.offsets.size()))});
        std::size_t shown = 0;
        for (std::size_t i = 0; i < part.index.offsets.size() && shown < count; ++i) {
            const Synset s = _wordnet->synset(part.pos, part.index.offsets[i]);
            if (skipNames && properNounOnly(s, spelling)) continue;  // "teach" is not Edward Teach
            Json group{{"pos", vietnamesePosLabel(part.pos)}, {"def", s.definition}, {"vi", ""}};
            if (richVi) {
                const auto it = senseVi.find(static_cast<int>(i + 1));
                if (it != senseVi.end()) group["vi"] = it->second;
            }
            Json ex = Json::array();
            for (std::size_t k = 0; k < s.examples.size() && k < kMaxExamples; ++k) ex.push_back(s.examples[k]);
            group["ex"] = std::move(ex);
            Json syn = Json::array();
            for (const auto& w : s.words) {
                if (syn.size() >= kMaxSynonyms) break;
                if (sameWord(w, headword)) continue;
                syn.push_back({{"w", w}, {"vi", richVi ? synonymVi(normaliseWord(w), part.pos, part.index.offsets[i]) : std::string()}});
            }
            group["syn"] = std::move(syn);
            out.push_back(std::move(group));
            ++shown;
        }
    }
    return out;
}

std::optional<Json> Dictionary::baseForm(const std::string& headword) const {
    // Verbs first: "running" is a noun of its own, but most often a form of "run".
    for (WnPos pos : {WnPos::Verb, WnPos::Noun, WnPos::Adj, WnPos::Adv}) {
        for (const auto& l : _morphology.lemmas(headword, pos)) {
            if (l == headword) continue;
            const LexEntry* e = _lexicon.find(l, posKey(pos));
            if (!e) continue;
            std::string vi;
            for (std::size_t i = 0; i < e->vi.size() && i < 2; ++i) vi += (i ? "; " : "") + e->vi[i];
            return Json{{"word", e->word}, {"pos", e->pos}, {"vi", vi}};
        }
    }
    return std::nullopt;
}

Json Dictionary::lookup(std::string_view word, bool richVi) const {
    const auto head = headword(word);
    if (!head) return nullptr;
    const auto lex = _lexicon.find(*head);
    std::string spelling = lex.empty() ? *head : lex.front().word;
    const std::string asked = spacedAsWritten(word);
    for (const LexEntry& e : lex)
        if (e.word == asked) spelling = e.word;
    Json entry{{"word", spelling}};
    if (auto ipa = _pronunciation.ipa(*head); !ipa.empty()) entry["ipa"] = std::move(ipa);
    if (auto url = audioUrl(*head); !url.empty()) entry["audioUs"] = std::move(url);
    if (auto base = baseForm(*head)) entry["baseForm"] = std::move(*base);
    entry["senses"] = flatSenses(*head, spelling);
    Json groups = senseGroups(*head, entry["word"].get<std::string>(), richVi, true);
    if (groups.empty()) groups = senseGroups(*head, *head, richVi, false);  // a name is all WordNet has
    entry["senseGroups"] = std::move(groups);
    return entry;
}

}  // namespace lumo::server::dict
