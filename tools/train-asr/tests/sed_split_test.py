#!/usr/bin/python3
"""The split check of the sound-event recipe (sed.py): laughs of a held-out package, a voice
pack in two sets or one recording in two sets (another package's copy at another rate, cut)
are refused.

    sed_split_test.py
"""

import copy
import os
import sys
import tempfile
import wave

try:
    import numpy as np
    import torch  # noqa: F401
except ImportError:
    print("sed_split_test: PyTorch or numpy is not installed (tools/train-asr/install-deps); skipped")
    sys.exit(77)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import sed  # noqa: E402

failures = []


def expect(what, got, wanted):
    if got != wanted:
        failures.append(f"{what}: got {got!r}, wanted {wanted!r}")


def laugh(seed, bursts=5):
    """Voiced bursts of a drawn pitch, each its own noise: laughs of different seeds differ."""
    rng = np.random.default_rng(seed)
    f0, out = rng.uniform(120, 400), []
    for _ in range(bursts):
        t = np.arange(int(0.12 * sed.RATE)) / sed.RATE
        x = sum(np.sin(2 * np.pi * k * f0 * t + rng.uniform(0, 6)) / k for k in range(1, 8))
        out += [(x + 0.3 * rng.standard_normal(len(t))) * np.hanning(len(t)) * 0.2, np.zeros(int(0.08 * sed.RATE))]
    return np.concatenate(out)


def write(root, relative, x, rate=sed.RATE):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if rate != sed.RATE:
        x = sed.nc.resample(x, sed.RATE, rate)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.clip(np.round(x * 32767), -32768, 32767).astype("<i2").tobytes())
    return path


def split(laughs, packs):
    return {"laughs": laughs, "packs": packs, "recordings": list(laughs), "files": list(laughs)}


with tempfile.TemporaryDirectory() as root:
    packages, laugh_packages = os.path.join(root, "nc"), os.path.join(root, "asr")
    voices = f"hedgewars-data/{sed.VOICES_DIR}"
    held_toy = write(packages, f"ktuberling-data/{sed.TOY_SOUNDS_DIR}/da/tux-laugh.wav", laugh(1))
    held_other = write(laugh_packages, "trackballs-data/sfx/evillaugh.wav", laugh(2))
    british = write(packages, f"{voices}/British/Laugh.wav", laugh(3))
    giggle = write(laugh_packages, "tuxpaint-data/sounds/giggle.wav", laugh(4))
    pirate = write(packages, f"{voices}/Pirate/Laugh.wav", laugh(5))
    manifest = {sed.TRAIN: split([british, giggle], ["British", "tuxpaint-data"])}
    manifest[sed.VALIDATION] = split([pirate], ["Pirate"])
    manifest[sed.HELDOUT] = split([held_toy, held_other], ["da", "trackballs-data"])
    manifest["voices"] = {sed.TRAIN: {"languages": ["en-us"]}, sed.HELDOUT: {"languages": ["en-gb"]}}

    def refused(m):
        try:
            sed.check_split(m, packages, laugh_packages)
        except RuntimeError:
            return True
        return False

    expect("a sound split", refused(manifest), False)
    # Another package's copy of the held-out toy's laugh, stored at 11025 Hz without its start.
    copied = write(laugh_packages, "monsterz-data/sound/laugh.wav", laugh(1)[1600:], rate=11025)
    cases = {
        "a laugh of a held-out package that the noise recipe does not know": (sed.TRAIN, held_other, "trackballs-data"),
        "a held-out recording copied by another package": (sed.TRAIN, copied, "monsterz-data"),
        "a training voice pack in validation": (sed.VALIDATION, british, "British"),
    }
    for what, (name, path, pack) in cases.items():
        m = copy.deepcopy(manifest)
        m[name] = split(m[name]["laughs"] + [path], m[name]["packs"] + [pack])
        expect(f"refuses {what}", refused(m), True)

# Training noise comes from the noise recipe's training packages, but never from a package
# whose laughs are held out here, though the noise recipe trains on it.
with tempfile.TemporaryDirectory() as packages:
    write(packages, "trackballs-data/usr/share/games/trackballs/sfx/bounce.wav", laugh(6))
    write(packages, "monsterz-data/usr/share/games/monsterz/sound/pop.wav", laugh(7))
    drawn = lambda leave_out: {e["package"] for e in sed.make_speech.noise_plan(
        sed.TRAIN, np.random.default_rng(1), 60, packages, leave_out)[0]} - {None}
    expect("noise packages drawn", drawn(()), {"trackballs-data", "monsterz-data"})
    expect("noise packages drawn beside held-out laughs", drawn(sed.HELDOUT_LAUGH_PACKAGES), {"monsterz-data"})

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("sound-event split check: all cases pass")
