#!/usr/bin/python3
"""Trains the voice-activity classifier of the speech container on the CPU and measures it on
the held-out set.

  vad.py --data DIR --out DIR [--seed N] [--scenes N] [--epochs N] [--minutes M]
         [--extra-noise N]

The classifier is what the processor's voice gate runs: every 15 ms decision frame a 30 ms
window (the frame and the one before it) of the stream's 16 kHz audio in the 16-bit scale,
its spectrum bins 1 to 240 grouped into 75 bands (compressRate 3), the log band powers of
the last CONTEXT windows (300 ms) stacked, normalised by the training features' per-band
mean and deviation, into a small network whose sigmoid is the speech score. The processor
hands the classifier one second at a time; a second's last 160 samples go in as a call
padded with zeros and get no decision, and a silent second never reaches the classifier.
`Stream` plays that out exactly, so training sees the windows and the history the processor
scores.

Training scenes (seeded by seed and scene) come from make_speech.py's training split only:
one or two training utterances with pauses around them, tilted (50%), through a room (30%),
at -45 to -10 dBFS, in noise at -5 to 30 dB (80%), through a drawn device (40%); a third of
the scenes are noise alone at -70 to -10 dBFS. The noise is the recipe's training bank and
--extra-noise more clips made the same way (training packages, even seeds). A frame is speech
when the dry speech's power in it is within 30 dB of the utterance's active power. The
decision threshold and the erosion are tuned on validation scenes of their own seeds (the
most speech frames found less noise frames called speech).

The held-out measurement uses the held-out files only (held-out speakers, sentences and
noise, as the split check of make_speech.py holds them): each utterance's clean file gives
the labels, its 20 and 10 dB files the mixtures, and the noise alone is the mixture less the
fitted clean speech. The same figures for the fixture's energy rule stand beside them.

OUT/vad.onnx (Input {1, CONTEXT * 75} -> Output {1, 1}), OUT/vad.json (the "vadCfg" settings
of the container: threshold, smoothing and "vadModelFpCfg"), OUT/vad-quality.json and .md.
"""

import argparse
import json
import math
import os
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import torch  # noqa: E402
from torch import nn  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "train-nc", "data"))
sys.path.insert(0, os.path.join(HERE, "data"))
import make_dataset as nc  # noqa: E402
import make_speech  # noqa: E402

RATE = 16000
CHUNK = RATE              # the processor's chunk: one second
FRAME = 240               # a decision frame, 15 ms; also the classifier's step
WINDOW = 2 * FRAME        # the classifier's 30 ms window
CALL = 2 * FRAME          # samples per classifier call: two decision frames
BAND_START, BAND_END = 1, 241
COMPRESS_RATE = 3
LPS_EPS = 1e-5
CONTEXT = 20              # windows stacked into one input (300 ms)
# The template's decision settings (the energy rule's), and the grid the tuning on
# validation scenes picks the threshold and the erosion from; the dilation stays.
THRESHOLD = 0.5
SMOOTHING = {"minK": 2, "minH": 2, "maxK": 10, "maxH": 10}
THRESHOLDS = (0.3, 0.5, 0.7, 0.85)
EROSIONS = (1, 2, 3, 4)
VALIDATION_SCENES = 300
# Noise clips of 6 s made for the classifier beside the recipe's training bank: more of the
# training packages' recorded noise (and generated noise), even seeds.
EXTRA_NOISE_CLIPS = 600
LABEL_DB = -30.0
HIDDEN = (128, 64)
NOISE_SCENE_SHARE = 0.35
ROOM_SHARE, TILT_SHARE, NOISE_SHARE, DEVICE_SHARE = 0.3, 0.5, 0.8, 0.4
SNR_RANGE_DB = (-5.0, 30.0)
# The fixture classifier's rule: sigmoid(mean of the 240 log bin powers - 10).
ENERGY_RULE_BIAS = 10.0


def log(text):
    print(f"vad.py: {text}", file=sys.stderr, flush=True)


_HANN = (0.5 - 0.5 * np.cos(2.0 * np.pi * np.arange(WINDOW) / (WINDOW - 1))).astype(np.float32)


def compress(power, rate):
    """The classifier's band grouping: the first bins single, then groups doubling in width
    every octave."""
    if rate == 0:
        return power
    n = power.shape[-1]
    singles = 2 * n >> (rate + 1)
    out = [power[..., :singles]]
    start, width, octave = singles, 2, singles
    while start < n:
        if start == 2 * octave:
            width, octave = width * 2, start
        out.append(power[..., start:start + width].sum(axis=-1, keepdims=True))
        start += width
    return np.concatenate(out, axis=-1)


