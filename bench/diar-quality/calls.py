#!/usr/bin/python3
"""Generated calls of two to four held-out speakers, diarised by nivra-diarize, scored by
diarization error rate.

A call takes its speakers' recordings (tools/train-diar/voices.py, held-out set only) and
lays them out in turns of 1 to 8 s with pauses of 0.1 to 0.8 s; one turn in six gets a
back-channel of another speaker (0.3 to 0.8 s) over its end, and one in eight starts up to
0.5 s before the previous turn ends. The words given to nivra-diarize are the speech cut
into pieces of 0.5 s, with the times the generator knows, as the recogniser gives words
(a piece is left out where it would overlap the one before). The speakers found are those
nivra-diarize gives the words, as the recogniser delivers them.

The error rate is counted on 10 ms frames with a collar of 0.25 s around every reference
boundary: missed speech, false alarm and confusion under the best mapping of found to
reference speakers, over the reference speaker time (overlaps count once per speaker).

Held-out speakers are split by source in two halves: "validation" calls (for tuning the
clustering) and "test" calls (the table), so that the table never measures the settings
on the speakers they were tuned on.

  calls.py WORK NIVRA_DIARIZE CONTAINER OUT.csv [--set test|validation] [--calls N] [--seed N]
           [--threshold T]
"""

import argparse
import hashlib
import itertools
import json
import os
import random
import resource
import subprocess
import sys
import time
import wave

import numpy as np

RATE = 16000
FRAME = 0.01
COLLAR = 0.25


def read(path):
    with wave.open(path) as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float32) / 32768.0


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes((np.clip(samples, -1, 1) * 32767).astype("<i2").tobytes())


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
    """(samples, reference segments (start, end, speaker))."""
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
        segments.append((start, end, speaker))
        if rng.random() < 1 / 6:
            other = rng.choice([s for s in speakers if s != speaker])
            back = speech_of(read(rng.choice(recordings[other])), rng, rng.uniform(0.3, 0.8))
            b_start = max(start, end - len(back) / RATE - rng.uniform(0.0, 0.3))
            timeline.append((b_start, 0.6 * back))
            segments.append((b_start, b_start + len(back) / RATE, other))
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
    for start, end, _ in segments:
        s = max(start, last_end)
        while s + 0.25 <= end:
            e = min(s + 0.5, end)
            words.append((s, e))
            last_end = e
            s = e
    return words


def error_rate(reference, hypothesis, duration):
    frames = int(duration / FRAME) + 1
    ref = [set() for _ in range(frames)]
    for start, end, speaker in reference:
        for f in range(int(start / FRAME), min(frames, int(end / FRAME))):
            ref[f].add(speaker)
    hyp = [None] * frames
    for start, end, speaker in hypothesis:
        for f in range(int(start / FRAME), min(frames, int(end / FRAME))):
            hyp[f] = speaker
    scored = np.ones(frames, bool)
    for start, end, _ in reference:
        for edge in (start, end):
            scored[max(0, int((edge - COLLAR) / FRAME)):int((edge + COLLAR) / FRAME)] = False
    ref_names = sorted({s for _, _, s in reference})
    hyp_names = sorted({s for _, _, s in hypothesis})
    best = None
    for chosen in itertools.permutations(ref_names + [None] * len(hyp_names), len(hyp_names)):
        mapping = dict(zip(hyp_names, chosen))
        miss = fa = confusion = total = 0
        for f in np.flatnonzero(scored):
            r, h = ref[f], hyp[f]
            n_ref, n_hyp = len(r), 1 if h is not None else 0
            correct = 1 if h is not None and mapping[h] in r else 0
            total += n_ref
            miss += max(0, n_ref - n_hyp)
            fa += max(0, n_hyp - n_ref)
            confusion += min(n_ref, n_hyp) - correct
        if best is None or miss + fa + confusion < sum(best[:3]):
            best = (miss, fa, confusion, total)
    miss, fa, confusion, total = best
    return miss / total, fa / total, confusion / total


def half_of(source):
    return "validation" if int(hashlib.sha1(source.encode()).hexdigest(), 16) % 2 == 0 else "test"


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("work")
    parser.add_argument("diarize")
    parser.add_argument("container")
    parser.add_argument("out")
    parser.add_argument("--set", choices=("test", "validation"), default="test")
    parser.add_argument("--calls", type=int, default=10)
    parser.add_argument("--seed", type=int, default=20241219)
    args = parser.parse_args(argv)
    with open(os.path.join(args.work, "voices.json")) as f:
        manifest = [m for m in json.load(f) if m["set"] == "heldout" and half_of(m["source"]) == args.set]
    recordings, source = {}, {}
    for m in manifest:
        recordings.setdefault(m["speaker"], []).append(m["path"])
        source[m["speaker"]] = m["source"]
    rng = random.Random(args.seed)
    calls_dir = os.path.join(args.work, f"calls-{args.set}")
    os.makedirs(calls_dir, exist_ok=True)
    rows = []
    by_source = {}
    for speaker in sorted(recordings):
        by_source.setdefault(source[speaker], []).append(speaker)
    for count in (2, 3, 4):
        if len(by_source) < count:
            print(f"calls.py: {count} speakers: only {len(by_source)} held-out sources in the {args.set} half")
            continue
        results, audio_seconds, cpu_seconds = [], 0.0, 0.0
        for n in range(args.calls):
            # Speakers of different sources, so that a call never holds two pitches of one voice.
            sources = rng.sample(sorted(by_source), count)
            speakers = [rng.choice(by_source[s]) for s in sources]
            samples, reference = make_call(rng, speakers, recordings)
            wav = os.path.join(calls_dir, f"{count}-{n}.wav")
            tsv = os.path.join(calls_dir, f"{count}-{n}.tsv")
            write(wav, samples)
            with open(tsv, "w") as f:
                f.writelines(f"{s:.2f}\t{e:.2f}\tw\n" for s, e in words_of(reference))
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            out = subprocess.run([args.diarize, wav, "--words", tsv, "--model", args.container], check=True,
                                 capture_output=True, text=True).stdout
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu_seconds += (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
            audio_seconds += len(samples) / RATE
            turns = []
            for line in out.splitlines():
                fields = line.split()
                if len(fields) == 4:
                    turns.append((float(fields[0]), float(fields[1]), fields[3]))
            results.append(error_rate(reference, turns, len(samples) / RATE))
        miss, fa, confusion = (float(np.mean([r[i] for r in results])) for i in range(3))
        rows.append((count, len(results), miss + fa + confusion, miss, fa, confusion,
                     100.0 * cpu_seconds / audio_seconds))
        print(f"calls.py: {count} speakers: DER {100 * (miss + fa + confusion):.1f}% "
              f"(missed {100 * miss:.1f}, false alarm {100 * fa:.1f}, confusion {100 * confusion:.1f}), "
              f"{100.0 * cpu_seconds / audio_seconds:.2f}% of a core", flush=True)
    with open(args.out, "w") as f:
        f.write("speakers,calls,diarization error rate,missed,false alarm,confusion,percent of one core\n")
        for count, n, der, miss, fa, confusion, cost in rows:
            f.write(f"{count},{n},{der:.4f},{miss:.4f},{fa:.4f},{confusion:.4f},{cost:.2f}\n")


if __name__ == "__main__":
    main(sys.argv[1:])
