#!/usr/bin/python3
"""Trains the deep-filtering network on the examples of df-features.

Every training step runs the network over chunks of consecutive windows from a zero state
(as a new engine starts), applies the engine's mask and deep filter to the mixture's
spectrum and compares the result with the clean speech's spectrum of the same windows,
both scaled by the window's rescale factor so that loud and quiet utterances weigh alike.
The learning rate follows a cosine over the time limit. Seeded; CPU only; the best
checkpoint so far is written after every epoch, so a stopped run still leaves a model.
"""

import argparse
import math
import sys
import time

import numpy as np
import torch

from dfnet import DfNetwork, count_parameters, deep_filter, read_features, spectral_loss


def log(text):
    print(f"train.py: {text}", file=sys.stderr, flush=True)


def chunk_starts(windows, chunk):
    """Start indexes of the whole chunks of every utterance."""
    starts, at = [], 0
    for w in windows:
        w = int(w)
        starts.extend(at + s for s in range(0, w - chunk + 1, chunk))
        at += w
    return np.array(starts, dtype=np.int64)


def rescale_factors(feat_df, mix, df_bins):
    """The pre-processor's rescale factor of every window, |complex features| / |spectrum|
    over the deep-filter bins (1 where the window is silent)."""
    low = np.abs(mix[:, :df_bins]).sum(axis=1)
    scaled = np.hypot(feat_df[:, 0::2], feat_df[:, 1::2]).sum(axis=1)
    return np.where(low > 0, scaled / np.maximum(low, 1e-30), 1.0).astype(np.float32)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--features", required=True, help="df-features file of the training set")
    parser.add_argument("--out", required=True, help="the trained weights (a torch state file)")
    parser.add_argument("--df-order", type=int, required=True, help="the configuration's dfOrder")
    parser.add_argument("--df-freqs", type=int, required=True, help="the configuration's numFreqs")
    parser.add_argument("--sample-rate", type=int, default=16000)
    parser.add_argument("--units", type=int, default=128)
    parser.add_argument("--layers", type=int, default=1)
    parser.add_argument("--bands", type=int, default=32)
    parser.add_argument("--chunk", type=int, default=150, help="windows per training sequence")
    parser.add_argument("--batch", type=int, default=32)
    parser.add_argument("--epochs", type=int, default=1000)
    parser.add_argument("--minutes", type=float, default=0.0, help="stop after this long (0: no limit)")
    parser.add_argument("--lr", type=float, default=1e-3)
    parser.add_argument("--speech-weight", type=float, default=4.0,
                        help="extra cost of speech magnitude lost below the clean speech")
    parser.add_argument("--seed", type=int, default=20241219)
    # Small matrices: one thread was the fastest measured on the busy shared machine.
    parser.add_argument("--threads", type=int, default=1)
    args = parser.parse_args(argv)

    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)
    torch.set_num_threads(args.threads)

    data = read_features(args.features)
    df_bins = data["feat_df"].shape[1] // 2
    if args.df_freqs != df_bins:
        raise SystemExit(f"train.py: the features carry {df_bins} complex bins, the filter spans {args.df_freqs}")
    starts = chunk_starts(data["windows"], args.chunk)
    if starts.size == 0:
        raise SystemExit(f"train.py: no utterance is {args.chunk} windows long; lower --chunk")
    bins = data["spec"].shape[1]
    # The loss sees rescaled spectra, brought to a root-mean-square clean bin of 1 over the set.
    factors = rescale_factors(data["feat_df"], data["mix"], df_bins)
    sample = data["clean"][::97] * factors[::97, None]
    level = 1.0 / math.sqrt(float(np.mean(np.abs(sample) ** 2)) + 1e-30)
    scale = torch.from_numpy(factors * np.float32(level))
    spec, feat_df = torch.from_numpy(data["spec"]), torch.from_numpy(data["feat_df"])
    mix, clean = torch.from_numpy(data["mix"]), torch.from_numpy(data["clean"])

    model = DfNetwork(bins, df_bins, args.df_order, args.units, args.layers, args.bands, args.sample_rate)
    model.feature_statistics(data["spec"], data["feat_df"])
    log(f"{spec.shape[0]} windows, {starts.size} chunks of {args.chunk}; {bins} bins, {df_bins} filtered, "
        f"order {args.df_order}; {count_parameters(model)} parameters")
    optimiser = torch.optim.Adam(model.parameters(), lr=args.lr)
    offsets = torch.arange(args.chunk)
    began = time.monotonic()
    limit = 60.0 * args.minutes
    best = math.inf

    def out_of_time():
        return limit and time.monotonic() - began > limit

    for epoch in range(args.epochs):
        order = rng.permutation(starts)
        total, count = 0.0, 0
        for b in range(0, order.size - args.batch + 1, args.batch):
            if limit:
                for group in optimiser.param_groups:
                    group["lr"] = args.lr * (0.05 + 0.95 * 0.5 * (1.0 + math.cos(
                        math.pi * min(1.0, (time.monotonic() - began) / limit))))
            index = torch.from_numpy(order[b:b + args.batch])[:, None] + offsets[None, :]
            mask, coefs, _ = model(spec[index], feat_df[index])
            estimate = deep_filter(mix[index], mask, coefs, df_bins, args.df_order)
            s = scale[index][..., None]
            loss = spectral_loss(estimate * s, clean[index] * s, args.speech_weight)
            optimiser.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
            optimiser.step()
            total, count = total + float(loss), count + 1
            if out_of_time():
                break
        mean = total / max(count, 1)
        log(f"epoch {epoch + 1}: loss {mean:.5f} ({time.monotonic() - began:.0f} s)")
        if mean < best:
            best = mean
            torch.save({"settings": model.settings(), "state": model.state_dict(), "epoch": epoch + 1,
                        "loss": mean}, args.out)
        if out_of_time():
            log("time limit reached")
            break
    log(f"wrote {args.out} (loss {best:.5f})")


if __name__ == "__main__":
    main()
