#!/usr/bin/python3
"""The table's whole-text row through the C++ stage: each held-out package as one text
through nivra-punctuate (one call of the stage's window labelling) over a container, scored
as train.py scores its "held-out packages, stream" row, and set beside that row of a table.

    stage_check.py WORK NIVRA_PUNCTUATE CONTAINER TABLE

WORK is the training's work folder (its sentences.json); CONTAINER carries the networks
that wrote TABLE (pc-quality.csv). Exits 1 when the stage's figures differ from the table's.
"""

import csv
import subprocess
import sys

import train

ROW = "held-out packages, stream"


def stage_labels(tool, container, words):
    """Punctuation and case ids of the words as the tool writes them."""
    done = subprocess.run([tool, "--model", container], input=" ".join(words), capture_output=True,
                          text=True, check=True)
    written = done.stdout.splitlines()[0].split(" ")
    if len(written) != len(words):
        sys.exit(f"stage_check: {len(written)} words written for {len(words)} given")
    punct = [train.PUNCT.index(w[-1]) if w[-1] in train.PUNCT else 0 for w in written]
    capit = [train.CAPIT.index("U") if w[:1].isupper() else 0 for w in written]
    return punct, capit


def main():
    work, tool, container, table = sys.argv[1:]
    texts = train.heldout_texts(train.load_sentences(work, False))
    row = train.score(ROW, texts, lambda seq: (*stage_labels(tool, container, seq[0]), None, None), True,
                      {}, {}, False)
    with open(table, newline="") as f:
        expected = next(r for r in csv.DictReader(f) if r["text"] == ROW)
    keys = [k for k in row if row[k] != ""]
    for k in keys:
        print(f"{k}: stage {row[k]}, table {expected[k]}")
    differ = [k for k in keys if str(row[k]) != expected[k]]
    if differ:
        sys.exit(f"stage_check: the stage differs from the table in {', '.join(differ)}")


if __name__ == "__main__":
    main()
