#!/usr/bin/python3
"""Runs nivra-transcribe as a user would: a 48 kHz stereo WAV holding one tone of the
tone fixture's token "b" gives that one word; a missing model is an error (exit 1), a
wrong command line a usage error (exit 2), each one line on stderr before any usage. A
container whose network fails an internal check (a third output) or whose entry is
damaged is one line and exit 1 too, and the check's report lands in the folder the tool
runs in, not in its cache folder.

    transcribe_test.py NIVRA_TRANSCRIBE FIXTURE_CONTAINER
"""

import hashlib
import json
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


def run(*args, cwd=None, env=None):
    return subprocess.run([program, *args], capture_output=True, text=True, cwd=cwd, env=env)


def repacked(source, out, name, content=None, keep_name=False):
    """The container source with the entry called name replaced by content (its bytes with
    one flipped when None), stored under the digest of the new bytes unless keep_name."""
    with open(source, "rb") as f:
        blob = f.read()
    offset, config_length, map_length = struct.unpack("<III", blob[40:52])
    config = json.loads(blob[offset:offset + config_length])
    file_map = json.loads(blob[offset + config_length:offset + config_length + map_length])
    cursor, files = offset + config_length + map_length, []
    for entry in file_map:
        files.append([entry["fileUid"], blob[cursor:cursor + entry["size"]]])
        cursor += entry["size"]
    text = json.dumps(config)
    uid = next(u for u, _ in files if u.rsplit("-", 1)[0] == name and f'"{u}"' in text)
    for f in files:
        if f[0] == uid:
            if content is None:
                middle = len(f[1]) // 2
                content = f[1][:middle] + bytes([f[1][middle] ^ 1]) + f[1][middle + 1:]
            f[1] = content
            if not keep_name:
                f[0] = name + "-" + hashlib.sha256(content).hexdigest()[:16]
                text = text.replace(f'"{uid}"', f'"{f[0]}"')
    section = text.encode() + json.dumps([{"fileUid": u, "size": len(b)} for u, b in files]).encode()
    header = blob[:40] + struct.pack("<III", 52, len(text.encode()), len(section) - len(text.encode()))
    with open(out, "wb") as f:
        f.write(header + section + b"".join(b for _, b in files))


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

    # Failures inside the packages: an internal check (a network with a third output) and
    # a damaged entry. Run from a folder of their own, with a cache folder of their own.
    networks = os.path.join(os.path.dirname(container), "networks")
    with open(os.path.join(networks, "acoustic-three-outputs.onnx"), "rb") as f:
        three_outputs = f.read()
    work, cache = os.path.join(folder, "work"), os.path.join(folder, "cache")
    os.makedirs(work)
    env = dict(os.environ, XDG_CACHE_HOME=cache)
    env.pop("NIVRA_ASSERT_DUMP_FOLDER", None)
    broken = os.path.join(folder, "three-outputs.qef")
    repacked(container, broken, "acousticModel", three_outputs)
    failed = run(wav, "--model", broken, cwd=work, env=env)
    dumps = [os.path.join(d, n) for d, _, names in os.walk(folder) for n in names if n == "vms-assert-dump.txt"]
    if (failed.returncode != 1 or failed.stderr.count("\n") != 1 or "Wrong number of output tensors." not in failed.stderr
            or dumps != [os.path.join(work, "vms-assert-dump.txt")]):
        failures.append(f"internal check: exit {failed.returncode}, {failed.stderr!r}, dumps {dumps}")
    damaged = os.path.join(folder, "damaged.qef")
    repacked(container, damaged, "lmAsr", keep_name=True)
    failed = run(wav, "--model", damaged, cwd=work, env=env)
    if failed.returncode != 1 or failed.stderr.count("\n") != 1 or "does not match the digest" not in failed.stderr:
        failures.append(f"damaged entry: exit {failed.returncode}, {failed.stderr!r}")

    for args in ([], [wav, "--model"], [wav, "--speed"], [wav, wav]):
        wrong = run(*args)
        if wrong.returncode != 2 or not wrong.stderr.startswith("nivra-transcribe: "):
            failures.append(f"{args}: exit {wrong.returncode}, {wrong.stderr!r}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
