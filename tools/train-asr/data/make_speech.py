#!/usr/bin/python3
"""Seeded speech of the speech-recognition recipe: the sentences of text.py spoken by
espeak-ng, flite and festival voices, and recorded English speech of Debian packages with the
transcripts the packages give; the noise, rooms and devices are the noise-cancellation
recipe's (tools/train-nc/data/make_dataset.py), used the same way.

  make_speech.py --text DIR --out DIR [--seed N] [--train N] [--validation N] [--heldout N]
                 [--noise-clips N] [--jobs N] [--plan]

Output under --out (all audio 16 kHz mono):
  voices.json        the speakers of each set
  train/speech.npy   the training utterances, clean, 16-bit, one after another;
  train/items.json   per utterance its offset, length, text, source, speaker (and package)
  train/noise.npy    training noise clips (unit power) and train/rooms.npy room responses;
                     the training step mixes them in on the fly, seeded by epoch and item
  validation/        WAV files and manifest.json: training voices reading validation
                     sentences, clean and in noise (for tuning the decoder)
  heldout/           WAV files and manifest.json: held-out voices reading held-out
                     sentences and the held-out recorded speakers, each utterance clean and
                     at 20 and 10 dB signal-to-noise ratio in held-out noise
--plan prints the hours of training speech per source of the run and makes nothing.

The split: espeak-ng language voices and variants, and the flite/festival speakers, are cut
in two with the seed (a speaker sounding through both engines counts once); sentences are
split by text.py; recorded speech is split by whole package (RECORDED_SPEECH): the training
utterances join recordings of one speaker of the training packages, each held-out package
is a source of its own, and no training utterance is the text of a held-out recording. The
held-out noise comes from the held-out packages of tools/train-nc/data/recorded_packages.py
and odd noise seeds (training noise: training packages, even seeds). check_split refuses to
finish when a speaker, sentence, source package or noise seed is in both sets, or when
training speech comes from a package the noise recipe holds out.
"""

import argparse
import glob
import json
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "train-nc", "data"))
sys.path.insert(0, HERE)
import make_dataset as nc  # noqa: E402
import recorded_packages  # noqa: E402
import text as texts  # noqa: E402

RATE = nc.RATE
TRAIN, VALIDATION, HELDOUT = "train", "validation", "heldout"
# English synthetic speakers of flite and festival (the noise recipe's names).
ENGLISH_SYNTH = ("kal", "slt", "awb", "rms", "ked")
# Held out whatever the seed: one flite-only and one festival-only speaker, so each engine
# has an unseen speaker.
HELDOUT_SYNTH = ("rms", "ked")
# Voices beyond the noise recipe's table: flite's 8 kHz build of kal (its other English voice,
# awb_time, speaks only the time). Debian ships no further English flite or festival voice
# (festival's 8 kHz kal and ked conflict with the 16 kHz ones).
EXTRA_SYNTH_VOICES = {"kal": [("flite", "kal")]}
ESPEAK_LANGUAGES = ("en-us", "en-gb", "en-gb-scotland", "en-gb-x-gbclan", "en-gb-x-rp", "en-gb-x-gbcwmd",
                    "en-029", "en-us-nyc")
