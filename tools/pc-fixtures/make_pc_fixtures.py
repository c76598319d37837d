#!/usr/bin/python3
"""Writes the punctuation stage's test fixtures: a whole-word SentencePiece tokenizer
(every fixture word is one piece) and the punctuation and tagger networks, written by
hand like the back-end fixtures (plain Python, no packages).

    make_pc_fixtures.py SPM_TRAIN OUTDIR

Each network looks its outputs up per token id in a fixed table, whatever the context,
so that a word's labels are known: the rows below give each word's probabilities
(logits are their natural logarithms). Inputs "input_ids", "attention_mask",
"token_type_ids" int64 {1, n}; pc.onnx gives "punct_logits" {1, n, 4} (O , . ?) and
"capit_logits" {1, n, 2} (O U); itn.onnx gives "tag_logits" {1, n, len(LABELS)} and
"semiotic_logits" {1, n, len(CLASSES)}. Broken variants: pc-short-rows.onnx drops the
first row of "punct_logits", pc-three-classes.onnx has three punctuation classes,
itn-extra-class.onnx one semiotic class more than CLASSES.
The tokenizer has pad 0, unk 1, [CLS] 2 and [SEP] 3.
"""

import math
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model-fixtures"))
from export_models import (ONNX_FLOAT, ONNX_INT64, OnnxGraph, field_bytes, field_varint,  # noqa: E402
                           onnx_value_info, write)

LABELS = ["KEEP", "DELETE", "KEEP|5", "KEEP|_1", "DELETE|a|b"]
CLASSES = ["PLAIN", "CARDINAL", "LETTERS", "FRACTION", "ADDRESS", "ELECTRONIC", "MONEY", "PHONE"]

# word: (punctuation O , . ?), (case O U), (tag id, confidence), class
DEFAULT = ((0.85, 0.05, 0.05, 0.05), (0.9, 0.1), (0, 0.95), "PLAIN")
WORDS = {
    "stop": ((0.05, 0.025, 0.9, 0.025), None, None, None),
    "ask": ((0.05, 0.025, 0.025, 0.9), None, None, None),
    "pause": ((0.05, 0.9, 0.025, 0.025), None, None, None),
    "maybe": ((0.2, 0.0001, 0.45, 0.35), None, None, None),
    "weak": ((0.6, 0.05, 0.3, 0.05), None, None, None),
    "weaker": ((0.7, 0.05, 0.2, 0.05), None, None, None),
    "tie": ((0.2, 0.0001, 0.4, 0.4), None, None, None),
    "name": (None, (0.1, 0.9), None, None),
    "five": (None, None, (2, 0.9), "CARDINAL"),
    "unsure": (None, None, (2, 0.5), "CARDINAL"),
    "gone": (None, None, (1, 0.9), None),
    "bee": (None, None, (0, 0.9), "LETTERS"),
    "mail": (None, None, (0, 0.9), "ELECTRONIC"),
    "cash": (None, None, (3, 0.9), "MONEY"),
}
PLAIN_WORDS = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa", "lambda",
               "mu", "nu", "xi", "omicron", "pi", "rho", "sigma", "tau", "upsilon", "new", "york", "and",
               "one", "hundred", "city", "monday", "i"]


def row(word):
    spec = WORDS.get(word, (None, None, None, None))
    punct, capit, tag, cls = (s if s is not None else d for s, d in zip(spec, DEFAULT))
    tags = [(1 - tag[1]) / (len(LABELS) - 1)] * len(LABELS)
    tags[tag[0]] = tag[1]
    classes = [0.01] * len(CLASSES)
    classes[CLASSES.index(cls)] = 0.9
    return punct, capit, tags, classes


def int64_const(g, name, dims, values):
    g.initializers.append(b"".join(field_varint(1, d) for d in dims) + field_varint(2, ONNX_INT64) +
                          field_bytes(8, name) + field_bytes(9, struct.pack(f"<{len(values)}q", *values)))
    return name


def network(name, heads, rows, short_rows=False):
    """heads: (output name, table column index); rows: per id, the four probability lists."""
    g = OnnxGraph(name)
    g.inputs = [onnx_value_info(n, ONNX_INT64, [1, "n"]) for n in ("input_ids", "attention_mask", "token_type_ids")]
    zero = int64_const(g, "zero", [], [0])
    # The mask and the types take part as zeros, so that every input is used.
    g.op("Mul", ["attention_mask", zero], "mask_zero")
    g.op("Mul", ["token_type_ids", zero], "types_zero")
    g.op("Add", ["input_ids", "mask_zero"], "ids_1")
    g.op("Add", ["ids_1", "types_zero"], "ids")
    outputs = []
    for out, column, width in heads:
        values = []
        for r in rows:
            cells = list(r[column]) + [0.001] * (width - len(r[column]))
            values += [math.log(v) for v in cells[:width]]
        table = g.const(out + "_table", [len(rows), width], values)
        target = out + "_full" if short_rows and out == "punct_logits" else out
        g.op("Gather", [table, "ids"], target, axis=0)
        if target != out:
            starts = int64_const(g, "starts", [1], [1])
            ends = int64_const(g, "ends", [1], [2**62])
            axes = int64_const(g, "axes", [1], [1])
            g.nodes.append(b"".join(field_bytes(1, i) for i in [target, starts, ends, axes]) + field_bytes(2, out) +
                           field_bytes(3, out) + field_bytes(4, "Slice"))
        outputs.append(onnx_value_info(out, ONNX_FLOAT, [1, "r", width]))
    g.outputs = outputs
    return g.serialize()


def main():
    spm_train, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    words = list(WORDS) + PLAIN_WORDS
    corpus = os.path.join(out, "pc-words.txt")
    with open(corpus, "w") as f:
        for i, w in enumerate(words):
            f.write(" ".join([w] * (len(words) - i)) + "\n")
    prefix = os.path.join(out, "pc-tokenizer")
    subprocess.run([spm_train, f"--input={corpus}", f"--model_prefix={prefix}", "--model_type=word",
                    f"--vocab_size={len(words) + 4}", "--hard_vocab_limit=false", "--pad_id=0", "--unk_id=1",
                    "--bos_id=2", "--eos_id=3", "--bos_piece=[CLS]", "--eos_piece=[SEP]", "--minloglevel=2"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pieces = [line.split("\t")[0] for line in open(prefix + ".vocab", encoding="utf-8")]
    rows = [row(p[1:] if p.startswith("\u2581") else p) for p in pieces]
    pc = [("punct_logits", 0, 4), ("capit_logits", 1, 2)]
    itn = [("tag_logits", 2, len(LABELS)), ("semiotic_logits", 3, len(CLASSES))]
    write(os.path.join(out, "pc.onnx"), network("pc", pc, rows))
    write(os.path.join(out, "pc-short-rows.onnx"), network("pc_short", pc, rows, short_rows=True))
    write(os.path.join(out, "pc-three-classes.onnx"), network("pc_three", [("punct_logits", 0, 3), pc[1]], rows))
    write(os.path.join(out, "itn.onnx"), network("itn", itn, rows))
    write(os.path.join(out, "itn-extra-class.onnx"),
          network("itn_extra", [itn[0], ("semiotic_logits", 3, len(CLASSES) + 1)], rows))
    with open(os.path.join(out, "itnLabelMap.txt"), "w") as f:
        f.write("".join(x + "\n" for x in LABELS))
    with open(os.path.join(out, "itnSemioticClasses.txt"), "w") as f:
        f.write("".join(x + "\n" for x in CLASSES))


if __name__ == "__main__":
    main()
