#!/usr/bin/python3
"""Generated calls of two to four held-out speakers, diarised by nivra-diarize (and, given
--transcribe, by the speech processor), scored by diarization error rate.

A call takes its speakers' recordings (tools/train-diar/voices.py, held-out set only) and
lays them out in turns of 1 to 8 s with pauses of 0.1 to 0.8 s; one turn in six gets a
back-channel of another speaker (0.3 to 0.8 s) over its end, and one in eight starts up to
0.5 s before the previous turn ends. The words given to nivra-diarize are the speech cut
into pieces of 0.5 s, with the times the generator knows, as the recogniser gives words
(a piece is left out where it would overlap the one before). The speakers found are those
nivra-diarize gives the words, as the recogniser delivers them.

With --transcribe NIVRA_TRANSCRIBE --complete CONTAINER the same calls also go through
`nivra-transcribe --all-features` (every stage of a call's stream over the complete
container, diarization on), and the words the processor itself recognises, with the
speakers it gives them, are scored by the same code: its missed speech is speech the
recogniser does not hear as words.

The error rate is counted on 10 ms frames with a collar of 0.25 s around every reference
boundary: missed speech, false alarm and confusion under the best mapping of found to
reference speakers, over the reference speaker time (overlaps count once per speaker).
Confusion is split by where it falls, each frame in the first that holds: a back-channel,
an overlap of two turns, a short turn (under 2 s), a whole turn given to another speaker
(half or more of its frames confused: clustering), the first or last second of a turn
(turn boundary), and inside a turn. With them: the speakers found per call (and the share
of calls where that is the true number), and the share of embedding windows that hold two
speakers (each 0.1 s or more).

Held-out speakers are split by source in two halves: "validation" calls (for tuning the
clustering) and "test" calls (the table), so that the table never measures the settings
on the speakers they were tuned on.

  calls.py WORK NIVRA_DIARIZE CONTAINER OUT.csv [--set test|validation] [--calls N] [--seed N]
           [--jobs N] [--transcribe NIVRA_TRANSCRIBE --complete CONTAINER]
"""

import argparse
import hashlib
import itertools
import json
import os
import random
import sys
import tempfile
import wave
from concurrent.futures import ThreadPoolExecutor

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "asr-quality"))
from asr_quality import timed  # noqa: E402

RATE = 16000
FRAME = 0.01
COLLAR = 0.25
SHORT_TURN = 2.0
BOUNDARY = 1.0
TWO_SPEAKERS = 0.1
# Where a confused frame falls, in the order that decides it.
CONFUSION_KINDS = ("back-channel", "overlap", "short turn", "whole turn", "turn boundary", "inside a turn")
ROADS = {"diarize": "nivra-diarize", "processor": "speech processor"}


def read(path):
    with wave.open(path) as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float32) / 32768.0


