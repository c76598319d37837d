#!/usr/bin/python3
"""Writes tests/exported-network.json, the fixture of the export test: a tiny mask network
with seeded weights and input normalisation, its native-weights description as export.py writes it, a sequence of
feature vectors, and the masks that the PyTorch forward pass gives for them, step by step
from a zero state. The C++ test runs the same weights through the engine and compares.

Run from anywhere: /usr/bin/python3 tools/train-nc/export/make_fixture.py
"""

import json
import os
import sys

import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from model import MaskNetwork  # noqa: E402

INPUTS, UNITS, BANDS, STEPS = 6, 5, 3, 8


def main():
    torch.manual_seed(9)
    model = MaskNetwork(INPUTS, UNITS, BANDS)
    with torch.no_grad():
        for p in model.parameters():
            # Values with few significant bits survive the JSON round trip exactly; small
            # weights keep the masks away from 0 and 1, where a wrong step would hide.
            p.copy_(torch.round(torch.randn_like(p) * 0.3 * 64.0) / 64.0)
        # An input normalisation that is not the identity, so the fold into the exported
        # input rows is checked too.
        model.input_mean.copy_(torch.round(torch.randn(INPUTS) * 32.0) / 64.0)
        model.input_scale.copy_(torch.tensor([0.5, 2.0, 1.0, 0.25, 4.0, 1.5]))
        x = torch.round(torch.randn(1, STEPS, INPUTS) * 256.0) / 256.0
        masks, _ = model(x)
    fixture = {
        "weights": model.weight_description(),
        "inputs": x[0].double().tolist(),
        "masks": masks[0].double().tolist(),
    }
    with open(os.path.join(HERE, "tests", "exported-network.json"), "w") as f:
        json.dump(fixture, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
