/*
 * Describes each ARPAbet phoneme by articulatory features and prices hearing one phoneme in place
 * of another, for the scorer's alignment. A fixed 39-entry table gives each phoneme its IPA plus
 * either consonant features (place, manner, voicing) or vowel features (height, backness,
 * rounding, tension, glide, r-colouring), and lookups scan the table linearly. A swap between a
 * vowel and a consonant, or one that involves a symbol not in the table, costs kMaxSubstitution. A
 * swap within one class sums its feature differences and is capped at 0.9 × kMaxSubstitution, so
 * it always costs less than a cross-class swap.
 */
#include "pronounce/features.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace lumo::server::pronounce {

namespace {

// Declaration order serves as a distance: consonantCost subtracts the enum values, so Dental and
// Alveolar are one step apart and Bilabial and Glottal are seven.
enum class Place { Bilabial, Labiodental, Dental, Alveolar, Postalveolar, Palatal, Velar, Glottal };
enum class Manner { Stop, Affricate, Fricative, Nasal, Liquid, Glide };

struct Feature {
    std::string_view arpa, ipa;
    bool vowel;
    // Consonants
    Place place = Place::Alveolar;
    Manner manner = Manner::Stop;
    bool voiced = false;
    // Vowels: height 0 (close) to 3 (open), backness 0 (front) to 2 (back)
    int height = 0, backness = 0;
    bool rounded = false, tense = false, diphthong = false, rhotic = false;
};

constexpr Feature consonant(std::string_view a, std::string_view ipa, Place p, Manner m, bool voiced) {
    // Aggregate order matters here: the arguments fill arpa, ipa, vowel, place, manner and voiced,
    // and the vowel fields keep their defaults.
    return Feature{a, ipa, false, p, m, voiced};
}
constexpr Feature vowel(std::string_view a, std::string_view ipa, int height, int back, bool rounded, bool tense,
                        bool diphthong = false, bool rhotic = false) {
    // The place and manner set here are never read, because substitutionCost calls vowelCost only
    // when both phonemes are vowels.
    return Feature{a, ipa, true, Place::Alveolar, Manner::Stop, true, height, back, rounded, tense, diphthong, rhotic};
}

using P = Place;
using M = Manner;
// IPA as a teacher writes it for learners: long vowels marked, so "ship"/"sheep" read /ɪ/ and /iː/.
constexpr std::array<Feature, 39> kFeatures{{
    vowel("IY", "iː", 0, 0, false, true),       vowel("IH", "ɪ", 1, 0, false, false),
    vowel("EY", "eɪ", 2, 0, false, true, true), vowel("EH", "e", 2, 0, false, false),
    vowel("AE", "æ", 3, 0, false, false),       vowel("AA", "ɑː", 3, 2, false, true),
    vowel("AO", "ɔː", 2, 2, true, true),        vowel("OW", "oʊ", 2, 2, true, true, true),
    vowel("UH", "ʊ", 1, 2, true, false),        vowel("UW", "uː", 0, 2, true, true),
    vowel("AH", "ʌ", 2, 1, false, false),       vowel("ER", "ɜːr", 2, 1, false, true, false, true),
    vowel("AY", "aɪ", 3, 1, false, true, true), vowel("AW", "aʊ", 3, 1, true, true, true),
    vowel("OY", "ɔɪ", 2, 2, true, true, true),
    consonant("P", "p", P::Bilabial, M::Stop, false),       consonant("B", "b", P::Bilabial, M::Stop, true),
    consonant("T", "t", P::Alveolar, M::Stop, false),       consonant("D", "d", P::Alveolar, M::Stop, true),
    consonant("K", "k", P::Velar, M::Stop, false),          consonant("G", "ɡ", P::Velar, M::Stop, true),
    consonant("CH", "tʃ", P::Postalveolar, M::Affricate, false),
    consonant("JH", "dʒ", P::Postalveolar, M::Affricate, true),
    consonant("F", "f", P::Labiodental, M::Fricative, false), consonant("V", "v", P::Labiodental, M::Fricative, true),
    consonant("TH", "θ", P::Dental, M::Fricative, false),   consonant("DH", "ð", P::Dental, M::Fricative, true),
    consonant("S", "s", P::Alveolar, M::Fricative, false),  consonant("Z", "z", P::Alveolar, M::Fricative, true),
    consonant("SH", "ʃ", P::Postalveolar, M::Fricative, false),
    consonant("ZH", "ʒ", P::Postalveolar, M::Fricative, true),
    consonant("HH", "h", P::Glottal, M::Fricative, false),
    consonant("M", "m", P::Bilabial, M::Nasal, true),       consonant("N", "n", P::Alveolar, M::Nasal, true),
    consonant("NG", "ŋ", P::Velar, M::Nasal, true),         consonant("L", "l", P::Alveolar, M::Liquid, true),
    consonant("R", "r", P::Postalveolar, M::Liquid, true),  consonant("W", "w", P::Velar, M::Glide, true),
    consonant("Y", "j", P::Palatal, M::Glide, true),
}};

// Exact match only, so any symbol not in the table returns null, including lower-case or
// stress-marked forms such as "IY1".
const Feature* find(std::string_view arpa) {
    for (const auto& f : kFeatures)
        if (f.arpa == arpa) return &f;
    return nullptr;
}

// Manners that sound alike (a stop and the affricate built on it, liquids and glides) are
// nearer than the others.
double mannerCost(Manner a, Manner b) {
    if (a == b) return 0;
    const auto pair = [&](Manner x, Manner y) { return (a == x && b == y) || (a == y && b == x); };
    if (pair(M::Stop, M::Affricate) || pair(M::Fricative, M::Affricate) || pair(M::Liquid, M::Glide)) return 0.2;
    if (pair(M::Stop, M::Fricative)) return 0.3;
    // Every other pair, such as Fricative with Liquid or Nasal with Stop, costs 0.45.
    return 0.45;
}

double consonantCost(const Feature& a, const Feature& b) {
    const int places = std::abs(static_cast<int>(a.place) - static_cast<int>(b.place));
    // One place apart (θ/s, θ/f) is a near miss; the cost grows with the distance.
    const double place = places == 0 ? 0 : std::min(0.1 + 0.06 * (places - 1), 0.4);
    const double voice = a.voiced == b.voiced ? 0 : 0.15;
    // The largest possible sum, 0.4 + 0.45 + 0.15 = 1.0, is cut to 0.9.
    return std::min(place + mannerCost(a.manner, b.manner) + voice, kMaxSubstitution * 0.9);
}

double vowelCost(const Feature& a, const Feature& b) {
    // Example: IY against IH differs by one height step (0.12) and in tension (0.08), 0.2 in all.
    double cost = 0.12 * std::abs(a.height - b.height) + 0.12 * std::abs(a.backness - b.backness);
    if (a.rounded != b.rounded) cost += 0.06;
    if (a.tense != b.tense) cost += 0.08;  // the short/long pairs: ship and sheep
    if (a.diphthong != b.diphthong) cost += 0.1;
    if (a.rhotic != b.rhotic) cost += 0.15;
    return std::min(cost, kMaxSubstitution * 0.9);
}

}  // namespace

bool isKnownPhoneme(std::string_view arpa) { return find(arpa) != nullptr; }

double substitutionCost(std::string_view expected, std::string_view heard) {
    if (expected == heard) return 0;
    const Feature* a = find(expected);
    const Feature* b = find(heard);
    if (!a || !b || a->vowel != b->vowel) return kMaxSubstitution;
    return a->vowel ? vowelCost(*a, *b) : consonantCost(*a, *b);
}

std::string_view phonemeIpa(std::string_view arpa) {
    const Feature* f = find(arpa);
    // An unknown symbol comes back unchanged, so the output shows the ARPAbet symbol itself.
    return f ? f->ipa : arpa;
}

}  // namespace lumo::server::pronounce
