#!/usr/bin/python3
"""The language model of the speech container: an interpolated Kneser-Ney n-gram over the
token alphabet, written as ARPA text for nivra-lm-build.

The decoder's scorer spells label i as the character of code point 100 + i ("<unk>" is
label 0, the vocabulary lines follow), so a token n-gram over those characters is a
character-based model to it: each token is one word of the n-gram. Sentences are the
training sentences of text.py, turned into tokens as the acoustic network's targets are.

  lm.py --text train.txt --order 6 [--tokens tokens.txt] --out lm.arpa

Longer n-grams seen only a few times are left out (--min-counts), which keeps the binary
model a few megabytes; those n-grams back off to their shorter contexts.
"""

import argparse
import math
import os
import sys
from collections import defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stream  # noqa: E402

DISCOUNT = 0.75
BOS, EOS, UNK = "<s>", "</s>", "<unk>"


def symbol(label):
    return chr(100 + label)


def sentences_as_symbols(path, vocabulary):
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line:
                yield [symbol(k) for k in stream.encode(line, vocabulary)]


def count(sentences, order):
    """Raw counts of every n-gram (tuples), n = 1 .. order, with <s> and </s>."""
    counts = [defaultdict(int) for _ in range(order + 1)]
    for s in sentences:
        words = [BOS] + s + [EOS]
        for i in range(len(words)):
            for n in range(1, order + 1):
                if i + n > len(words):
                    break
                counts[n][tuple(words[i:i + n])] += 1
    return counts


def estimate(counts, order, min_counts):
    """{n: {ngram: (log10 prob, log10 backoff)}}: interpolated Kneser-Ney with one
    discount, as a back-off model; pruned by raw count."""
    # Kneser-Ney counts: raw at the top order and for n-grams starting with <s>; the number
    # of distinct left extensions below.
    kn = [None] + [defaultdict(int) for _ in range(order)]
    for gram, c in counts[order].items():
        kn[order][gram] = c
    for n in range(order, 1, -1):
        for gram in counts[n]:
            kn[n - 1][gram[1:]] += 1
    for n in range(1, order):
        for gram, c in counts[n].items():
            if gram[0] == BOS:
                kn[n][gram] = c
    probs = [None] + [dict() for _ in range(order)]
    # Unigrams: continuation counts, <s> never predicted, <unk> given the smallest count.
    total = sum(c for g, c in kn[1].items() if g[0] != BOS)
    for gram, c in kn[1].items():
        if gram[0] != BOS:
            probs[1][gram] = c / total
    probs[1][(UNK,)] = 1.0 / total
    lower = dict(probs[1])
    backoffs = [None] + [dict() for _ in range(order)]
    for n in range(2, order + 1):
        context_total, context_types = defaultdict(int), defaultdict(int)
        for gram, c in kn[n].items():
            context_total[gram[:-1]] += c
            context_types[gram[:-1]] += 1
        for context in context_total:
            backoffs[n - 1][context] = DISCOUNT * context_types[context] / context_total[context]
        current = {}
        for gram, c in kn[n].items():
            context = gram[:-1]
            p_lower = lower.get(gram[1:])
            if p_lower is None:
                p_lower = backoff_prob(gram[1:], lower, backoffs, probs)
            current[gram] = max(c - DISCOUNT, 0.0) / context_total[context] + backoffs[n - 1][context] * p_lower
        probs[n] = current
        lower = current
    # Pruning by raw count; a kept n-gram's prefix and suffix have at least its count, so
    # they are kept too.
    kept = [None]
    for n in range(1, order + 1):
        threshold = min_counts[n - 1] if n - 1 < len(min_counts) else min_counts[-1]
        kept.append({g: p for g, p in probs[n].items() if g == (UNK,) or counts[n].get(g, 0) >= threshold})
    out = {}
    for n in range(1, order + 1):
        out[n] = {}
        for gram, p in kept[n].items():
            bow = backoffs[n].get(gram) if n < order else None
            has_children = n < order and bow is not None
            out[n][gram] = (math.log10(p), math.log10(bow) if has_children and bow > 0 else None)
    out[1][(BOS,)] = (-99.0, math.log10(backoffs[1][(BOS,)]) if (BOS,) in backoffs[1] else None)
    return out


def backoff_prob(gram, probs_n, backoffs, probs):
    """p(w | context) for an n-gram not in the table: the context's back-off times the
    shorter n-gram's probability."""
    n = len(gram)
    if n == 1:
        return probs[1].get(gram, probs[1][(UNK,)])
    table = probs[n - 1] if n - 1 >= 1 else {}
    shorter = table.get(gram[1:]) if len(gram[1:]) == n - 1 else None
    if shorter is None:
        shorter = backoff_prob(gram[1:], None, backoffs, probs)
    return backoffs[n - 1].get(gram[:-1], 1.0) * shorter


def write_arpa(model, path):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n\\data\\\n")
        for n in sorted(model):
            f.write(f"ngram {n}={len(model[n])}\n")
        for n in sorted(model):
            f.write(f"\n\\{n}-grams:\n")
            for gram in sorted(model[n]):
                logp, bow = model[n][gram]
                line = f"{logp:.6f}\t{' '.join(gram)}"
                f.write(line + (f"\t{bow:.6f}\n" if bow is not None else "\n"))
        f.write("\n\\end\\\n")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--text", required=True)
    parser.add_argument("--order", type=int, default=6)
    parser.add_argument("--min-counts", default="1,1,1,2,2,2", help="least raw count kept, per order")
    parser.add_argument("--tokens", help="the vocabulary (pieces.py's); default the letters")
    parser.add_argument("--out", required=True)
    args = parser.parse_args(argv)
    vocabulary = stream.tokens(args.tokens)
    counts = count(sentences_as_symbols(args.text, vocabulary), args.order)
    model = estimate(counts, args.order, [int(v) for v in args.min_counts.split(",")])
    write_arpa(model, args.out)
    print(f"lm.py: {args.order}-gram over {len(vocabulary) + 1} tokens, "
          + ", ".join(f"{len(model[n])} {n}-grams" for n in sorted(model)), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
