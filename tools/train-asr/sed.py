#!/usr/bin/python3
"""Trains the sound-event (laughter) head of the acoustic network on the CPU, tunes the
container's "sedCfg" on validation scenes and measures the head on held-out scenes.

  sed.py data    --work DIR [--seed N] [--speech-seed N] [--speech N] [--noise-clips N] [--jobs N]
  sed.py train   --work DIR [--seed N] [--minutes M] [--threads N] [--synthetic S] -> WORK/sed.pt
  sed.py tune    --work DIR [--head sed.pt]                 tunes a trained head's sedCfg anew
  sed.py scenes  --work DIR --out DIR                                -> held-out WAVs, truth.json
  sed.py measure --scenes DIR (--head sed.pt | --transcribe BIN --container QEF) [--out FILE]
  sed.py graft   --container QEF --head (sed.pt | QEF) --qef-pack BIN --out QEF

The head sees what the acoustic network sees: the processor's 2.5 s windows of 1 s chunks
and their features (stream.py), and gives one sigmoid score per output row of the network
(4 feature frames, 40 ms), so its rows are the rows of "logprobs" and it becomes the
network's first output, "sound_events" (model.py `Exported`, export.py --events). The
processor appends each chunk's rows of that output to the stream and finds events in them
with the "sedCfg" settings at the end of the stream.

Laughter comes from Debian packages: the game voices of hedgewars-data (one Laugh.ogg per
voice pack) train, whole voice packs held apart for validation; ktuberling-data's laughs (a
drawing toy's voices, several languages) are held out whole, as the noise and speech recipes
hold that package out; and the laughs of other games and toys (OTHER_LAUGHS, unpacked by
install-deps) train or are held out by whole package. The other calls of the training
voice packs (shouts, groans, words) are negatives: a voice is not a laugh because of who
speaks. Speech is spoken here by espeak-ng, flite and festival with the speech recipe's voice
split (data/make_speech.py, its seed): training voices read training sentences, validation
scenes validation sentences, held-out scenes held-out voices and sentences. Noise is the
noise recipe's training packages and generators (even seeds) for training and validation,
its held-out packages (odd seeds) for the held-out scenes.

A training scene (seeded by seed and step) is laughter between or beside speech, speech
alone, noise alone, laughter alone or a run of game calls with or without a laugh, at drawn
levels, through a room, tilt, noise at 0 to 30 dB and a drawn device. 70% of the laughs of
training scenes (--synthetic) are generated (`synthetic_laugh`: voiced, breathy bursts of
drawn pitch, vowel and rate), the others recorded laughs at 0.75 to 1.35 times their speed:
a head trained on the recorded laughs alone knows those few and misses laughs of other
voices. Validation and held-out scenes hold recorded laughs only. An output row is laughter
when half of its 40 ms lies inside a laugh (from its first to its last frame within 30 dB of
its loudest).

"sedCfg" (probabilityThreshold, windowSize, maxMergeDistance) is tuned on validation scenes
played through the processor's chunking: the most laughs found with at most
TUNE_FALSE_PER_MINUTE false events per minute in each kind of scene without laughter (speech,
noise, calls).
"""

import argparse
import glob
import json
import math
import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import torch  # noqa: E402
from torch import nn  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "data"))
sys.path.insert(0, os.path.join(HERE, "..", "train-nc", "data"))
import make_dataset as nc  # noqa: E402
import make_speech  # noqa: E402
import recorded_packages  # noqa: E402
import stream  # noqa: E402
import text as text_sets  # noqa: E402
from model import output_rows  # noqa: E402

RATE = 16000
TEMPLATE = os.path.join(HERE, "..", "asr-models", "template", "fpConfig.json")
SPEECH_SEED = 20261219            # the speech recipe's default seed: its voice split
TRAIN, VALIDATION, HELDOUT = "train", "validation", "heldout"
LAUGH_PACKAGE, HELDOUT_LAUGH_PACKAGE = "hedgewars-data", "ktuberling-data"
# Laughs of other games and toys (install-deps unpacks them into this recipe's cache), each
# package one voice set in one set. bambam's giggle is tuxpaint's resampled, so it is not
# used; btanks' two laughs are a steady hiss of many voices, not voiced bursts.
OTHER_LAUGHS = {
    "tuxpaint-data": (TRAIN, ("usr/share/tuxpaint/sounds/giggle.wav",)),
    "crossfire-client": (TRAIN, ("usr/share/games/crossfire-client/sounds/Evil_Laugh.wav",)),
    "fillets-ng-data": (TRAIN, ("usr/share/games/fillets-ng/sound/imprisoned/en/ncp-x-ihaha.ogg",)),
    "monsterz-data": (TRAIN, ("usr/share/games/monsterz/sound/laugh.wav",)),
    "wesnoth-1.16-data": (TRAIN, tuple(f"usr/share/games/wesnoth/1.16/data/{f}" for f in (
        "core/sounds/dwarf-laugh.wav", "campaigns/World_Conquest/sounds/witches-laugh.wav"))),
    "trackballs-data": (HELDOUT, ("usr/share/games/trackballs/sfx/crazylaugh.wav",
                                  "usr/share/games/trackballs/sfx/evillaugh.wav")),
}
HELDOUT_LAUGH_PACKAGES = {HELDOUT_LAUGH_PACKAGE} | {p for p, (s, _) in OTHER_LAUGHS.items() if s == HELDOUT}
SAME_RECORDING = 0.9              # peak normalised correlation of two laughs that are one recording
VOICES_DIR = "usr/share/games/hedgewars/Data/Sounds/voices"
TOY_SOUNDS_DIR = "usr/share/ktuberling/sounds"
VALIDATION_VOICE_PACKS = 3
NOISE_SECONDS = 6.0
ROW_SAMPLES = 640                 # 4 feature frames of 10 ms
ROW_OFFSET = -80                  # a row's first frame is centred on its start: half a window earlier
LAUGH_DB = -30.0
LAUGH_SPEED = (0.75, 1.35)
SNR_DB = (0.0, 30.0)
SPEECH_DBFS = (-35.0, -12.0)
LAUGH_TO_SPEECH_DB = (-8.0, 4.0)
NOISE_ONLY_DBFS = (-60.0, -15.0)
ROOM_SHARE, TILT_SHARE, NOISE_SHARE, DEVICE_SHARE = 0.3, 0.5, 0.7, 0.4
SCENE_KINDS = {"between": 0.3, "beside": 0.15, "speech": 0.2, "noise": 0.1, "alone": 0.1, "calls": 0.15}
VALIDATION_SCENES = 480
SCENES_PER_STEP = 8
THRESHOLDS = (0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9)
WINDOW_SIZES = (3, 5, 8, 12)
MERGE_DISTANCES = (2, 5, 10, 25)
TUNE_FALSE_PER_MINUTE = 0.5
COLLAR_S = 0.3                    # an event within this of a laugh found it
EPSILON = float(np.float32(1e-15))


