#!/usr/bin/python3
"""Trains the main and the auxiliary speaker-embedding networks of diarization on the
recordings of voices.py, exports them to ONNX and measures their equal error rate on the
held-out speakers.

The networks see what the recogniser gives them (packages/nivra-asr-processor, Scattering):
log-mel features of the front end's reference port (tools/asr-features-port) with the
settings written to diar.json, of sub-segments of up to 1.5 s that are padded to the
longest of their chunk by repeating them (the recogniser repeats a short window's samples
and ends with its last ones), normalised per band over the whole padded segment; "length"
gives the padded frames. Features are computed once per recording; a crop takes its
frames and is repeated the same way in frames (frames at a crop's edges differ from the
front end's by the analysis window's reach, 2 frames).

A network: "audio_signal" {1, bands, frames} and "length" {1} (int64) in; a time-delay
network of 1-D convolutions, statistics pooling (mean and deviation) over the valid frames,
and a linear embedding; "output" (the pooled statistics) and the embedding ("1264" for the
main network, "655" for the auxiliary one) out. Trained with an additive-angular-margin
softmax over the training speakers, seeded, resumable (a checkpoint after every epoch).

Recorded speakers are few and hard (their recordings vary more than a synthetic voice's):
each of their recordings comes four times an epoch.

  train.py WORK OUT [--seed N] [--threads N] [--minutes M] [--networks main,aux] [--quick]
writes OUT/speaker-embedding-main.onnx, OUT/speaker-embedding-aux.onnx, OUT/diar.json (the
front-end settings of the speech configuration) and OUT/speaker-eer.csv. --networks trains
only the named networks; the others keep their files and their rows of the table.
"""

import argparse
import hashlib
import json
import math
import multiprocessing
import os
import random
import sys
import time

import numpy as np
import onnx
import torch
import torch.nn as nn
import torch.nn.functional as F

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "asr-features-port"))
import asr_features  # noqa: E402

RATE = 16000
BANDS = 40
GUARD = 2.0 ** -24
AUDIO_CFG = {"sampleRate": RATE, "windowSize": 0.025, "windowStride": 0.01, "nFft": 512, "log": True, "nSkip": 0}
MFCC_CFG = {"nWindowSize": 0, "nWindowStride": 0, "nMels": BANDS, "nMfcc": 0, "preemph": 0.97, "center": True,
            "magPower": 2.0, "log": True, "logZeroGuardValue": GUARD, "power": 2.0, "normalization": "per_feature",
            "padTo": 0, "padValue": 0.0}
# The same settings as the port reads them (window and hop in samples, band edges).
PORT_MFCC = dict(MFCC_CFG, winLength=400.0, hopLength=160.0, lowFreq=0.0, highFreq=RATE / 2)
CROP_FRAMES = (50, 150)
# Each recording of a recorded speaker comes this many times an epoch.
RECORDED_REPEATS = 4
# The narrower design learns more per minute of CPU and held-out voices told it apart
# better (equal error rate 3.7 % against 5.5 % for 256 channels): the main network takes
# it too, with its own 128-dimensional embedding. "design" names the checkpoints, so a
# changed design never resumes from another's.
NETWORKS = {"main": {"channels": 128, "embedding": 128, "name": "1264", "seed": 0, "design": "c128-aug-rep",
                     "effects": True},
            "aux": {"channels": 128, "embedding": 64, "name": "655", "seed": 1, "design": "c128"}}
# Centre frequency of every mel band, for band limiting.
BAND_HZ = asr_features.mel_to_hz(asr_features.evenly_spaced(
    asr_features.hz_to_mel(0.0), asr_features.hz_to_mel(RATE / 2), BANDS + 2))[1:-1]


def log_mel(path):
    _, samples = asr_features.read_wav(path)
    mfcc = dict(PORT_MFCC, normalization="none")
    features, valid = asr_features.compute_mel_features(samples, AUDIO_CFG, mfcc, loudness=False)
    return features[0, :, :valid].astype(np.float32)


def normalise(batch, lengths):
    """Per band over each row's frames, the padding included (the front end normalises the
    padded segment)."""
    mean = batch.mean(dim=2, keepdim=True)
    deviation = batch.std(dim=2, keepdim=True, unbiased=True) + 1e-5
    return (batch - mean) / deviation