# Shares of the training utterances. Recorded utterances join two to five recordings of one
# speaker, so they are longer than the sentences on average (hours per source: --plan).
SOURCE_WEIGHTS = {"espeak": 0.62, "flite": 0.17, "festival": 0.11, "recorded": 0.1}
SYNTH_SOURCES = ("espeak", "flite", "festival")
SPEED_RANGE = (120, 221)
PITCH_RANGE = (20, 81)
HELDOUT_SNRS = (None, 20.0, 10.0)
NOISE_SECONDS, ROOMS = 6.0, 300
# The recorded prompts' package (audio) and the package of their transcripts.
PROMPT_AUDIO_PACKAGE = "asterisk-core-sounds-en-g722"
PROMPT_SPEAKER = "asterisk-core-sounds-en/Allison"
# Recorded English speech by whole package: the folder it is unpacked in ("nc": the noise
# recipe's cache, "asr": this recipe's) and its set. A package the noise recipe holds out is
# held out here too, and the sets are fixed so that tables of different runs measure the same
# speakers. Each held-out package is a source row of its own in the benchmark.
RECORDED_SPEECH = {
    "klettres-data": ("nc", TRAIN),
    "saytime": ("asr", TRAIN),
    "alsa-utils": ("asr", TRAIN),
    "tuxpaint-stamps-default": ("asr", TRAIN),
    PROMPT_AUDIO_PACKAGE: ("nc", HELDOUT),
    "ktuberling-data": ("nc", HELDOUT),
}
HELDOUT_RECORDED_SOURCES = {PROMPT_AUDIO_PACKAGE: "recorded", "ktuberling-data": "recorded-words"}
RECORDED_CLIPS = (2, 6)
RECORDED_PAUSE_S = (0.1, 0.4)
RECORDED_SPEED = (0.9, 1.1)
# The alphabet tutor's phonics sounds are not words; its letters are named as the letter.
KLETTRES_SOUNDS = {"aw", "ch", "th"}
# The toy's sound names are ids: the theme before "_", compounds and a few misspellings. Ids
# whose spoken form cannot be told from the name ("ufo": letters or a word) are left out.
KTUBERLING_WORDS = {"palmtree": "palm tree", "fallingstar": "falling star", "sphynx": "sphinx",
                    "brocolli": "broccoli", "ufo": None}
# A stamp description written as one word that is spoken as two.
TUXPAINT_TEXTS = {"a mountaingoat": "a mountain goat"}
SAYTIME_WORDS = {"the_time_is": "the time is", "oclock": "o'clock", "am": "a m", "pm": "p m"}


def speech_packages_dir():
    """Where tools/train-asr/install-deps unpacks the packages only this recipe uses."""
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(cache, "nivra-train-asr", "packages")


def log(message):
    print(message, file=sys.stderr, flush=True)


def split_voices(rng):
    languages, variants = nc.espeak_voices()
    languages = [v for v in ESPEAK_LANGUAGES if v in languages]
    synth = {k: v for k, v in nc.synth_speakers().items() if k in ENGLISH_SYNTH}
    offered = {"flite": nc.flite_voices(), "festival": nc.festival_voices()}
    for name, extra in EXTRA_SYNTH_VOICES.items():
        if name in synth:
            synth[name] = synth[name] + [(e, v) for e, v in extra if v in offered[e]]
    # The plain American voice, the one a user of the demo hears first, always trains.
    language_split = nc.split_names([v for v in languages if v != "en-us"], rng, 0.3)
    language_split[TRAIN] = sorted(language_split[TRAIN] + ["en-us"])
    variant_split = nc.split_names(variants, rng, 0.2)
    return {
        TRAIN: {"languages": language_split[TRAIN], "variants": ["none"] + variant_split[TRAIN],
                "synth": {k: v for k, v in synth.items() if k not in HELDOUT_SYNTH}},
        HELDOUT: {"languages": language_split[HELDOUT], "variants": variant_split[HELDOUT],
                  "synth": {k: v for k, v in synth.items() if k in HELDOUT_SYNTH}},
    }


def utterance(rng, voices, source, text):
    spec = {"source": source, "text": text, "speed": int(rng.integers(*SPEED_RANGE))}
    if source == "espeak":
        spec.update(voice=str(rng.choice(voices["languages"])), variant=str(rng.choice(voices["variants"])),
                    pitch=int(rng.integers(*PITCH_RANGE)))
        spec["speaker"] = f"espeak:{spec['voice']}+{spec['variant']}"
    else:
        names = sorted(s for s, v in voices["synth"].items() if any(e == source for e, _ in v))
        speaker = str(rng.choice(names))
        spec.update(engine=source, voice=str(rng.choice([v for e, v in voices["synth"][speaker] if e == source])),
                    speaker=f"synth:{speaker}")
    return spec


