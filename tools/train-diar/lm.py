#!/usr/bin/python3
"""The word-level language model that diarization uses to move a word across a speaker
change: a back-off bigram model with absolute discounting, written as ARPA text
(nivra-lm-build turns it into the binary form the container carries).

  lm.py TEXT OUT.arpa [--discount D]
TEXT holds one sentence a line; words are lower-cased runs of letters and apostrophes.
"""

import argparse
import math
import re
import sys
from collections import Counter, defaultdict


def read_sentences(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            words = re.findall(r"[a-z']+", line.lower())
            if words:
                yield ["<s>"] + words + ["</s>"]


def build(sentences, discount):
    unigrams, bigrams = Counter(), Counter()
    for words in sentences:
        unigrams.update(words)
        bigrams.update(zip(words, words[1:]))
    unigrams["<unk>"] += 1
    total = sum(c for w, c in unigrams.items() if w != "<s>")
    p_uni = {w: c / total for w, c in unigrams.items() if w != "<s>"}
    followers = defaultdict(dict)
    for (u, w), c in bigrams.items():
        followers[u][w] = c
    p_bi, backoff = {}, {}
    for u, seen in followers.items():
        count = sum(seen.values())
        weight = discount * len(seen) / count
        for w, c in seen.items():
            p_bi[(u, w)] = (c - discount) / count + weight * p_uni[w]
        left = 1.0 - sum(p_bi[(u, w)] for w in seen)
        right = 1.0 - sum(p_uni[w] for w in seen)
        backoff[u] = left / right if right > 0 and left > 0 else 1e-9
    return p_uni, p_bi, backoff


def write_arpa(path, p_uni, p_bi, backoff):
    words = sorted(set(p_uni) | {"<s>"})
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"\n\\data\\\nngram 1={len(words)}\nngram 2={len(p_bi)}\n\n\\1-grams:\n")
        for w in words:
            logp = -99.0 if w == "<s>" else math.log10(p_uni[w])
            if w in backoff:
                f.write(f"{logp:.6f}\t{w}\t{math.log10(backoff[w]):.6f}\n")
            else:
                f.write(f"{logp:.6f}\t{w}\n")
        f.write("\n\\2-grams:\n")
        for (u, w) in sorted(p_bi):
            f.write(f"{math.log10(p_bi[(u, w)]):.6f}\t{u} {w}\n")
        f.write("\n\\end\\\n")


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("text")
    parser.add_argument("out")
    parser.add_argument("--discount", type=float, default=0.75)
    args = parser.parse_args(argv)
    p_uni, p_bi, backoff = build(list(read_sentences(args.text)), args.discount)
    write_arpa(args.out, p_uni, p_bi, backoff)
    print(f"lm.py: {len(p_uni)} words, {len(p_bi)} word pairs")


if __name__ == "__main__":
    main(sys.argv[1:])