def band_features(windows, rate=COMPRESS_RATE):
    """Log band powers {windows, bands} of windows {windows, WINDOW} in the 16-bit scale."""
    spectrum = np.fft.rfft(windows * _HANN, axis=-1)[:, BAND_START:BAND_END]
    power = (spectrum.real ** 2 + spectrum.imag ** 2).astype(np.float32)
    return np.log(compress(power, rate) + LPS_EPS).astype(np.float32)


BANDS = band_features(np.zeros((1, WINDOW), np.float32)).shape[1]


def sliding(d, before, after, minimum):
    n = len(d)
    out = np.empty_like(d)
    for i in range(n):
        part = d[max(0, i - before):min(i + after, n - 1) + 1]
        out[i] = part.min() if minimum else part.max()
    return out


class Stream:
    """The windows the processor's classifier scores for a signal handed to it one chunk at
    a time, and which of them give the kept decision of which frame. A chunk's frames start
    at the chunk: the last 160 samples of each second have no decision."""

    def __init__(self, x16):
        """x16: samples at 16 kHz in the 16-bit scale."""
        windows, chunks, starts = [], [], []
        # The classifier's unread samples: one hop of zeros before the first window.
        tail = np.zeros(FRAME, np.float32)
        for c0 in range(0, len(x16), CHUNK):
            chunk = np.asarray(x16[c0:c0 + CHUNK], np.float32)
            end = len(chunk) // FRAME
            d0 = len(starts)
            starts += [c0 + FRAME * k for k in range(end)]
            if not np.any(chunk):
                chunks.append((d0, end, None))
                continue
            calls, rest = divmod(len(chunk), CALL)
            padded = np.zeros(CALL if rest else 0, np.float32)
            padded[:rest] = chunk[calls * CALL:]
            body = np.concatenate([tail, chunk[:calls * CALL], padded])
            count = (len(body) - FRAME) // FRAME
            first = len(windows)
            windows += [body[k * FRAME:k * FRAME + WINDOW] for k in range(count)]
            tail = body[count * FRAME:]
            kept = 2 * calls + (0 if not rest else (2 if 4 * rest > 3 * CALL else 1))
            chunks.append((d0, end, (first, kept)))
        self.windows = np.stack(windows).astype(np.float32) if windows else np.zeros((0, WINDOW), np.float32)
        self.chunks = chunks
        self.starts = np.array(starts, np.int64)

    def inputs(self, features):
        """Stacked inputs {windows, CONTEXT * bands} from per-window features, the history
        starting as zeros as the classifier's does."""
        padded = np.concatenate([np.zeros((CONTEXT - 1, features.shape[1]), np.float32), features])
        index = np.arange(len(features))[:, None] + np.arange(CONTEXT)[None, :]
        return padded[index].reshape(len(features), -1)

    def scored(self):
        """Per kept decision: (window index, decision index)."""
        pairs = []
        for frame0, end, scored in self.chunks:
            if scored is not None:
                first, kept = scored
                pairs += [(first + k, frame0 + k) for k in range(min(kept, end))]
        return pairs

    def decisions(self, scores, threshold=THRESHOLD, smoothing=SMOOTHING):
        """The smoothed decisions of the frames at starts, as Vad.process gives them chunk by
        chunk."""
        out = np.zeros(len(self.starts), np.int16)
        for frame0, end, scored in self.chunks:
            if scored is None:
                continue
            first, kept = scored
            d = (scores[first:first + kept] > threshold).astype(np.int16)
            d = sliding(sliding(d, smoothing["minK"], smoothing["minH"], True),
                        smoothing["maxK"], smoothing["maxH"], False)[:end]
            out[frame0:frame0 + len(d)] = d
        return out


def labels(dry, starts):
    """Per frame starting at starts: 1 where the dry speech is within LABEL_DB of its active
    power."""
    e = np.mean(np.asarray(dry, np.float64)[starts[:, None] + np.arange(FRAME)[None, :]] ** 2, axis=1)
    active = nc.active_power(dry)
    return (e > active * 10 ** (LABEL_DB / 10.0)).astype(np.float32) if active > 0 else np.zeros(len(starts), np.float32)


