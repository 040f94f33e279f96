#pragma once
// The grammar a single expected word is decoded against: the word itself, the
// real words a Vietnamese speaker's likely slips turn it into (θ→t/s, ð→d/z,
// ʃ→s, a dropped final consonant, short/long vowel swaps), found through the
// pronouncing dictionary read backwards.

#include <QHash>
#include <QString>
#include <QStringList>

namespace lumo::host {

class PhoneDictionary {
public:
    // Reads a PocketSphinx dictionary ("think TH IH NG K", variants as "word(2)");
    // empty when the file cannot be read.
    explicit PhoneDictionary(const QString& path);
    bool isEmpty() const { return _phones.isEmpty(); }
    // The word's first pronunciation, "TH IH NG K"; empty when unknown.
    QString phones(const QString& word) const { return _phones.value(word.toLower()); }
    // Every word listed with exactly these phones, in the file's order.
    QStringList wordsFor(const QString& phones) const { return _words.value(phones); }

private:
    QHash<QString, QString> _phones;
    QHash<QString, QStringList> _words;
};

// Phone strings one likely slip away from `phones`, without repeats or the original.
QStringList mispronunciations(const QString& phones);

// The target and the dictionary words its slips sound like, target first.
QStringList grammarWords(const PhoneDictionary& dict, const QString& word);

// A JSGF grammar accepting exactly one of `words`.
QString jsgfOf(const QStringList& words);

} // namespace lumo::host