def speak(spec):
    """Clean speech of one spec, trimmed; None when the engine fails on the text."""
    try:
        if spec["source"] == "espeak":
            if spec["variant"] == "none":
                x = espeak_plain(spec)
            else:
                x = nc.speak_espeak(spec)
        elif spec["source"].startswith("recorded"):
            x = speak_recorded(spec)
        else:
            x = nc.speak_synth(spec)
    except Exception as e:  # an engine that crashes on one text loses that utterance only
        log(f"speech: {spec.get('speaker')} did not speak {spec['text']!r}: {e}")
        return None
    x = nc.trim_silence(x)
    return x if len(x) > RATE // 5 else None


def decode_recording(path):
    """16 kHz samples of a recording; a bare .au file (no header) is 8 kHz mu-law."""
    if path.endswith(".au"):
        with open(path, "rb") as f:
            bare = f.read(4) != b".snd"
        if bare:
            result = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "mulaw", "-ar", "8000",
                                     "-i", path, "-f", "s16le", "-ac", "1", "-ar", str(RATE), "pipe:1"],
                                    capture_output=True, check=True)
            return np.frombuffer(result.stdout, dtype="<i2").astype(np.float64) / 32768.0
    return nc.decode(path)


def speak_recorded(spec):
    """The recordings of one speaker end to end, each trimmed, with drawn pauses between, at
    the spec's speed (resampled: tempo and pitch move together)."""
    pieces = []
    for path, pause in zip(spec["files"], [0] + recorded_pauses(spec)):
        piece = nc.trim_silence(decode_recording(path))
        if len(piece) == 0:
            raise RuntimeError(f"{path} does not decode")
        pieces += [np.zeros(pause), piece]
    return nc.resample(np.concatenate(pieces), RATE * spec.get("speed_factor", 1.0), RATE)


def recorded_pauses(spec):
    """Samples of the pauses between a recorded utterance's recordings, seeded by the spec."""
    rng = np.random.default_rng(spec.get("seed", 0))
    return [int(rng.uniform(*RECORDED_PAUSE_S) * RATE) for _ in spec["files"][1:]]


# ---- recorded English speech and its transcripts ----

def package_root(package, packages_dir, speech_packages_dir):
    cache = RECORDED_SPEECH[package][0]
    return os.path.join(packages_dir if cache == "nc" else speech_packages_dir, package)


