#!/usr/bin/python3
"""Exports a trained deep-filtering network to ONNX and packs it with the engine's
configuration into a container that the noise canceller loads as a deep-filtering model:
"isDeepFilterNet" true, the configuration under "fpConfig", the network under
"onnx-<first 16 hex digits of its SHA-256>" (the inference engine shares loaded networks by
file id, so different weights must never share one) in the inference entry "inferConfig",
packed by qef-pack without encryption.

    export.py --weights NET.pt --config df-config.json --out MODEL.qef --qef-pack QEF_PACK
    export.py --config df-config.json --out BASE.qef --qef-pack QEF_PACK   the configuration alone
    export.py --weights NET.pt --onnx NET.onnx                              the network alone
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

import torch

from dfnet import DfStep, load_network

# The ONNX Runtime of the build loads every opset up to this one that PyTorch writes.
OPSET = 17
INPUTS = ["spec", "feat_df", "h"]
OUTPUTS = ["mask", "coefs", "h_out"]


def digest(data):
    return hashlib.sha256(data).hexdigest()[:16]


def example_inputs(network):
    return (torch.zeros(1, network.bins), torch.zeros(1, 2 * network.df_bins),
            torch.zeros(network.layers, 1, network.units))


def export_onnx(network, path):
    torch.onnx.export(DfStep(network), example_inputs(network), path, opset_version=OPSET,
                      input_names=INPUTS, output_names=OUTPUTS, do_constant_folding=True)


def check_config(network, config):
    """The network must read and give what the configuration makes the engine hand over."""
    general = config["dfGeneralParams"]
    frame = general["workingSampleRate"] * general["workingFrameDuration"] // 1000
    pre, post = config["dfPreprocessingParams"], config["dfPostprocessingParams"]
    expected = (frame // 2 + 1, pre["ndDf"], post["numFreqs"], post["dfOrder"], general["workingSampleRate"])
    actual = (network.bins, network.df_bins, network.df_bins, network.df_order, network.sample_rate)
    if expected != actual:
        raise SystemExit(f"export.py: the network has (bins, complex bins, filtered bins, order, rate) {actual}; "
                         f"the configuration gives {expected}")


def pack(config, onnx, out, qef_pack):
    """The container of config and, when onnx is given, the network; without one it holds the
    configuration alone (the feature program reads nothing else)."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "fpConfig.json"), "w") as f:
            json.dump(config, f, indent=2)
        description = {
            "config": {"frameProcessorConfig": {"isDeepFilterNet": True,
                                                "files": [{"name": "fpConfig", "fileUid": "fpConfig"}]},
                       "inferConfigs": []},
            "files": [{"uid": "fpConfig", "path": "fpConfig.json"}],
        }
        uid = None
        if onnx:
            with open(onnx, "rb") as f:
                uid = "onnx-" + digest(f.read())
            description["config"]["inferConfigs"].append(
                {"name": "inferConfig", "engType": "ONNX", "deviceToRun": "CPU",
                 "files": [{"name": "onnx", "fileUid": uid}]})
            description["files"].append({"uid": uid, "path": os.path.abspath(onnx)})
        with open(os.path.join(work, "pack.json"), "w") as f:
            json.dump(description, f)
        subprocess.run([qef_pack, "pack", os.path.join(work, "pack.json"), os.path.abspath(out)], check=True)
    return uid


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--weights", help="the trainer's output (without it: a container of the configuration)")
    parser.add_argument("--config", help="the engine configuration the network was trained for")
    parser.add_argument("--out", help="the container to write")
    parser.add_argument("--qef-pack", help="path of the qef-pack tool")
    parser.add_argument("--onnx", help="also (or only) write the ONNX network here")
    args = parser.parse_args(argv)
    container = args.config and args.out and args.qef_pack
    if not (container or (args.weights and args.onnx)):
        parser.error("give --config, --out and --qef-pack, or --weights and --onnx")

    config = None
    if container:
        with open(args.config) as f:
            config = json.load(f)
    if not args.weights:
        pack(config, None, args.out, args.qef_pack)
        print(f"export.py: wrote {args.out} (the configuration alone)", file=sys.stderr)
        return
    network = load_network(args.weights)
    with tempfile.TemporaryDirectory() as work:
        onnx = os.path.join(work, "network.onnx")
        export_onnx(network, onnx)
        if args.onnx:
            shutil.copyfile(onnx, args.onnx)
        if container:
            check_config(network, config)
            uid = pack(config, onnx, args.out, args.qef_pack)
            print(f"export.py: wrote {args.out} (file {uid})", file=sys.stderr)


if __name__ == "__main__":
    main()
