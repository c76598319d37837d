#!/usr/bin/python3
"""The acoustic network's tokens: the learnt word pieces come in the processor's form after
the letters, and a sentence becomes the longest pieces of each word from its start, which
spell it back, whatever the word.

    pieces_test.py
"""

import os
import sys
import tempfile

try:
    import sentencepiece  # noqa: F401
except ImportError:
    print("pieces_test: SentencePiece is not installed (tools/train-asr/install-deps); skipped")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "data"))
import pieces  # noqa: E402
import stream  # noqa: E402

failures = []


def expect(what, got, wanted):
    if got != wanted:
        failures.append(f"{what}: {got!r}, wanted {wanted!r}")


letters = stream.tokens()
expect("the letters", [letters[k - 1] for k in stream.encode("it's a dog", letters)],
       ["\u2581i", "##t", "##'", "##s", "\u2581a", "\u2581d", "##o", "##g"])

text = " ".join(["the machine is there", "then the other machines", "is it the one", "there they are"] * 50)
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "train.txt")
    with open(path, "w") as f:
        f.write(text.replace(" the", "\nthe") + "\n")
    learnt = pieces.learn(path, 12)
expect("pieces learnt", len(learnt), 12)
expect("each in the processor's form, two letters or more",
       [p for p in learnt if not (p.startswith("\u2581") and len(p) >= 3 or p.startswith("##") and len(p) >= 4)], [])
vocabulary = letters + learnt
expect("the commonest word is one piece", [vocabulary[k - 1] for k in stream.encode("the", vocabulary)],
       ["\u2581the"])
for sentence in ("the machines", "then there", "zq x'y", "othe the"):
    labels = stream.encode(sentence, vocabulary)
    expect(f"{sentence!r} spelt back", stream.decode_labels(labels, vocabulary), sentence)
    expect(f"{sentence!r} one word start per word",
           sum(vocabulary[k - 1].startswith("\u2581") for k in labels), len(sentence.split()))
# Longest pieces first: no two neighbouring pieces of a word join into a piece of the vocabulary.
known = set(vocabulary)
for sentence in ("the machine is there", "then the other machines"):
    parts = [vocabulary[k - 1] for k in stream.encode(sentence, vocabulary)]
    joined = [a + b[2:] for a, b in zip(parts, parts[1:]) if b.startswith("##") and a + b[2:] in known]
    expect(f"{sentence!r} in its longest pieces", joined, [])

for failure in failures:
    print(failure)
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
