#pragma once
// The translation that needs no key and no network: each English word or phrase replaced by
// its first Vietnamese meaning from our lexicon, the longest phrase first ("ice cream" before
// "ice"). A gloss, not a translation, but it tells a learner what a sentence is about.

#include <string>
#include <string_view>
#include <vector>

namespace lumo::server::dict {
class Lexicon;
class Morphology;
}  // namespace lumo::server::dict

namespace lumo::server::translate {

class OfflineGloss {
public:
    // `morphology` may be null: then only the forms the lexicon itself lists are found.
    OfflineGloss(const dict::Lexicon& lexicon, const dict::Morphology* morphology)
        : _lexicon(lexicon), _morphology(morphology) {}

    // Empty when not one word of the text is known.
    std::string gloss(std::string_view text) const;

    // The main meanings of one headword ("kiên cường; mau phục hồi"), through its base form
    // when the word is inflected; empty when the lexicon lacks it.
    std::string meanings(std::string_view word) const;

private:
    // The first meaning of a word or phrase, through its base form ("looked up" → "look up").
    std::string firstMeaning(const std::string& phrase) const;
    const dict::Lexicon& _lexicon;
    const dict::Morphology* _morphology;
};

// "bàn (đồ dùng)" → "bàn": a gloss has no room for the disambiguation.
std::string withoutParentheses(std::string_view meaning);
// "đứa trẻ, trẻ em" → "đứa trẻ": one word of a row of near-synonyms reads as a sentence.
std::string firstSynonym(std::string_view meaning);

}  // namespace lumo::server::translate