class Training:
    def __init__(self, root, seed, extra_noise):
        self.speech = np.load(os.path.join(root, "train", "speech.npy"), mmap_mode="r")
        with open(os.path.join(root, "train", "items.json")) as f:
            self.items = json.load(f)["items"]
        self.noise = np.load(os.path.join(root, "train", "noise.npy"))
        if extra_noise:
            plan, recorded = make_speech.noise_plan(make_speech.TRAIN, np.random.default_rng([seed, 2]), extra_noise,
                                                    make_speech.recorded_packages.default_packages_dir())
            bank = [make_speech.noise_clip((e, recorded.get(e["kind"], {}).get(e["package"], []),
                                            self.noise.shape[1])) for e in plan]
            self.noise = np.concatenate([self.noise, np.stack(bank)])
        self.rooms = np.load(os.path.join(root, "train", "rooms.npy"), mmap_mode="r")

    def noise_of(self, rng, n):
        clip = np.asarray(self.noise[int(rng.integers(len(self.noise)))], np.float64)
        start = int(rng.integers(len(clip)))
        return np.tile(np.roll(clip, -start), int(math.ceil(n / len(clip))))[:n]

    def scene(self, rng):
        """(mixture at 16 kHz in [-1, 1], the dry speech it holds)."""
        if rng.random() < NOISE_SCENE_SHARE:
            n = int(rng.uniform(3.0, 6.0) * RATE)
            x = self.noise_of(rng, n) * 10 ** (rng.uniform(-70.0, -10.0) / 20.0)
            dry = np.zeros(n)
        else:
            parts = [np.zeros(int(rng.uniform(0.2, 2.0) * RATE))]
            for k in range(int(rng.integers(1, 3))):
                item = self.items[int(rng.integers(len(self.items)))]
                parts.append(np.asarray(self.speech[item["offset"]:item["offset"] + item["length"]], np.float64) / 32768.0)
                parts.append(np.zeros(int(rng.uniform(0.3, 1.5) * RATE)))
            dry = np.concatenate(parts)
            x = dry
            if rng.random() < TILT_SHARE:
                x = nc.tilt(x, rng.uniform(-3.0, 3.0))
            if rng.random() < ROOM_SHARE:
                h = np.asarray(self.rooms[int(rng.integers(len(self.rooms)))])
                h = h[:np.max(np.nonzero(h)[0]) + 1]
                x = nc.reverberate(x, h)[:len(x)]
            level = 10 ** (rng.uniform(-45.0, -10.0) / 20.0)
            gain = level / (np.sqrt(nc.active_power(x)) + 1e-12)
            x = x * gain
            if rng.random() < NOISE_SHARE:
                x = x + self.noise_of(rng, len(x)) * np.sqrt(nc.active_power(x)) * \
                    10 ** (-rng.uniform(*SNR_RANGE_DB) / 20.0)
        if rng.random() < DEVICE_SHARE:
            x = nc.through_device(rng, x)
        return nc.limit_peak(x), dry


def quantised(x):
    """As a WAV file holds it, in the 16-bit scale."""
    return np.clip(np.round(x * 32768.0), -32768, 32767).astype(np.float32)


def examples(x, dry):
    """(per-window features, scored windows, their labels) of one signal through the stream."""
    stream = Stream(quantised(x))
    features = band_features(stream.windows)
    pairs = np.array(stream.scored(), np.int64).reshape(-1, 2)
    truth = labels(dry, stream.starts)
    return features, pairs[:, 0], truth[pairs[:, 1]]


class Classifier(nn.Module):
    def __init__(self, inputs, mean, deviation):
        super().__init__()
        layers, width = [], inputs
        for h in HIDDEN:
            layers += [nn.Linear(width, h), nn.ReLU()]
            width = h
        layers.append(nn.Linear(width, 1))
        self.net = nn.Sequential(*layers)
        # The classifier normalises before the network; training does the same here.
        self.register_buffer("mean", torch.tensor(np.tile(mean, CONTEXT), dtype=torch.float32))
        self.register_buffer("deviation", torch.tensor(np.tile(deviation, CONTEXT), dtype=torch.float32))

    def logits(self, raw):
        return self.net((raw - self.mean) / self.deviation).squeeze(-1)


class Exported(nn.Module):
    """What the container holds: normalised features in, the speech score out."""

    def __init__(self, classifier):
        super().__init__()
        self.net = classifier.net

    def forward(self, Input):  # noqa: N803 - the classifier's input name
        return torch.sigmoid(self.net(Input))


def build(data, seed, scenes):
    """The training windows' features, the stacked-input index and the labels."""
    features, index, targets, offset = [], [], [], 0
    for s in range(scenes):
        x, dry = data.scene(np.random.default_rng([seed, s]))
        f, w, y = examples(x, dry)
        if len(f) == 0:
            continue
        # Each scene's features follow CONTEXT - 1 zero rows: the classifier's first history.
        features.append(np.concatenate([np.zeros((CONTEXT - 1, BANDS), np.float32), f]))
        index.append(w + offset)
        targets.append(y)
        offset += len(f) + CONTEXT - 1
    return np.concatenate(features), np.concatenate(index), np.concatenate(targets)


