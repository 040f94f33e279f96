#pragma once
// What the rules know about a word: its parts of speech from WordNet and our closed-class
// lists, its verb and noun forms from WordNet's exception lists, and its first sound from
// the pronouncing dictionary.

#include <optional>
#include <string>
#include <string_view>

namespace lumo::server::dict {
class Dictionary;
}

namespace lumo::server::grammar {

enum class VerbForm { Past, Participle };

struct Overregularised {
    std::string base;   // "teach"
    std::string right;  // "taught"
    enum Kind { Past, Plural, Comparative } kind = Past;
};

class Words {
public:
    explicit Words(const dict::Dictionary& dictionary);

    bool noun(std::string_view lower) const;
    bool verb(std::string_view lower) const;
    bool adjective(std::string_view lower) const;
    bool adverb(std::string_view lower) const;
    bool inLexicon(std::string_view lower) const;
    bool inWordNet(std::string_view lower) const;

    // Closed classes we list ourselves.
    static bool functionWord(std::string_view lower);  // pronouns, determiners, prepositions, …
    static bool auxiliary(std::string_view lower);     // be, have, do and the modals, with their negatives
    static bool frequencyAdverb(std::string_view lower);
    static bool uncountable(std::string_view lower);

    // A verb's plain form that reads as one in "she ___": a WordNet verb, not a listed
    // past form ("found", "saw"), not a function word.
    bool plainVerb(std::string_view lower) const;
    // "goes" -> "go" when the word is the -s form of a WordNet verb.
    std::optional<std::string> baseOfThirdPerson(std::string_view lower) const;
    std::string thirdPerson(std::string_view base) const;
    std::string verbForm(std::string_view base, VerbForm form) const;
    // "teached", "childs", "gooder": a regular ending on a word whose form is irregular.
    std::optional<Overregularised> overregularised(std::string_view lower) const;

    // "went" -> "gone": the participle of a strong verb's past form, when the two differ.
    std::optional<std::string> participleForPast(std::string_view lower) const;
    // "see" -> "seeing", "make" -> "making", "run" -> "running".
    std::string ingForm(std::string_view base) const;

    // "bigger", "happier": the -er form of a WordNet adjective.
    bool comparativeAdjective(std::string_view lower) const;

    // Whether the spoken word starts with a vowel sound; nullopt when we cannot tell.
    std::optional<bool> startsWithVowelSound(std::string_view text) const;

private:
    std::string regularPast(std::string_view base) const;

    const dict::Dictionary& _dict;
};

}  // namespace lumo::server::grammar
