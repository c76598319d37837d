#!/usr/bin/python3
"""Runs nivra-diarize with its default model (the trained speaker networks beside it) on a
call of two espeak-ng voices that the speaker-embedding recipe holds out (A, a pause, B, a pause, A), the words cut into pieces
of 0.5 s at the times the voices speak, and checks that every piece gets its voice's
speaker. Exits 77 (skipped) without espeak-ng.

    espeak_voices_test.py NIVRA_DIARIZE WORKDIR
"""

import os
import shutil
import subprocess
import sys
import wave

VOICES = {"A": ("en+m4", "35"), "B": ("en+f3", "65")}
TURNS = [("A", "the quick brown fox jumps over the lazy dog and runs into the forest"),
         ("B", "she sells sea shells by the sea shore every summer morning"),
         ("A", "a journey of a thousand miles begins with a single step")]


def main(tool, work):
    if shutil.which("espeak-ng") is None:
        print("espeak-ng is not installed: skipped")
        sys.exit(77)
    os.makedirs(work, exist_ok=True)
    frames, rate, words, expected = b"", None, [], []
    for n, (speaker, text) in enumerate(TURNS):
        path = os.path.join(work, f"turn-{n}.wav")
        voice, pitch = VOICES[speaker]
        subprocess.run(["espeak-ng", "-v", voice, "-p", pitch, "-w", path, text], check=True)
        with wave.open(path) as w:
            rate = rate or w.getframerate()
            data = w.readframes(w.getnframes())
        start = len(frames) / 2 / rate
        end = start + len(data) / 2 / rate
        t = start
        while t + 0.25 < end:
            words.append(f"{t:.2f}\t{min(t + 0.5, end):.2f}\t{speaker}\n")
            expected.append(speaker)
            t = min(t + 0.5, end)
        frames += data + b"\0\0" * (rate // 2)
    wav, tsv = os.path.join(work, "call.wav"), os.path.join(work, "call.tsv")
    with wave.open(wav, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)
    with open(tsv, "w") as f:
        f.writelines(words)
    out = subprocess.run([tool, wav, "--words", tsv], check=True, capture_output=True,
                         text=True).stdout.splitlines()
    got = [line.split()[3] for line in out if len(line.split()) == 4]
    names = {}
    for voice, found in zip(expected, got):
        names.setdefault(voice, found)
    if len(got) != len(expected) or len(set(names.values())) != 2 or \
            any(names[voice] != found for voice, found in zip(expected, got)):
        raise SystemExit(f"speakers {got}\nvoices {expected}\n" + "\n".join(out))
    print(f"{len(got)} words, each with its voice's speaker")


if __name__ == "__main__":
    main(*sys.argv[1:])
