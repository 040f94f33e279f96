/*
 * Converts ARPAbet, or espeak IPA read back into ARPAbet phones, into American IPA with stress
 * marks. parseArpabet and phonesFromEspeakIpa both yield Phone vectors, and withStressOf can copy
 * one's stress onto the other vowel by vowel. phonesToIpa asks syllableStarts where each syllable
 * begins and writes each stress mark there. syllableStarts gives each syllable the longest run of
 * consonants before its vowel that legalOnset accepts.
 */
#include "dict/ipa.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace lumo::server::dict {

namespace {

struct Symbol {
    std::string_view arpa, ipa;
};

// The 15 vowels come first and the 24 consonants follow; isArpabetVowel tells them apart only by
// position, so a new vowel belongs before "B" and its bound of 15 moves with it.
constexpr std::array<Symbol, 39> kSymbols{{
    {"AA", "ɑ"},  {"AE", "æ"}, {"AH", "ə"},  {"AO", "ɔ"}, {"AW", "aʊ"}, {"AY", "aɪ"}, {"EH", "ɛ"},  {"ER", "ɚ"},
    {"EY", "eɪ"}, {"IH", "ɪ"}, {"IY", "i"},  {"OW", "oʊ"}, {"OY", "ɔɪ"}, {"UH", "ʊ"},  {"UW", "u"},  {"B", "b"},
    {"CH", "tʃ"}, {"D", "d"},  {"DH", "ð"},  {"F", "f"},  {"G", "ɡ"},  {"HH", "h"},  {"JH", "dʒ"}, {"K", "k"},
    {"L", "l"},   {"M", "m"},  {"N", "n"},   {"NG", "ŋ"}, {"P", "p"},  {"R", "r"},   {"S", "s"},   {"SH", "ʃ"},
    {"T", "t"},   {"TH", "θ"}, {"V", "v"},   {"W", "w"},  {"Y", "j"},  {"Z", "z"},   {"ZH", "ʒ"},
}};

// Linear search; nullptr for a symbol not in the table, which parseArpabet treats as a malformed
// transcription.
const Symbol* symbol(std::string_view arpa) {
    for (const auto& s : kSymbols)
        if (s.arpa == arpa) return &s;
    return nullptr;
}

// Onsets English allows at the start of a syllable, beyond any single consonant but NG.
const std::set<std::vector<std::string_view>>& clusterOnsets() {
    static const std::set<std::vector<std::string_view>> onsets{
        {"P", "R"}, {"P", "L"}, {"B", "R"}, {"B", "L"}, {"T", "R"}, {"D", "R"}, {"K", "R"}, {"K", "L"},
        {"G", "R"}, {"G", "L"}, {"F", "R"}, {"F", "L"}, {"TH", "R"}, {"SH", "R"}, {"S", "P"}, {"S", "T"},
        {"S", "K"}, {"S", "M"}, {"S", "N"}, {"S", "L"}, {"S", "W"}, {"S", "F"}, {"T", "W"}, {"D", "W"},
        {"K", "W"}, {"G", "W"}, {"TH", "W"}, {"S", "P", "R"}, {"S", "P", "L"}, {"S", "T", "R"},
        {"S", "K", "R"}, {"S", "K", "W"},
    };
    return onsets;
}

// C + Y onsets ("cute", "music") occur only before the u vowels.
bool legalOnset(const std::vector<Phone>& phones, std::size_t from, std::size_t to) {
    // An empty onset is always legal; returning here also keeps c.back() below off an empty
    // vector.
    if (from == to) return true;
    std::vector<std::string_view> c;
    for (std::size_t i = from; i < to; ++i) c.push_back(phones[i].arpa);
    // The phone right after the onset, normally the vowel it opens; empty at the end of the word.
    const std::string_view next = to < phones.size() ? std::string_view(phones[to].arpa) : "";
    const bool beforeU = next == "UW" || next == "UH" || next == "ER";
    // An onset ending in Y: "M Y" before UW is legal, "L Y" before AH is not, and of longer
    // clusters only S K Y and S P Y pass.
    if (c.back() == "Y" && c.size() >= 2) {
        if (!beforeU) return false;
        c.pop_back();
        static const std::set<std::string_view> beforeYu{"P", "B", "K", "G", "M", "F", "V", "HH"};
        if (c.size() == 1) return beforeYu.contains(c[0]);
        return c == std::vector<std::string_view>{"S", "K"} || c == std::vector<std::string_view>{"S", "P"};
    }
    // Any single consonant, Y included, is legal except NG.
    if (c.size() == 1) return c[0] != "NG";
    return clusterOnsets().contains(c);
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

bool isArpabetVowel(std::string_view arpa) {
    const Symbol* s = symbol(arpa);
    return s && (s - kSymbols.data()) < 15;
}

std::optional<std::vector<Phone>> parseArpabet(std::string_view text) {
    std::vector<Phone> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        // Reached only when trailing spaces run to the end; empty or all-space text gives an empty
        // vector, not nullopt.
        if (j == i) break;
        std::string tok(text.substr(i, j - i));
        i = j;
        for (char& ch : tok) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
        Phone p;
        // A trailing 0, 1 or 2 is the stress; any other digit stays on the token and fails the
        // symbol check. "ih1" becomes IH with stress 1.
        if (!tok.empty() && tok.back() >= '0' && tok.back() <= '2') {
            p.stress = tok.back() - '0';
            tok.pop_back();
        }
        if (tok == "AX") tok = "AH";  // flite's schwa
        if (tok == "AXR") tok = "ER";
        if (!symbol(tok)) return std::nullopt;
        // A vowel written without a digit counts as unstressed, and a consonant loses any digit it
        // carried.
        if (isArpabetVowel(tok) && p.stress < 0) p.stress = 0;
        if (!isArpabetVowel(tok)) p.stress = -1;
        p.arpa = std::move(tok);
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<std::size_t> syllableStarts(const std::vector<Phone>& phones) {
    std::vector<std::size_t> vowels;
    for (std::size_t i = 0; i < phones.size(); ++i)
        if (isArpabetVowel(phones[i].arpa)) vowels.push_back(i);
    std::vector<std::size_t> starts;
    // Example, R IH0 Z IH1 L Y AH0 N T: the vowels sit at 1, 3 and 6. Between 1 and 3 lies only Z,
    // so the second syllable starts at 2. Between 3 and 6, L Y is refused before AH and Y alone is
    // accepted, so the third starts at 5: 0, 2, 5.
    for (std::size_t k = 0; k < vowels.size(); ++k) {
        if (k == 0) {
            starts.push_back(0);
            continue;
        }
        // The longest legal onset among the consonants between the two vowels.
        std::size_t from = vowels[k - 1] + 1;
        while (from < vowels[k] && !legalOnset(phones, from, vowels[k])) ++from;
        starts.push_back(from);
    }
    return starts;
}

std::string phonesToIpa(const std::vector<Phone>& phones) {
    const auto starts = syllableStarts(phones);
    std::vector<int> markAt(phones.size() + 1, -1);
    if (starts.size() > 1) {
        std::size_t syl = 0;
        for (std::size_t i = 0; i < phones.size(); ++i) {
            if (!isArpabetVowel(phones[i].arpa)) continue;
            // The n-th vowel opens the n-th syllable, so in the example IH1 puts the mark before
            // Z: rɪˈzɪljənt. Stress 0 writes no mark.
            if (phones[i].stress == 1 || phones[i].stress == 2) markAt[starts[syl]] = phones[i].stress;
            ++syl;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < phones.size(); ++i) {
        if (markAt[i] == 1) out += "ˈ";
        if (markAt[i] == 2) out += "ˌ";
        const Phone& p = phones[i];
        const bool stressed = p.stress == 1 || p.stress == 2;
        // AH and ER are spelled by stress here (ʌ or ə, ɝ or ɚ), so their spellings in the table
        // are not used.
        if (p.arpa == "AH")
            out += stressed ? "ʌ" : "ə";
        else if (p.arpa == "ER")
            out += stressed ? "ɝ" : "ɚ";
        else if (const Symbol* s = symbol(p.arpa))
            out += s->ipa;
    }
    return out;
}

std::optional<std::vector<Phone>> withStressOf(std::vector<Phone> phones, const std::vector<Phone>& stressed) {
    std::vector<int> marks;
    for (const Phone& p : stressed)
        if (isArpabetVowel(p.arpa)) marks.push_back(std::max(0, p.stress));
    std::size_t k = 0;
    for (Phone& p : phones) {
        if (!isArpabetVowel(p.arpa)) continue;
        // A mismatch here means phones has more vowels than the source; the check after the loop
        // catches fewer.
        if (k >= marks.size()) return std::nullopt;
        p.stress = marks[k++];
    }
    if (k != marks.size()) return std::nullopt;
    return phones;
}

std::vector<Phone> phonesFromEspeakIpa(std::string_view ipa) {
    // Longest symbols first; several IPA spellings of one ARPAbet phone.
    static const std::vector<std::pair<std::string_view, std::string_view>> table = [] {
        std::vector<std::pair<std::string_view, std::string_view>> t{
            {"aɪ", "AY"}, {"aʊ", "AW"}, {"eɪ", "EY"}, {"oʊ", "OW"}, {"əʊ", "OW"}, {"ɔɪ", "OY"},
            {"ɑː", "AA"}, {"ɑ", "AA"}, {"ɒ", "AA"}, {"æ", "AE"}, {"ʌ", "AH"}, {"ə", "AH"}, {"ɐ", "AH"},
            {"ɚ", "ER"}, {"ɝ", "ER"}, {"ɜː", "ER"}, {"ɜ", "ER"}, {"ɛ", "EH"}, {"e", "EH"}, {"ɪ", "IH"},
            {"ᵻ", "IH"}, {"iː", "IY"}, {"i", "IY"}, {"ɔː", "AO"}, {"ɔ", "AO"}, {"oː", "OW"}, {"o", "OW"},
            {"ʊ", "UH"}, {"uː", "UW"}, {"u", "UW"}, {"tʃ", "CH"}, {"dʒ", "JH"}, {"b", "B"}, {"d", "D"},
            {"ð", "DH"}, {"f", "F"}, {"ɡ", "G"}, {"g", "G"}, {"h", "HH"}, {"k", "K"}, {"l", "L"}, {"m", "M"},
            {"n", "N"}, {"ŋ", "NG"}, {"p", "P"}, {"ɹ", "R"}, {"r", "R"}, {"s", "S"}, {"ʃ", "SH"}, {"t", "T"},
            {"ɾ", "T"}, {"ʔ", "T"}, {"θ", "TH"}, {"v", "V"}, {"w", "W"}, {"j", "Y"}, {"z", "Z"}, {"ʒ", "ZH"},
        };
        // Longest byte sequence first, so "tʃ" is tried before "t" and "ɑː" before "ɑ";
        // stable_sort keeps the written order among equal lengths.
        std::stable_sort(t.begin(), t.end(), [](auto& a, auto& b) { return a.first.size() > b.first.size(); });
        return t;
    }();
    std::vector<Phone> out;
    int pending = 0;
    std::size_t i = 0;
    while (i < ipa.size()) {
        const std::string_view rest = ipa.substr(i);
        // espeak writes the mark before the vowel; pending holds it until the next vowel takes it
        // and resets it, while consonants pass it by.
        if (startsWith(rest, "ˈ")) {
            pending = 1;
            i += std::string_view("ˈ").size();
            continue;
        }
        if (startsWith(rest, "ˌ")) {
            pending = 2;
            i += std::string_view("ˌ").size();
            continue;
        }
        // Puts AH0 before the consonant the mark follows, so "n̩" reads AH N; after a vowel or at
        // the start the mark is dropped.
        if (startsWith(rest, "\u0329")) {  // syllabic mark: "n̩" is a schwa and the consonant
            if (!out.empty() && !isArpabetVowel(out.back().arpa)) out.insert(out.end() - 1, Phone{"AH", 0});
            i += std::string_view("\u0329").size();
            continue;
        }
        bool matched = false;
        for (const auto& [sym, arpa] : table) {
            if (!startsWith(rest, sym)) continue;
            Phone p{std::string(arpa), -1};
            if (isArpabetVowel(arpa)) {
                p.stress = pending;
                pending = 0;
            }
            out.push_back(std::move(p));
            i += sym.size();
            matched = true;
            break;
        }
        if (!matched) {
            // Length marks and anything else espeak adds: skip the whole UTF-8 character.
            ++i;
            while (i < ipa.size() && (static_cast<unsigned char>(ipa[i]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

}  // namespace lumo::server::dict
