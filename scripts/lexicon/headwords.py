#!/usr/bin/env python3
"""Ranks the lexicon's headwords and prints a worksheet of WordNet senses for authors.

Frequency comes from WordNet 3.0's sense-tag counts (cntlist.rev in Debian's wordnet-base):
the counts of every sense of a lemma are summed. Function words that WordNet lacks and a few
words the product relies on are added by hand at the top.

  headwords.py rank N            the N best-ranked headwords, one a line
  headwords.py sheet WORD...     WordNet senses (pos, sense number, synonyms, gloss) to write
                                 Vietnamese against; sense numbers are WordNet's frequency order
"""
import os, re, sys
from collections import Counter

WN = os.environ.get("WNDIR", "/usr/share/wordnet")
POS = {"noun": "n", "verb": "v", "adj": "a", "adv": "r"}
FUNCTION_WORDS = """the a an of to and in that it with for as on at by from about into over after
under between through during without before against among within upon toward towards across behind
beyond beside besides despite except inside outside since until till via
i you he she we they me him her us them my your his its our their mine yours hers ours theirs
myself yourself himself herself itself ourselves themselves this these those who whom whose which
what where when why how whoever whatever whichever anybody anyone anything everybody everyone
everything nobody nothing somebody someone something
but or nor so yet because although though unless whereas whether while if than
can could will would shall should must may might ought
no yes hello goodbye please thanks oh wow ok""".split()
EXTRA = """resilient goose unicorn hour water ice_cream look_up""".split()


def rank():
    c = Counter()
    with open(os.path.join(WN, "cntlist.rev")) as f:
        for line in f:
            key, _num, cnt = line.split()
            lemma = key.split("%")[0]
            if re.fullmatch(r"[a-z][a-z_'-]*[a-z]|[a-z]", lemma):
                c[lemma] += int(cnt)
    seen, out = set(), []
    for w in FUNCTION_WORDS + EXTRA + [w for w, _ in c.most_common()]:
        if w not in seen:
            seen.add(w)
            out.append(w)
    return out


def index(pos):
    table = {}
    with open(os.path.join(WN, "index." + pos)) as f:
        for line in f:
            if line.startswith(" "):
                continue
            p = line.split()
            lemma, n_ptr = p[0], int(p[3])
            synset_cnt = int(p[2])
            offsets = p[4 + n_ptr + 2:]
            table[lemma] = offsets[:synset_cnt]
    return table


def synset(pos, offset):
    with open(os.path.join(WN, "data." + pos), "rb") as f:
        f.seek(int(offset))
        line = f.readline().decode()
    head, _, gloss = line.partition(" | ")
    p = head.split()
    n = int(p[3], 16)
    words = [p[4 + 2 * i].replace("_", " ") for i in range(n)]
    words = [re.sub(r"\(.*\)$", "", w) for w in words]
    return words, gloss.strip()


def sheet(words, per_pos=5):
    tables = {pos: index(pos) for pos in POS}
    for w in words:
        key = w.lower().replace(" ", "_")
        print("== " + key.replace("_", " "))
        for pos in POS:
            offs = tables[pos].get(key)
            if not offs:
                continue
            for i, off in enumerate(offs[:per_pos], 1):
                syn, gloss = synset(pos, off)
                syn = [s for s in syn if s.lower() != key.replace("_", " ")]
                print(f"  {pos}#{i} [{', '.join(syn[:4])}] {gloss}")
            if len(offs) > per_pos:
                print(f"  {pos}: {len(offs) - per_pos} rarer senses not listed")


if __name__ == "__main__":
    if sys.argv[1] == "rank":
        print("\n".join(w.replace("_", " ") for w in rank()[: int(sys.argv[2])]))
    elif sys.argv[1] == "sheet":
        sheet(sys.argv[2:])
