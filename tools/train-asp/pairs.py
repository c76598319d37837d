#!/usr/bin/python3
"""Pairs of spellings that sound alike, for the custom-vocabulary speller.

    pairs.py OUTDIR [--quick] [--seed N]

--quick leaves out the espeak-ng source.

Sources, each a kind of pair (source word -> other spelling):
  homophone   words of the CMU dictionary (festlex-cmu) with the same phonemes, stress
              ignored, and words that espeak-ng spells with the same phonemes
  near        words whose phonemes differ in one phoneme of a confusable pair
              (voicing, vowel length, nasals)
  split       a word that is two dictionary words run together and sounds like them
              ("bluebird" -> "blue bird")
  acronym     a word the dictionary pronounces letter by letter ("fbi" -> "f b i")
Words are grouped by the pairs that join them; whole groups are held out (one in ten,
by a seeded hash), and the split check refuses a word that is in both sets.
Writes train.tsv and heldout.tsv (kind, source, target).
"""

import hashlib
import os
import re
import subprocess
import sys
from collections import defaultdict

CMU = "/usr/share/festival/dicts/cmu/cmudict-0.4.out"
WORD = re.compile(r"^[a-z]{2,12}$")
ENTRY = re.compile(r'^\("([^"]+)" [^ ]+ \((.*)\)\)$')
CONFUSABLE = [("s", "z"), ("t", "d"), ("p", "b"), ("k", "g"), ("f", "v"), ("m", "n"), ("ih", "iy"),
              ("eh", "ae"), ("uh", "uw"), ("ao", "aa"), ("ax", "ah"), ("ch", "jh"), ("th", "dh")]


def read_cmu():
    """word -> phoneme tuple (first pronunciation, stress dropped)."""
    lexicon = {}
    with open(CMU, encoding="latin-1") as f:
        for line in f:
            m = ENTRY.match(line.strip())
            if not m:
                continue
            word = m.group(1)
            if word in lexicon or not (WORD.match(word) or len(word) == 1):
                continue
            lexicon[word] = tuple(re.findall(r"[a-z]+", re.sub(r"\) [0-9]", ")", m.group(2))))
    return lexicon


def espeak_phonemes(words):
    """word -> espeak-ng's phoneme text; a chunk whose lines do not line up is skipped."""
    out = {}
    for start in range(0, len(words), 2000):
        chunk = words[start:start + 2000]
        text = "".join(w + ".\n" for w in chunk)
        lines = subprocess.run(["espeak-ng", "-q", "-x"], input=text, capture_output=True, text=True,
                               check=True).stdout.splitlines()
        lines = [line.strip() for line in lines if line.strip()]
        if len(lines) == len(chunk):
            out.update(zip(chunk, lines))
    return out


def group_pairs(keyed, kind, limit=6):
    groups = defaultdict(list)
    for word, key in keyed.items():
        groups[key].append(word)
    pairs = []
    for words in groups.values():
        if 2 <= len(words) <= limit:
            pairs += [(kind, a, b) for a in sorted(words) for b in sorted(words) if a != b]
    return pairs


def near_pairs(lexicon):
    classes = {}
    for i, (a, b) in enumerate(CONFUSABLE):
        classes[a] = classes[b] = f"<{i}>"
    buckets = defaultdict(set)
    for word, phones in lexicon.items():
        for i, p in enumerate(phones):
            if p in classes:
                buckets[phones[:i] + (classes[p],) + phones[i + 1:]].add(word)
    pairs = set()
    for words in buckets.values():
        if 2 <= len(words) <= 4:
            for a in words:
                for b in words:
                    if a != b and lexicon[a] != lexicon[b]:
                        pairs.add(("near", a, b))
    return sorted(pairs)


def split_pairs(lexicon):
    pairs = []
    for word, phones in lexicon.items():
        if len(word) < 6:
            continue
        for cut in range(3, len(word) - 2):
            a, b = word[:cut], word[cut:]
            if a in lexicon and b in lexicon and len(a) >= 3 and len(b) >= 3 and lexicon[a] + lexicon[b] == phones:
                pairs.append(("split", word, f"{a} {b}"))
                break
    return pairs


def acronym_pairs(lexicon):
    letters = {c: lexicon[c] for c in "abcdefghijklmnopqrstuvwxyz" if c in lexicon}
    pairs = []
    for word, phones in lexicon.items():
        if 2 <= len(word) <= 5 and all(c in letters for c in word):
            if sum((letters[c] for c in word), ()) == phones:
                pairs.append(("acronym", word, " ".join(word)))
    return pairs


def held_out(component, seed):
    return int(hashlib.sha256(f"{seed}:{component}".encode()).hexdigest(), 16) % 10 == 0


def main(argv):
    out, quick, seed = None, False, 20241219
    i = 0
    while i < len(argv):
        if argv[i] == "--quick":
            quick = True
        elif argv[i] == "--seed":
            i += 1
            seed = int(argv[i])
        else:
            out = argv[i]
        i += 1
    if out is None:
        raise SystemExit(__doc__)
    lexicon = read_cmu()
    words = sorted(w for w in lexicon if len(w) > 1)
    pairs = group_pairs({w: lexicon[w] for w in words}, "homophone")
    # The phonemiser is the slow source; the quick form goes without it.
    if not quick:
        pairs += group_pairs(espeak_phonemes(words), "homophone")
    pairs += near_pairs({w: lexicon[w] for w in words})
    pairs += split_pairs(lexicon)
    pairs += acronym_pairs({w: p for w, p in lexicon.items()})
    pairs = sorted(set(pairs))

    # Words joined by a pair stay on one side of the split.
    parent = {}

    def find(x):
        while parent.setdefault(x, x) != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for _, a, b in pairs:
        parent[find(a)] = find(b)
    train, test = [], []
    for pair in pairs:
        (test if held_out(find(pair[1]), seed) else train).append(pair)
    train_words = {w for _, a, b in train for w in (a, b)}
    shared = {w for _, a, b in test for w in (a, b)} & train_words
    if shared:
        raise SystemExit(f"pairs.py: {len(shared)} words on both sides of the split, e.g. {sorted(shared)[:5]}")
    os.makedirs(out, exist_ok=True)
    for name, rows in (("train.tsv", train), ("heldout.tsv", test)):
        with open(os.path.join(out, name), "w") as f:
            for kind, a, b in rows:
                f.write(f"{kind}\t{a}\t{b}\n")
    counts = defaultdict(lambda: [0, 0])
    for kind, _, _ in train:
        counts[kind][0] += 1
    for kind, _, _ in test:
        counts[kind][1] += 1
    for kind, (n_train, n_test) in sorted(counts.items()):
        print(f"pairs: {kind}: {n_train} for training, {n_test} held out")


if __name__ == "__main__":
    main(sys.argv[1:])
