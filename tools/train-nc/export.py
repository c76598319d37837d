#!/usr/bin/python3
"""Exports a trained mask network into a noise-cancellation container that the main cleaner
loads unchanged, in the sample builder's layout: the frame-processor configuration of a base
container (one written by nc-models) under "fpConfig", and the network blob, written by the
native-weights tool, under "nativeModelNc-<first 16 hex digits of its SHA-256>" (the engine
shares loaded networks by file id, so different weights must never share one), packed by
qef-pack without encryption.
"""

import argparse
import hashlib
import json
import os
import subprocess
import sys
import tempfile

import torch

from model import MaskNetwork


def digest(data):
    return hashlib.sha256(data).hexdigest()[:16]


def inference_entry(uid):
    return {"name": "inferConfigNc", "engType": "NATIVE", "deviceToRun": "CPU", "threadCount": 1,
            "files": [{"name": "nativeModelNc", "fileUid": uid}]}


def load_model(path):
    saved = torch.load(path)
    model = MaskNetwork(saved["inputs"], saved["units"], saved["bands"])
    model.load_state_dict(saved["state"])
    return model


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--weights", required=True, help="the trainer's output")
    parser.add_argument("--base", required=True, help="a container whose fpConfig the network was trained on")
    parser.add_argument("--out", required=True, help="the container to write")
    parser.add_argument("--native-weights", required=True, help="path of the native-weights tool")
    parser.add_argument("--qef-pack", required=True, help="path of the qef-pack tool")
    args = parser.parse_args(argv)

    model = load_model(args.weights)
    with tempfile.TemporaryDirectory() as work:
        fp_config = os.path.join(work, "fpConfig.json")
        subprocess.run([args.qef_pack, "extract", args.base, "fpConfig", fp_config], check=True)
        with open(fp_config) as f:
            config = json.load(f)
        frames, bands = config["frameCount"], len(config["normalizationParams"]["weight_MU"])
        if (model.inputs, model.bands) != (frames * bands, bands):
            raise SystemExit(f"export.py: the network takes {model.inputs} features and gives {model.bands} "
                             f"bands; the configuration feeds {frames * bands} and expects {bands}")

        description = os.path.join(work, "weights.json")
        with open(description, "w") as f:
            json.dump(model.weight_description(), f)
        blob = os.path.join(work, "nc.bin")
        subprocess.run([args.native_weights, description, blob], check=True)
        with open(blob, "rb") as f:
            uid = "nativeModelNc-" + digest(f.read())

        pack = {
            "config": {
                "frameProcessorConfig": {"isDeepFilterNet": False,
                                         "files": [{"name": "fpConfig", "fileUid": "fpConfig"}]},
                "inferConfigs": [inference_entry(uid)],
            },
            "files": [{"uid": "fpConfig", "path": "fpConfig.json"}, {"uid": uid, "path": "nc.bin"}],
        }
        with open(os.path.join(work, "pack.json"), "w") as f:
            json.dump(pack, f)
        subprocess.run([args.qef_pack, "pack", os.path.join(work, "pack.json"), os.path.abspath(args.out)],
                       check=True)
    print(f"export.py: wrote {args.out} ({model.units} units, file {uid})", file=sys.stderr)


if __name__ == "__main__":
    main()