def recorded_clips(package, root, transcripts_dir):
    """Every recording of the package with a transcript: dicts of package, speaker, text, file.
    Transcripts come from the package itself: its index of prompts, its sound themes, the text
    files beside the recordings or the file names."""
    found = []  # (speaker, raw transcript, file)
    if package == "klettres-data":
        for language in ("en", "en_GB"):
            for kind in ("alpha", "syllab"):
                for path in sorted(glob.glob(os.path.join(root, "usr/share/klettres", language, kind, "*.ogg"))):
                    name = os.path.basename(path)[:-4].lower()
                    if name not in KLETTRES_SOUNDS:
                        found.append((f"{package}/{language}", name, path))
    elif package == "ktuberling-data":
        sounds = os.path.join(root, "usr/share/ktuberling/sounds")
        with open(os.path.join(sounds, "en.soundtheme"), encoding="utf-8") as f:
            theme = f.read()
        for name, file in re.findall(r'<sound name="([^"]+)" file="([^"]+)"', theme):
            word = name.split("_", 1)[-1]
            word = KTUBERLING_WORDS.get(word, word)
            if word:
                found.append((f"{package}/en", word, os.path.join(sounds, file)))
    elif package == "saytime":
        for path in sorted(glob.glob(os.path.join(root, "usr/share/saytime/*.au"))):
            name = os.path.basename(path)[:-3]
            found.append((package, SAYTIME_WORDS.get(name, name), path))
    elif package == "alsa-utils":
        for path in sorted(glob.glob(os.path.join(root, "usr/share/sounds/alsa/*.wav"))):
            name = os.path.basename(path)[:-4]
            if name != "Noise":
                found.append((package, name.replace("_", " "), path))
    elif package == "tuxpaint-stamps-default":
        # A stamp's English description is the first line of its text file; the recording
        # without a language suffix speaks it.
        for path in sorted(glob.glob(os.path.join(root, "usr/share/tuxpaint/stamps/**/*_desc.ogg"), recursive=True)):
            text_file = path[:-len("_desc.ogg")] + ".txt"
            if os.path.exists(text_file):
                with open(text_file, encoding="utf-8", errors="replace") as f:
                    line = texts.normalise(f.readline().strip(), min_words=1) or ""
                found.append((package, TUXPAINT_TEXTS.get(line, line), path))
    elif package == PROMPT_AUDIO_PACKAGE:
        index = os.path.join(transcripts_dir, "usr/share/doc/asterisk-core-sounds-en/core-sounds-en.txt.gz")
        audio = os.path.join(root, "usr/share/asterisk/sounds/en_US_f_Allison")
        for name, transcript in texts.prompt_transcripts(index):
            # Whole sentences only, as the prompts have always been measured.
            if texts.normalise(transcript):
                found.append((PROMPT_SPEAKER, transcript, os.path.join(audio, name + ".g722")))
    clips = []
    for speaker, raw, path in found:
        text = texts.normalise(raw, min_words=1)
        if text and os.path.exists(path):
            clips.append({"package": package, "speaker": speaker, "text": text, "file": path})
    return clips


def recorded_catalogue(split, packages_dir, speech_packages_dir, transcripts_dir):
    """package -> its clips, for the recorded packages of a split; a package that is not
    unpacked (or has no clip) stops the recipe: install-deps unpacks them all."""
    catalogue = {}
    for package, (_, package_split) in RECORDED_SPEECH.items():
        if package_split != split:
            continue
        clips = recorded_clips(package, package_root(package, packages_dir, speech_packages_dir), transcripts_dir)
        if not clips:
            raise RuntimeError(f"no recorded speech of {package}: run tools/train-asr/install-deps")
        catalogue[package] = clips
    return catalogue


def recorded_utterance(rng, speakers, forbidden):
    """Two to five recordings of one speaker (drawn in proportion to the speaker's recordings),
    at a drawn speed; never a text of the forbidden (held-out) ones."""
    names = sorted(speakers)
    sizes = np.array([len(speakers[n]) for n in names], dtype=float)
    while True:
        name = names[int(rng.choice(len(names), p=sizes / sizes.sum()))]
        clips = speakers[name]
        count = min(int(rng.integers(*RECORDED_CLIPS)), len(clips))
        chosen = [clips[int(j)] for j in rng.choice(len(clips), size=count, replace=False)]
        text = " ".join(c["text"] for c in chosen)
        if text not in forbidden:
            break
    return {"source": "recorded", "speaker": name, "speech_package": chosen[0]["package"],
            "text": text, "files": [c["file"] for c in chosen],
            "speed_factor": round(float(rng.uniform(*RECORDED_SPEED)), 3), "seed": int(rng.integers(0, 2 ** 31))}


def espeak_plain(spec):
    """The language voice without a variant (the speaker a user of the demo hears first)."""
    with tempfile.NamedTemporaryFile(suffix=".wav") as tmp:
        subprocess.run(["espeak-ng", "-v", spec["voice"], "-s", str(spec["speed"]), "-p", str(spec["pitch"]),
                        "-w", tmp.name, "--", spec["text"]], check=True, capture_output=True)
        x, rate = nc.read_wav(tmp.name)
    return nc.resample(x, rate, RATE)


