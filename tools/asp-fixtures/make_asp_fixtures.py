#!/usr/bin/python3
"""Writes the speller's test fixtures: a SentencePiece tokenizer trained by spm_train
on a small generated corpus, and the speller's three ONNX networks, written by hand
like the back-end fixtures (plain Python, no packages).

    make_asp_fixtures.py SPM_TRAIN OUTDIR

The networks, with V = 24 piece ids and dModel = 4:
    asp-embedding.onnx   "input" int64 {1, L} -> "output" {1, L, 4}: row i of a fixed
                         table, table[i][j] = 0.01 i + 0.001 j
    asp-encoder.onnx     "src" -> "memory", unchanged
    asp-decoder-CASE.onnx  "tgt", "memory", "tgt_mask" -> "dec_out" {1, T, V}: row t of
                         the case's logit table, whatever the inputs hold, so that the
                         logits of a step depend on the prefix length alone
    asp-decoder-echo-target.onnx, asp-decoder-echo-memory.onnx  "dec_out" is "tgt", or
                         "memory", unchanged: the logits are the scaled and shifted
                         embeddings (V = 4), which shows what the speller feeds the networks
The logit rows are natural logarithms of the probabilities listed in DECODER_CASES;
every other id has the logit -100. Broken decoders: asp-decoder-batch2.onnx gives
{2, T, V}, asp-decoder-rank2.onnx gives {T, V}.
The tokenizer has unk 0, bos 1, eos 2 and pad 3.
speller/ holds the files nivra-cv --speller reads, over the "steps" decoder.
"""

import json
import math
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model-fixtures"))
from export_models import (ONNX_FLOAT, ONNX_INT64, OnnxGraph, field_bytes, field_varint,  # noqa: E402
                           onnx_value_info, write)

VOCAB, D_MODEL, FILLER = 24, 4, -100.0

# Rows of the logit tables: {id: probability}, one row per prefix length 1, 2, ...
DECODER_CASES = {
    # First step: the end id is best and skipped; then two ends finish, and the
    # third hypothesis finishes at the next step.
    "steps": [{2: 0.4, 5: 0.3, 6: 0.2, 7: 0.1}, {2: 0.5, 8: 0.3, 9: 0.2}, {2: 0.9, 10: 0.1},
              {2: 0.9, 11: 0.1}],
    # Ids 9 and 7 tie for the second place; the second step ends no hypothesis.
    "ties": [{5: 0.5, 9: 0.25, 7: 0.25}, {10: 0.9, 2: 0.1}],
    # Log-probabilities just either side of a rounding boundary at three decimals.
    "round": [{5: math.exp(-1.23449), 6: math.exp(-1.23451),
               **{i: (1 - math.exp(-1.23449) - math.exp(-1.23451)) / 4 for i in (7, 8, 9, 10)}},
              {2: 1.0}],
}


def int64_initializer(name, dims, values):
    return (b"".join(field_varint(1, d) for d in dims) + field_varint(2, ONNX_INT64) + field_bytes(8, name) +
            field_bytes(9, struct.pack(f"<{len(values)}q", *values)))


def embedding_onnx():
    g = OnnxGraph("asp_embedding")
    g.inputs = [onnx_value_info("input", ONNX_INT64, [1, "L"])]
    g.outputs = [onnx_value_info("output", ONNX_FLOAT, [1, "L", D_MODEL])]
    table = [0.01 * i + 0.001 * j for i in range(VOCAB) for j in range(D_MODEL)]
    g.op("Gather", [g.const("table", [VOCAB, D_MODEL], table), "input"], "output", axis=0)
    return g.serialize()


def encoder_onnx():
    g = OnnxGraph("asp_encoder")
    g.inputs = [onnx_value_info("src", ONNX_FLOAT, [1, "L", D_MODEL])]
    g.outputs = [onnx_value_info("memory", ONNX_FLOAT, [1, "L", D_MODEL])]
    g.op("Identity", ["src"], "memory")
    return g.serialize()


def logit_rows(rows):
    values = []
    for row in rows:
        values += [math.log(row[i]) if i in row else FILLER for i in range(VOCAB)]
    return values


