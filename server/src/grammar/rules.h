#pragma once
// The rules of the check. Each looks at the tokens of one sentence and reports what it finds
// with a priority; the checker keeps one issue per stretch of text.

#include <string>
#include <string_view>
#include <vector>

#include "grammar/grammar.h"
#include "grammar/speller.h"
#include "grammar/text.h"
#include "grammar/words.h"

namespace lumo::server::dict {
class Pronunciation;
}

namespace lumo::server::grammar {

// Lower wins where two issues cover the same text.
enum Priority {
    kIrregularForm = 10,
    kUncountable = 20,
    kPastTime = 30,
    kAgreement = 40,
    kConfusion = 50,
    kArticle = 60,
    kRepeated = 70,
    kProperNoun = 80,
    kSpelling = 90,
    kSentenceStart = 100,
    kSpacing = 110,
    kFinalStop = 120,
};

struct Found {
    Issue issue;
    int priority = 0;
};

struct RuleContext {
    std::string_view text;
    const std::vector<Token>& tokens;
    const std::vector<Sentence>& sentences;
    const Words& words;
    const Speller& speller;
    const dict::Pronunciation& pronunciation;
    Speller::Budget& budget;
    std::vector<Found> found;
};

void runRules(RuleContext& ctx);

// "Taught" for "teached": the replacement takes the first letter's case of what it replaces.
std::string matchCase(std::string_view wrong, std::string right);

}  // namespace lumo::server::grammar