def to_int16(x):
    peak = np.max(np.abs(x)) if len(x) else 0.0
    x = x * (0.5 / peak) if peak > 0 else x
    return np.round(x * 32767).astype(np.int16)


def mix(speech, noise, snr_db, rng):
    """Speech at a drawn level with noise at snr_db under its active power (None: clean)."""
    level = 10 ** (rng.uniform(-35.0, -12.0) / 20.0)
    clean = speech * level / (np.sqrt(nc.active_power(speech)) + 1e-12)
    if snr_db is None:
        return clean
    out = clean + noise[:len(clean)] * np.sqrt(nc.active_power(clean)) * 10 ** (-snr_db / 20.0)
    peak = np.max(np.abs(out))
    return out * (0.95 / peak) if peak > 0.95 else out


def noise_plan(split, rng, count, packages_dir, leave_out=()):
    """(kind, seed, package) of count noise clips: recorded kinds of the split's packages but
    those of leave_out, and generated kinds; training seeds even, held-out seeds odd."""
    recorded = recorded_packages.recorded_noise(packages_dir, TRAIN if split != HELDOUT else HELDOUT)
    recorded = {kind: kept for kind, packages in recorded.items()
                if (kept := {p: f for p, f in packages.items() if p not in leave_out})}
    plan = []
    for i in range(count):
        seed = int(rng.integers(0, 2 ** 30)) * 2 + (1 if split == HELDOUT else 0)
        if recorded and rng.random() < 0.6:
            kind = str(rng.choice(sorted(recorded)))
            package = str(rng.choice(sorted(recorded[kind])))
        else:
            kind, package = str(rng.choice(sorted(nc.GENERATORS))), None
        plan.append({"kind": kind, "seed": seed, "package": package})
    return plan, recorded


def noise_clip(job):
    entry, files, n = job
    return nc.make_noise(entry["kind"], entry["seed"], n, [], files).astype(np.float32)


def make_noise_bank(plan, recorded, n, jobs):
    work = [(e, recorded.get(e["kind"], {}).get(e["package"], []), n) for e in plan]
    with ProcessPoolExecutor(max_workers=jobs) as ex:
        return list(ex.map(noise_clip, work, chunksize=4))


def train_specs(voices, sentences, count, rng, recorded, forbidden):
    """The training utterances: each source drawn by its weight; a synthetic voice reads a
    drawn training sentence, recorded utterances join recordings of the training packages."""
    speakers = {}
    for clips in recorded.values():
        for clip in clips:
            speakers.setdefault(clip["speaker"], []).append(clip)
    sources = list(SOURCE_WEIGHTS)
    weights = np.array([SOURCE_WEIGHTS[s] for s in sources])
    picks = rng.choice(len(sentences), size=count, replace=count > len(sentences))
    specs = []
    for i in picks:
        source = str(rng.choice(sources, p=weights / weights.sum()))
        if source == "recorded":
            specs.append(recorded_utterance(rng, speakers, forbidden))
        else:
            specs.append(utterance(rng, voices, source, sentences[int(i)]))
    return specs


