#!/usr/bin/python3
"""A sound-event head taken out of one exported network (a container's, whose checkpoint is
not kept) and put into another: the new network computes its sound events with the same
operations and weights, its labels as before, and a network that has a head already takes a
new one in place of the old.

    sed_graft_test.py
"""

import hashlib
import os
import sys
import tempfile

try:
    import torch
    import onnx
    import onnx.numpy_helper
except ImportError:
    print("sed_graft_test: PyTorch or onnx is not installed (tools/train-asr/install-deps); skipped")
    sys.exit(77)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import sed  # noqa: E402
from model import AcousticNetwork, export_onnx  # noqa: E402

MELS = 12
failures = []


def expect(what, ok):
    if not ok:
        failures.append(what)


def computes(model, output):
    """The operations and the weights (by content, not name) that make one output."""
    needed, ops = {output}, []
    for node in reversed(list(model.graph.node)):
        if any(o in needed for o in node.output):
            ops.append(node.op_type)
            needed.update(node.input)
    weights = [hashlib.sha256(onnx.numpy_helper.to_array(i).tobytes()).hexdigest()
               for i in model.graph.initializer if i.name in needed]
    return sorted(ops), sorted(weights)


with tempfile.TemporaryDirectory() as folder:
    def exported(name, seed, events=None):
        torch.manual_seed(seed)
        network = AcousticNetwork(MELS, 9, channels=16, blocks=1, kernel=5, hidden=8).eval()
        path = os.path.join(folder, name)
        export_onnx(network, path, MELS, events)
        return onnx.load(path)

    head = sed.Events(sed.SoundEventHead(MELS, channels=8, dilations=(1, 2)).eval())
    donor = exported("donor.onnx", 1, head)
    plain = exported("plain.onnx", 2)
    labels = computes(plain, "logprobs")

    grafted = sed.join_events(onnx.load(os.path.join(folder, "plain.onnx")), sed.head_of(donor))
    expect("the head computes as it did in its own network",
           computes(grafted, "sound_events") == computes(donor, "sound_events"))
    expect("the network's labels stay its own", computes(grafted, "logprobs") == labels)

    other = sed.Events(sed.SoundEventHead(MELS, channels=4, dilations=(1,)).eval())
    second = exported("second.onnx", 4, other)
    regrafted = sed.join_events(grafted, sed.head_of(second))
    expect("a new head takes the old one's place",
           computes(regrafted, "sound_events") == computes(second, "sound_events"))
    used = {name for node in regrafted.graph.node for name in node.input}
    expect("and the old head's weights go with it", all(i.name in used for i in regrafted.graph.initializer))
    expect("the labels are still the network's", computes(regrafted, "logprobs") == labels)

for failure in failures:
    print("sed_graft_test: FAILED:", failure)
sys.exit(1 if failures else 0)
