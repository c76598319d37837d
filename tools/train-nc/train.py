#!/usr/bin/python3
"""Trains the main cleaner's mask network on the examples of nc-features.

The engine applies the square of the network's output to the spectrum (the sample
configuration has smoothRmModify and highFreqSmooth off), so the loss compares the squared
output with the ideal amplitude gains. Sequences are cut into chunks of --chunk windows,
each starting from a zero state as the cleaner's network does; the state is not carried
between chunks. Seeded; CPU only.
"""

import argparse
import json
import sys
import time

import numpy as np
import torch

from model import MaskNetwork, read_features


def log(text):
    print(f"train.py: {text}", file=sys.stderr, flush=True)


def chunks(windows, chunk):
    """Start indexes of the chunks of every utterance (whole chunks only, plus each
    utterance's first chunk when it is shorter)."""
    starts, at = [], 0
    for w in windows:
        w = int(w)
        for s in range(0, max(w - chunk, 0) + 1, chunk):
            if s + chunk <= w:
                starts.append(at + s)
        at += w
    return np.array(starts, dtype=np.int64)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--features", required=True, help="nc-features file of the training set")
    parser.add_argument("--out", required=True, help="the trained weights (a torch state file)")
    parser.add_argument("--units", type=int, default=128)
    parser.add_argument("--chunk", type=int, default=100, help="windows per training sequence")
    parser.add_argument("--batch", type=int, default=128)
    parser.add_argument("--epochs", type=int, default=20)
    parser.add_argument("--minutes", type=float, default=0.0, help="stop after this long (0: no limit)")
    parser.add_argument("--lr", type=float, default=2e-3)
    parser.add_argument("--seed", type=int, default=20240901)
    # Small matrices: one thread was the fastest measured on a busy 16-core machine.
    parser.add_argument("--threads", type=int, default=1)
    args = parser.parse_args(argv)

    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)
    torch.set_num_threads(args.threads)

    features, gains, windows = read_features(args.features)
    starts = chunks(windows, args.chunk)
    if starts.size == 0:
        raise SystemExit(f"train.py: no utterance is {args.chunk} windows long; lower --chunk")
    log(f"{features.shape[0]} windows, {starts.size} chunks of {args.chunk}; "
        f"{features.shape[1]} features, {gains.shape[1]} bands, {args.units} units")
    x_all = torch.from_numpy(features)
    # Amplitude gains; the loss compares them with the squared output, which is what the
    # engine applies.
    g_all = torch.from_numpy(gains)

    model = MaskNetwork(features.shape[1], args.units, gains.shape[1])
    optimiser = torch.optim.Adam(model.parameters(), lr=args.lr)
    offsets = torch.arange(args.chunk)
    began = time.monotonic()
    for epoch in range(args.epochs):
        order = rng.permutation(starts)
        total, count = 0.0, 0
        for b in range(0, order.size, args.batch):
            index = torch.from_numpy(order[b:b + args.batch])[:, None] + offsets[None, :]
            x, g = x_all[index], g_all[index]
            masks, _ = model(x)
            loss = torch.mean((masks * masks - g) ** 2)
            optimiser.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
            optimiser.step()
            total, count = total + float(loss) * index.shape[0], count + index.shape[0]
            if args.minutes and time.monotonic() - began > 60 * args.minutes:
                break
        log(f"epoch {epoch + 1}: loss {total / max(count, 1):.5f} ({time.monotonic() - began:.0f} s)")
        if args.minutes and time.monotonic() - began > 60 * args.minutes:
            log("time limit reached")
            break
    torch.save({"inputs": model.inputs, "units": model.units, "bands": model.bands,
                "state": model.state_dict()}, args.out)
    log(f"wrote {args.out}")


if __name__ == "__main__":
    main()