def log(message):
    print(f"sed.py: {message}", file=sys.stderr, flush=True)


# ---- the head ----

class SoundEventHead(nn.Module):
    """Features {batch, mels, frames} -> laughter logits {batch, rows}: the acoustic
    network's two strided convolutions (so the same rows), then residual convolutions of
    growing dilation that see about 2.4 s of the window around each row (a recurrence
    would too, at many times the training time on this CPU)."""

    def __init__(self, mels, channels=64, dilations=(1, 2, 4, 8), dropout=0.1):
        super().__init__()
        self.settings = dict(mels=mels, channels=channels, dilations=list(dilations), dropout=dropout)
        self.front = nn.Sequential(
            nn.Conv1d(mels, channels, 5, stride=2, padding=2), nn.BatchNorm1d(channels), nn.ReLU(),
            nn.Conv1d(channels, channels, 5, stride=2, padding=2), nn.BatchNorm1d(channels), nn.ReLU())
        self.blocks = nn.ModuleList([nn.Sequential(nn.Conv1d(channels, channels, 5, padding=2 * d, dilation=d),
                                                   nn.BatchNorm1d(channels), nn.ReLU(), nn.Dropout(dropout))
                                     for d in dilations])
        self.out = nn.Conv1d(channels, 1, 1)

    def forward(self, features):
        x = self.front(features)
        for block in self.blocks:
            x = x + block(x)
        return self.out(x)[:, 0]


