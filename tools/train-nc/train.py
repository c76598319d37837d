#!/usr/bin/python3
"""Trains the main cleaner's mask network on the examples of nc-features.

The engine applies the square of the network's output to the spectrum (the sample
configuration has smoothRmModify and highFreqSmooth off), so the loss compares the squared
output with the ideal amplitude gains; --speech-weight makes the errors that remove speech
(output below the gain) weigh more, the more the more speech the band holds. Sequences are
cut into chunks of --chunk windows, each starting from a zero state as the cleaner's network
does; the state is not carried between chunks. The last --validation share of the
utterances (in manifest order) is kept out of training; after every epoch its loss decides
the learning rate, and the weights of the best epoch so far are written. Seeded; CPU only.

Resumable: after every epoch the whole training state (weights, optimiser, schedule, random
generators, epochs and minutes spent) is written beside the weights, OUT.resume; with
--resume a run goes on from it, and --epochs and --minutes count the earlier runs too, so a
long training can be run as several short ones.

--level-weight adds the speech level that the mask keeps to the loss: per chunk, the clean
speech power of each band (the squared gain times the mixture band power that the newest
frame of the features gives) weighs the applied mask, and the loss grows with minus the log
of that weighted mean, which is the projection gain of the output on the speech that the
benchmark reports as the speech level. The ideal gains themselves remove speech where the
noise is as loud, so without this term the cleaner removes a few dB of speech.
"""

import argparse
import os
import sys
import time

# OpenBLAS keeps its own pool beside torch's threads; on a shared machine it spins on every
# core for matrices this small. Set before numpy and torch load it.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import torch  # noqa: E402

from model import MaskNetwork, read_features  # noqa: E402


def log(text):
    print(f"train.py: {text}", file=sys.stderr, flush=True)


def chunks(windows, chunk, first=0, last=None):
    """Start indexes of the whole chunks of the utterances first..last-1."""
    starts, at = [], int(windows[:first].sum())
    for w in windows[first:last]:
        w = int(w)
        for s in range(0, max(w - chunk, 0) + 1, chunk):
            if s + chunk <= w:
                starts.append(at + s)
        at += w
    return np.array(starts, dtype=np.int64)