class Embedder(nn.Module):
    def __init__(self, bands, channels, embedding):
        super().__init__()
        layers = []
        specs = [(bands, channels, 5, 1), (channels, channels, 3, 2), (channels, channels, 3, 3),
                 (channels, channels, 1, 1), (channels, 3 * channels, 1, 1)]
        for cin, cout, kernel, dilation in specs:
            layers += [nn.Conv1d(cin, cout, kernel, dilation=dilation, padding=dilation * (kernel // 2)),
                       nn.ReLU(), nn.BatchNorm1d(cout)]
        self.frames = nn.Sequential(*layers)
        self.embedding = nn.Linear(6 * channels, embedding)

    def forward(self, audio_signal, length):
        x = self.frames(audio_signal)
        mask = (torch.arange(x.shape[2]).unsqueeze(0) < length.unsqueeze(1)).to(x.dtype).unsqueeze(1)
        count = mask.sum(dim=2).clamp(min=1.0)
        mean = (x * mask).sum(dim=2) / count
        variance = (((x - mean.unsqueeze(2)) ** 2) * mask).sum(dim=2) / count
        stats = torch.cat([mean, torch.sqrt(variance.clamp(min=1e-6))], dim=1)
        return stats, self.embedding(stats)


class AngularMargin(nn.Module):
    def __init__(self, embedding, classes, scale=30.0, margin=0.2):
        super().__init__()
        self.weight = nn.Parameter(torch.randn(classes, embedding) * 0.01)
        self.scale, self.margin = scale, margin

    def forward(self, embeddings, labels):
        cosine = F.linear(F.normalize(embeddings), F.normalize(self.weight))
        theta = torch.acos(cosine.clamp(-1 + 1e-6, 1 - 1e-6))
        target = torch.cos(theta + self.margin)
        one_hot = F.one_hot(labels, cosine.shape[1]).to(cosine.dtype)
        return F.cross_entropy(self.scale * (one_hot * target + (1 - one_hot) * cosine), labels)


def tempo(crop, rng):
    """The crop played 10 % slower or faster: frames resampled in time, bands unchanged (a
    change of pitch and formants would make another speaker)."""
    frames = crop.shape[1]
    want = max(2, int(round(frames / rng.uniform(0.9, 1.1))))
    at = np.linspace(0, frames - 1, want)
    low = np.floor(at).astype(int)
    high = np.minimum(low + 1, frames - 1)
    frac = (at - low)[None, :]
    return crop[:, low] * (1 - frac) + crop[:, high] * frac


def room(power, rng):
    """Late reverberation in the band-power domain: each band's power smeared by an
    exponential tail (reverberation time 0.2 to 0.9 s) at a direct-to-reverberant ratio
    of 0 to 12 dB."""
    rt60 = rng.uniform(0.2, 0.9)
    taps = np.arange(1, int(rt60 * 100) + 1)
    tail = 10.0 ** (-6.0 * taps * 0.01 / rt60)
    tail *= 10.0 ** (-rng.uniform(0.0, 12.0) / 10.0) / tail.sum()
    kernel = np.concatenate([[1.0], tail])
    n = power.shape[1] + len(kernel) - 1
    smeared = np.fft.irfft(np.fft.rfft(power, n, axis=1) * np.fft.rfft(kernel, n)[None, :], n, axis=1)
    return np.maximum(smeared[:, :power.shape[1]], 0.0)


def telephone(power, rng):
    """A telephone channel: bands outside about 300 to 3400 Hz fall by 30 to 50 dB."""
    low, high = rng.uniform(200, 400), rng.uniform(3000, 3800)
    outside = (BAND_HZ < low) | (BAND_HZ > high)
    return power * np.where(outside, 10.0 ** (-rng.uniform(3.0, 5.0)), 1.0)[:, None]


def noise(power, rng):
    """Stationary noise of a random spectral tilt at 5 to 30 dB below the crop's mean band
    power, with the frame-to-frame spread of a measured noise power."""
    shape = np.exp(np.linspace(-1, 1, BANDS) * rng.uniform(-2.0, 1.0))
    level = power.mean() * 10.0 ** (-rng.uniform(5.0, 30.0) / 10.0) / shape.mean()
    spread = np.random.default_rng(rng.getrandbits(32)).gamma(4.0, 0.25, power.shape)
    return power + level * shape[:, None] * spread


def augment_crop(crop, rng):
    """Tempo, a room, a telephone band and noise, each in half of the crops, on log band
    powers (the features before their normalisation)."""
    if rng.random() < 0.5:
        crop = tempo(crop, rng)
    effects = [f for f in (room, telephone, noise) if rng.random() < 0.5]
    if effects:
        power = np.exp(crop.astype(np.float64))
        for effect in effects:
            power = effect(power, rng)
        crop = np.log(power + GUARD).astype(np.float32)
    return crop


def repeat_to(crop, width):
    """The crop repeated to width frames, ending with its last frames, as the recogniser
    pads a short window's samples."""
    n = crop.shape[1]
    repeats, tail = divmod(width, n)
    return np.concatenate([crop] * repeats + [crop[:, n - tail:]], axis=1)


def crop_batch(rng, recordings, items, augment=True, effects=False):
    """A batch of crops of (recording, label) items, padded by repetition to the longest
    (in training up to 40 frames beyond it) as the recogniser pads a chunk's sub-segments."""
    crops = []
    for index, label in items:
        features = recordings[index]
        frames = features.shape[1]
        want = rng.randint(*CROP_FRAMES) if augment else min(frames, 400)
        take = min(want, frames)
        start = rng.randint(0, frames - take) if augment else 0
        crop = features[:, start:start + take]
        if effects:
            crop = augment_crop(crop, rng)
        if augment:
            # Level and channel: a gain and a gentle tilt of the bands, in the log domain.
            crop = crop + rng.uniform(-1.0, 1.0) + np.linspace(-1, 1, BANDS)[:, None] * rng.uniform(-0.3, 0.3)
        crops.append(crop)
    width = max(c.shape[1] for c in crops)
    if augment:
        width += rng.randint(0, 40)
    batch = np.stack([repeat_to(crop, width) for crop in crops]).astype(np.float32)
    x = torch.from_numpy(batch)
    length = torch.tensor([width] * len(crops), dtype=torch.int64)
    labels = torch.tensor([label for _, label in items], dtype=torch.int64)
    return normalise(x, length), length, labels


def embed_all(model, recordings, indexes):
    model.eval()
    rng = random.Random(0)
    out = []
    with torch.no_grad():
        for index in indexes:
            x, length, _ = crop_batch(rng, recordings, [(index, 0)], augment=False)
            out.append(F.normalize(model(x, length)[1])[0].numpy())
    return np.stack(out)


def equal_error_rate(embeddings, speakers):
    scores = embeddings @ embeddings.T
    same = np.equal.outer(speakers, speakers)
    upper = np.triu_indices(len(speakers), 1)
    s, t = scores[upper], same[upper]
    order = np.argsort(-s)
    t = t[order]
    targets, impostors = t.sum(), (~t).sum()
    if targets == 0 or impostors == 0:
        return float("nan")
    false_reject = 1.0 - np.cumsum(t) / targets
    false_accept = np.cumsum(~t) / impostors
    k = int(np.argmin(np.abs(false_reject - false_accept)))
    return float((false_reject[k] + false_accept[k]) / 2.0)


def train_network(kind, spec, recordings, train_items, classes, work, digest, minutes, seed, log):
    torch.manual_seed(seed + spec["seed"])
    rng = random.Random(seed + spec["seed"])
    model = Embedder(BANDS, spec["channels"], spec["embedding"])
    head = AngularMargin(spec["embedding"], classes)
    optimizer = torch.optim.Adam(list(model.parameters()) + list(head.parameters()), lr=2e-3, weight_decay=1e-5)
    checkpoint = os.path.join(work, f"{kind}-{spec['design']}-{digest}.pt")
    state = {"epoch": 0, "seconds": 0.0}
    if os.path.exists(checkpoint):
        saved = torch.load(checkpoint)
        model.load_state_dict(saved["model"])
        head.load_state_dict(saved["head"])
        optimizer.load_state_dict(saved["optimizer"])
        state = saved["state"]
        rng.setstate(saved["rng"])
        log(f"{kind}: resumed at epoch {state['epoch']}")
    budget = minutes * 60.0
    batch = 64
    while state["seconds"] < budget:
        began = time.time()
        model.train()
        items = list(train_items)
        rng.shuffle(items)
        progress = min(1.0, state["seconds"] / budget)
        for group in optimizer.param_groups:
            group["lr"] = 2e-3 * (0.05 + 0.95 * 0.5 * (1 + math.cos(math.pi * progress)))
        total, steps = 0.0, 0
        for first in range(0, len(items) - batch + 1, batch):
            x, length, labels = crop_batch(rng, recordings, items[first:first + batch],
                                           effects=spec.get("effects", False))
            loss = head(model(x, length)[1], labels)
            optimizer.zero_grad()
            loss.backward()
            optimizer.step()
            total += float(loss)
            steps += 1
        state["epoch"] += 1
        state["seconds"] += time.time() - began
        torch.save({"model": model.state_dict(), "head": head.state_dict(), "optimizer": optimizer.state_dict(),
                    "state": state, "rng": rng.getstate()}, checkpoint)
        log(f"{kind}: epoch {state['epoch']} loss {total / max(steps, 1):.3f} "
            f"({state['seconds'] / 60:.1f} of {minutes} minutes)")
    return model


def export(model, spec, path):
    model.eval()
    x = torch.zeros(1, BANDS, 150)
    length = torch.tensor([150], dtype=torch.int64)
    # The exporter takes no numeric names: the embedding is renamed afterwards.
    torch.onnx.export(model, (x, length), path, input_names=["audio_signal", "length"],
                      output_names=["output", "embedding"], dynamic_axes={"audio_signal": {2: "frames"}},
                      opset_version=13)
    graph = onnx.load(path)
    for node in graph.graph.node:
        node.output[:] = [spec["name"] if o == "embedding" else o for o in node.output]
    for output in graph.graph.output:
        if output.name == "embedding":
            output.name = spec["name"]
    onnx.checker.check_model(graph)
    onnx.save(graph, path)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("work")
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=20241219)
    parser.add_argument("--threads", type=int, default=3)
    parser.add_argument("--minutes", type=float, default=30.0)
    parser.add_argument("--networks", default=",".join(NETWORKS), help="the networks to train, comma-separated")
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args(argv)
    wanted = args.networks.split(",")
    unknown = sorted(set(wanted) - set(NETWORKS))
    if unknown:
        parser.error(f"--networks: unknown network {', '.join(unknown)}")
    torch.set_num_threads(args.threads)
    os.makedirs(args.out, exist_ok=True)

    def log(message):
        print(f"train.py: {message}", flush=True)

    with open(os.path.join(args.work, "voices.json"), "rb") as f:
        text = f.read()
    manifest = json.loads(text)
    # Features and checkpoints belong to one set of recordings.
    digest = hashlib.sha1(text).hexdigest()[:12]
    # One array of all frames and the offsets of each recording's.
    cache = os.path.join(args.work, f"features-{digest}.npz")
    if not os.path.exists(cache):
        with multiprocessing.Pool(args.threads) as pool:
            features = pool.map(log_mel, [m["path"] for m in manifest], chunksize=64)
        offsets = np.cumsum([0] + [f.shape[1] for f in features])
        np.savez(cache, frames=np.concatenate(features, axis=1), offsets=offsets)
    stored = np.load(cache)
    frames, offsets = stored["frames"], stored["offsets"]
    recordings = [frames[:, offsets[i]:offsets[i + 1]] for i in range(len(offsets) - 1)]
    speakers = sorted({m["speaker"] for m in manifest if m["set"] == "train"})
    label_of = {s: i for i, s in enumerate(speakers)}
    train_items = [(i, label_of[m["speaker"]]) for i, m in enumerate(manifest) if m["set"] == "train"
                   for _ in range(RECORDED_REPEATS if m["speaker"].startswith("rec:") else 1)]
    heldout = [i for i, m in enumerate(manifest) if m["set"] == "heldout"]
    log(f"{len(speakers)} training speakers, {len(train_items)} recordings; {len(heldout)} held-out recordings")

    table = os.path.join(args.out, "speaker-eer.csv")
    rows = []
    if os.path.exists(table):
        # The rows of the networks not trained now stay as they were.
        with open(table) as f:
            for line in f.read().splitlines()[1:]:
                kind, group, n_speakers, n, eer = line.split(",")
                if kind not in wanted:
                    rows.append((kind, group, int(n_speakers), int(n), float(eer)))
    for kind, spec in NETWORKS.items():
        if kind not in wanted:
            continue
        model = train_network(kind, spec, recordings, train_items, len(speakers), args.work, digest,
                              args.minutes / (2.0 if kind == "main" else 4.0) if not args.quick else 0.2,
                              args.seed, log)
        export(model, spec, os.path.join(args.out, f"speaker-embedding-{kind}.onnx"))
        embeddings = embed_all(model, recordings, heldout)
        names = np.array([manifest[i]["speaker"] for i in heldout])
        kinds = np.array([manifest[i]["speaker"].split(":")[0] for i in heldout])
        for group in ("all", "espeak", "flite", "festival", "rec"):
            chosen = np.ones(len(heldout), bool) if group == "all" else kinds == group
            if chosen.sum() > 1:
                eer = equal_error_rate(embeddings[chosen], names[chosen])
                rows.append((kind, group, int(len(set(names[chosen]))), int(chosen.sum()), eer))
                log(f"{kind}: EER {group} {eer:.3f}")

    with open(table, "w") as f:
        f.write("network,held-out source,speakers,recordings,equal error rate\n")
        for kind, group, n_speakers, n, eer in sorted(rows, key=lambda r: list(NETWORKS).index(r[0])):
            f.write(f"{kind},{group},{n_speakers},{n},{eer:.4f}\n")
    mfcc = dict(MFCC_CFG)
    settings = {"audioModelCfgDiariz": AUDIO_CFG, "audioModelCfgDiarizAuxiliary": AUDIO_CFG,
                "mfccCfgDiariz": mfcc, "mfccCfgDiarizAuxiliary": mfcc}
    with open(os.path.join(args.out, "diar.json"), "w") as f:
        json.dump(settings, f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main(sys.argv[1:])
