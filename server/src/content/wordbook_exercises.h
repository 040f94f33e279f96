#pragma once
// Exercises made from a learner's own saved words: choose the Vietnamese meaning (distractors
// of the same part of speech from the lexicon) and fill the gap in a sentence that uses the
// word (the learner's own sentence, our lexicon's or WordNet's examples). The level follows
// how common the word is.

#include <random>
#include <string>
#include <vector>

#include "content/exercise_bank.h"
#include "vocab/vocab_item.h"

namespace lumo::server::dict {
class Dictionary;
}

namespace lumo::server::content {

// "A1" for the most common words … "C1" for rare ones, from WordNet's tagged-text counts.
std::string levelForTagCount(std::size_t tagCount);

// Ids are "mine-<vocab id>-meaning" and "mine-<vocab id>-cloze". A word the lexicon cannot
// find distractors for makes no exercise rather than a weak one.
std::vector<Exercise> wordbookExercises(const std::vector<vocab::VocabItem>& words, const dict::Dictionary& dictionary,
                                        std::mt19937& rng);

}  // namespace lumo::server::content
