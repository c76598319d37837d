#!/usr/bin/python3
"""Writes the tagger's generated training spans (tools/train-pc/spoken.py) as items
for the text tags applier's consistency test: per item a line "kind<TAB>written", a
line "word<TAB>tag<TAB>case" per spoken word, then an empty line.

    itn_items.py SPOKEN_DIR OUT COUNT_PER_KIND
"""

import random
import sys

sys.path.insert(0, sys.argv[1])
import spoken  # noqa: E402

KINDS = ["CARDINAL", "ORDINAL", "DECIMAL", "FRACTION", "MONEY", "DATE", "TIME", "MEASURE", "TELEPHONE", "ADDRESS",
         "LETTERS"]

rng = random.Random(20241219)
with open(sys.argv[2], "w") as out:
    for kind in KINDS:
        for _ in range(int(sys.argv[3])):
            words, tags, written = spoken.span(kind, rng)
            out.write(f"{kind}\t{written}\n")
            for w, t in zip(words, tags):
                # The cases the sentence generator gives span words.
                upper = (kind == "DATE" and w in spoken.MONTHS) or (kind == "ADDRESS" and w in spoken.STREETS) \
                    or kind == "LETTERS"
                out.write(f"{w}\t{t}\t{'U' if upper else 'O'}\n")
            out.write("\n")