def plan_hours(specs, jobs, rng, sample=60):
    """Hours of speech per source of a training plan without speaking it: recorded utterances
    exactly (each recording decoded once), synthetic ones from a drawn sample of each source."""
    files = sorted({f for s in specs if s["source"] == "recorded" for f in s["files"]})
    with ProcessPoolExecutor(max_workers=jobs) as ex:
        lengths = dict(zip(files, ex.map(recorded_length, files, chunksize=8)))
    rows = []
    for source in SOURCE_WEIGHTS:
        mine = [s for s in specs if s["source"] == source]
        if source == "recorded":
            seconds = sum((sum(lengths[f] for f in s["files"]) + sum(recorded_pauses(s))) / s["speed_factor"]
                          for s in mine) / RATE
            unique = sum(lengths.values()) / RATE
            note = f"exact; {len(files)} recordings, {unique / 60:.1f} min of distinct speech"
        else:
            drawn = [mine[int(i)] for i in rng.choice(len(mine), size=min(sample, len(mine)), replace=False)]
            with ProcessPoolExecutor(max_workers=jobs) as ex:
                spoken = [x for x in ex.map(speak, drawn, chunksize=4) if x is not None]
            seconds = len(mine) * float(np.mean([len(x) for x in spoken])) / RATE if spoken else 0.0
            note = f"from {len(drawn)} spoken"
        rows.append((source, len(mine), seconds / 3600, note))
    total = sum(r[2] for r in rows)
    print("| source | utterances | hours | share of hours | how |\n|---|---|---|---|---|")
    for source, n, hours, note in rows:
        print(f"| {source} | {n} | {hours:.2f} | {100 * hours / total:.0f}% | {note} |")
    print(f"| all | {len(specs)} | {total:.2f} | 100% | |")
    by_package = {}
    for s in specs:
        if s["source"] == "recorded":
            by_package.setdefault(s["speech_package"], []).append(s)
    for package, mine in sorted(by_package.items()):
        print(f"recorded {package}: {len(mine)} utterances")


def recorded_length(path):
    return len(nc.trim_silence(decode_recording(path)))


def build_train(out, specs, rng, jobs, packages_dir, noise_clips):
    root = os.path.join(out, TRAIN)
    os.makedirs(root, exist_ok=True)
    count = len(specs)
    log(f"speech: {count} training utterances with {jobs} jobs")
    with ProcessPoolExecutor(max_workers=jobs) as ex:
        spoken = list(ex.map(speak, specs, chunksize=16))
    chunks, items, offset = [], [], 0
    for spec, x in zip(specs, spoken):
        if x is None:
            continue
        x = to_int16(x)
        items.append(dict(offset=offset, length=len(x), **{k: spec[k] for k in
                     ("source", "speaker", "text", "speed", "voice", "variant", "pitch", "engine", "speech_package",
                      "speed_factor") if k in spec}))
        chunks.append(x)
        offset += len(x)
    np.save(os.path.join(root, "speech.npy"), np.concatenate(chunks))
    plan, recorded = noise_plan(TRAIN, rng, noise_clips, packages_dir)
    bank = make_noise_bank(plan, recorded, int(NOISE_SECONDS * RATE), jobs)
    np.save(os.path.join(root, "noise.npy"), np.stack(bank))
    rooms = np.zeros((ROOMS, int(nc.RT60_RANGE_S[1] * RATE)), dtype=np.float32)
    for i in range(ROOMS):
        h, _ = nc.room_response(rng)
        rooms[i, :len(h)] = h
    np.save(os.path.join(root, "rooms.npy"), rooms)
    manifest = {"items": items, "noise": plan, "speakers": sorted({i["speaker"] for i in items}),
                "sentences": sorted({i["text"] for i in items})}
    with open(os.path.join(root, "items.json"), "w") as f:
        json.dump(manifest, f)
    hours = {}
    for item in items:
        hours[item["source"]] = hours.get(item["source"], 0.0) + item["length"] / RATE / 3600
    log(f"speech: {len(items)} training utterances, {offset / RATE / 3600:.2f} h ("
        + ", ".join(f"{k} {v:.2f} h" for k, v in hours.items()) + ")")
    return manifest


