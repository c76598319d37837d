#!/usr/bin/python3
"""Sets the clustering settings of a diarization folder's diar.json (the groups that the
speech container's configuration takes from it).

  settings.py diar.json --threshold T [--p-value P] [--min-embeddings N]
"""

import argparse
import json
import sys


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("path")
    parser.add_argument("--threshold", type=float, required=True)
    parser.add_argument("--p-value", type=int, help="neighbours kept per row of the spectral affinity")
    parser.add_argument("--min-embeddings", type=int, help="the fewest embeddings clustered spectrally")
    args = parser.parse_args(argv)
    with open(args.path) as f:
        settings = json.load(f)
    clusterer = settings.setdefault("spectralClustererCfg", {})
    clusterer["agglomerativeThreshold"] = args.threshold
    if args.p_value is not None:
        clusterer["pValue"] = args.p_value
    if args.min_embeddings is not None:
        clusterer["spectralMinEmbeddings"] = args.min_embeddings
    # Speech comes from the recogniser's word pieces: gaps between them are filled before
    # short speech is dropped.
    settings.setdefault("vadCfgDiariz", {})["filterSpeechFirst"] = False
    with open(args.path, "w") as f:
        json.dump(settings, f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main(sys.argv[1:])
