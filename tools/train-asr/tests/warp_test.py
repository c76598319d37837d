#!/usr/bin/python3
"""The training's spectrum stretch: a factor of 1 leaves the spectrum as it is, a line moves
by the factor below the knee, the band's top stays where it is and no bin is read past it.

    warp_test.py
"""

import os
import sys

try:
    import torch
except ImportError:
    print("warp_test: PyTorch is not installed (tools/train-asr/install-deps); skipped")
    sys.exit(77)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import stream  # noqa: E402

features = stream.TorchFeatures.__new__(stream.TorchFeatures)
features.torch = torch
BINS = 257
failures = []

power = torch.rand(2, 4, BINS)
if not torch.equal(features.warp(power, torch.tensor([1.0, 1.0])), power):
    failures.append("a factor of 1 changed the spectrum")

for bin_, factor, wanted in ((100, 0.9, 90), (100, 1.1, 110), (BINS - 1, 0.9, BINS - 1), (BINS - 1, 1.1, BINS - 1)):
    line = torch.zeros(1, 1, BINS)
    line[0, 0, bin_] = 1.0
    out = features.warp(line, torch.tensor([factor]))
    if int(out[0, 0].argmax()) != wanted or not torch.isfinite(out).all():
        failures.append(f"bin {bin_} stretched by {factor} peaks at {int(out[0, 0].argmax())}, not {wanted}")

for failure in failures:
    print(f"warp_test: {failure}")
sys.exit(1 if failures else 0)
