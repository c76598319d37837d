#!/usr/bin/python3
"""Runs nivra-transcribe as a user would: a 48 kHz stereo WAV holding one tone of the
tone fixture's token "b" gives that one word; a missing model is an error (exit 1), a
wrong command line a usage error (exit 2), each one line on stderr before any usage.

    transcribe_test.py NIVRA_TRANSCRIBE FIXTURE_CONTAINER
"""

import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave

program, container = sys.argv[1], sys.argv[2]


def hz_to_mel(f):
    return f / (200 / 3) if f < 1000 else 15 + math.log(f / 1000) / (math.log(6.4) / 27)


def mel_to_hz(m):
    return m * 200 / 3 if m < 15 else 1000 * math.exp(math.log(6.4) / 27 * (m - 15))


def tone_wav(path, rate=48000):
    # Token "b" is heard in mel band 12 of 80 (0 to 8 kHz); a quiet noise floor, a faded tone.
    random.seed(3)
    signal = [random.gauss(0, 0.003) for _ in range(int(2.5 * rate))]
    low, high = hz_to_mel(0), hz_to_mel(8000)
    f = mel_to_hz(low + (high - low) * 13 / 81)
    n, start, fade = int(0.16 * rate), int(0.8 * rate), 0.03 * rate
    for i in range(n):
        edge = min(i, n - 1 - i)
        gain = 1 if edge >= fade else 0.5 - 0.5 * math.cos(math.pi * edge / fade)
        signal[start + i] += 0.3 * gain * math.sin(2 * math.pi * f * i / rate)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<hh", int(x * 32767), int(x * 32767)) for x in signal))


def run(*args):
    return subprocess.run([program, *args], capture_output=True, text=True)


failures = []
with tempfile.TemporaryDirectory() as folder:
    wav = os.path.join(folder, "tone.wav")
    tone_wav(wav)
    done = run(wav, "--model", container)
    words = [line.split("\t") for line in done.stdout.splitlines()]
    if done.returncode != 0 or [w[3] for w in words] != ["b"] or float(words[0][2]) < 0.9:
        failures.append(f"transcription: exit {done.returncode}, {done.stdout!r}, {done.stderr!r}")
    missing = run(wav, "--model", os.path.join(folder, "none.qef"))
    if missing.returncode != 1 or missing.stderr.count("\n") != 1 or missing.stdout:
        failures.append(f"missing model: exit {missing.returncode}, {missing.stderr!r}")
    for args in ([], [wav, "--model"], [wav, "--speed"], [wav, wav]):
        wrong = run(*args)
        if wrong.returncode != 2 or not wrong.stderr.startswith("nivra-transcribe: "):
            failures.append(f"{args}: exit {wrong.returncode}, {wrong.stderr!r}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