def band_widths(bands, compress_rate):
    """Bins per band of the engine's compressBands: the single bins of the lowest part,
    then, per octave above it, half as many bands again, each twice as wide as the last."""
    singles = bands / (1 + compress_rate / 2)
    if singles != int(singles) or int(singles) % 2:
        raise SystemExit(f"train.py: {bands} bands do not fit compression rate {compress_rate}")
    singles = int(singles)
    widths = [1] * singles
    for octave in range(1, compress_rate + 1):
        widths += [2 ** octave] * (singles // 2)
    return np.array(widths, dtype=np.float32)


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
    parser.add_argument("--speech-weight", type=float, default=0.0,
                        help="extra weight of errors that remove speech, times the gain")
    parser.add_argument("--level-weight", type=float, default=0.0,
                        help="weight of the speech level the mask keeps (0: off)")
    parser.add_argument("--compress-rate", type=int, default=3,
                        help="the configuration's compressRate, which sets the band widths")
    parser.add_argument("--validation", type=float, default=0.05,
                        help="share of the utterances kept for validation")
    parser.add_argument("--seed", type=int, default=20240901)
    # Small matrices: one thread was the fastest measured on a busy 16-core machine; run
    # several trainings side by side rather than one on many threads.
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--resume", action="store_true", help="go on from OUT.resume when it is there")
    args = parser.parse_args(argv)

    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)
    torch.set_num_threads(args.threads)

    features, gains, windows = read_features(args.features)
    held = int(round(args.validation * windows.size))
    starts = chunks(windows, args.chunk, 0, windows.size - held)
    checks = chunks(windows, args.chunk, windows.size - held)
    if starts.size == 0:
        raise SystemExit(f"train.py: no utterance is {args.chunk} windows long; lower --chunk")
    log(f"{features.shape[0]} windows, {starts.size} chunks of {args.chunk} "
        f"(+{checks.size} of {held} utterances for validation); "
        f"{features.shape[1]} features, {gains.shape[1]} bands, {args.units} units")
    offsets = np.arange(args.chunk)

    def batch(chosen):
        index = chosen[:, None] + offsets[None, :]
        # Amplitude gains; the loss compares them with the squared output, which is what
        # the engine applies.
        return torch.from_numpy(features[index]), torch.from_numpy(gains[index])

    bands = gains.shape[1]
    widths = torch.from_numpy(np.log(band_widths(bands, args.compress_rate)))

    def losses(masks, g, x):
        """(training loss, plain squared error) of a batch."""
        power = masks * masks
        error = (power - g) ** 2
        weight = 1.0 + args.speech_weight * g * (power < g)
        loss = torch.mean(weight * error)
        if args.level_weight:
            # The features are log band powers per bin; shifted by the chunk's largest so
            # that exp stays finite.
            level = x[..., -bands:] + widths
            mixture = torch.exp(level - level.amax(dim=(1, 2), keepdim=True))
            speech = g * g * mixture
            total = speech.sum(dim=(1, 2))
            kept = (speech * power).sum(dim=(1, 2)) / total.clamp_min(1e-12)
            # A chunk counts as much as it holds speech: the faint leaks of a chunk of
            # noise alone would otherwise weigh as much as a sentence.
            share = total / mixture.sum(dim=(1, 2))
            lost = -torch.log(kept.clamp_min(1e-4))
            loss = loss + args.level_weight * (share * lost).sum() / share.sum().clamp_min(1e-12)
        return loss, torch.mean(error)

    def validate(model):
        total = torch.zeros(2, dtype=torch.float64)
        with torch.no_grad():
            for b in range(0, checks.size, args.batch):
                x, g = batch(checks[b:b + args.batch])
                total += torch.tensor([float(v) for v in losses(model(x)[0], g, x)]) * x.shape[0]
        return (total / max(checks.size, 1)).tolist()

    model = MaskNetwork(features.shape[1], args.units, gains.shape[1])
    # The features span tens of units (log band energies): normalised on a sample of the
    # training windows, the gates do not start saturated.
    trained = int(windows[:windows.size - held].sum())
    sample = features[np.sort(rng.choice(trained, min(200000, trained), replace=False))]
    with torch.no_grad():
        model.input_mean.copy_(torch.from_numpy(sample.mean(axis=0)))
        model.input_scale.copy_(torch.from_numpy(1.0 / np.maximum(sample.std(axis=0), 1e-3)))
    optimiser = torch.optim.Adam(model.parameters(), lr=args.lr)
    schedule = torch.optim.lr_scheduler.ReduceLROnPlateau(optimiser, factor=0.5, patience=1)
    best = float("inf")
    resume_path = args.out + ".resume"
    first_epoch, spent = 0, 0.0
    if args.resume and os.path.exists(resume_path):
        saved = torch.load(resume_path)
        model.load_state_dict(saved["model"])
        optimiser.load_state_dict(saved["optimiser"])
        schedule.load_state_dict(saved["schedule"])
        rng.bit_generator.state = saved["numpy"]
        torch.set_rng_state(saved["torch"])
        first_epoch, spent, best = saved["epoch"], saved["seconds"], saved["best"]
        log(f"resuming after epoch {first_epoch} ({spent:.0f} s trained, best validation {best:.5f})")

    def save():
        torch.save({"inputs": model.inputs, "units": model.units, "bands": model.bands,
                    "state": model.state_dict()}, args.out)

    def save_resume(epoch):
        state = {"model": model.state_dict(), "optimiser": optimiser.state_dict(),
                 "schedule": schedule.state_dict(), "numpy": rng.bit_generator.state,
                 "torch": torch.get_rng_state(), "epoch": epoch, "best": best,
                 "seconds": time.monotonic() - began}
        torch.save(state, resume_path + ".part")
        os.replace(resume_path + ".part", resume_path)

    # The clock counts the earlier runs' minutes as well.
    began = time.monotonic() - spent
    for epoch in range(first_epoch, args.epochs):
        order = rng.permutation(starts)
        total, count = 0.0, 0
        for b in range(0, order.size, args.batch):
            x, g = batch(order[b:b + args.batch])
            loss, _ = losses(model(x)[0], g, x)
            if not torch.isfinite(loss):
                # A step on it would spoil every weight, and no later epoch could be
                # kept as best: the rest of the run would be wasted without a word.
                raise SystemExit(f"train.py: the training loss is not finite in epoch {epoch + 1} "
                                 f"(batch {b // args.batch + 1}); lower --lr")
            optimiser.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
            optimiser.step()
            total, count = total + float(loss) * x.shape[0], count + x.shape[0]
            if args.minutes and time.monotonic() - began > 60 * args.minutes:
                break
        text = f"epoch {epoch + 1}: loss {total / max(count, 1):.5f}"
        if checks.size:
            checked, plain = validate(model)
            if not np.isfinite(checked):
                raise SystemExit(f"train.py: the validation loss is not finite after epoch {epoch + 1}; lower --lr")
            schedule.step(checked)
            text += f", validation {checked:.5f} (squared error {plain:.5f})"
        else:
            checked = -epoch
        if checked < best:
            best = checked
            save()
            text += ", saved"
        log(f"{text} ({time.monotonic() - began:.0f} s)")
        save_resume(epoch + 1)
        if args.minutes and time.monotonic() - began > 60 * args.minutes:
            log("time limit reached")
            break
    log(f"wrote {args.out}")


if __name__ == "__main__":
    main()
