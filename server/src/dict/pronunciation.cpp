#include "dict/pronunciation.h"

#include "dict/audio.h"

#include <espeak-ng/speak_lib.h>

#include <stdexcept>

extern "C" {
#include <flite/flite.h>
cst_lexicon* cmu_lex_init(void);
}

namespace lumo::server::dict {

namespace {

// espeak-ng keeps global state: one lock, taken for every call (flite's is in audio.h).
std::mutex& espeakMutex() {
    static std::mutex m;
    return m;
}

bool espeakReady() {
    // Under espeakMutex. Initialised once; a failure is remembered and the fallback stays off.
    static const bool ok = [] {
        if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) < 0) return false;
        return espeak_SetVoiceByName("en-us") == EE_OK;
    }();
    return ok;
}

const cst_lexicon* fliteLexicon() {
    // Under fliteMutex.
    static const cst_lexicon* lex = cmu_lex_init();
    return lex;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A word espeak or the dictionaries may see: letters, apostrophes and hyphens only, so no
// punctuation turns into spoken names or phoneme escapes.
bool plainWord(std::string_view w) {
    if (w.empty() || w.size() > 64) return false;
    for (char c : w)
        if (!((c >= 'a' && c <= 'z') || c == '\'' || c == '-')) return false;
    return true;
}

// flite's lexicon marks every stressed vowel 1. With several, the last is taken as primary
// ("ˌʌndɚˈstænd", "ˌæftɚˈnun"), the pattern of most such words.
std::vector<Phone> primaryLast(std::vector<Phone> phones) {
    bool primarySeen = false;
    for (auto it = phones.rbegin(); it != phones.rend(); ++it) {
        if (it->stress != 1) continue;
        if (primarySeen) it->stress = 2;
        primarySeen = true;
    }
    return phones;
}

}  // namespace

CmuDict::CmuDict(const std::filesystem::path& file) : _file(file) {
    const std::string_view text = _file.text();
    _lines.reserve(140000);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t sp = line.find(' ');
        if (sp == std::string_view::npos || sp == 0) continue;
        const std::string_view word = line.substr(0, sp);
        if (word.back() == ')') continue;  // "read(2)": the first pronunciation is the common one
        _lines.emplace(word, line.substr(sp + 1));
    }
}

std::vector<Phone> CmuDict::phones(std::string_view word) const {
    const auto it = _lines.find(word);
    if (it == _lines.end()) return {};
    auto parsed = parseArpabet(it->second);
    return parsed ? *parsed : std::vector<Phone>{};
}

Pronunciation::Pronunciation(const std::filesystem::path& cmudict) : _cmu(cmudict) {}

std::vector<Phone> Pronunciation::stressFromFlite(const std::string& word) const {
    std::lock_guard lock(fliteMutex());
    std::vector<Phone> out;
    cst_val* list = lex_lookup(fliteLexicon(), word.c_str(), nullptr, nullptr);
    std::string text;
    for (const cst_val* v = list; v; v = val_cdr(v)) {
        if (!text.empty()) text += ' ';
        text += val_string(val_car(v));
    }
    delete_val(list);
    auto parsed = parseArpabet(text);
    return parsed ? *parsed : std::vector<Phone>{};
}

std::string Pronunciation::espeakIpa(const std::string& word) const {
    std::lock_guard lock(espeakMutex());
    if (!espeakReady()) return {};
    std::string out;
    const void* p = word.c_str();
    while (p) {
        const char* part = espeak_TextToPhonemes(&p, espeakCHARS_UTF8, espeakPHONEMES_IPA);
        if (!part) break;
        out += part;
    }
    return out;
}

std::string Pronunciation::ipa(std::string_view text) const {
    const std::string key(text);
    {
        std::shared_lock lock(_cacheMutex);
        if (const auto it = _cache.find(key); it != _cache.end()) return it->second;
    }
    std::string out = uncachedIpa(text);
    std::unique_lock lock(_cacheMutex);
    if (_cache.size() >= kCacheLimit) _cache.clear();  // rare; a cold cache only costs time
    _cache.emplace(key, out);
    return out;
}

std::string Pronunciation::wordIpa(std::string_view wordIn, bool* fromEspeak) const {
    const std::string word = lower(wordIn);
    if (fromEspeak) *fromEspeak = false;
    if (!plainWord(word)) return {};
    const std::string espeak = espeakIpa(word);
    const auto spoken = phonesFromEspeakIpa(espeak);
    if (auto phones = _cmu.phones(word); !phones.empty()) {
        // This dictionary has no stress marks. espeak-ng tells primary from secondary stress;
        // when its vowels do not line up, flite's CMU lexicon gives the stressed vowels.
        if (auto merged = withStressOf(phones, spoken)) return phonesToIpa(*merged);
        auto stressed = primaryLast(stressFromFlite(word));
        if (auto merged = withStressOf(phones, stressed)) return phonesToIpa(*merged);
        if (!stressed.empty()) return phonesToIpa(stressed);
        return phonesToIpa(phones);
    }
    if (spoken.empty()) return {};
    if (fromEspeak) *fromEspeak = true;
    return phonesToIpa(spoken);
}

std::string Pronunciation::uncachedIpa(std::string_view text) const {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
        if (j == i) break;
        const std::string w = wordIpa(text.substr(i, j - i));
        i = j;
        if (w.empty()) return {};  // half a phrase's pronunciation would mislead
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out.empty() ? out : "/" + out + "/";
}

}  // namespace lumo::server::dict