def decoder_onnx(rows, shape="ok"):
    g = OnnxGraph("asp_decoder")
    g.inputs = [onnx_value_info("tgt", ONNX_FLOAT, [1, "T", D_MODEL]),
                onnx_value_info("memory", ONNX_FLOAT, [1, "L", D_MODEL]),
                onnx_value_info("tgt_mask", ONNX_FLOAT, ["T", "T"])]
    out_dims = {"ok": [1, "T", VOCAB], "batch2": [2, "T", VOCAB], "rank2": ["T", VOCAB]}[shape]
    g.outputs = [onnx_value_info("dec_out", ONNX_FLOAT, out_dims)]
    g.initializers += [int64_initializer("zero", [1], [0]), int64_initializer("one", [1], [1])]
    length = g.op("Gather", [g.op("Shape", ["tgt"], "tgt_shape"), "one"], "length", axis=0)
    table = g.const("logits", [len(rows), VOCAB], logit_rows(rows))
    sliced = g.op("Slice", [table, "zero", length, "zero"], "rows" if shape != "rank2" else "dec_out")
    if shape == "rank2":
        return g.serialize()
    batch = g.op("Unsqueeze", [sliced, "zero"], "batch" if shape == "batch2" else "dec_out")
    if shape == "batch2":
        g.op("Concat", [batch, batch], "dec_out", axis=0)
    return g.serialize()


def echo_decoder_onnx(source):
    g = OnnxGraph("asp_decoder_echo")
    g.inputs = [onnx_value_info("tgt", ONNX_FLOAT, [1, "T", D_MODEL]),
                onnx_value_info("memory", ONNX_FLOAT, [1, "L", D_MODEL]),
                onnx_value_info("tgt_mask", ONNX_FLOAT, ["T", "T"])]
    g.outputs = [onnx_value_info("dec_out", ONNX_FLOAT, [1, "T" if source == "tgt" else "L", D_MODEL])]
    g.op("Identity", [source], "dec_out")
    return g.serialize()


CORPUS_WORDS = ["ab", "bad", "cab", "dab", "each", "face", "bead", "head", "deaf", "hedge", "chef", "beef",
                "fade", "cafe", "egg", "ache", "bag", "hag", "gab", "add"]


def tokenizer(spm_train, out):
    corpus = os.path.join(out, "asp-corpus.txt")
    with open(corpus, "w") as f:
        for i in range(600):
            f.write(" ".join(CORPUS_WORDS[(i * 7 + j * 3 + i // 20) % len(CORPUS_WORDS)] for j in range(5)) + "\n")
    subprocess.run([spm_train, f"--input={corpus}", f"--model_prefix={os.path.join(out, 'asp-tokenizer')}",
                    f"--vocab_size={VOCAB}", "--model_type=unigram", "--character_coverage=1.0",
                    "--unk_id=0", "--bos_id=1", "--eos_id=2", "--pad_id=3", "--num_threads=1", "--normalization_rule_name=identity",
                    "--minloglevel=2"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__)
    spm_train, out = argv
    os.makedirs(out, exist_ok=True)
    tokenizer(spm_train, out)
    write(os.path.join(out, "asp-embedding.onnx"), embedding_onnx())
    write(os.path.join(out, "asp-encoder.onnx"), encoder_onnx())
    for name, rows in DECODER_CASES.items():
        write(os.path.join(out, f"asp-decoder-{name}.onnx"), decoder_onnx(rows))
    for shape in ("batch2", "rank2"):
        write(os.path.join(out, f"asp-decoder-{shape}.onnx"), decoder_onnx(DECODER_CASES["steps"], shape))
    write(os.path.join(out, "asp-decoder-echo-target.onnx"), echo_decoder_onnx("tgt"))
    write(os.path.join(out, "asp-decoder-echo-memory.onnx"), echo_decoder_onnx("memory"))
    speller(out)


SPELLER_CONFIG = {"maxContexts": 100, "maxContextsLength": 30, "wordMinLength": 2, "wordWeight": 5.0,
                  "applyAsp": True, "dModel": D_MODEL, "filterBeams": False, "beamThreshold": 1.0,
                  "aspDecoderBeamWidth": 3, "aspAlpha": 1.0, "maxLen": 5, "sosId": 1, "eosId": 2, "padId": 3}


def speller(out):
    folder = os.path.join(out, "speller")
    os.makedirs(folder, exist_ok=True)
    for source, target in (("asp-tokenizer.model", "tokenizer.model"), ("asp-embedding.onnx", "embedding.onnx"),
                           ("asp-encoder.onnx", "encoder.onnx"), ("asp-decoder-steps.onnx", "decoder.onnx")):
        shutil.copyfile(os.path.join(out, source), os.path.join(folder, target))
    write(os.path.join(folder, "cv.json"), (json.dumps(SPELLER_CONFIG, indent=2) + "\n").encode())
    write(os.path.join(folder, "stop-words.txt"), b"the\nand\n")
    write(os.path.join(folder, "common-words.txt"), b"of\n")


if __name__ == "__main__":
    main(sys.argv[1:])
