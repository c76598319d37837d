#!/usr/bin/python3
"""The folder of the punctuation tool's default speech container: the speech fixture
container's folder with the trained punctuation and tagger entries of
tools/train-pc/models, inverse normalisation by the grammars switched on.

    make_container.py FIXTURE_FOLDER TRAINED_FOLDER OUT_FOLDER
"""

import json
import os
import shutil
import sys


def main():
    fixture, trained, out = sys.argv[1:4]
    if os.path.exists(out):
        shutil.rmtree(out)
    shutil.copytree(fixture, out)
    files = os.path.join(out, "files")
    for name, entry in [("tokenizer.model", "pcTokenizer.model"), ("pcAdditionalWords.txt", "pcAdditionalWords.txt"),
                        ("itnLabelMap.txt", "itnLabelMap.txt"), ("itnSemioticClasses.txt", "itnSemioticClasses.txt")]:
        shutil.copy(os.path.join(trained, name), os.path.join(files, entry))
    for entry in ("pcSpecialWords.json", "pcAbbs.json"):
        with open(os.path.join(files, entry), "w") as f:
            f.write("{}\n")
    for network in ("pc.onnx", "itn.onnx"):
        shutil.copy(os.path.join(trained, network), os.path.join(out, "networks", network))
    with open(os.path.join(out, "networks.json")) as f:
        networks = json.load(f)
    for config, model, path in [("pcInferConfig", "pcModel", "networks/pc.onnx"),
                                ("itnInferConfig", "itnModel", "networks/itn.onnx")]:
        networks[config] = {"engType": "ONNX", "deviceToRun": "CPU", "files": {model: path}}
    with open(os.path.join(out, "networks.json"), "w") as f:
        json.dump(networks, f, indent=2)
    with open(os.path.join(out, "fpConfig.json")) as f:
        fp = json.load(f)
    fp["wfstCfg"]["enableWfst"] = True
    with open(os.path.join(out, "fpConfig.json"), "w") as f:
        json.dump(fp, f, indent=2)


if __name__ == "__main__":
    main()
