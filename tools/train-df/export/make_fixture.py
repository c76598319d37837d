#!/usr/bin/python3
"""Writes the export test's fixture: a tiny seeded deep-filtering network exported as the
recipe exports it (tests/exported-df-network.onnx), and the inputs of three hops with the
masks and coefficients that PyTorch gives for them, the state carried from hop to hop
(tests/exported-df-network.json)."""

import json
import os
import sys

import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from dfnet import DfNetwork  # noqa: E402
from export import export_onnx  # noqa: E402

HOPS = 3


def main():
    torch.manual_seed(7)
    network = DfNetwork(bins=17, df_bins=4, df_order=2, units=6, layers=2, bands=4, encoder=6).eval()
    with torch.no_grad():
        network.spec_mean.uniform_(100.0, 160.0)
        network.spec_scale.uniform_(10.0, 30.0)
        network.df_scale.uniform_(100.0, 1000.0)
        for parameter in network.parameters():
            parameter.add_(0.3 * torch.randn_like(parameter))
    tests = os.path.join(HERE, "tests")
    export_onnx(network, os.path.join(tests, "exported-df-network.onnx"))

    hops = []
    state = torch.zeros(network.layers, 1, network.units)
    with torch.no_grad():
        for _ in range(HOPS):
            spec = 130.0 + 25.0 * torch.randn(1, 1, network.bins)
            feat_df = 500.0 * torch.randn(1, 1, 2 * network.df_bins)
            mask, coefs, state = network(spec, feat_df, state)
            hops.append({"spec": spec.flatten().tolist(), "feat_df": feat_df.flatten().tolist(),
                         "mask": mask.flatten().double().tolist(), "coefs": coefs.flatten().double().tolist()})
    with open(os.path.join(tests, "exported-df-network.json"), "w") as f:
        json.dump({"settings": network.settings(), "hops": hops}, f, indent=1)


if __name__ == "__main__":
    main()
