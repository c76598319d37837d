#!/usr/bin/python3
"""Transcribes real synthetic speech with the tool's default container (the committed
trained model): espeak-ng speaks a sentence that no training or language-model sentence
is, in its plain American voice, and the tool must print exactly its words, each with a
start no later than its end, starts and ends never going back, inside the audio.

    speech_test.py NIVRA_TRANSCRIBE

Exit 77 (skipped) when espeak-ng is not installed.
"""

import shutil
import subprocess
import sys
import tempfile
import wave

# A held-out sentence of the recipe's text (tools/train-asr/data/text.py puts it in the
# held-out set by its hash).
SENTENCE = "the company decided to divest"

program = sys.argv[1]
if shutil.which("espeak-ng") is None:
    print("skipped: espeak-ng is not installed, so there is no speech to transcribe")
    sys.exit(77)

with tempfile.TemporaryDirectory() as folder:
    wav = f"{folder}/sentence.wav"
    subprocess.run(["espeak-ng", "-v", "en-us", "-w", wav, "--", SENTENCE], check=True, capture_output=True)
    with wave.open(wav, "rb") as w:
        seconds = w.getnframes() / w.getframerate()
    done = subprocess.run([program, wav], capture_output=True, text=True)

failures = []
if done.returncode != 0:
    failures.append(f"exit {done.returncode}: {done.stderr.strip()}")
rows = [line.split("\t") for line in done.stdout.splitlines()]
words = [r[3] for r in rows if len(r) == 4]
if words != SENTENCE.split():
    failures.append(f"heard {' '.join(words)!r}, said {SENTENCE!r}")
times = [(float(r[0]), float(r[1])) for r in rows if len(r) == 4]
previous = (0.0, 0.0)
for start, end in times:
    if not (previous[0] <= start <= end and previous[1] <= end <= seconds + 0.05):
        failures.append(f"times out of order or outside the {seconds:.2f} s of audio: {times}")
        break
    previous = (start, end)
for failure in failures:
    print(failure)
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
