#!/usr/bin/python3
"""Writes the folder of the trained speech container for tools/asr-models/asr_pack.py: the
configuration (the template with this recipe's decoder settings), the vocabulary, the
binary language model, the acoustic network as ONNX and the voice-activity classifier: the
trained one of vad.py (--vad DIR: its vad.onnx, and its vad.json as the "vadCfg" settings)
or, without --vad, the fixture classifier's energy rule (tools/asr-models/make_fixtures.py:
the mean log band power of a 30 ms window against a fixed level). --events sed.pt makes the
sound-event head of sed.py the network's "sound_events" output and its tuned settings the
"sedCfg"; without it that output is a constant below the threshold.

  export.py --model model.pt --template fpConfig.json --lm lmAsr.bin --decoder decoder.json
            --folder OUT [--vad DIR] [--events sed.pt]

decoder.json holds the tuned {"alpha", "beta", "beam"}; they become the decoder settings of
both the offline and the online (long-memory) modes. "decoderDelay" is where the processor's
first decoded row of a stream lies: the rows of a window's chunk begin one row before its
past ends, and the stream's first chunk enters the window behind past and look-ahead less a
chunk, so word times come out in the audio's own time.
"""

import argparse
import json
import math
import os
import shutil
import sys

import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "asr-models"))
import make_fixtures  # noqa: E402
import sed  # noqa: E402
import stream  # noqa: E402
from model import AcousticNetwork, export_onnx, output_rows  # noqa: E402


def decoder_delay(config):
    """Decoded rows before the stream's first sample: the first chunk sits at window time
    past + future (chunk, then look-ahead shifted in), its rows start a row early."""
    general = config["generalCfg"]
    hop = config["audioModelCfg"]["windowStride"]
    frame = general["modelStride"] * hop
    window = general["past"] + general["chunkLen"] + general["future"]
    # The window's centred feature frames and the network's rows of them.
    rows = output_rows(int(round(window / hop)) + 1, general["modelStride"])
    first_row_time = (rows - math.ceil((general["chunkLen"] + general["future"]) / frame) - 1) * frame
    return int(round((window - general["chunkLen"] - first_row_time) / frame))


def set_decoder(config, decoder):
    """The tuned {"alpha", "beta", "beam"} as the decoder settings of both modes."""
    lm = config["lmCfg"]
    for mode in ("online", "offline"):
        lm[f"{mode}LongMemAlpha"] = decoder["alpha"]
        lm[f"{mode}LongMemBeta"] = decoder["beta"]
        lm[f"{mode}BeamSize"] = decoder["beam"]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--model", required=True)
    parser.add_argument("--template", required=True)
    parser.add_argument("--lm", required=True)
    parser.add_argument("--decoder", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--vad", help="vad.py's output folder")
    parser.add_argument("--events", help="sed.py's sound-event head (sed.pt)")
    args = parser.parse_args(argv)
    with open(args.template) as f:
        config = json.load(f)
    with open(args.decoder) as f:
        decoder = json.load(f)
    set_decoder(config, decoder)
    saved = torch.load(args.model)
    # A row's duration puts word times in seconds: it follows the network's stride.
    config["generalCfg"]["modelStride"] = saved["settings"].get("stride", 4)
    config["generalCfg"]["tokenDurationInSec"] = round(
        config["generalCfg"]["modelStride"] * config["audioModelCfg"]["windowStride"], 6)
    config["generalCfg"]["decoderDelay"] = decoder_delay(config)

    network = AcousticNetwork(**saved["settings"])
    network.load_state_dict(saved["state"])
    # Networks trained before the vocabulary was saved with them spell letters.
    vocabulary = saved.get("tokens") or stream.tokens()
    if len(vocabulary) + 2 != network.settings["labels"]:
        raise SystemExit(f"export.py: {len(vocabulary)} tokens for a network of {network.settings['labels']} labels")
    for sub in ("files", "networks"):
        os.makedirs(os.path.join(args.folder, sub), exist_ok=True)
    events = None
    if args.events:
        events, sed_cfg = sed.load_head(args.events, network.settings["stride"])
        config["sedCfg"].update(sed_cfg)
    export_onnx(network, os.path.join(args.folder, "networks", "acoustic.onnx"), saved["settings"]["mels"], events)
    if args.vad:
        shutil.copyfile(os.path.join(args.vad, "vad.onnx"), os.path.join(args.folder, "networks", "vad.onnx"))
        with open(os.path.join(args.vad, "vad.json")) as f:
            config["vadCfg"].update(json.load(f))
    else:
        with open(os.path.join(args.folder, "networks", "vad.onnx"), "wb") as f:
            f.write(make_fixtures.vad())
    shutil.copyfile(args.lm, os.path.join(args.folder, "files", "lmAsr.bin"))
    with open(os.path.join(args.folder, "files", "lmAsrVocab.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(vocabulary) + "\n")
    with open(os.path.join(args.folder, "fpConfig.json"), "w") as f:
        json.dump(config, f, indent=2)
        f.write("\n")
    networks = {
        "acousticInferConfig": {"engType": "ONNX", "deviceToRun": "CPU",
                                "files": {"acousticModel": "networks/acoustic.onnx"}},
        "vadInferConfig": {"engType": "ONNX", "deviceToRun": "CPU", "files": {"vadModel": "networks/vad.onnx"}},
    }
    with open(os.path.join(args.folder, "networks.json"), "w") as f:
        json.dump(networks, f, indent=2)
        f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
