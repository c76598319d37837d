#!/usr/bin/python3
"""Runs nivra-diarize on two generated voices (A, a pause, B, a pause, A) with one word
per syllable and checks that every word gets its voice's speaker, with the test's
embedding network and, given a speech container, with the container's; that the words
reach the diarizer in the recogniser's batches, so the first turn is embedded in windows
of 1.5 s every 0.75 s, not in one-second pieces; given the qef-pack tool and the folder
the container was packed from, that the container's embedding refinement is applied (one
that averages every batch's windows leaves one speaker); that samples which are NaN or
infinite, in a file at 16 kHz or at 48 kHz, are replaced by 0 and change no speaker; that
an empty or unreadable --realign-lm file is refused with one line and exit 1; and that a
wrong command line exits with 2.

    two_voices_test.py NIVRA_DIARIZE WORKDIR NETWORK [CONTAINER [QEF_PACK CONTAINER_FOLDER]]
"""

import json
import math
import os
import shutil
import struct
import subprocess
import sys
import wave

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
RATE = 16000
# Turns of 3 s give fewer embeddings than the container's settings cluster spectrally.
TURNS = [((120.0, 700.0, 1200.0), 0.0, 3.0, "speaker_0"), ((210.0, 400.0, 2300.0), 4.0, 7.0, "speaker_1"),
         ((120.0, 700.0, 1200.0), 8.0, 11.0, "speaker_0")]
WINDOW, SHIFT = 1.5, 0.75


def speak(voice, start, end, samples):
    f0, formant1, formant2 = voice
    for i in range(int(start * RATE), int(end * RATE)):
        t = i / RATE
        phase = (t - start) % 0.5
        envelope = math.sin(math.pi * phase / 0.4) if phase < 0.4 else 0.0
        x, k = 0.0, 1
        while f0 * k < 4000.0:
            f = f0 * k
            x += (math.exp(-((f - formant1) / 200.0) ** 2) + 0.6 * math.exp(-((f - formant2) / 300.0) ** 2) +
                  0.02) * math.sin(2.0 * math.pi * f * t)
            k += 1
        samples[i] = 0.2 * envelope * x


def write_float_wav(path, rate, samples):
    """A mono WAV file of 32-bit float samples, which can hold NaN and infinities."""
    data = struct.pack(f"<{len(samples)}f", *samples)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 3, 1, rate, rate * 4, 4, 32) + b"data" + struct.pack("<I", len(data)) +
                data)


def speakers_of(tool, args):
    out = subprocess.run([tool] + args, check=True, capture_output=True, text=True).stdout.splitlines()
    return [line.split()[3] for line in out if len(line.split()) == 4], out


def check_non_finite_samples(tool, work, samples, tsv, expected, network):
    """A NaN and an infinite sample in the second voice, at the file's rate and at three
    times it (the rate conversion once spread a NaN over the rest of the file)."""
    scaled = [v * 8000 / 32768 for v in samples]
    tripled = [a + (b - a) * k / 3 for a, b in zip(scaled, scaled[1:] + scaled[-1:]) for k in range(3)]
    for rate, file_samples in ((RATE, scaled), (3 * RATE, tripled)):
        damaged = list(file_samples)
        damaged[int(5.1 * rate)] = math.nan
        damaged[int(6.3 * rate)] = math.inf
        path = os.path.join(work, f"non-finite-{rate}.wav")
        write_float_wav(path, rate, damaged)
        run = subprocess.run([tool, path, "--words", tsv, "--model", network], capture_output=True, text=True)
        got = [line.split()[3] for line in run.stdout.splitlines() if len(line.split()) == 4]
        if run.returncode != 0 or got != expected:
            raise SystemExit(f"{rate} Hz with a NaN and an infinite sample: exit {run.returncode}, speakers {got}\n"
                             f"expected {expected}\n{run.stdout}{run.stderr}")
        if "2 samples that were NaN or infinite were replaced by 0" not in run.stderr:
            raise SystemExit(f"{rate} Hz: no word of the replaced samples: {run.stderr}")


