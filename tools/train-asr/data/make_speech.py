#!/usr/bin/python3
"""Seeded speech of the speech-recognition recipe: the sentences of text.py spoken by
espeak-ng, flite and festival voices, and the recorded telephony prompts with their
transcripts; the noise, rooms and devices are the noise-cancellation recipe's
(tools/train-nc/data/make_dataset.py), used the same way.

  make_speech.py --text DIR --out DIR [--seed N] [--train N] [--validation N] [--heldout N]
                 [--noise-clips N] [--jobs N]

Output under --out (all audio 16 kHz mono):
  voices.json        the speakers of each set
  train/speech.npy   the training utterances, clean, 16-bit, one after another;
  train/items.json   per utterance its offset, length, text, source and speaker
  train/noise.npy    training noise clips (unit power) and train/rooms.npy room responses;
                     the training step mixes them in on the fly, seeded by epoch and item
  validation/        WAV files and manifest.json: training voices reading validation
                     sentences, clean and in noise (for tuning the decoder)
  heldout/           WAV files and manifest.json: held-out voices reading held-out
                     sentences and the held-out recorded speaker, each utterance clean and
                     at 20 and 10 dB signal-to-noise ratio in held-out noise

The split: espeak-ng language voices and variants, and the flite/festival speakers, are cut
in two with the seed (a speaker sounding through both engines counts once); sentences are
split by text.py; the recorded English prompts (one speaker) are held out whole, and the
held-out noise comes from the held-out packages of tools/train-nc/data/recorded_packages.py
and odd noise seeds (training noise: training packages, even seeds). check_split refuses to
finish when a speaker, sentence, source package or noise seed is in both sets.
"""

import argparse
import json
import os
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
ESPEAK_LANGUAGES = ("en-us", "en-gb", "en-gb-scotland", "en-gb-x-gbclan", "en-gb-x-rp", "en-gb-x-gbcwmd",
                    "en-029", "en-us-nyc")
SOURCE_WEIGHTS = {"espeak": 0.7, "flite": 0.18, "festival": 0.12}
SPEED_RANGE = (120, 221)
PITCH_RANGE = (20, 81)
HELDOUT_SNRS = (None, 20.0, 10.0)
NOISE_SECONDS, ROOMS = 6.0, 300
# The recorded prompts' package (audio) and the package of their transcripts.
PROMPT_AUDIO_PACKAGE = "asterisk-core-sounds-en-g722"
PROMPT_SPEAKER = "asterisk-core-sounds-en/Allison"


def log(message):
    print(message, file=sys.stderr, flush=True)


