#!/usr/bin/python3
"""Sets the clustering settings of a diarization folder's diar.json (the groups that the
speech container's configuration takes from it).

  settings.py diar.json --threshold T [--p-value P] [--min-embeddings N]
              [--short-cluster-share S --short-cluster-similarity C]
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
    parser.add_argument("--short-cluster-share", type=float,
                        help="a cluster with at most this share of the speech is folded into its nearest larger one")
    parser.add_argument("--short-cluster-similarity", type=float,
                        help="the cosine similarity above which a short cluster is folded")
    args = parser.parse_args(argv)
    if (args.short_cluster_share is None) != (args.short_cluster_similarity is None):
        parser.error("--short-cluster-share and --short-cluster-similarity go together")
    with open(args.path) as f:
        settings = json.load(f)
    clusterer = settings.setdefault("spectralClustererCfg", {})
    clusterer["agglomerativeThreshold"] = args.threshold
    if args.p_value is not None:
        clusterer["pValue"] = args.p_value
    if args.min_embeddings is not None:
        clusterer["spectralMinEmbeddings"] = args.min_embeddings
    if args.short_cluster_share is not None:
        # The packer replaces the whole nested group, so it is written whole.
        clusterer["shortClusterFilterCfg"] = {"apply": True, "durationThreshold": args.short_cluster_share,
                                              "speakerThreshold": args.short_cluster_similarity}
    # Speech comes from the recogniser's word pieces: gaps between them are filled before
    # short speech is dropped.
    settings.setdefault("vadCfgDiariz", {})["filterSpeechFirst"] = False
    with open(args.path, "w") as f:
        json.dump(settings, f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main(sys.argv[1:])