def stacked(features, index):
    """Inputs {len(index), CONTEXT * BANDS}: window i and the CONTEXT - 1 before it."""
    rows = index[:, None] + np.arange(CONTEXT)[None, :]
    return features[rows].reshape(len(index), -1)


def train(features, index, targets, seed, minutes, epochs):
    torch.manual_seed(seed)
    real = features[index + CONTEXT - 1]
    mean, deviation = real.mean(axis=0), real.std(axis=0) + 1e-3
    model = Classifier(CONTEXT * BANDS, mean, deviation)
    optimiser = torch.optim.AdamW(model.parameters(), lr=3e-3, weight_decay=1e-3)
    positive = float(targets.mean())
    log(f"{len(index)} frames, {positive:.1%} speech")
    rng = np.random.default_rng(seed)
    batch, started = 1024, time.time()
    steps = epochs * (len(index) // batch)
    step = 0
    for epoch in range(epochs):
        order = rng.permutation(len(index))
        losses = []
        for b in range(len(index) // batch):
            pick = order[b * batch:(b + 1) * batch]
            # Each input is its own window and the CONTEXT - 1 before it.
            x = torch.from_numpy(stacked(features, index[pick]))
            y = torch.from_numpy(targets[pick])
            for group in optimiser.param_groups:
                group["lr"] = 3e-3 * 0.5 * (1.0 + math.cos(math.pi * step / steps))
            loss = nn.functional.binary_cross_entropy_with_logits(model.logits(x), y)
            optimiser.zero_grad()
            loss.backward()
            optimiser.step()
            losses.append(float(loss))
            step += 1
        log(f"epoch {epoch}: loss {np.mean(losses):.4f} ({(time.time() - started) / 60:.1f} min)")
        if time.time() - started > minutes * 60:
            log("out of time")
            break
    return model, mean, deviation


def network_scores(model):
    def score(stream):
        if len(stream.windows) == 0:
            return np.zeros(0, np.float32)
        f = band_features(stream.windows)
        with torch.no_grad():
            return torch.sigmoid(model.logits(torch.from_numpy(stream.inputs(f)))).numpy()
    return score


def energy_rule_scores(stream):
    if len(stream.windows) == 0:
        return np.zeros(0, np.float32)
    f = band_features(stream.windows, rate=0)
    return 1.0 / (1.0 + np.exp(-(f.mean(axis=1) - ENERGY_RULE_BIAS)))


def tune(data, seed, score):
    """(threshold, smoothing) with the most speech frames found less noise frames called
    speech on validation scenes (training speakers and noise, scenes of their own seeds)."""
    scenes = []
    for s in range(VALIDATION_SCENES):
        x, dry = data.scene(np.random.default_rng([seed, 1, s]))
        stream = Stream(quantised(x))
        scenes.append((stream, score(stream), labels(dry, stream.starts), not np.any(dry)))
    best = None
    for threshold in THRESHOLDS:
        for erosion in EROSIONS:
            smoothing = dict(SMOOTHING, minK=erosion, minH=erosion)
            found = speech = called = noise = 0.0
            for stream, scores, truth, alone in scenes:
                d = stream.decisions(scores, threshold, smoothing)
                if alone:
                    called, noise = called + d.sum(), noise + len(d)
                else:
                    found, speech = found + d[truth > 0].sum(), speech + (truth > 0).sum()
            merit = found / max(speech, 1) - called / max(noise, 1)
            log(f"threshold {threshold}, erosion {erosion}: speech found {found / max(speech, 1):.3f}, "
                f"noise called speech {called / max(noise, 1):.3f}")
            if best is None or merit > best[0]:
                best = (merit, threshold, smoothing)
    return best[1], best[2]


def measure(root, scorers):
    """Per classifier, per held-out level and source: speech frames found (recall), pauses
    of the mixture called speech, and frames of the noise alone called speech."""
    with open(os.path.join(root, "heldout", "manifest.json")) as f:
        items = json.load(f)["items"]
    counts = {}
    for item in items:
        if item["snr"] == "clean":
            continue
        clean, _ = nc.read_wav(os.path.join(root, "heldout", item["file"].split("-")[0] + "-clean.wav"))
        noisy, _ = nc.read_wav(os.path.join(root, "heldout", item["file"]))
        n = min(len(clean), len(noisy))
        clean, noisy = clean[:n], noisy[:n]
        fit = float(np.dot(noisy, clean) / (np.dot(clean, clean) + 1e-20))
        noise = noisy - fit * clean
        for name, (score, threshold, smoothing) in scorers.items():
            for kind, x in (("mixture", noisy), ("noise", noise)):
                stream = Stream(quantised(x))
                d = stream.decisions(score(stream), threshold, smoothing)
                t = labels(clean, stream.starts)
                for key in ((item["snr"], item["source"]), (item["snr"], "all")):
                    c = counts.setdefault((name,) + key, np.zeros(6))
                    if kind == "mixture":
                        c[0] += float(np.sum(d[t > 0])); c[1] += float(np.sum(t > 0))
                        c[2] += float(np.sum(d[t == 0])); c[3] += float(np.sum(t == 0))
                    else:
                        c[4] += float(np.sum(d)); c[5] += len(d)
    rows = []
    for (name, snr, source), c in sorted(counts.items()):
        rows.append({"classifier": name, "snr": snr, "source": source,
                     "speech_found": c[0] / max(c[1], 1), "pauses_called_speech": c[2] / max(c[3], 1),
                     "noise_called_speech": c[4] / max(c[5], 1)})
    return rows


def table(rows):
    lines = ["| classifier | level | source | speech frames found % | pauses called speech % | "
             "noise alone called speech % |", "|---|---|---|---|---|---|"]
    for r in rows:
        lines.append(f"| {r['classifier']} | {r['snr']} | {r['source']} | {100 * r['speech_found']:.1f} | "
                     f"{100 * r['pauses_called_speech']:.1f} | {100 * r['noise_called_speech']:.1f} |")
    return "\n".join(lines) + "\n"


def settings(mean, deviation, threshold, smoothing):
    """The container's "vadCfg" for this classifier."""
    return {
        "probThreshold": threshold, **smoothing, "binarize": True,
        "vadModelFpCfg": {
            "workingSampleRate": RATE, "workingFrameDuration": 1000 * WINDOW // RATE, "step": FRAME,
            "compressRate": COMPRESS_RATE, "lpsEps": LPS_EPS, "frameCount": CONTEXT,
            "normalizationParams": {"weight_MU": [float(v) for v in mean],
                                    "weight_SD": [float(v) for v in deviation]},
            "rescaleRange": {"filterRangeStart": BAND_START, "filterRangeEnd": BAND_END,
                             "coefficientNumber": BAND_END, "en": 1000.0, "ampl": 3000.0, "rescale": False},
            "energyThresholdCut": {"cutRefEn": 0.5, "enable": False},
        },
    }


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", required=True, help="make_speech.py's output")
    parser.add_argument("--out", required=True)
    parser.add_argument("--seed", type=int, default=20261219)
    parser.add_argument("--scenes", type=int, default=3000)
    parser.add_argument("--epochs", type=int, default=12)
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--extra-noise", type=int, default=EXTRA_NOISE_CLIPS,
                        help="noise clips made for the classifier beside the recipe's")
    args = parser.parse_args(argv)
    torch.set_num_threads(1)
    os.makedirs(args.out, exist_ok=True)
    started = time.time()
    data = Training(args.data, args.seed, args.extra_noise)
    features, index, targets = build(data, args.seed, args.scenes)
    log(f"scenes made in {(time.time() - started) / 60:.1f} min")
    model, mean, deviation = train(features, index, targets, args.seed, args.minutes, args.epochs)
    del features
    model.eval()
    torch.onnx.export(Exported(model), (torch.zeros(1, CONTEXT * BANDS),), os.path.join(args.out, "vad.onnx"),
                      input_names=["Input"], output_names=["Output"], opset_version=13)
    threshold, smoothing = tune(data, args.seed, network_scores(model))
    log(f"threshold {threshold}, smoothing {smoothing}")
    with open(os.path.join(args.out, "vad.json"), "w") as f:
        json.dump(settings(mean, deviation, threshold, smoothing), f, indent=2)
        f.write("\n")
    rows = measure(args.data, {"network": (network_scores(model), threshold, smoothing),
                               "energy rule": (energy_rule_scores, THRESHOLD, SMOOTHING)})
    with open(os.path.join(args.out, "vad-quality.json"), "w") as f:
        json.dump(rows, f, indent=1)
    with open(os.path.join(args.out, "vad-quality.md"), "w") as f:
        f.write(table(rows))
    print(table(rows), end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())