def split_voices(rng):
    languages, variants = nc.espeak_voices()
    languages = [v for v in ESPEAK_LANGUAGES if v in languages]
    synth = {k: v for k, v in nc.synth_speakers().items() if k in ENGLISH_SYNTH}
    # The plain American voice, the one a user of the demo hears first, always trains.
    language_split = nc.split_names([v for v in languages if v != "en-us"], rng, 0.3)
    language_split[TRAIN] = sorted(language_split[TRAIN] + ["en-us"])
    variant_split = nc.split_names(variants, rng, 0.2)
    return {
        TRAIN: {"languages": language_split[TRAIN], "variants": ["none"] + variant_split[TRAIN],
                "synth": {k: v for k, v in synth.items() if k not in HELDOUT_SYNTH}},
        HELDOUT: {"languages": language_split[HELDOUT], "variants": variant_split[HELDOUT],
                  "synth": {k: v for k, v in synth.items() if k in HELDOUT_SYNTH},
                  "recorded": [PROMPT_SPEAKER]},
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
        elif spec["source"] == "recorded":
            x = nc.decode(spec["file"])
        else:
            x = nc.speak_synth(spec)
    except Exception as e:  # an engine that crashes on one text loses that utterance only
        log(f"speech: {spec.get('speaker')} did not speak {spec['text']!r}: {e}")
        return None
    x = nc.trim_silence(x)
    return x if len(x) > RATE // 5 else None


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


def noise_plan(split, rng, count, packages_dir):
    """(kind, seed, package) of count noise clips: recorded kinds of the split's packages and
    generated kinds; training seeds even, held-out seeds odd."""
    recorded = recorded_packages.recorded_noise(packages_dir, TRAIN if split != HELDOUT else HELDOUT)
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


def build_train(out, voices, sentences, count, rng, jobs, packages_dir, noise_clips):
    root = os.path.join(out, TRAIN)
    os.makedirs(root, exist_ok=True)
    sources = list(SOURCE_WEIGHTS)
    weights = np.array([SOURCE_WEIGHTS[s] for s in sources])
    picks = rng.choice(len(sentences), size=count, replace=count > len(sentences))
    specs = [utterance(rng, voices, str(rng.choice(sources, p=weights / weights.sum())), sentences[int(i)])
             for i in picks]
    log(f"speech: {count} training utterances with {jobs} jobs")
    with ProcessPoolExecutor(max_workers=jobs) as ex:
        spoken = list(ex.map(speak, specs, chunksize=16))
    chunks, items, offset = [], [], 0
    for spec, x in zip(specs, spoken):
        if x is None:
            continue
        x = to_int16(x)
        items.append(dict(offset=offset, length=len(x), **{k: spec[k] for k in
                     ("source", "speaker", "text", "speed", "voice", "variant", "pitch", "engine") if k in spec}))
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
    log(f"speech: {len(items)} training utterances, {offset / RATE / 3600:.2f} h")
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


def prompt_entries(rng, count, transcripts_dir, packages_dir):
    index = os.path.join(transcripts_dir, "usr/share/doc/asterisk-core-sounds-en/core-sounds-en.txt.gz")
    audio = os.path.join(packages_dir, PROMPT_AUDIO_PACKAGE, "usr/share/asterisk/sounds/en_US_f_Allison")
    found = []
    for name, transcript in texts.prompt_transcripts(index):
        text = texts.normalise(transcript)
        path = os.path.join(audio, name + ".g722")
        if text and os.path.exists(path):
            found.append({"source": "recorded", "speaker": PROMPT_SPEAKER, "text": text, "file": path,
                          "speech_package": PROMPT_AUDIO_PACKAGE})
    order = rng.permutation(len(found))[:count]
    return [found[int(i)] for i in sorted(order)]


def check_split(train, validation, heldout, voices):
    """Refuses to finish when the held-out set shares a speaker, sentence, source package or
    noise seed with the training or validation sets."""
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
    train_packages = {source(e["package"]) for e in train["noise"] if e["package"]} | \
        {source(p) for p in used(validation, "noise_package")}
    held_packages = {source(p) for p in used(heldout, "noise_package") | used(heldout, "speech_package")}
    if train_packages & held_packages:
        raise RuntimeError(f"the sets share source packages: {sorted(train_packages & held_packages)}")
    if set(voices[HELDOUT]["synth"]) & set(voices[TRAIN]["synth"]):
        raise RuntimeError("the sets share a synthetic speaker")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--text", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--transcripts", required=True, help="unpacked asterisk-core-sounds-en")
    parser.add_argument("--packages", default=recorded_packages.default_packages_dir())
    parser.add_argument("--seed", type=int, default=20261219)
    parser.add_argument("--train", type=int, default=16000)
    parser.add_argument("--validation", type=int, default=60)
    parser.add_argument("--heldout", type=int, default=40, help="utterances per held-out source")
    parser.add_argument("--noise-clips", type=int, default=400, help="training noise clips of 6 s")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args(argv)
    rng = np.random.default_rng(args.seed)
    read = lambda name: open(os.path.join(args.text, f"{name}.txt")).read().split("\n")
    sentences = {name: [s for s in read(name) if s] for name in (TRAIN, VALIDATION, HELDOUT)}
    voices = split_voices(rng)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "voices.json"), "w") as f:
        json.dump(voices, f, indent=1)

    train = build_train(args.out, voices[TRAIN], sentences[TRAIN], args.train, rng, args.jobs, args.packages,
                        args.noise_clips)

    validation_entries = []
    for i, text in enumerate(rng.choice(sentences[VALIDATION], size=args.validation, replace=False)):
        source = list(SOURCE_WEIGHTS)[i % len(SOURCE_WEIGHTS)]
        validation_entries.append(dict(utterance(rng, voices[TRAIN], source, str(text)),
                                       snrs=[(None, 20.0, 10.0)[i % 3]]))
    set_clips = min(64, args.noise_clips)
    validation = write_set(os.path.join(args.out, VALIDATION), "validation", validation_entries,
                           noise_source(VALIDATION, rng, args.packages, args.jobs, set_clips), rng, args.jobs)

    held_entries = []
    held_texts = iter(rng.permutation(sentences[HELDOUT]))
    for source in SOURCE_WEIGHTS:
        for _ in range(args.heldout):
            held_entries.append(dict(utterance(rng, voices[HELDOUT], source, str(next(held_texts))),
                                     snrs=list(HELDOUT_SNRS)))
    for entry in prompt_entries(rng, args.heldout, args.transcripts, args.packages):
        held_entries.append(dict(entry, snrs=list(HELDOUT_SNRS)))
    heldout = write_set(os.path.join(args.out, HELDOUT), "held-out", held_entries,
                        noise_source(HELDOUT, rng, args.packages, args.jobs, set_clips), rng, args.jobs)
    check_split(train, validation, heldout, voices)
    log("speech: split check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