def write_set(root, name, entries, noise_of, rng, jobs):
    """Speaks each entry once and writes it at every ratio of its "snrs"; returns the manifest."""
    os.makedirs(root, exist_ok=True)
    with ProcessPoolExecutor(max_workers=jobs) as ex:
        spoken = list(ex.map(speak, entries, chunksize=4))
    items = []
    for index, (spec, x) in enumerate(zip(entries, spoken)):
        if x is None:
            continue
        x = np.concatenate([np.zeros(int(0.3 * RATE)), x, np.zeros(int(0.3 * RATE))])
        for snr in spec["snrs"]:
            noise_entry, noise = noise_of(len(x)) if snr is not None else (None, None)
            file = f"{index:04d}-{'clean' if snr is None else f'{int(snr)}dB'}.wav"
            nc.write_wav(os.path.join(root, file), mix(x, noise, snr, rng))
            item = {k: spec[k] for k in ("source", "speaker", "text", "speed", "voice", "variant", "pitch", "engine",
                                         "speech_package") if k in spec}
            item.update(file=file, snr="clean" if snr is None else f"{int(snr)} dB", seconds=round(len(x) / RATE, 3))
            if noise_entry:
                item.update(noise_kind=noise_entry["kind"], noise_seed=noise_entry["seed"],
                            noise_package=noise_entry["package"])
            items.append(item)
    manifest = {"items": items, "speakers": sorted({i["speaker"] for i in items}),
                "sentences": sorted({i["text"] for i in items})}
    with open(os.path.join(root, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    log(f"speech: {len(items)} {name} files")
    return manifest


def noise_source(split, rng, packages_dir, jobs, clips):
    plan, recorded = noise_plan(split, rng, clips, packages_dir)
    bank = make_noise_bank(plan, recorded, int(NOISE_SECONDS * RATE), jobs)
    state = {"i": 0}

    def draw(n):
        entry, clip = plan[state["i"] % len(plan)], bank[state["i"] % len(plan)]
        state["i"] += 1
        reps = int(np.ceil(n / len(clip)))
        return entry, np.tile(clip, reps)[:n].astype(np.float64)
    return draw


def heldout_recorded_entries(rng, count, catalogue):
    """count recordings of each held-out recorded package, each a source row of its own."""
    entries = []
    for package, clips in catalogue.items():
        order = rng.permutation(len(clips))[:count]
        for i in sorted(order):
            clip = clips[int(i)]
            entries.append({"source": HELDOUT_RECORDED_SOURCES[package], "speaker": clip["speaker"],
                            "text": clip["text"], "files": [clip["file"]], "speech_package": package})
    return entries


def check_split(train, validation, heldout, voices):
    """Refuses to finish when the held-out set shares a speaker, sentence, source package or
    noise seed with the training or validation sets, or when training speech comes from a
    package the noise recipe holds out."""
    for name, other in (("training", train), ("validation", validation)):
        for key in ("speakers", "sentences"):
            shared = set(heldout[key]) & set(other[key])
            if shared:
                raise RuntimeError(f"the held-out and {name} sets share {key}: {sorted(shared)[:5]}")
    used = lambda m, k: {i[k] for i in m["items"] if i.get(k) is not None}
    for key in ("voice", "variant"):
        shared = {v for v in used(heldout, key) if v} & used(train, key)
        if shared:
            raise RuntimeError(f"the held-out and training sets share {key} values: {sorted(shared)[:5]}")
    train_seeds = {e["seed"] for e in train["noise"]} | used(validation, "noise_seed")
    if used(heldout, "noise_seed") & train_seeds:
        raise RuntimeError("the held-out and training sets share a noise seed")
    by_name = recorded_packages.BY_NAME
    source = lambda p: by_name[p].source if p in by_name else p
    train_speech = used(train, "speech_package") | used(validation, "speech_package")
    held_by_noise = sorted(p for p in train_speech if p in by_name and by_name[p].split == recorded_packages.HELDOUT)
    if held_by_noise:
        raise RuntimeError(f"training speech from packages the noise recipe holds out: {held_by_noise}")
    train_packages = {source(e["package"]) for e in train["noise"] if e["package"]} | \
        {source(p) for p in used(validation, "noise_package") | train_speech}
    held_packages = {source(p) for p in used(heldout, "noise_package") | used(heldout, "speech_package")}
    if train_packages & held_packages:
        raise RuntimeError(f"the sets share source packages: {sorted(train_packages & held_packages)}")
    if set(voices[HELDOUT]["synth"]) & set(voices[TRAIN]["synth"]):
        raise RuntimeError("the sets share a synthetic speaker")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--text", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--speech-packages", default=speech_packages_dir(),
                        help="this recipe's unpacked packages of recorded speech and transcripts")
    parser.add_argument("--transcripts", help="unpacked asterisk-core-sounds-en (default: in --speech-packages)")
    parser.add_argument("--packages", default=recorded_packages.default_packages_dir(),
                        help="the noise recipe's unpacked packages")
    parser.add_argument("--seed", type=int, default=20261219)
    parser.add_argument("--train", type=int, default=16000)
    parser.add_argument("--validation", type=int, default=60)
    parser.add_argument("--heldout", type=int, default=40, help="utterances per held-out source")
    parser.add_argument("--noise-clips", type=int, default=400, help="training noise clips of 6 s")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--plan", action="store_true",
                        help="print the hours of training speech per source and make nothing")
    args = parser.parse_args(argv)
    transcripts = args.transcripts or os.path.join(args.speech_packages, "asterisk-core-sounds-en")
    rng = np.random.default_rng(args.seed)
    read = lambda name: open(os.path.join(args.text, f"{name}.txt")).read().split("\n")
    sentences = {name: [s for s in read(name) if s] for name in (TRAIN, VALIDATION, HELDOUT)}
    voices = split_voices(rng)
    recorded = {split: recorded_catalogue(split, args.packages, args.speech_packages, transcripts)
                for split in (TRAIN, HELDOUT)}
    voices[TRAIN]["recorded"] = sorted({c["speaker"] for clips in recorded[TRAIN].values() for c in clips})
    voices[HELDOUT]["recorded"] = sorted({c["speaker"] for clips in recorded[HELDOUT].values() for c in clips})
    # No training utterance may be a held-out text, which the split check would refuse.
    forbidden = {c["text"] for clips in recorded[HELDOUT].values() for c in clips} | set(sentences[HELDOUT])
    specs = train_specs(voices[TRAIN], sentences[TRAIN], args.train, rng, recorded[TRAIN], forbidden)
    if args.plan:
        plan_hours(specs, args.jobs, rng)
        return 0
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "voices.json"), "w") as f:
        json.dump(voices, f, indent=1)

    train = build_train(args.out, specs, rng, args.jobs, args.packages, args.noise_clips)

    validation_entries = []
    for i, text in enumerate(rng.choice(sentences[VALIDATION], size=args.validation, replace=False)):
        source = SYNTH_SOURCES[i % len(SYNTH_SOURCES)]
        validation_entries.append(dict(utterance(rng, voices[TRAIN], source, str(text)),
                                       snrs=[(None, 20.0, 10.0)[i % 3]]))
    set_clips = min(64, args.noise_clips)
    validation = write_set(os.path.join(args.out, VALIDATION), "validation", validation_entries,
                           noise_source(VALIDATION, rng, args.packages, args.jobs, set_clips), rng, args.jobs)

    held_entries = []
    held_texts = iter(rng.permutation(sentences[HELDOUT]))
    for source in SYNTH_SOURCES:
        for _ in range(args.heldout):
            held_entries.append(dict(utterance(rng, voices[HELDOUT], source, str(next(held_texts))),
                                     snrs=list(HELDOUT_SNRS)))
    for entry in heldout_recorded_entries(rng, args.heldout, recorded[HELDOUT]):
        held_entries.append(dict(entry, snrs=list(HELDOUT_SNRS)))
    heldout = write_set(os.path.join(args.out, HELDOUT), "held-out", held_entries,
                        noise_source(HELDOUT, rng, args.packages, args.jobs, set_clips), rng, args.jobs)
    check_split(train, validation, heldout, voices)
    log("speech: split check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
