/*
 * Builds the list of words that a speech grammar accepts for one expected word. A pronouncing
 * dictionary is loaded into maps in both directions (word to phones, phones to words);
 * mispronunciations derives phone strings that are one likely slip away from a pronunciation;
 * grammarWords maps each of those back to a real word. jsgfOf then formats the resulting list as a
 * JSGF grammar, so a PhoneDictionary has to exist before a grammar can be built.
 */
#include "speech_grammar.h"

#include <QFile>
#include <QSet>
#include <QTextStream>

#include <algorithm>

namespace lumo::host {

namespace {

// Edit distance computed with a single rolling row: row[j] holds the cost of the current prefix of
// a against the first j letters of b, and diag keeps the previous row's value at j-1. For example,
// "sink" against "cinq" gives 2 (s→c and k→q).
int letterDistance(const QString& a, const QString& b)
{
    QList<int> row(b.size() + 1);
    for (int j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        int diag = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// The phones counted as vowels; mispronunciations stops dropping final sounds once it reaches one
// of these.
bool isVowel(const QString& p)
{
    static const QSet<QString> vowels{u"AA"_qs, u"AE"_qs, u"AH"_qs, u"AO"_qs, u"AW"_qs, u"AY"_qs, u"EH"_qs, u"ER"_qs,
                                      u"EY"_qs, u"IH"_qs, u"IY"_qs, u"OW"_qs, u"OY"_qs, u"UH"_qs, u"UW"_qs};
    return vowels.contains(p);
}

} // namespace

PhoneDictionary::PhoneDictionary(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    QString line;
    while (in.readLineInto(&line)) {
        // sp <= 0 skips empty lines, lines without a space and lines that begin with one.
        const int sp = line.indexOf(u' ');
        if (sp <= 0)
            continue;
        const QString word = line.left(sp);
        if (word.endsWith(u')'))
            continue; // "read(2)": the first pronunciation is the common one
        const QString phones = line.mid(sp + 1).trimmed();
        // A later line for the same word overwrites its phones, while _words collects every word
        // for a phone string, so homophones gather in file order.
        _phones.insert(word, phones);
        _words[phones].push_back(word);
    }
}

QStringList mispronunciations(const QString& phones)
{
    const QStringList p = phones.split(u' ', Qt::SkipEmptyParts);
    // Sound for sound, the slips Vietnamese speakers make most.
    static const QHash<QString, QStringList> swaps{
        {u"TH"_qs, {u"T"_qs, u"S"_qs, u"F"_qs}}, {u"DH"_qs, {u"D"_qs, u"Z"_qs}},  {u"SH"_qs, {u"S"_qs}},
        {u"ZH"_qs, {u"Z"_qs, u"SH"_qs}},         {u"CH"_qs, {u"SH"_qs, u"T"_qs}}, {u"JH"_qs, {u"Z"_qs, u"CH"_qs}},
        {u"Z"_qs, {u"S"_qs}},                    {u"V"_qs, {u"W"_qs, u"B"_qs}},   {u"R"_qs, {u"L"_qs}},
        {u"IY"_qs, {u"IH"_qs}},                  {u"IH"_qs, {u"IY"_qs}},          {u"UW"_qs, {u"UH"_qs}},
        {u"UH"_qs, {u"UW"_qs}},                  {u"AE"_qs, {u"EH"_qs}},          {u"EH"_qs, {u"AE"_qs}},
        {u"AA"_qs, {u"AH"_qs}},                  {u"AH"_qs, {u"AA"_qs}},          {u"EY"_qs, {u"EH"_qs}},
    };
    QStringList out;
    // add rejects an empty list, the unchanged pronunciation and repeats, so each distinct variant
    // appears once.
    const auto add = [&](const QStringList& v) {
        const QString s = v.join(u' ');
        if (!v.isEmpty() && s != phones && !out.contains(s))
            out.push_back(s);
    };
    // One phone is swapped at a time: "TH IH NG K" yields "T IH NG K", "S IH NG K" and "F IH NG
    // K", then the IH→IY variant.
    for (int i = 0; i < p.size(); ++i)
        for (const QString& to : swaps.value(p[i])) {
            QStringList v = p;
            v[i] = to;
            add(v);
        }
    // Final consonants dropped, one and then two ("desk" → "dess", "des").
    QStringList v = p;
    // At most two trailing consonants are removed, stopping at a vowel or when only one phone
    // remains: "D EH S K" adds "D EH S" and then "D EH".
    for (int k = 0; k < 2 && v.size() > 1 && !isVowel(v.last()); ++k) {
        v.removeLast();
        add(v);
    }
    return out;
}

QStringList grammarWords(const PhoneDictionary& dict, const QString& word)
{
    // The word is trimmed and lower-cased so that both the lookup and the spelling distance
    // compare against the dictionary's form; an unknown word gives an empty list.
    const QString target = word.trimmed().toLower();
    const QString phones = dict.phones(target);
    if (phones.isEmpty())
        return {};
    QStringList out{target};
    for (const QString& v : mispronunciations(phones)) {
        // Of words that sound alike ("cinq", "sink") the one spelt most like the target is
        // named: the transcript then reads as the slip it is.
        QString best;
        int bestDistance = 0;
        for (const QString& w : dict.wordsFor(v)) {
            if (w.contains(u'\'') || w.contains(u'.') || w.contains(u'_'))
                continue;
            const int d = letterDistance(w, target);
            // Only a strictly smaller distance replaces best, so on a tie the earliest word in
            // file order wins.
            if (best.isEmpty() || d < bestDistance) {
                best = w;
                bestDistance = d;
            }
        }
        if (!best.isEmpty() && !out.contains(best))
            out.push_back(best);
    }
    return out;
}

QString jsgfOf(const QStringList& words)
{
    // The words become alternatives of one public rule, so each utterance matches exactly one of
    // them.
    return u"#JSGF V1.0;\ngrammar lumo;\npublic <word> = "_qs + words.join(u" | "_qs) + u";\n"_qs;
}

} // namespace lumo::host
