#pragma once
// ARPAbet to dictionary-style American IPA: syllables by maximal onset, the stress mark before
// the stressed syllable's onset ("rɪˈzɪljənt", not "rɪzˈɪljənt"), none on a one-syllable word.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::server::dict {

struct Phone {
    std::string arpa;  // "AH", "R", … upper case, without the stress digit
    int stress = -1;   // vowels: 0 none, 1 primary, 2 secondary; -1 consonants or unknown
};

bool isArpabetVowel(std::string_view arpa);

// "R IH0 Z IH1 L Y AH0 N T" (stress digits optional); nullopt on an unknown symbol.
std::optional<std::vector<Phone>> parseArpabet(std::string_view text);

// Syllable index of each vowel's syllable start: the index into phones where each syllable begins.
std::vector<std::size_t> syllableStarts(const std::vector<Phone>& phones);

// One word between no slashes: "ˈwɔtɚ".
std::string phonesToIpa(const std::vector<Phone>& phones);

// Phones with stress copied from another transcription of the same word, vowel by vowel;
// nullopt when the two do not have the same number of vowels.
std::optional<std::vector<Phone>> withStressOf(std::vector<Phone> phones, const std::vector<Phone>& stressed);

// espeak-ng's IPA for one word ("ɹᵻzˈɪliənt", stress before the vowel) read back into phones.
std::vector<Phone> phonesFromEspeakIpa(std::string_view ipa);

}  // namespace lumo::server::dict
