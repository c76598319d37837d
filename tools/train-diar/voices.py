#!/usr/bin/python3
"""The speakers of the speaker-embedding recipe, their split, and their recordings.

A speaker is one voice that always sounds the same:
  - an espeak-ng voice: a language with a voice variant at one pitch ("espeak:en:m3:50");
  - a flite voice ("flite:slt") or a festival voice ("festival:kal_diphone");
  - a speed-changed copy of any of these, which moves pitch and formants together and
    is a new speaker ("...@0.9");
  - a recorded speaker of the packages that tools/train-nc/data/recorded_packages.py
    catalogues ("rec:<package>:<speaker>").
Held out by whole source: the espeak-ng variants of HELDOUT_VARIANTS (in every language and
at every pitch), the flite and festival voices of HELDOUT_ENGINE_VOICES, and the recorded
packages that the catalogue holds out; no held-out source has a recording in training.
check_split refuses a source on both sides.

Recordings are mono 16 kHz 16-bit WAV files of sentences from Debian's fortunes (the files of
the fortunes and fortunes-min packages only, whatever else shares their folder), cached
under the work folder (voices/<speaker>/<n>.wav) with their text beside them.

  voices.py list WORK [--quick]     speakers with their set, one a line
  voices.py make WORK [--quick] [--seed N] [--jobs N] [--train-speakers N] [--heldout-speakers N]
                                    every engine and recorded speaker, espeak-ng voices
                                    drawn (seeded) up to the caps
"""

import argparse
import hashlib
import json
import os
import random
import re
import subprocess
import sys
import wave
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "train-nc", "data"))
import recorded_packages  # noqa: E402

RATE = 16000
TRAIN, HELDOUT = "train", "heldout"
ESPEAK_LANGUAGES = ("en", "en-us", "en-gb-scotland", "de", "fr", "es", "it", "pt", "nl", "pl", "ru", "sv",
                    "hi", "tr", "fi", "cs")
ESPEAK_PITCHES = (35, 50, 65)
HELDOUT_VARIANTS = ("m4", "f3", "Alvin", "Denis", "anika", "Gene", "Mr serious", "iven2")
HELDOUT_ENGINE_VOICES = ("flite:rms", "festival:ked_diphone", "festival:cmu_us_slt_arctic_hts")
SPEEDS = (0.9, 1.1)
FORTUNES = "/usr/share/games/fortunes"
FORTUNE_PACKAGES = ("fortunes", "fortunes-min")


def espeak_variants():
    out = subprocess.run(["espeak-ng", "--voices=variant"], capture_output=True, text=True, check=True).stdout
    variants = []
    for line in out.splitlines()[1:]:
        fields = line.split()
        if len(fields) >= 5 and fields[1] == "variant":
            variants.append(fields[4].split("/")[-1])
    return sorted(set(variants))


def flite_voices():
    out = subprocess.run(["flite", "-lv"], capture_output=True, text=True).stdout
    return [v for v in out.split(":", 1)[-1].split() if v != "awb_time"]


def festival_voices():
    root = "/usr/share/festival/voices"
    voices = []
    if os.path.isdir(root):
        for language in sorted(os.listdir(root)):
            for voice in sorted(os.listdir(os.path.join(root, language))):
                if os.path.isdir(os.path.join(root, language, voice)) and voice != "suopuhe.common":
                    voices.append(voice)
    return voices


def source_of(speaker):
    """The source a speaker is held out with: its espeak-ng variant, its engine voice, or
    its recorded package; a speed-changed copy has its original's."""
    base = speaker.split("@")[0]
    kind = base.split(":")
    if kind[0] == "espeak":
        return "espeak-variant:" + kind[2]
    if kind[0] == "rec":
        return "package:" + kind[1]
    return base


def catalogue(packages_dir, quick=False):
    """[(speaker, set)] in a fixed order."""
    speakers = []
    variants = espeak_variants()
    languages = ESPEAK_LANGUAGES[:3] if quick else ESPEAK_LANGUAGES
    if quick:
        variants = [v for v in variants if v in ("m1", "m2", "f1", "f2", "m4", "f3")]
    for variant in variants:
        split = HELDOUT if variant in HELDOUT_VARIANTS else TRAIN
        for language in languages:
            for pitch in ESPEAK_PITCHES:
                speakers.append((f"espeak:{language}:{variant}:{pitch}", split))
    for voice in flite_voices():
        name = f"flite:{voice}"
        speakers.append((name, HELDOUT if name in HELDOUT_ENGINE_VOICES else TRAIN))
    if not quick:
        for voice in festival_voices():
            name = f"festival:{voice}"
            speakers.append((name, HELDOUT if name in HELDOUT_ENGINE_VOICES else TRAIN))
    engine_speakers = list(speakers)
    if not quick:
        for speaker, split in engine_speakers:
            if not speaker.startswith("espeak:") or speaker.endswith(":50"):
                speakers += [(f"{speaker}@{speed}", split) for speed in SPEEDS]
        for split in (TRAIN, HELDOUT):
            for name in sorted(recorded_packages.recorded_speakers(packages_dir, split)):
                package, label = name.split("/", 1)
                speakers.append((f"rec:{package}:{label}", split))
    return speakers


def check_split(speakers):
    sides = {}
    for speaker, split in speakers:
        sides.setdefault(source_of(speaker), set()).add(split)
    shared = sorted(source for source, s in sides.items() if len(s) > 1)
    if shared:
        raise SystemExit(f"voices.py: sources on both sides of the split: {', '.join(shared)}")


