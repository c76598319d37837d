#!/usr/bin/python3
"""Sets the clustering settings of a diarization folder's diar.json (the groups that the
speech container's configuration takes from it).

  settings.py diar.json --threshold T
"""

import argparse
import json
import sys


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("path")
    parser.add_argument("--threshold", type=float, required=True)
    args = parser.parse_args(argv)
    with open(args.path) as f:
        settings = json.load(f)
    settings.setdefault("spectralClustererCfg", {})["agglomerativeThreshold"] = args.threshold
    # Speech comes from the recogniser's word pieces: gaps between them are filled before
    # short speech is dropped.
    settings.setdefault("vadCfgDiariz", {})["filterSpeechFirst"] = False
    with open(args.path, "w") as f:
        json.dump(settings, f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main(sys.argv[1:])
