#!/usr/bin/python3
"""A training started from an exported network (train.py --init) starts from that network:
the folded convolutions, the recurrent layer's gates and the output come back so that the
new network gives the exported one's output, in inference and, with its batch norms on
the batch's own statistics, in training, also beside a grafted sound-event head; a network
of other tokens takes all but the label layer; a network of other settings is refused.

    warm_start_test.py
"""

import os
import sys
import tempfile

try:
    import numpy as np  # noqa: F401
    import torch
    import onnx  # noqa: F401
except ImportError:
    print("warm_start_test: PyTorch, numpy or onnx is not installed (tools/train-asr/install-deps); skipped")
    sys.exit(77)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import sed  # noqa: E402
import train  # noqa: E402
from model import AcousticNetwork, export_onnx  # noqa: E402

MELS, LABELS = 12, 9
SETTINGS = dict(channels=16, blocks=2, kernel=5, hidden=8)
failures = []


def expect(what, ok, detail=""):
    if not ok:
        failures.append(f"{what} {detail}".strip())


def without_dropout(network):
    for m in network.modules():
        if isinstance(m, torch.nn.Dropout):
            m.p = 0.0
    return network


torch.manual_seed(3)
trained = AcousticNetwork(MELS, LABELS, **SETTINGS)
with torch.no_grad():
    # Batch norms far from their initial state, so that a fold taken wrongly shows.
    for m in trained.modules():
        if isinstance(m, torch.nn.BatchNorm1d):
            m.running_mean.uniform_(-1.0, 1.0)
            m.running_var.uniform_(0.2, 3.0)
            m.weight.uniform_(0.5, 2.0)
            m.bias.uniform_(-0.5, 0.5)
windows = torch.randn(4, MELS, 60)
trained.eval()
with torch.no_grad():
    wanted = trained(windows)

with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "network.onnx")
    export_onnx(trained, path, MELS)

    started = AcousticNetwork(MELS, LABELS, **SETTINGS)
    train.load_exported(started, path, windows)
    expect("the network is left in training mode", started.training)
    with torch.no_grad():
        started.eval()
        inference = started(windows)
        without_dropout(started).train()
        training = started(windows)
    expect("inference gives the exported network's output", torch.allclose(inference, wanted, atol=1e-4),
           f"(largest difference {float((inference - wanted).abs().max()):.2e})")
    expect("training on the same windows gives it too", torch.allclose(training, wanted, atol=1e-4),
           f"(largest difference {float((training - wanted).abs().max()):.2e})")

    # The sound-event head reads the same features through convolutions of its own.
    grafted = os.path.join(folder, "grafted.onnx")
    export_onnx(trained, grafted, MELS, sed.Events(sed.SoundEventHead(MELS, channels=8, dilations=(1, 2))))
    beside = AcousticNetwork(MELS, LABELS, **SETTINGS)
    train.load_exported(beside, grafted, windows)
    with torch.no_grad():
        beside.eval()
        output = beside(windows)
    expect("beside a sound-event head the network comes back", torch.allclose(output, wanted, atol=1e-4),
           f"(largest difference {float((output - wanted).abs().max()):.2e})")

    pieces = AcousticNetwork(MELS, LABELS + 5, **SETTINGS)
    label_layer = pieces.out.weight.detach().clone()
    train.load_exported(pieces, path, windows)
    letters = AcousticNetwork(MELS, LABELS, **SETTINGS)
    train.load_exported(letters, path, windows)
    same = {k: v for k, v in letters.state_dict().items() if not k.startswith("out.")}
    expect("a network of other tokens takes every layer but the label layer",
           all(torch.equal(pieces.state_dict()[k], v) for k, v in same.items()))
    expect("and keeps its own label layer", torch.equal(pieces.out.weight, label_layer))

    for what, other in (("wider convolutions", dict(SETTINGS, channels=24)),
                        ("a wider recurrent layer", dict(SETTINGS, hidden=12)),
                        ("more blocks", dict(SETTINGS, blocks=3)),
                        ("two recurrent layers", dict(SETTINGS, layers=2)),
                        ("another stride", dict(SETTINGS, stride=2))):
        try:
            train.load_exported(AcousticNetwork(MELS, LABELS, **other), path, windows)
            failures.append(f"a network of {what} was started from the export")
        except (RuntimeError, KeyError):
            pass

for failure in failures:
    print(failure)
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