def write(path, samples):
    # Written aside and moved: runs in parallel write the same seeded calls.
    part = f"{path}.{os.getpid()}.part"
    with wave.open(part, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes((np.clip(samples, -1, 1) * 32767).astype("<i2").tobytes())
    os.replace(part, path)


def write_text(path, text):
    part = f"{path}.{os.getpid()}.part"
    with open(part, "w") as f:
        f.write(text)
    os.replace(part, path)


def speech_of(samples, rng, seconds):
    """A piece of about the given length from a speaker's recording, without its silent edges."""
    active = np.flatnonzero(np.abs(samples) > 0.01)
    if len(active) == 0:
        return samples[:int(seconds * RATE)]
    body = samples[active[0]:active[-1] + 1]
    want = int(seconds * RATE)
    if len(body) <= want:
        return body
    start = rng.randint(0, len(body) - want)
    return body[start:start + want]


def make_call(rng, speakers, recordings):
    """(samples, reference segments (start, end, speaker, "turn" or "back-channel"))."""
    timeline, segments = [], []
    t = 0.5
    previous = None
    for turn in range(rng.randint(6, 10)):
        speaker = rng.choice([s for s in speakers if s != previous] or speakers)
        piece = speech_of(read(rng.choice(recordings[speaker])), rng, rng.uniform(1.0, 8.0))
        start = t
        if previous is not None and rng.random() < 1 / 8:
            start = max(0.5, t - rng.uniform(0.1, 0.5))
        timeline.append((start, piece))
        end = start + len(piece) / RATE
        segments.append((start, end, speaker, "turn"))
        if rng.random() < 1 / 6:
            other = rng.choice([s for s in speakers if s != speaker])
            back = speech_of(read(rng.choice(recordings[other])), rng, rng.uniform(0.3, 0.8))
            b_start = max(start, end - len(back) / RATE - rng.uniform(0.0, 0.3))
            timeline.append((b_start, 0.6 * back))
            segments.append((b_start, b_start + len(back) / RATE, other, "back-channel"))
        previous = speaker
        t = end + rng.uniform(0.1, 0.8)
    total = int((t + 0.5) * RATE)
    samples = np.zeros(total, np.float32)
    for start, piece in timeline:
        first = int(start * RATE)
        samples[first:first + len(piece)] += piece[:total - first]
    samples += rng.uniform(0.0005, 0.002) * np.random.default_rng(rng.randint(0, 1 << 30)).standard_normal(total)
    return samples, sorted(segments)


def words_of(segments):
    words, last_end = [], 0.0
    for start, end, _, _ in segments:
        s = max(start, last_end)
        while s + 0.25 <= end:
            e = min(s + 0.5, end)
            words.append((s, e))
            last_end = e
            s = e
    return words


def frame_span(start, end, frames):
    return int(start / FRAME), min(frames, int(end / FRAME))


def confusion_kinds(reference, frames):
    """The kind (an index of CONFUSION_KINDS) a confused frame would count as, without the
    whole-turn kind, and the turn (an index of reference, or -1) of every frame."""
    names = sorted({s for _, _, s, _ in reference})
    speaking = np.zeros((frames, len(names)), bool)
    back = np.zeros(frames, bool)
    turn_of = np.full(frames, -1)
    kind = np.full(frames, CONFUSION_KINDS.index("inside a turn"))
    for n, (start, end, speaker, what) in enumerate(reference):
        a, b = frame_span(start, end, frames)
        speaking[a:b, names.index(speaker)] = True
        if what == "back-channel":
            back[a:b] = True
            continue
        turn_of[a:b] = np.where(turn_of[a:b] < 0, n, turn_of[a:b])
        edge = int(BOUNDARY / FRAME)
        boundary = kind[a:b]
        boundary[:edge] = CONFUSION_KINDS.index("turn boundary")
        boundary[max(0, b - a - edge):] = CONFUSION_KINDS.index("turn boundary")
        if end - start < SHORT_TURN:
            kind[a:b] = CONFUSION_KINDS.index("short turn")
    kind[back] = CONFUSION_KINDS.index("back-channel")
    kind[(speaking.sum(axis=1) >= 2) & ~back] = CONFUSION_KINDS.index("overlap")
    return kind, turn_of


def score(reference, hypothesis, duration):
    """{"missed", "false alarm", "confusion", each kind of confusion, "reference"} in
    frames, and the number of speakers found."""
    frames = int(duration / FRAME) + 1
    ref_names = sorted({s for _, _, s, _ in reference})
    hyp_names = sorted({s for _, _, s in hypothesis})
    ref = np.zeros((frames, len(ref_names)), bool)
    for start, end, speaker, _ in reference:
        a, b = frame_span(start, end, frames)
        ref[a:b, ref_names.index(speaker)] = True
    hyp = np.full(frames, -1)
    for start, end, speaker in hypothesis:
        a, b = frame_span(start, end, frames)
        hyp[a:b] = hyp_names.index(speaker)
    scored = np.ones(frames, bool)
    for start, end, _, _ in reference:
        for edge in (start, end):
            scored[max(0, int((edge - COLLAR) / FRAME)):int((edge + COLLAR) / FRAME)] = False
    kind, turn_of = confusion_kinds(reference, frames)
    ref, hyp, kind, turn_of = ref[scored], hyp[scored], kind[scored], turn_of[scored]
    n_ref = ref.sum(axis=1)
    n_hyp = (hyp >= 0).astype(int)
    # Frames where found speaker h speaks while reference speaker r does: the best
    # one-to-one mapping takes the most of them.
    overlap = np.array([[int(np.sum(ref[hyp == h, r])) for r in range(len(ref_names))]
                        for h in range(len(hyp_names))]).reshape(len(hyp_names), len(ref_names))
    best, mapping = -1, None
    for chosen in itertools.permutations(list(range(len(ref_names))) + [None] * len(hyp_names), len(hyp_names)):
        got = sum(overlap[h, r] for h, r in enumerate(chosen) if r is not None)
        if got > best:
            best, mapping = got, chosen
    right = np.zeros(len(hyp), bool)
    for h, r in enumerate(mapping or ()):
        if r is not None:
            right |= (hyp == h) & ref[:, r]
    confused = (np.minimum(n_ref, n_hyp) > 0) & ~right
    # A turn most of whose frames went to another speaker was clustered wrong as a whole.
    for turn in np.unique(turn_of[confused]):
        if turn < 0:
            continue
        frames_of = turn_of == turn
        whole = confused[frames_of].mean() >= 0.5
        if whole:
            single = frames_of & (kind >= CONFUSION_KINDS.index("whole turn"))
            kind[single] = CONFUSION_KINDS.index("whole turn")
    counts = {"missed": int(np.maximum(0, n_ref - n_hyp).sum()), "false alarm": int(np.maximum(0, n_hyp - n_ref).sum()),
              "confusion": int(confused.sum()), "reference": int(n_ref.sum())}
    for k, name in enumerate(CONFUSION_KINDS):
        counts[name] = int((confused & (kind == k)).sum())
    return counts, len(hyp_names)


def two_speaker_windows(reference, windows):
    """How many of the windows hold two or more reference speakers, each for TWO_SPEAKERS s."""
    held = 0
    for start, end in windows:
        speaking = {}
        for s, e, speaker, _ in reference:
            speaking[speaker] = speaking.get(speaker, 0.0) + max(0.0, min(e, end) - max(s, start))
        held += sum(t >= TWO_SPEAKERS for t in speaking.values()) >= 2
    return held


def diarize(args, wav, tsv):
    """(found turns (start, end, speaker) of the words, embedding windows, CPU seconds)."""
    out, cpu = timed([args.diarize, wav, "--words", tsv, "--model", args.container, "--items"])
    turns, windows = [], []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 4:
            turns.append((float(fields[0]), float(fields[1]), fields[3]))
        elif len(fields) == 3 and fields[0] == "window":
            windows.append((float(fields[1]), float(fields[2])))
    return turns, windows, cpu


def transcribe(args, wav):
    """(the processor's words as turns (start, end, speaker), CPU seconds). A word without a
    speaker counts as speech of an unnamed one."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "words.json")
        _, cpu = timed([args.transcribe, "--all-features", wav, "--model", args.complete, "--words-json", path])
        with open(path) as f:
            words = json.load(f)["streams"][0]
    return [(w["start"], w["end"], w["speaker"] or "unnamed") for w in words if w["end"] > w["start"]], cpu


def half_of(source):
    return "validation" if int(hashlib.sha1(source.encode()).hexdigest(), 16) % 2 == 0 else "test"


def summary(road, count, results):
    """One row of the table from the calls' (counts, speakers found, windows, two-speaker
    windows, CPU seconds, audio seconds)."""
    def share(name):
        # The mean over calls, as each call is one run.
        return float(np.mean([r[0][name] / max(1, r[0]["reference"]) for r in results]))

    row = {"road": road, "speakers": count, "calls": len(results)}
    row["diarization error rate"] = share("missed") + share("false alarm") + share("confusion")
    for name in ("missed", "false alarm", "confusion") + CONFUSION_KINDS:
        row[name] = share(name)
    row["speakers found"] = float(np.mean([r[1] for r in results]))
    row["right count"] = float(np.mean([r[1] == count for r in results]))
    windows = sum(r[2] for r in results)
    row["two-speaker windows"] = sum(r[3] for r in results) / windows if windows else float("nan")
    row["percent of one core"] = 100.0 * sum(r[4] for r in results) / sum(r[5] for r in results)
    return row


def report(row):
    parts = ", ".join(f"{name} {100 * row[name]:.1f}" for name in CONFUSION_KINDS)
    # The processor does not say where its windows were.
    windows = "" if row["two-speaker windows"] != row["two-speaker windows"] else \
        f", two-speaker windows {100 * row['two-speaker windows']:.1f}%"
    print(f"calls.py: {ROADS[row['road']]}: {row['speakers']} speakers: DER {100 * row['diarization error rate']:.1f}% "
          f"(missed {100 * row['missed']:.1f}, false alarm {100 * row['false alarm']:.1f}, "
          f"confusion {100 * row['confusion']:.1f}: {parts}); speakers found {row['speakers found']:.2f} "
          f"(right in {100 * row['right count']:.0f}% of calls){windows}, {row['percent of one core']:.2f}% of a core",
          flush=True)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("work")
    parser.add_argument("diarize")
    parser.add_argument("container")
    parser.add_argument("out")
    parser.add_argument("--set", choices=("test", "validation"), default="test")
    parser.add_argument("--calls", type=int, default=24)
    parser.add_argument("--seed", type=int, default=20241219)
    parser.add_argument("--jobs", type=int, default=1, help="calls run at once")
    parser.add_argument("--transcribe", help="nivra-transcribe, to run the calls through the speech processor too")
    parser.add_argument("--complete", help="the complete speech container that nivra-transcribe reads")
    args = parser.parse_args(argv)
    if bool(args.transcribe) != bool(args.complete):
        parser.error("--transcribe and --complete go together")
    with open(os.path.join(args.work, "voices.json")) as f:
        manifest = [m for m in json.load(f) if m["set"] == "heldout" and half_of(m["source"]) == args.set]
    recordings, source = {}, {}
    for m in manifest:
        recordings.setdefault(m["speaker"], []).append(m["path"])
        source[m["speaker"]] = m["source"]
    rng = random.Random(args.seed)
    calls_dir = os.path.join(args.work, f"calls-{args.set}")
    os.makedirs(calls_dir, exist_ok=True)
    by_source = {}
    for speaker in sorted(recordings):
        by_source.setdefault(source[speaker], []).append(speaker)

    def one_call(call):
        count, wav, tsv, reference, seconds = call
        turns, windows, cpu = diarize(args, wav, tsv)
        counts, found = score(reference, turns, seconds)
        results = {"diarize": (counts, found, len(windows), two_speaker_windows(reference, windows), cpu, seconds)}
        if args.transcribe:
            words, cpu = transcribe(args, wav)
            counts, found = score(reference, words, seconds)
            results["processor"] = (counts, found, 0, 0, cpu, seconds)
        return results

    rows = []
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for count in (2, 3, 4):
            if len(by_source) < count:
                print(f"calls.py: {count} speakers: only {len(by_source)} held-out sources in the {args.set} half")
                continue
            calls = []
            for n in range(args.calls):
                # Speakers of different sources, so that a call never holds two pitches of one voice.
                sources = rng.sample(sorted(by_source), count)
                speakers = [rng.choice(by_source[s]) for s in sources]
                samples, reference = make_call(rng, speakers, recordings)
                wav = os.path.join(calls_dir, f"{count}-{n}.wav")
                tsv = os.path.join(calls_dir, f"{count}-{n}.tsv")
                write(wav, samples)
                write_text(tsv, "".join(f"{s:.2f}\t{e:.2f}\tw\n" for s, e in words_of(reference)))
                calls.append((count, wav, tsv, reference, len(samples) / RATE))
            done = list(pool.map(one_call, calls))
            for road in ROADS:
                if road in done[0]:
                    rows.append(summary(road, count, [d[road] for d in done]))
                    report(rows[-1])
    columns = ["road", "speakers", "calls", "diarization error rate", "missed", "false alarm", "confusion",
               *CONFUSION_KINDS, "speakers found", "right count", "two-speaker windows", "percent of one core"]
    with open(args.out, "w") as f:
        f.write(",".join(columns) + "\n")
        for row in rows:
            f.write(",".join(ROADS[row[c]] if c == "road" else str(row[c]) if c in ("speakers", "calls")
                             else "" if row[c] != row[c] else f"{row[c]:.2f}" if c == "percent of one core"
                             else f"{row[c]:.4f}" for c in columns) + "\n")


if __name__ == "__main__":
    main(sys.argv[1:])
