#!/usr/bin/python3
"""Writes the speaker-embedding fixture networks of the diarization tests, as ONNX,
with nothing but Python (the protobuf messages of export_models.py). Every output is
the same byte for byte on every run.

    export_speaker_embedding.py OUTDIR BANDS
        OUTDIR/speaker-embedding-main.onnx   embeddings output "1264"
        OUTDIR/speaker-embedding-aux.onnx    embeddings output "655"

Both take "audio_signal" {1, BANDS, frames} (log-mel features) and "length" {1}
(valid frames, int64), and give "output", the mean of every band over the frames,
and the embedding: that mean profile less its own mean over the bands, so that the
embedding follows the shape of a voice's spectrum and not its level.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from export_models import (ONNX_FLOAT, ONNX_INT64, OnnxGraph, field_bytes, field_varint,  # noqa: E402
                           onnx_value_info, write)

ATTRIBUTE_INT, ATTRIBUTE_INTS = 2, 7


def node(op, inputs, output, ints=None, int_lists=None):
    body = b"".join(field_bytes(1, i) for i in inputs) + field_bytes(2, output)
    body += field_bytes(3, output) + field_bytes(4, op)
    for key, value in (ints or {}).items():
        body += field_bytes(5, field_bytes(1, key) + field_varint(3, value) + field_varint(20, ATTRIBUTE_INT))
    for key, values in (int_lists or {}).items():
        body += field_bytes(5, field_bytes(1, key) + b"".join(field_varint(8, v) for v in values) +
                            field_varint(20, ATTRIBUTE_INTS))
    return body


def embedding_onnx(bands, embeddings_name):
    g = OnnxGraph("speaker_embedding")
    g.inputs = [onnx_value_info("audio_signal", ONNX_FLOAT, [1, bands, "frames"]),
                onnx_value_info("length", ONNX_INT64, [1])]
    g.outputs = [onnx_value_info("output", ONNX_FLOAT, [1, bands]),
                 onnx_value_info(embeddings_name, ONNX_FLOAT, [1, bands])]
    g.nodes.append(node("ReduceMean", ["audio_signal"], "output", ints={"keepdims": 0}, int_lists={"axes": [2]}))
    g.nodes.append(node("ReduceMean", ["output"], "level", ints={"keepdims": 1}, int_lists={"axes": [1]}))
    g.nodes.append(node("Sub", ["output", "level"], "profile"))
    # The length takes part times zero, so that the input is used.
    g.nodes.append(node("Cast", ["length"], "length_float", ints={"to": ONNX_FLOAT}))
    g.nodes.append(node("Mul", ["length_float", g.const("zero", [1], [0.0])], "length_zero"))
    g.nodes.append(node("Add", ["profile", "length_zero"], embeddings_name))
    return g.serialize()


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__)
    out, bands = argv[0], int(argv[1])
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "speaker-embedding-main.onnx"), embedding_onnx(bands, "1264"))
    write(os.path.join(out, "speaker-embedding-aux.onnx"), embedding_onnx(bands, "655"))


if __name__ == "__main__":
    main(sys.argv[1:])
