#!/usr/bin/python3
"""The sound-event head beside an acoustic network of stride 2: its scores come twice each,
cut to the network's rows for any window, and its tuned window and merge distance, counted
in rows, double; a stride the head cannot serve is refused.

    sed_rows_test.py
"""

import os
import sys
import tempfile

try:
    import numpy as np  # noqa: F401
    import torch
except ImportError:
    print("sed_rows_test: PyTorch or numpy is not installed (tools/train-asr/install-deps); skipped")
    sys.exit(77)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import sed  # noqa: E402
from model import AcousticNetwork  # noqa: E402

MELS = 12
failures = []


def expect(what, ok):
    if not ok:
        failures.append(what)


torch.manual_seed(5)
head = sed.SoundEventHead(MELS, channels=8, dilations=(1, 2)).eval()
cfg = {"probabilityThreshold": 0.8, "windowSize": 3, "maxMergeDistance": 2}
network = AcousticNetwork(MELS, 9, channels=16, blocks=1, kernel=5, hidden=8, stride=2).eval()
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "sed.pt")
    torch.save({"settings": head.settings, "state": head.state_dict(), "sedCfg": cfg}, path)
    events, scaled = sed.load_head(path, 2)
    expect(f"the window and merge distance double: {scaled}",
           scaled == {"probabilityThreshold": 0.8, "windowSize": 6, "maxMergeDistance": 4})
    same, same_cfg = sed.load_head(path, 4)
    expect("at the head's own stride the settings stay", same_cfg == cfg)
    try:
        sed.load_head(path, 3)
        failures.append("a network of stride 3 was given the head")
    except ValueError:
        pass
with torch.no_grad():
    for frames in (251, 250, 37, 1):
        x = torch.randn(1, MELS, frames)
        rows = network(x).shape[1]
        doubled = events(x)[0, :, 0]
        own = torch.sigmoid(head(x))[0]
        expect(f"{frames} frames: {len(doubled)} scores for {rows} rows", len(doubled) == rows)
        expect(f"{frames} frames: each score given twice", torch.equal(doubled, own.repeat_interleave(2)[:rows]))
        expect(f"{frames} frames: the head's own stride keeps its rows", torch.equal(same(x)[0, :, 0], own))

for failure in failures:
    print(failure)
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