def sentences():
    """Sentences of 4 to 20 words from the fortunes, in a fixed order."""
    found = []
    for path in recorded_packages.installed_files(FORTUNE_PACKAGES, FORTUNES):
        if "." in os.path.basename(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for entry in f.read().split("\n%\n"):
                text = " ".join(entry.split())
                for sentence in re.split(r"(?<=[.!?])\s+", text):
                    words = re.findall(r"[A-Za-z']+", sentence)
                    if 4 <= len(words) <= 20:
                        found.append(" ".join(words))
    return sorted(set(found))


def _run(command, **kwargs):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)


def synthesize(speaker, text, out, packages_dir, recorded):
    """Writes one recording of the speaker to out (16 kHz mono)."""
    base, _, speed = speaker.partition("@")
    raw = out + ".raw.wav"
    kind = base.split(":")
    if kind[0] == "espeak":
        _, language, variant, pitch = kind
        _run(["espeak-ng", "-v", f"{language}+{variant}", "-p", pitch, "-s", "160", "-w", raw, text])
    elif kind[0] == "flite":
        _run(["flite", "-voice", kind[1], "-t", text, "-o", raw])
    elif kind[0] == "festival":
        _run(["text2wave", "-o", raw, "-eval", f"(voice_{kind[1]})"], input=text.encode())
    else:
        _run(["ffmpeg", "-nostdin", "-y", "-i", recorded, raw])
    effects = ["speed", speed] if speed else []
    _run(["sox", raw, "-r", str(RATE), "-c", "1", "-b", "16", out, "norm", "-3"] + effects + ["rate", str(RATE)])
    os.remove(raw)


def select(speakers, caps, seed):
    """Every engine and recorded speaker, and a seeded draw of the espeak-ng voices up to
    the set's cap."""
    rng = random.Random(seed)
    chosen = []
    for split, cap in caps.items():
        side = [s for s, sp in speakers if sp == split]
        espeak = [s for s in side if s.startswith("espeak:")]
        others = [s for s in side if not s.startswith("espeak:")]
        room = max(0, cap - len(others))
        picked = set(rng.sample(espeak, min(room, len(espeak))))
        chosen += [(s, split) for s in side if s in picked or not s.startswith("espeak:")]
    return chosen


def make(work, packages_dir, quick, seed, jobs, train_speakers, heldout_speakers):
    speakers = select(catalogue(packages_dir, quick), {TRAIN: train_speakers, HELDOUT: heldout_speakers}, seed)
    check_split(speakers)
    texts = sentences()
    rng = random.Random(seed)
    per_speaker = {TRAIN: 4 if quick else 16, HELDOUT: 4 if quick else 8}
    recorded_files = {}
    for split in (TRAIN, HELDOUT):
        for name, files in recorded_packages.recorded_speakers(packages_dir, split).items():
            package, label = name.split("/", 1)
            recorded_files[f"rec:{package}:{label}"] = files
    tasks = []
    manifest = []
    for speaker, split in speakers:
        folder = os.path.join(work, "voices", hashlib.sha1(speaker.encode()).hexdigest()[:16])
        os.makedirs(folder, exist_ok=True)
        files = sorted(recorded_files.get(speaker.split("@")[0], []))
        count = per_speaker[split] if not speaker.startswith("rec:") else min(per_speaker[split], len(files))
        picks = rng.sample(files, count) if files else []
        for n in range(count):
            out = os.path.join(folder, f"{n}.wav")
            text = picks[n] if picks else rng.choice(texts)
            manifest.append({"speaker": speaker, "set": split, "source": source_of(speaker), "path": out})
            if not os.path.exists(out):
                tasks.append((speaker, text, out, picks[n] if picks else None))

    def job(task):
        speaker, text, out, recorded = task
        try:
            synthesize(speaker, text, out + ".tmp.wav", packages_dir, recorded)
            os.replace(out + ".tmp.wav", out)
            return None
        except (subprocess.CalledProcessError, OSError) as e:
            return f"{speaker}: {e}"

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        failures = [f for f in pool.map(job, tasks) if f]
    kept = [m for m in manifest if os.path.exists(m["path"]) and duration(m["path"]) >= 1.0]
    with open(os.path.join(work, "voices.json"), "w") as f:
        json.dump(kept, f, indent=1)
    speakers_kept = {m["speaker"] for m in kept}
    print(f"voices: {len(speakers_kept)} speakers, {len(kept)} recordings "
          f"({sum(m['set'] == HELDOUT for m in kept)} held out), {len(failures)} failed")


def duration(path):
    try:
        with wave.open(path) as w:
            return w.getnframes() / w.getframerate()
    except (wave.Error, OSError, EOFError):
        return 0.0


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=("list", "make"))
    parser.add_argument("work")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--seed", type=int, default=20241219)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--train-speakers", type=int, default=700)
    parser.add_argument("--heldout-speakers", type=int, default=140)
    parser.add_argument("--packages", default=recorded_packages.default_packages_dir())
    args = parser.parse_args(argv)
    if args.command == "list":
        speakers = catalogue(args.packages, args.quick)
        check_split(speakers)
        for speaker, split in speakers:
            print(f"{split}\t{speaker}")
    else:
        make(args.work, args.packages, args.quick, args.seed, args.jobs, args.train_speakers, args.heldout_speakers)


if __name__ == "__main__":
    main(sys.argv[1:])
