#pragma once
// Phonetic features of the American English phonemes (ARPAbet), and the cost of hearing one
// phoneme in place of another: near sounds (θ and s: one place apart) cost little, far ones
// (θ and l) much, so a score follows how wrong a word sounded rather than how many letters moved.

#include <string_view>

namespace lumo::server::pronounce {

// Deleting or inserting a phoneme costs this much; a substitution costs at most kMaxSubstitution.
inline constexpr double kIndelCost = 1.0;
inline constexpr double kMaxSubstitution = 1.0;

bool isKnownPhoneme(std::string_view arpa);
// 0 for the same phoneme; in (0, kMaxSubstitution] for different ones; unknown symbols cost the most.
double substitutionCost(std::string_view expected, std::string_view heard);
// The IPA of one phoneme for the learner: "θ", "iː", "r".
std::string_view phonemeIpa(std::string_view arpa);

}  // namespace lumo::server::pronounce
