#!/usr/bin/python3
"""Writes the speech fixture networks and the folder of a small speech container, with
nothing but Python: the ONNX messages are written by hand (through the writer of
tools/model-fixtures), so every output is the same byte for byte on every run.

    make_fixtures.py OUTDIR

OUTDIR/networks/ holds the networks:
    acoustic.onnx                the acoustic network over mel features (rule below)
    acoustic-length.onnx         the same with the optional "length" input
    acoustic-three-outputs.onnx  broken: a third output
    acoustic-int32-input.onnx    broken: "audio_signal" of 32-bit integers
    acoustic-int32-length.onnx   broken: "length" of 32-bit integers
    acoustic-infinite-events.onnx  broken: "sound_events" of +inf in every frame
    acoustic-int32-output.onnx   broken: "logprobs" of 32-bit integers
    vad.onnx                     the voice-activity classifier (rule below)
OUTDIR/container/ is a folder for asr_pack.py: the configuration template, the
vocabulary, the ARPA text of the language model (lmAsr.arpa, which the build turns
into files/lmAsr.bin), networks.json and the two networks. networks.json also names
the speaker-embedding networks networks/diar-main.onnx and networks/diar-aux.onnx,
which the build copies in (tools/model-fixtures/export_speaker_embedding.py, 32
bands), and the configuration's diarization front end is theirs.

The acoustic network: the "tone alphabet".
    Input "audio_signal", 32-bit floats {1, N_MELS, frames} (the processor's mel
    features, normalised per band); optional "length", 64-bit integers {1}, which
    does not change the result. Outputs, in this order:
        "sound_events"  {1, out, 1}: sigmoid(-4) in every frame (no sound event)
        "logprobs"      {1, out, LABELS}: log-softmax over the labels
    out = ceil(frames / MODEL_STRIDE); output frame j averages the input frames
    j * MODEL_STRIDE to j * MODEL_STRIDE + MODEL_STRIDE - 1 (those that exist): x[m, j].
    Labels are the processor's: 0 "<unk>", 1 .. len(TOKENS) the vocabulary lines in
    order, and the blank last. Before the softmax:
        label 0 (<unk>)         UNK_LOGIT
        label k (1 .. tokens)   TOKEN_GAIN * x[band(k), j], band(k) = TOKEN_BANDS[k - 1]
        blank                   BLANK_LOGIT
    So a token wins the frames in which its band stands out by more than
    BLANK_LOGIT / TOKEN_GAIN = 2.5 deviations of that band; silence and steady
    sound give the blank. (The processor normalises every band of a window to unit
    variance, so a band of steady noise still moves by about one deviation, and one
    that only takes a tone's leak moves with the tone: the threshold sits above the
    first, and the noise floor below masks the second.) To make token k heard, play a tone at the centre of mel
    band band(k) (of the template's mel settings: 80 bands from 0 to 8000 Hz, Slaney
    scale) over a steady noise floor some 40 dB below it, so that the bands between
    tokens stay level.

The voice-activity classifier: Input {1, VAD_FEATURES} of 32-bit floats (the
features of one 30 ms window every 15 ms at 16 kHz: 240 log band powers, as the
template's "vadModelFpCfg" gives them), Output {1, 1} = sigmoid(mean(Input) - VAD_BIAS).
Log powers of the 16-bit scale average well above VAD_BIAS for speech-level sound
and near ln(lpsEps) = -11.5 for near silence.
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model-fixtures"))
import export_models as onnx  # noqa: E402

N_MELS = 80
MODEL_STRIDE = 4
TOKENS = ["\u2581a", "\u2581b", "\u2581c", "d", "e", "f", "g", "h"]
TOKEN_BANDS = [4 + 8 * i for i in range(len(TOKENS))]
LABELS = len(TOKENS) + 2
TOKEN_GAIN = 4.0
BLANK_LOGIT = 10.0
UNK_LOGIT = -10.0
VAD_FEATURES = 240
VAD_BIAS = 10.0

ONNX_INT32 = 6
ATTR_INT, ATTR_INTS = 2, 7


def node(op, inputs, output, ints=None, lists=None):
    """A node with INT and INTS attributes (negative values as 64-bit two's complement)."""
    body = b"".join(onnx.field_bytes(1, i) for i in inputs) + onnx.field_bytes(2, output)
    body += onnx.field_bytes(3, output) + onnx.field_bytes(4, op)
    for key, value in (ints or {}).items():
        body += onnx.field_bytes(5, onnx.field_bytes(1, key) + onnx.field_varint(3, value) +
                                 onnx.field_varint(20, ATTR_INT))
    for key, values in (lists or {}).items():
        body += onnx.field_bytes(5, onnx.field_bytes(1, key) + b"".join(onnx.field_varint(8, v) for v in values) +
                                 onnx.field_varint(20, ATTR_INTS))
    return body


def acoustic(name, signal_type=onnx.ONNX_FLOAT, length_type=None, extra_output=False, output_type=onnx.ONNX_FLOAT,
             infinite_events=False):
    g = onnx.OnnxGraph(name)
    g.inputs = [onnx.onnx_value_info("audio_signal", signal_type, [1, N_MELS, "frames"])]
    signal = "audio_signal"
    if signal_type != onnx.ONNX_FLOAT:
        g.nodes.append(node("Cast", [signal], "signal_float", ints={"to": onnx.ONNX_FLOAT}))
        signal = "signal_float"
    g.nodes.append(node("AveragePool", [signal], "pooled", ints={"ceil_mode": 1},
                        lists={"kernel_shape": [MODEL_STRIDE], "strides": [MODEL_STRIDE]}))
    g.nodes.append(node("Transpose", ["pooled"], "frames_first", lists={"perm": [0, 2, 1]}))

    weights = [0.0] * (N_MELS * LABELS)
    for k, band in enumerate(TOKEN_BANDS, start=1):
        weights[band * LABELS + k] = TOKEN_GAIN
    bias = [UNK_LOGIT] + [0.0] * len(TOKENS) + [BLANK_LOGIT]
    logits = g.op("MatMul", ["frames_first", g.const("label_weights", [N_MELS, LABELS], weights)], "logits")
    scores = g.op("Add", [logits, g.const("label_bias", [1, LABELS], bias)], "scores")
    if length_type is not None:
        g.inputs.append(onnx.onnx_value_info("length", length_type, [1]))
        g.nodes.append(node("Cast", ["length"], "length_float", ints={"to": onnx.ONNX_FLOAT}))
        unused = g.op("Mul", ["length_float", g.const("zero", [1], [0.0])], "length_unused")
        scores = g.op("Add", [scores, unused], "scores_with_length")
    if output_type == onnx.ONNX_FLOAT:
        g.nodes.append(node("LogSoftmax", [scores], "logprobs", ints={"axis": -1}))
    else:
        g.nodes.append(node("LogSoftmax", [scores], "logprobs_float", ints={"axis": -1}))
        g.nodes.append(node("Cast", ["logprobs_float"], "logprobs", ints={"to": output_type}))

    events = g.op("MatMul", ["frames_first", g.const("event_weights", [N_MELS, 1], [0.0] * N_MELS)], "event_mm")
    if infinite_events:
        # 1 / +0 (the zero bias turns a -0 of the product into +0).
        events = g.op("Add", [events, g.const("event_bias", [1, 1], [0.0])], "event_sum")
        g.op("Reciprocal", [events], "sound_events")
    else:
        events = g.op("Add", [events, g.const("event_bias", [1, 1], [-4.0])], "event_sum")
        g.op("Sigmoid", [events], "sound_events")

    g.outputs = [onnx.onnx_value_info("sound_events", onnx.ONNX_FLOAT, [1, "out", 1]),
                 onnx.onnx_value_info("logprobs", output_type, [1, "out", LABELS])]
    if extra_output:
        g.op("Identity", ["sound_events"], "extra")
        g.outputs.append(onnx.onnx_value_info("extra", onnx.ONNX_FLOAT, [1, "out", 1]))
    return g.serialize()


def vad():
    g = onnx.OnnxGraph("vad")
    g.inputs = [onnx.onnx_value_info("Input", onnx.ONNX_FLOAT, [1, VAD_FEATURES])]
    g.outputs = [onnx.onnx_value_info("Output", onnx.ONNX_FLOAT, [1, 1])]
    mean = g.op("MatMul", ["Input", g.const("mean", [VAD_FEATURES, 1], [1.0 / VAD_FEATURES] * VAD_FEATURES)], "mm")
    g.op("Sigmoid", [g.op("Add", [mean, g.const("bias", [1, 1], [-VAD_BIAS])], "sum")], "Output")
    return g.serialize()


def arpa():
    """A unigram and bigram model over the scorer alphabet: label i is spelled as the
    character of code point 100 + i, so every token is a one-character word."""
    words = ["<s>", "</s>", "<unk>"] + [chr(100 + k) for k in range(1, len(TOKENS) + 1)]
    bigrams = [("<s>", w) for w in words[3:]] + [(w, "</s>") for w in words[3:]]
    lines = ["", "\\data\\", f"ngram 1={len(words)}", f"ngram 2={len(bigrams)}", "", "\\1-grams:"]
    for w in words:
        lines.append(f"{-99.0 if w == '<s>' else -1.0:.4f}\t{w}\t-0.3000")
    lines += ["", "\\2-grams:"]
    lines += [f"-0.5000\t{a} {b}" for a, b in bigrams]
    lines += ["", "\\end\\", ""]
    return "\n".join(lines).encode()


def main(argv):
    if len(argv) != 1:
        raise SystemExit(__doc__)
    out = argv[0]
    here = os.path.dirname(os.path.abspath(__file__))
    networks = os.path.join(out, "networks")
    container = os.path.join(out, "container")
    for folder in (networks, os.path.join(container, "files"), os.path.join(container, "networks")):
        os.makedirs(folder, exist_ok=True)

    models = {
        "acoustic.onnx": acoustic("acoustic"),
        "acoustic-length.onnx": acoustic("acoustic_length", length_type=onnx.ONNX_INT64),
        "acoustic-three-outputs.onnx": acoustic("acoustic_three_outputs", extra_output=True),
        "acoustic-int32-input.onnx": acoustic("acoustic_int32_input", signal_type=ONNX_INT32),
        "acoustic-int32-length.onnx": acoustic("acoustic_int32_length", length_type=ONNX_INT32),
        "acoustic-infinite-events.onnx": acoustic("acoustic_infinite_events", infinite_events=True),
        "acoustic-int32-output.onnx": acoustic("acoustic_int32_output", output_type=ONNX_INT32),
        "vad.onnx": vad(),
    }
    for name, data in models.items():
        onnx.write(os.path.join(networks, name), data)

    with open(os.path.join(here, "template", "fpConfig.json"), "rb") as f:
        config = json.loads(f.read())
    # The fixture speaker networks' front end: 32 log-mel bands, no normalisation.
    for group in ("audioModelCfgDiariz", "audioModelCfgDiarizAuxiliary"):
        config[group]["nSkip"] = 0
    for group in ("mfccCfgDiariz", "mfccCfgDiarizAuxiliary"):
        config[group].update({"nMels": 32, "normalization": "none", "padTo": 0})
    config["vadCfgDiariz"]["minDurationOn"] = 0.0
    onnx.write(os.path.join(container, "fpConfig.json"), (json.dumps(config, indent=2) + "\n").encode())
    onnx.write(os.path.join(container, "files", "lmAsrVocab.txt"), ("\n".join(TOKENS) + "\n").encode())
    onnx.write(os.path.join(container, "lmAsr.arpa"), arpa())
    onnx.write(os.path.join(container, "networks", "acoustic.onnx"), models["acoustic.onnx"])
    onnx.write(os.path.join(container, "networks", "vad.onnx"), models["vad.onnx"])
    description = {
        "acousticInferConfig": {"engType": "ONNX", "deviceToRun": "CPU",
                                "files": {"acousticModel": "networks/acoustic.onnx"}},
        "vadInferConfig": {"engType": "ONNX", "deviceToRun": "CPU", "files": {"vadModel": "networks/vad.onnx"}},
        "diarEmbeddingsInferConfig": {"engType": "ONNX", "deviceToRun": "CPU",
                                      "files": {"diarEmbeddingsModel": "networks/diar-main.onnx"}},
        "diarAuxiliaryEmbeddingsInferConfig": {"engType": "ONNX", "deviceToRun": "CPU",
                                               "files": {"diarAuxiliaryEmbeddingsModel": "networks/diar-aux.onnx"}},
    }
    onnx.write(os.path.join(container, "networks.json"), (json.dumps(description, indent=2) + "\n").encode())


if __name__ == "__main__":
    main(sys.argv[1:])
