#!/usr/bin/python3
"""Tunes the decoder's language-model weight (alpha), word bonus (beta) and beam on the
validation files, with the C++ processor itself (nivra-transcribe): every setting is packed
into a container of its own and the validation files are transcribed with it.

  tune.py --transcribe TOOL --pack QEF_PACK --folder CONTAINER_FOLDER --set VALIDATION_DIR
          --out decoder.json [--jobs N]

CONTAINER_FOLDER is export.py's folder (its decoder settings are replaced per trial). First a
grid of alpha and beta at the middle beam, then the beams at the best pair; the setting of
the lowest word error rate wins (ties: the smaller beam, then the earlier trial).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench", "asr-quality"))
sys.path.insert(0, HERE)
import asr_quality  # noqa: E402
import export  # noqa: E402

ALPHAS = (0.2, 0.4, 0.6, 0.9, 1.2)
BETAS = (0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0)
BEAMS = (16, 32, 64)
MIDDLE_BEAM = 32


def log(text):
    print(f"tune.py: {text}", file=sys.stderr, flush=True)


def trial(args, items, setting, work):
    folder = os.path.join(work, "folder")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(args.folder, folder)
    config_path = os.path.join(folder, "fpConfig.json")
    with open(config_path) as f:
        config = json.load(f)
    export.set_decoder(config, setting)
    with open(config_path, "w") as f:
        json.dump(config, f, indent=2)
    container = os.path.join(work, "trial.qef")
    subprocess.run([sys.executable, os.path.join(HERE, "..", "asr-models", "asr_pack.py"), args.pack, folder,
                    container], check=True)
    results = asr_quality.evaluate({"nivra": asr_quality.nivra(args.transcribe, container)}, args.set, items,
                                   args.jobs)["nivra"]
    errors = words = 0
    for item, text, _ in results:
        e, n = asr_quality.word_errors(item["text"], text)
        errors, words = errors + e, words + n
    return errors / max(words, 1)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--transcribe", required=True)
    parser.add_argument("--pack", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--set", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args(argv)
    with open(os.path.join(args.set, "manifest.json")) as f:
        items = json.load(f)["items"]
    tried = []
    with tempfile.TemporaryDirectory() as work:
        def run(setting):
            wer = trial(args, items, setting, work)
            tried.append((wer, setting["beam"], len(tried), setting))
            log(f"alpha {setting['alpha']} beta {setting['beta']} beam {setting['beam']}: WER {100 * wer:.1f}%")
        for alpha in ALPHAS:
            for beta in BETAS:
                run({"alpha": alpha, "beta": beta, "beam": MIDDLE_BEAM})
        best = min(tried)[3]
        for beam in BEAMS:
            if beam != MIDDLE_BEAM:
                run(dict(best, beam=beam))
    wer, _, _, best = min(tried)
    with open(args.out, "w") as f:
        json.dump(dict(best, validationWerPercent=round(100 * wer, 1)), f, indent=1)
        f.write("\n")
    log(f"chosen: {best} (validation WER {100 * wer:.1f}%)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
