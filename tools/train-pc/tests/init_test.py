#!/usr/bin/python3
"""A training started from an exported punctuation network (train.py --init) starts from
that network: the punctuation and case logits of the new module are the exported ones,
its tagger heads keep their own start, and a network of other settings is refused. And a
game's strings give only their prose to the training text.

    init_test.py
"""

import os
import sys
import tempfile

try:
    import torch
    import onnx  # noqa: F401
except ImportError:
    print("init_test: PyTorch or onnx is not installed (tools/train-pc/install-deps); skipped")
    sys.exit(77)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import corpus  # noqa: E402
import spoken  # noqa: E402
import train  # noqa: E402

VOCAB, TAGS = 60, 7
SETTINGS = dict(dim=16, layers=2, heads=2, ff=24, max_len=64)
failures = []


def expect(what, ok, detail=""):
    if not ok:
        failures.append(f"{what} {detail}".strip())


def network(seed, **settings):
    torch.manual_seed(seed)
    return train.Model(VOCAB, TAGS, len(spoken.CLASSES), **dict(SETTINGS, **settings))


def logits(model, ids):
    model.eval()
    with torch.no_grad():
        x = model.encode(ids, torch.ones_like(ids), torch.zeros_like(ids))
        return [model.punct(x), model.capit(x), model.tag(x), model.semiotic(x)]


trained = network(1)
# Norms and biases away from their start, so that a weight taken from the wrong place shows.
with torch.no_grad():
    for name, p in trained.named_parameters():
        if "norm" in name or name.endswith("bias"):
            p.uniform_(-0.5, 1.5)
sequences = [torch.tensor([[2] + ids + [3]]) for ids in ([5, 9, 14], list(range(4, 40)), [59] * 50)]
wanted = [logits(trained, ids) for ids in sequences]

with tempfile.TemporaryDirectory() as folder:
    train.export(trained, folder, ["KEEP"] * TAGS, spoken.CLASSES, None)
    path = os.path.join(folder, "pc.onnx")
    started = network(2)
    own_tags = {k: v.clone() for k, v in started.state_dict().items() if k.startswith(("tag.", "semiotic."))}
    started.train()
    train.load_exported(started, path)
    expect("the tagger heads keep their own start",
           all(torch.equal(started.state_dict()[k], v) for k, v in own_tags.items()))
    for ids, want in zip(sequences, wanted):
        got = logits(started, ids)
        for head, g, w in zip(("punctuation", "case"), got[:2], want[:2]):
            expect(f"the {head} logits of {ids.shape[1]} tokens are the exported network's",
                   torch.allclose(g, w, atol=1e-5), f"(largest difference {float((g - w).abs().max()):.2e})")

    for what, other in (("more layers", dict(layers=3)), ("a wider encoder", dict(dim=24)),
                        ("a wider feed-forward", dict(ff=32))):
        try:
            train.load_exported(network(3, **other), path)
            failures.append(f"a network of {what} was started from the export")
        except (RuntimeError, ValueError):
            pass

# The quotes and brackets of a sentence are dropped: a placeholder or a stage direction
# would leave its name as a word ("Where is player now?", "Lie I am fine."). Only the dialogue
# and story strings of a scenario are read, not its names.
scenario = """[message]
    message= _ "Where is {player} now? [Lie] I am fine. Isn\u2019t it late?"
    story= _ "The river is high, and the ""ford"" is deep."
    name= _ "The Ford Of Abez"
[/message]"""
kept = [" ".join(s[0]) for paragraph in corpus._paragraphs(f"{corpus.UNPACKED}/wesnoth-1.16-httt/s.cfg", scenario)
        for sentence in corpus._SPLIT.split(paragraph) for s in [corpus.clean_sentence(sentence)] if s]
expect("a scenario gives its prose alone", kept == ["isn't it late", "the river is high and the ford is deep"],
       str(kept))

for failure in failures:
    print(failure)
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