def check_realign_lm_refused(tool, work, wav, tsv):
    empty = os.path.join(work, "empty-lm.bin")
    open(empty, "wb").close()
    for lm in (empty, work, os.path.join(work, "no-such-lm.bin")):
        run = subprocess.run([tool, wav, "--words", tsv, "--realign-lm", lm], capture_output=True, text=True)
        lines = run.stderr.splitlines()
        if run.returncode != 1 or len(lines) != 1 or "--realign-lm" not in lines[0] or run.stdout:
            raise SystemExit(f"--realign-lm {lm}: exit {run.returncode}, stdout {run.stdout!r}, stderr {run.stderr!r}")


def averaging_container(qef_pack, folder, work):
    """The container of folder with an embedding refinement that gives every window of a
    batch the batch's mean (no temperature, no context)."""
    copy = os.path.join(work, "averaging")
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(folder, copy)
    path = os.path.join(copy, "fpConfig.json")
    with open(path) as f:
        config = json.load(f)
    config["embeddingRefinementCfg"].update({"apply": True, "temp": 0.0, "contextSize": 0})
    with open(path, "w") as f:
        json.dump(config, f)
    packed = os.path.join(work, "averaging.qef")
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "asr-models", "asr_pack.py"), qef_pack, copy, packed],
                   check=True, capture_output=True)
    return packed


def main(tool, work, network, container=None, qef_pack=None, folder=None):
    os.makedirs(work, exist_ok=True)
    samples = [0.0] * (12 * RATE)
    words, expected = [], []
    for voice, start, end, speaker in TURNS:
        speak(voice, start, end, samples)
        s = start
        while s + 0.4 <= end + 1e-9:
            words.append(f"{s:.2f}\t{s + 0.4:.2f}\tw\n")
            expected.append(speaker)
            s += 0.5
    wav, tsv = os.path.join(work, "two-voices.wav"), os.path.join(work, "two-voices.tsv")
    with wave.open(wav, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(v * 8000)))) for v in samples))
    with open(tsv, "w") as f:
        f.writelines(words)
    for model in [["--model", network]] + ([["--model", container]] if container else []):
        out = subprocess.run([tool, wav, "--words", tsv, "--items"] + model, check=True, capture_output=True,
                             text=True).stdout.splitlines()
        word_lines = [line.split() for line in out if len(line.split()) == 4]
        got = [fields[3] for fields in word_lines]
        if got != expected:
            raise SystemExit(f"{model}: speakers {got}\nexpected {expected}\n" + "\n".join(out))
        # The first turn's words make one stretch of speech, cut into windows of 1.5 s every 0.75 s.
        end = float(words[len([w for w in words if float(w.split()[0]) < TURNS[0][2]]) - 1].split()[1])
        want, s = [], 0.0
        while not want or want[-1][0] + WINDOW < end:
            want.append((s, round(min(WINDOW, end - s), 2)))
            s += SHIFT
        windows = [(float(f[1]), float(f[2])) for f in (line.split() for line in out) if f[0] == "window"]
        first = [(round(s, 2), round(e - s, 2)) for s, e in windows if s < TURNS[0][2]]
        if first != want:
            raise SystemExit(f"{model}: windows of the first turn {first}, expected {want}\n" + "\n".join(out))
    if qef_pack:
        out = subprocess.run([tool, wav, "--words", tsv, "--model", averaging_container(qef_pack, folder, work)],
                             check=True, capture_output=True, text=True).stdout.splitlines()
        speakers = {line.split()[3] for line in out if len(line.split()) == 4}
        if speakers != {"speaker_0"}:
            raise SystemExit(f"averaging refinement: speakers {sorted(speakers)}, expected one\n" + "\n".join(out))
    check_non_finite_samples(tool, work, samples, tsv, expected, network)
    check_realign_lm_refused(tool, work, wav, tsv)
    if subprocess.run([tool], capture_output=True).returncode != 2:
        raise SystemExit("no input file did not exit with 2")
    print(f"{len(got)} words, speakers as expected")


if __name__ == "__main__":
    main(*sys.argv[1:])