class Events(nn.Module):
    """The head as the network's "sound_events" output: {1, rows, 1} sigmoid scores. For an
    acoustic network of stride 2 (twice the head's rows) each score is given twice, cut to
    the network's rows."""

    def __init__(self, head, repeat=1):
        super().__init__()
        self.head = head
        self.repeat = repeat

    def forward(self, audio_signal):
        scores = torch.sigmoid(self.head(audio_signal))
        if self.repeat > 1:
            rows = output_rows(audio_signal.shape[2], HEAD_STRIDE // self.repeat)
            scores = torch.stack([scores] * self.repeat, dim=2).flatten(1)[:, :rows]
        return scores[:, :, None]


HEAD_STRIDE = 4


def load_head(path, stride=HEAD_STRIDE):
    """(Events module, tuned "sedCfg") of a saved head, for an acoustic network of stride
    feature frames per row: its window and merge distance, counted in rows, scale with it."""
    if HEAD_STRIDE % stride:
        raise ValueError(f"a head of stride {HEAD_STRIDE} cannot serve a network of stride {stride}")
    repeat = HEAD_STRIDE // stride
    saved = torch.load(path)
    head = SoundEventHead(**saved["settings"])
    head.load_state_dict(saved["state"])
    head.eval()
    cfg = dict(saved["sedCfg"])
    for key in ("windowSize", "maxMergeDistance"):
        cfg[key] = cfg[key] * repeat
    return Events(head, repeat), cfg


# ---- sources ----

def packages_dir():
    return recorded_packages.default_packages_dir()


def package_of(path, packages, laugh_packages):
    """The binary package a file was unpacked from, in either cache."""
    inside = lambda root: os.path.commonpath([os.path.abspath(path), os.path.abspath(root)]) == os.path.abspath(root)
    return recorded_packages.package_of(path, laugh_packages if inside(laugh_packages) else packages)


def pack_groups(root, packs):
    """Voice packs that share a recording (one pack copies another's files) as one group."""
    owner, groups = {}, {p: {p} for p in packs}
    for pack in packs:
        for path in sorted(glob.glob(os.path.join(root, pack, "*.ogg"))):
            other = owner.setdefault(recorded_packages.digest(path), pack)
            if groups[other] is not groups[pack]:
                merged = groups[other] | groups[pack]
                for p in merged:
                    groups[p] = merged
    return sorted({tuple(sorted(g)) for g in groups.values()})


def laugh_files(packages, laugh_packages, speech_seed=SPEECH_SEED):
    """{split: [(pack, path)]}: hedgewars voice packs' laughs (training, and whole groups of
    packs for validation), ktuberling's laughs (held out), the other packages' laughs in
    their sets (the package is the pack)."""
    root = os.path.join(packages, LAUGH_PACKAGE, VOICES_DIR)
    packs = sorted(os.path.basename(os.path.dirname(p)) for p in glob.glob(os.path.join(root, "*", "Laugh.ogg")))
    groups = pack_groups(root, packs)
    held = set()
    for k in np.random.default_rng([speech_seed, 44]).permutation(len(groups)):
        if len(held) + len(groups[k]) <= VALIDATION_VOICE_PACKS:
            held.update(groups[k])
    toy = sorted(p for p in glob.glob(os.path.join(packages, HELDOUT_LAUGH_PACKAGE, TOY_SOUNDS_DIR, "*", "*"))
                 if "laugh" in os.path.basename(p).lower())
    unique = lambda files: list({recorded_packages.digest(p): (pack, p) for pack, p in files}.values())
    other = lambda split: [(package, os.path.join(laugh_packages, package, f))
                           for package, (s, files) in OTHER_LAUGHS.items() if s == split for f in files
                           if os.path.isfile(os.path.join(laugh_packages, package, f))]
    return {
        TRAIN: unique([(p, os.path.join(root, p, "Laugh.ogg")) for p in packs if p not in held] + other(TRAIN)),
        VALIDATION: unique([(p, os.path.join(root, p, "Laugh.ogg")) for p in packs if p in held] + other(VALIDATION)),
        HELDOUT: unique([(os.path.basename(os.path.dirname(p)), p) for p in toy] + other(HELDOUT)),
    }


def call_files(packages, packs):
    """The other calls (not laughs) of the given voice packs, each recording once."""
    out = {}
    for pack in packs:
        if pack in OTHER_LAUGHS:
            continue
        for p in sorted(glob.glob(os.path.join(packages, LAUGH_PACKAGE, VOICES_DIR, pack, "*.ogg"))):
            if os.path.basename(p) != "Laugh.ogg":
                out.setdefault(recorded_packages.digest(p), (pack, p))
    return list(out.values())


# Vowel formants (Hz) of the "ha", "he", "hi", "ho", "hu" of a generated laugh.
VOWELS = ((800, 1200, 2500), (500, 1800, 2500), (300, 2300, 3000), (500, 900, 2400), (350, 800, 2300))
SYNTHETIC_LAUGH_SHARE = 0.7


def synthetic_laugh(rng):
    """A generated laugh: two to fifteen breathy voiced bursts at 2.5 to 12 a second, apart
    or run together, each an aspirated onset and a vowel on a falling pitch, the bursts'
    pitch and level drifting down; a few recorded laughs alone are learnt by heart, not as laughter."""
    bursts, rate = int(rng.integers(2, 16)), rng.uniform(2.5, 12.0)
    f0, decline = rng.uniform(110.0, 480.0), rng.uniform(0.0, 0.35)
    formants = np.array(VOWELS[int(rng.integers(len(VOWELS)))]) * rng.uniform(0.85, 1.2)
    widths = np.array([80.0, 110.0, 160.0]) * rng.uniform(0.7, 1.8)
    breath, onset = rng.uniform(0.05, 0.7), rng.uniform(0.01, 0.05)
    # Some laughs run their bursts together (a giggle), some leave clear gaps.
    duty = rng.uniform(0.5, 1.0)
    period = 1.0 / rate
    out = []
    for k in range(bursts):
        length = int(RATE * period * rng.uniform(0.45, duty))
        t = np.arange(length) / RATE
        pitch = f0 * (1.0 - decline * k / bursts) * rng.uniform(0.93, 1.07) * (1.0 - rng.uniform(0.0, 0.25) * t / t[-1])
        phase = 2 * np.pi * np.cumsum(pitch) / RATE
        harmonics = np.arange(1, int(4000 / pitch.max()) + 1)
        voiced = np.sum(np.sin(harmonics[:, None] * phase[None, :] + rng.uniform(0, 2 * np.pi, (len(harmonics), 1)))
                        / harmonics[:, None] ** 1.1, axis=0)
        noise = rng.standard_normal(length)
        envelope = np.minimum(1.0, t / onset) * np.exp(-t / (period * rng.uniform(0.2, 0.5)))
        aspirate = np.exp(-t / onset)
        x = (voiced * (1.0 - aspirate) * (1.0 - breath) + noise * (breath + aspirate) * 0.3) * envelope
        f = np.fft.rfftfreq(length, 1.0 / RATE)
        shape = 0.05 + sum(np.exp(-0.5 * ((f - F) / B) ** 2) * g for F, B, g in zip(formants, widths, (1.0, 0.6, 0.3)))
        x = np.fft.irfft(np.fft.rfft(x) * shape, length) * (1.0 - 0.5 * k / bursts) * rng.uniform(0.7, 1.0)
        out += [x, np.zeros(int(RATE * period) - length)]
    return np.concatenate(out[:-1])


def laugh_span(x):
    """[first, last] sample of a laugh: its frames within LAUGH_DB of the loudest."""
    e = nc.frame_energies(x, 160)
    active = np.nonzero(e > e.max() * 10 ** (LAUGH_DB / 10.0))[0]
    return int(active[0] * 160), int((active[-1] + 1) * 160)


def decode_trimmed(path):
    x = nc.decode(path)
    return nc.trim_silence(x) if len(x) else x


def speak_job(spec):
    x = make_speech.speak(spec)
    return None if x is None else x.astype(np.float32)


def same_recording(a, b):
    """Whether two laughs (16 kHz) are one recording, stored at another rate or cut: the
    peak of their cross-correlation, normalised by the energies where they overlap."""
    if len(a) < len(b):
        a, b = b, a
    n = 1 << int(math.ceil(math.log2(len(a) + len(b))))
    # Four times the rate, so that a copy shifted by part of a sample still lines up.
    c = np.abs(np.fft.irfft(np.fft.rfft(a, n) * np.conj(np.fft.rfft(b, n)), 4 * n)) * 4
    k = int(np.argmax(c))
    lag = int(round(k / 4)) - (n if k > 2 * n else 0)      # a[t + lag] lines up with b[t]
    lo, hi = max(0, lag), min(len(a), lag + len(b))
    if hi - lo < len(b) // 2:
        return False
    overlap = math.sqrt(np.sum(a[lo:hi] ** 2) * np.sum(b[lo - lag:hi - lag] ** 2)) + 1e-20
    return c[k] / overlap > SAME_RECORDING


def check_split(manifest, packages, laugh_packages):
    """Refuses a bank whose training or validation sound comes from a held-out package, whose
    held-out laughs are not of the held-out packages, or whose splits share a voice pack or
    a recording (voice packs copy each other's files; packages copy each other's laughs,
    resampled)."""
    held_noise = {p.name for p in recorded_packages.PACKAGES if p.split == recorded_packages.HELDOUT}
    for split in (TRAIN, VALIDATION):
        for path in manifest[split]["files"]:
            package = package_of(path, packages, laugh_packages)
            if package in held_noise or package in HELDOUT_LAUGH_PACKAGES:
                raise RuntimeError(f"{split} uses {path} of the held-out package {package}")
    packs = {split: set(manifest[split]["packs"]) for split in (TRAIN, VALIDATION)}
    if packs[TRAIN] & packs[VALIDATION]:
        raise RuntimeError(f"voice packs in training and validation: {sorted(packs[TRAIN] & packs[VALIDATION])}")
    seen = {}
    for split in (TRAIN, VALIDATION, HELDOUT):
        for path in manifest[split]["recordings"]:
            other = seen.setdefault(recorded_packages.digest(path), split)
            if other != split:
                raise RuntimeError(f"{path} of {split} is also a recording of {other}")
    laughs = [(split, path, decode_trimmed(path)) for split in (TRAIN, VALIDATION, HELDOUT)
              for path in manifest[split]["laughs"]]
    for i, (split, path, x) in enumerate(laughs):
        for other, other_path, y in laughs[i + 1:]:
            if other != split and len(x) and len(y) and same_recording(x, y):
                raise RuntimeError(f"{path} of {split} is the recording {other_path} of {other}")
    for path in manifest[HELDOUT]["laughs"]:
        if package_of(path, packages, laugh_packages) not in HELDOUT_LAUGH_PACKAGES:
            raise RuntimeError(f"held-out laugh {path} is not of {sorted(HELDOUT_LAUGH_PACKAGES)}")
    voices = manifest["voices"]
    shared = set(voices[TRAIN]["languages"]) & set(voices[HELDOUT]["languages"])
    if shared:
        raise RuntimeError(f"espeak-ng voices in training and held out: {sorted(shared)}")


def make_data(work, seed, speech_seed, speech_count, noise_clips, jobs):
    packages, laugh_packages = packages_dir(), make_speech.speech_packages_dir()
    rng = np.random.default_rng(seed)
    # The speech recipe's voice split: its seed's first draw.
    voices = make_speech.split_voices(np.random.default_rng(speech_seed))
    sets = text_sets.make_sets()
    laughs = laugh_files(packages, laugh_packages, speech_seed)
    missing = [p for p in OTHER_LAUGHS if not os.path.isdir(os.path.join(laugh_packages, p))]
    if not laughs[TRAIN] or not laughs[HELDOUT] or missing:
        raise RuntimeError(f"laughs missing under {packages} or {laugh_packages} ({', '.join(missing)}): "
                           "run tools/train-asr/install-deps")
    counts = {TRAIN: speech_count, VALIDATION: max(speech_count // 8, 20), HELDOUT: max(speech_count // 8, 20)}
    manifest = {"voices": {TRAIN: voices[TRAIN], HELDOUT: voices[HELDOUT]}}
    for split in (TRAIN, VALIDATION, HELDOUT):
        speakers = voices[HELDOUT if split == HELDOUT else TRAIN]
        sentences = sets[split]
        specs = []
        for i in range(counts[split]):
            source = ("espeak", "espeak", "espeak", "flite", "festival")[i % 5]
            specs.append(make_speech.utterance(rng, speakers, source, str(sentences[int(rng.integers(len(sentences)))])))
        with ProcessPoolExecutor(max_workers=jobs) as ex:
            speech = [x for x in ex.map(speak_job, specs, chunksize=4) if x is not None]
        laugh_audio = [decode_trimmed(p).astype(np.float32) for _, p in laughs[split]]
        calls = call_files(packages, [p for p, _ in laughs[split]]) if split != HELDOUT else []
        call_audio = [decode_trimmed(p).astype(np.float32) for _, p in calls]
        call_audio = [x for x in call_audio if len(x) > RATE // 10]
        # A package whose laughs are held out lends no training or validation noise either.
        plan, recorded = make_speech.noise_plan(split, rng, noise_clips if split == TRAIN else max(noise_clips // 4, 16),
                                                packages, HELDOUT_LAUGH_PACKAGES if split != HELDOUT else ())
        noise = np.stack(make_speech.make_noise_bank(plan, recorded, int(NOISE_SECONDS * RATE), jobs))
        noise_files = sorted({f for e in plan for f in recorded.get(e["kind"], {}).get(e["package"], [])})
        np.savez(os.path.join(work, f"bank-{split}.npz"),
                 speech=np.concatenate(speech), speech_lengths=np.array([len(x) for x in speech]),
                 laughs=np.concatenate(laugh_audio), laugh_lengths=np.array([len(x) for x in laugh_audio]),
                 calls=np.concatenate(call_audio) if call_audio else np.zeros(0, np.float32),
                 call_lengths=np.array([len(x) for x in call_audio], dtype=np.int64),
                 noise=noise.astype(np.float32))
        manifest[split] = {"laughs": [p for _, p in laughs[split]], "packs": [p for p, _ in laughs[split]],
                           "calls": len(call_audio), "speech": len(speech),
                           "speakers": sorted({s["speaker"] for s in specs}),
                           "recordings": [p for _, p in laughs[split]] + [p for _, p in calls],
                           "files": [p for _, p in laughs[split]] + [p for _, p in calls] + noise_files,
                           "noise": [dict(e) for e in plan]}
        log(f"{split}: {len(speech)} utterances, {len(laugh_audio)} laughs, {len(call_audio)} calls, "
            f"{len(noise)} noise clips")
    check_split(manifest, packages, laugh_packages)
    with open(os.path.join(work, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    log("split check passed")


# ---- scenes ----

def pieces(values, lengths):
    ends = np.cumsum(lengths)
    return [values[e - n:e] for e, n in zip(ends, lengths)]


class Bank:
    def __init__(self, work, split):
        with np.load(os.path.join(work, f"bank-{split}.npz")) as b:
            self.speech = pieces(b["speech"], b["speech_lengths"])
            self.laughs = pieces(b["laughs"], b["laugh_lengths"])
            self.calls = pieces(b["calls"], b["call_lengths"])
            self.noise = b["noise"]


def at_level(x, dbfs):
    return np.asarray(x, np.float64) * (10 ** (dbfs / 20.0) / (math.sqrt(nc.active_power(x)) + 1e-12))


def pause(rng, low, high):
    return np.zeros(int(rng.uniform(low, high) * RATE))


def scene(rng, bank, kind=None, laugh=None, snr=None, augment=True, synthetic=0.0):
    """(signal at 16 kHz in [-1, 1], laugh spans [(start, end)] in samples, kind). laugh
    picks a laugh of the bank; snr None draws, "clean" none; synthetic is the share of
    generated laughs."""
    if kind is None:
        kind = str(rng.choice(list(SCENE_KINDS), p=np.array(list(SCENE_KINDS.values()))))
    level = rng.uniform(*SPEECH_DBFS)
    parts = []   # (signal, is laugh)

    def speech():
        parts.append((at_level(bank.speech[int(rng.integers(len(bank.speech)))], level + rng.uniform(-3, 3)), False))

    def a_laugh():
        if augment and laugh is None and rng.random() < synthetic:
            parts.append((at_level(synthetic_laugh(rng), level + rng.uniform(*LAUGH_TO_SPEECH_DB)), True))
            return
        x = bank.laughs[int(rng.integers(len(bank.laughs))) if laugh is None else laugh]
        if augment:
            x = nc.resample(np.asarray(x, np.float64), int(round(RATE * rng.uniform(*LAUGH_SPEED))), RATE)
        parts.append((at_level(x, level + rng.uniform(*LAUGH_TO_SPEECH_DB)), True))

    def gap(low=0.1, high=0.8):
        parts.append((pause(rng, low, high), False))

    gap(0.2, 1.5)
    if kind == "between":
        speech(), gap(), a_laugh(), gap(), speech()
    elif kind == "beside":
        if rng.random() < 0.5:
            a_laugh(), gap(0.0, 0.3), speech()
        else:
            speech(), gap(0.0, 0.3), a_laugh()
    elif kind == "speech":
        for _ in range(int(rng.integers(1, 3))):
            speech(), gap(0.2, 1.0)
    elif kind == "alone":
        for _ in range(int(rng.integers(1, 3))):
            a_laugh(), gap(0.3, 1.5)
    elif kind == "calls":
        with_laugh = rng.random() < 0.5 and augment
        for k in range(int(rng.integers(2, 5))):
            if with_laugh and k == 1:
                a_laugh()
            elif bank.calls:
                parts.append((at_level(bank.calls[int(rng.integers(len(bank.calls)))],
                                       level + rng.uniform(-3, 3)), False))
            gap(0.1, 0.6)
    elif kind == "noise":
        gap(2.0, 6.0)
    gap(0.2, 1.5)
    x = np.concatenate([p for p, _ in parts])
    spans, t = [], 0
    for p, is_laugh in parts:
        if is_laugh:
            a, b = laugh_span(p)
            spans.append((t + a, t + b))
        t += len(p)
    if augment and rng.random() < TILT_SHARE:
        x = nc.tilt(x, rng.uniform(-3.0, 3.0))
    if augment and rng.random() < ROOM_SHARE:
        h, _ = nc.room_response(rng)
        x = nc.reverberate(x, h)[:len(x)]
    clip = np.asarray(bank.noise[int(rng.integers(len(bank.noise)))], np.float64)
    bed = np.tile(np.roll(clip, -int(rng.integers(len(clip)))), int(math.ceil(len(x) / len(clip))))[:len(x)]
    if kind == "noise":
        x = bed * 10 ** (rng.uniform(*NOISE_ONLY_DBFS) / 20.0)
    elif snr != "clean" and (snr is not None or rng.random() < NOISE_SHARE):
        db = rng.uniform(*SNR_DB) if snr is None else snr
        x = x + bed * math.sqrt(nc.active_power(x)) * 10 ** (-db / 20.0)
    if augment and rng.random() < DEVICE_SHARE:
        x = nc.through_device(rng, x)
    x = nc.limit_peak(x)
    # As a WAV file holds it.
    x = np.clip(np.round(x * 32767.0), -32768, 32767) / 32768.0
    return x.astype(np.float32), spans, kind


# ---- windows and rows ----

def window_ends(geometry, n):
    """The stream sample at which each of the processor's windows ends."""
    windows = geometry.windows(np.zeros(n, np.float32))
    return [(k + 1) * geometry.chunk for k in range(len(windows) - 1)] + [n]


def row_labels(end, window, rows, spans):
    """1 per row of a window ending at sample end that lies half inside a laugh."""
    start = end - window + ROW_OFFSET + ROW_SAMPLES * np.arange(rows)
    inside = np.zeros(rows)
    for a, b in spans:
        inside += np.clip(np.minimum(start + ROW_SAMPLES, b) - np.maximum(start, a), 0, None)
    return (inside >= ROW_SAMPLES / 2).astype(np.float32)


def row_count(frames):
    """Output rows of a window of feature frames: two convolutions of stride 2."""
    return int(math.ceil(math.ceil(frames / 2) / 2))


class Windows:
    """Scenes cut into the processor's windows, their features and row labels."""

    def __init__(self, geometry):
        self.geometry = geometry
        self.features = stream.TorchFeatures(geometry)

    def batch(self, scenes):
        windows, labels, where = [], [], []
        for s, (x, spans, _) in enumerate(scenes):
            cut = self.geometry.windows(x)
            for k, ((w, offset, count), end) in enumerate(zip(cut, window_ends(self.geometry, len(x)))):
                windows.append(w)
                where.append((s, k, end, offset, count))
        feats = self.features(torch.from_numpy(np.stack(windows).astype(np.float32)))
        rows = row_count(feats.shape[2])
        for s, k, end, _, _ in where:
            labels.append(row_labels(end, self.geometry.window, rows, scenes[s][1]))
        return feats, torch.from_numpy(np.stack(labels)), where


def stream_scores(scores, where, scene_count):
    """Per scene, the rows the processor keeps of each window, end to end."""
    out = [[] for _ in range(scene_count)]
    for i, (s, _, _, offset, count) in enumerate(where):
        start, taken = stream.rows(scores.shape[1], offset, count)
        out[s].append(scores[i, start:start + taken])
    return [np.concatenate(o).astype(np.float64) for o in out]


# ---- the detector, as the processor runs it ----

def timestamps(p, threshold, window, merge):
    """Events (start row, end row) of the processor's sound-event detector: windows of
    `window` rows whose harmonic mean reaches the threshold, merged across gaps of `merge`."""
    p = np.asarray(p, np.float64)
    if len(p) < window:
        return []
    inverse = np.concatenate([[0.0], np.cumsum(1.0 / (p + EPSILON))])
    h = window / (inverse[window:] - inverse[:-window])
    events = []
    for i in np.nonzero(h >= float(np.float32(threshold)))[0]:
        if events and events[-1][1] + merge >= i:
            events[-1][1] = int(i) + window
        else:
            events.append([int(i), int(i) + window])
    return [tuple(e) for e in events]


def score_events(events_s, spans_s, seconds):
    """(laughs, laughs found, false events, seconds) of one scene, times in seconds."""
    found = sum(any(a < e + COLLAR_S and b > s - COLLAR_S for a, b in events_s) for s, e in spans_s)
    false = sum(not any(a < e + COLLAR_S and b > s - COLLAR_S for s, e in spans_s) for a, b in events_s)
    return len(spans_s), found, false, seconds


def row_seconds(config):
    import export
    delay = export.decoder_delay(config)
    step = float(config["generalCfg"]["tokenDurationInSec"])
    return lambda r: (r - delay) * step


def evaluate(probabilities, scenes, cfg, to_seconds):
    """{kind: [laughs, found, false, seconds]} over scenes."""
    table = {}
    for p, (x, spans, kind) in zip(probabilities, scenes):
        events = [(to_seconds(a), to_seconds(b)) for a, b in
                  timestamps(p, cfg["probabilityThreshold"], cfg["windowSize"], cfg["maxMergeDistance"])]
        row = score_events(events, [(a / RATE, b / RATE) for a, b in spans], len(x) / RATE)
        total = table.setdefault(kind, [0, 0, 0, 0.0])
        for i, v in enumerate(row):
            total[i] += v
    return table


def tune(probabilities, scenes, to_seconds):
    best = None
    for threshold in THRESHOLDS:
        for window in WINDOW_SIZES:
            for merge in MERGE_DISTANCES:
                cfg = {"probabilityThreshold": threshold, "windowSize": window, "maxMergeDistance": merge}
                t = evaluate(probabilities, scenes, cfg, to_seconds)
                laughs = sum(v[0] for v in t.values())
                found = sum(v[1] for v in t.values())
                # Each kind without laughter on its own: noise alone must not be paid for by speech.
                false_rate = max(t[k][2] / max(t[k][3] / 60.0, 1e-9) for k in ("speech", "noise", "calls") if k in t)
                key = (false_rate <= TUNE_FALSE_PER_MINUTE, found / max(laughs, 1), -false_rate, -merge, window)
                if best is None or key > best[0]:
                    best = (key, cfg, found / max(laughs, 1), false_rate)
    return best[1], best[2], best[3]


# ---- training ----

def validation_scenes(bank, seed, count=VALIDATION_SCENES):
    kinds = list(SCENE_KINDS)
    return [scene(np.random.default_rng([seed, 7, i]), bank, kinds[i % len(kinds)]) for i in range(count)]


def infer(head, windows, scenes, batch=16):
    head.eval()
    probabilities, losses = [], []
    with torch.no_grad():
        for i in range(0, len(scenes), batch):
            feats, labels, where = windows.batch(scenes[i:i + batch])
            logits = head(feats)
            losses.append(float(nn.functional.binary_cross_entropy_with_logits(logits, labels)) * len(where))
            probabilities += stream_scores(torch.sigmoid(logits).numpy(), where, len(scenes[i:i + batch]))
    return probabilities, sum(losses)


def train(work, seed, minutes, threads, synthetic):
    torch.set_num_threads(threads)
    torch.manual_seed(seed)
    with open(TEMPLATE) as f:
        config = json.load(f)
    geometry = stream.Geometry(config)
    windows = Windows(geometry)
    stream.check_parity(geometry, [geometry.windows(scene(np.random.default_rng([seed, 1]), Bank(work, TRAIN))[0])[0][0]])
    bank, val_bank = Bank(work, TRAIN), Bank(work, VALIDATION)
    val = validation_scenes(val_bank, seed)
    head = SoundEventHead(geometry.n_mels)
    optimiser = torch.optim.AdamW(head.parameters(), lr=2e-3, weight_decay=1e-4)
    log(f"{sum(p.numel() for p in head.parameters())} parameters, {minutes} minutes on {threads} threads")
    began, step, best, last_check = time.time(), 0, None, time.time()
    path = os.path.join(work, "sed.pt")
    while True:
        used = (time.time() - began) / 60.0
        done = used >= minutes
        if done or time.time() - last_check > 180:
            last_check = time.time()
            _, loss = infer(head, windows, val)
            log(f"step {step}, {used:.1f} min: validation loss {loss:.1f}")
            if best is None or loss < best:
                best = loss
                torch.save({"settings": head.settings, "state": head.state_dict(), "step": step}, path)
            if done:
                break
        head.train()
        for group in optimiser.param_groups:
            group["lr"] = 2e-3 * min(1.0, (step + 1) / 200) * max(0.05, 1.0 - used / minutes)
        rng = np.random.default_rng([seed, 3, step])
        feats, labels, _ = windows.batch([scene(rng, bank, synthetic=synthetic)
                                          for _ in range(SCENES_PER_STEP)])
        # Light SpecAugment: one band of mels masked per window.
        for i in range(feats.shape[0]):
            m0 = int(rng.integers(0, feats.shape[1] - 8))
            feats[i, m0:m0 + int(rng.integers(0, 8))] = 0.0
        loss = nn.functional.binary_cross_entropy_with_logits(head(feats), labels)
        optimiser.zero_grad()
        loss.backward()
        nn.utils.clip_grad_norm_(head.parameters(), 5.0)
        optimiser.step()
        step += 1
    tune_head(work, seed, path, windows, val)


def tune_head(work, seed, path, windows=None, val=None):
    """Tunes the saved head's "sedCfg" on the validation scenes (made here unless the training
    that just ended passes its own) and saves it with the head."""
    with open(TEMPLATE) as f:
        config = json.load(f)
    windows = windows if windows is not None else Windows(stream.Geometry(config))
    val = val if val is not None else validation_scenes(Bank(work, VALIDATION), seed)
    saved = torch.load(path)
    head = SoundEventHead(**saved["settings"])
    head.load_state_dict(saved["state"])
    probabilities, _ = infer(head, windows, val)
    cfg, recall, false_rate = tune(probabilities, val, row_seconds(config))
    log(f"kept step {saved['step']}; tuned {cfg}: validation laughs found {recall:.3f}, "
        f"at most {false_rate:.2f} false events per minute of speech, of noise and of calls")
    saved["sedCfg"] = cfg
    torch.save(saved, path)


# ---- held-out scenes and the measurement ----

def heldout_scenes(work, seed):
    """Held-out scenes: every held-out laugh between and beside held-out speech (clean and
    at 20 and 10 dB of held-out noise), in noise alone; speech alone and noise alone. Each
    with the index of its laugh in the bank, or None."""
    bank = Bank(work, HELDOUT)
    out, i = [], 0
    for laugh in range(len(bank.laughs)):
        for kind, snr in (("between", "clean"), ("between", 20.0), ("between", 10.0), ("beside", "clean"),
                          ("beside", 10.0), ("alone", 10.0)):
            out.append((scene(np.random.default_rng([seed, 11, i]), bank, kind, laugh, snr, augment=False), laugh))
            i += 1
    for k in range(60):
        out.append((scene(np.random.default_rng([seed, 12, k]), bank, "speech", snr=(None, "clean")[k % 2],
                          augment=False), None))
    for k in range(40):
        out.append((scene(np.random.default_rng([seed, 13, k]), bank, "noise", augment=False), None))
    return out


def write_scenes(work, out_dir, seed):
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(work, "manifest.json")) as f:
        laughs = json.load(f)[HELDOUT]["laughs"]
    sources = [package_of(p, packages_dir(), make_speech.speech_packages_dir()) for p in laughs]
    truth = []
    for i, ((x, spans, kind), laugh) in enumerate(heldout_scenes(work, seed)):
        name = f"scene-{i:03d}-{kind}.wav"
        nc.write_wav(os.path.join(out_dir, name), x.astype(np.float64))
        truth.append({"file": name, "kind": kind, "seconds": len(x) / RATE,
                      "laughs": [[a / RATE, b / RATE] for a, b in spans],
                      "source": None if laugh is None else sources[laugh]})
    with open(os.path.join(out_dir, "truth.json"), "w") as f:
        json.dump(truth, f, indent=1)
    log(f"{len(truth)} held-out scenes in {out_dir}")


def processor_events(transcribe, container, wav):
    with tempfile.NamedTemporaryFile(suffix=".json") as words:
        subprocess.run([transcribe, "--all-features", wav, "--model", container, "--words-json", words.name],
                       check=True, capture_output=True)
        with open(words.name) as f:
            streams = json.load(f)["streams"]
    return [(w["start"], w["end"]) for w in streams[0] if w["text"].strip(" .,?!").lower() == "[laughter]"]


def measure(scenes_dir, head_path, transcribe, container, out):
    with open(os.path.join(scenes_dir, "truth.json")) as f:
        truth = json.load(f)
    table = {}
    if head_path:
        with open(TEMPLATE) as f:
            config = json.load(f)
        events, cfg = load_head(head_path)
        windows = Windows(stream.Geometry(config))
        scenes = [(nc.decode(os.path.join(scenes_dir, t["file"])).astype(np.float32),
                   [(a * RATE, b * RATE) for a, b in t["laughs"]], t["kind"]) for t in truth]
        probabilities, _ = infer(events.head, windows, scenes)
        to_seconds = row_seconds(config)
        found = [[(to_seconds(a), to_seconds(b)) for a, b in
                  timestamps(p, cfg["probabilityThreshold"], cfg["windowSize"], cfg["maxMergeDistance"])]
                 for p in probabilities]
    else:
        found = [processor_events(transcribe, container, os.path.join(scenes_dir, t["file"])) for t in truth]
    for t, events in zip(truth, found):
        row = score_events(events, t["laughs"], t["seconds"])
        # Each kind, and the laugh scenes of each held-out package.
        for key in [t["kind"]] + ([f"laughs of {t['source']}"] if t.get("source") else []):
            total = table.setdefault(key, [0, 0, 0, 0.0])
            for i, v in enumerate(row):
                total[i] += v
    lines = ["| held-out scenes | minutes | laughs | found | false events | false events per minute |",
             "|---|---|---|---|---|---|"]
    for kind, (laughs, hit, false, seconds) in sorted(table.items()):
        lines.append(f"| {kind} | {seconds / 60:.1f} | {laughs} | {hit} ({100.0 * hit / max(laughs, 1):.0f}%) | "
                     f"{false} | {false / (seconds / 60):.2f} |")
    text = "\n".join(lines)
    print(text)
    if out:
        with open(out, "w") as f:
            f.write(text + "\n")


# ---- a container with the head, from a packed one ----

def unpack_container(container, qef_pack, folder):
    """Extracts a packed speech container into FOLDER as asr_pack.py reads it; returns its
    configuration (the "fpConfig" file, taken out of files/) and its networks' description."""
    listing = json.loads(subprocess.run([qef_pack, "list", container], check=True, capture_output=True,
                                        text=True).stdout)["config"]
    os.makedirs(os.path.join(folder, "files"))
    os.makedirs(os.path.join(folder, "networks"))

    def extract(uid, path):
        subprocess.run([qef_pack, "extract", container, uid, path], check=True)
    for entry in listing["frameProcessorConfig"]["files"]:
        extract(entry["fileUid"], os.path.join(folder, "files", entry["name"]))
    networks = {}
    for conf in listing["inferConfigs"]:
        files = {}
        for f in conf["files"]:
            files[f["name"]] = f"networks/{f['name']}.onnx"
            extract(f["fileUid"], os.path.join(folder, files[f["name"]]))
        networks[conf["name"]] = {"engType": conf["engType"], "deviceToRun": conf["deviceToRun"], "files": files}
    with open(os.path.join(folder, "files", "fpConfig")) as f:
        config = json.load(f)
    os.remove(os.path.join(folder, "files", "fpConfig"))
    return config, networks


def _computing(graph, outputs):
    """The nodes that the outputs need, in the graph's order, and every name they read."""
    needed, nodes = set(outputs), []
    for node in reversed(list(graph.node)):
        if any(o in needed for o in node.output):
            nodes.append(node)
            needed.update(node.input)
    return nodes[::-1], needed


def head_of(acoustic):
    """The graph that computes an acoustic network's "sound_events" from "audio_signal", on
    its own: the head a container carries, whose checkpoint may not be kept."""
    import onnx
    graph = acoustic.graph
    nodes, needed = _computing(graph, {"sound_events"})
    head = onnx.helper.make_graph(nodes, "sound_events", [i for i in graph.input if i.name == "audio_signal"],
                                  [o for o in graph.output if o.name == "sound_events"],
                                  [i for i in graph.initializer if i.name in needed])
    return onnx.helper.make_model(head, opset_imports=acoustic.opset_import)


def graft(container, head_path, qef_pack, out):
    """Packs CONTAINER anew with its acoustic network's "sound_events" output replaced by the
    head and the head's "sedCfg": the trained network of a container whose checkpoint is not
    at hand, with this head. HEAD is a saved head (sed.pt) or another container, whose
    acoustic network's head and "sedCfg" are taken (the networks' rows must match)."""
    import onnx
    sys.path.insert(0, os.path.join(HERE, "..", "asr-models"))
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(work, "folder")
        config, networks = unpack_container(container, qef_pack, folder)
        stride = int(config["generalCfg"]["modelStride"])
        acoustic = os.path.join(folder, networks["acousticInferConfig"]["files"]["acousticModel"])
        if head_path.endswith(".qef"):
            donor = os.path.join(work, "donor")
            donor_config, donor_networks = unpack_container(head_path, qef_pack, donor)
            if int(donor_config["generalCfg"]["modelStride"]) != stride:
                raise SystemExit(f"sed.py: the head of {head_path} gives rows of another stride than {container}")
            cfg = donor_config["sedCfg"]
            head = head_of(onnx.load(os.path.join(donor, donor_networks["acousticInferConfig"]["files"]
                                                  ["acousticModel"])))
        else:
            events, cfg = load_head(head_path, stride)
            mels = int(config["mfccCfg"]["nMels"])
            head_onnx = os.path.join(work, "head.onnx")
            torch.onnx.export(events, (torch.zeros(1, mels, 251),), head_onnx, input_names=["audio_signal"],
                              output_names=["sound_events"], opset_version=13,
                              dynamic_axes={"audio_signal": {2: "frames"}, "sound_events": {1: "out"}})
            head = onnx.load(head_onnx)
        config["sedCfg"].update(cfg)
        onnx.save(join_events(onnx.load(acoustic), head), acoustic)
        with open(os.path.join(folder, "fpConfig.json"), "w") as f:
            json.dump(config, f, indent=2)
        with open(os.path.join(folder, "networks.json"), "w") as f:
            json.dump(networks, f, indent=2)
        subprocess.run([sys.executable, os.path.join(HERE, "..", "asr-models", "asr_pack.py"), qef_pack, folder, out],
                       check=True)
    log(f"{out}: {container} with the head of {head_path} and sedCfg {cfg}")


def join_events(acoustic, head):
    """The acoustic graph with its "sound_events" output computed by the head's graph."""
    import onnx
    graph = acoustic.graph
    # The nodes and weights the other outputs need; the old head's (or constant's) go, or a
    # head grafted before would clash with the new one by name.
    nodes, needed = _computing(graph, {o.name for o in graph.output if o.name != "sound_events"})
    kept = [init for init in graph.initializer if init.name in needed]
    # A head taken out of a grafted network has its names prefixed already.
    prefixed = lambda name: name if name.startswith("sed/") else "sed/" + name
    for node in head.graph.node:
        for names in (node.input, node.output):
            for k, name in enumerate(names):
                if name and name not in ("audio_signal", "sound_events"):
                    names[k] = prefixed(name)
        node.name = prefixed(node.name)
    for init in head.graph.initializer:
        init.name = prefixed(init.name)
    del graph.node[:]
    graph.node.extend(nodes + list(head.graph.node))
    del graph.initializer[:]
    graph.initializer.extend(kept + list(head.graph.initializer))
    outputs = [o for o in graph.output if o.name != "sound_events"]
    del graph.output[:]
    graph.output.extend([o for o in head.graph.output if o.name == "sound_events"] + outputs)
    onnx.checker.check_model(acoustic)
    return acoustic


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=("data", "train", "tune", "scenes", "measure", "graft"))
    parser.add_argument("--work")
    parser.add_argument("--seed", type=int, default=20261228)
    parser.add_argument("--speech-seed", type=int, default=SPEECH_SEED,
                        help="the speech recipe's seed, whose voice split this follows")
    parser.add_argument("--speech", type=int, default=600, help="training utterances")
    parser.add_argument("--noise-clips", type=int, default=200)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--minutes", type=float, default=18.0)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--synthetic", type=float, default=SYNTHETIC_LAUGH_SHARE,
                        help="share of generated laughs in training scenes")
    parser.add_argument("--out")
    parser.add_argument("--scenes")
    parser.add_argument("--head")
    parser.add_argument("--transcribe")
    parser.add_argument("--container")
    parser.add_argument("--qef-pack")
    args = parser.parse_args(argv)
    if args.command in ("data", "train", "tune", "scenes") and not args.work:
        parser.error(f"{args.command} needs --work")
    if args.work:
        os.makedirs(args.work, exist_ok=True)
    if args.command == "data":
        make_data(args.work, args.seed, args.speech_seed, args.speech, args.noise_clips, args.jobs)
    elif args.command == "train":
        train(args.work, args.seed, args.minutes, args.threads, args.synthetic)
    elif args.command == "tune":
        tune_head(args.work, args.seed, args.head or os.path.join(args.work, "sed.pt"))
    elif args.command == "scenes":
        write_scenes(args.work, args.out, args.seed)
    elif args.command == "measure":
        measure(args.scenes, args.head, args.transcribe, args.container, args.out)
    else:
        graft(args.container, args.head, args.qef_pack, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
