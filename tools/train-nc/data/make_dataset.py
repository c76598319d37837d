#!/usr/bin/python3
"""Seeded data recipe of the noise-cancellation model: noisy speech made on this machine.

Speech comes from espeak-ng (many voices and variants, speeds and pitches); noise comes from
the generators below; both are mixed at a chosen signal-to-noise ratio with the overall level
varied. Everything is derived from one seed, so the same seed and the same espeak-ng give the
same data (bit-identity across espeak-ng versions is not promised).

Output, under --out:
  train/   clean/*.wav noise/*.wav mix/*.wav manifest.json
  heldout/ clean/*.wav noise/*.wav mix/*.wav manifest.json
All WAV files are 16 kHz mono 16-bit PCM; in each manifest, paths are relative to it.

The split rule, which keeps the held-out set apart from the training set:
  - Voices: the espeak-ng language voices and the voice variants are each shuffled with the
    seed and cut in two; every utterance of a split, the babble included, uses a language
    voice and a variant of that split only. No language voice and no variant is in both.
  - Noise seeds: every noise clip has its own integer seed; training clips use even seeds,
    held-out clips odd seeds, so no noise seed is in both.
  - Mixtures: every mixture is made from its own utterance and its own noise clip; no
    utterance, noise clip or mixture is reused across the splits.
Training mixtures take a signal-to-noise ratio drawn from [-5, 20] dB; held-out utterances are
each mixed at every ratio of --heldout-snrs (0, 5, 10 and 20 dB by default), with a fresh
noise clip per ratio.

Standard library and numpy only.
"""

import argparse
import hashlib
import json
import math
import os
import subprocess
import sys
import tempfile
import wave
from concurrent.futures import ProcessPoolExecutor

import numpy as np

RATE = 16000
TRAIN, HELDOUT = "train", "heldout"
# Part of the language voices and variants kept for the held-out set.
HELDOUT_VOICE_SHARE = 0.2
# Speech level (active speech, dB relative to full scale) of a mixture's clean part.
LEVEL_RANGE_DB = (-38.0, -16.0)
TRAIN_SNR_RANGE_DB = (-5.0, 20.0)
# A mixture whose peak would pass this is scaled down as a whole, so nothing clips.
PEAK_LIMIT = 0.95

WORDS = (
    "the a one two three voice call meeting today tomorrow morning evening please thank you "
    "we will can could should would have has had number house window water light music "
    "office people project report quickly slowly again never always maybe yes no hello "
    "listen speak answer question problem simple better under over between after before "
    "green yellow blue red black white small large long short first last next every "
    "city river garden kitchen table paper letter station train ticket doctor teacher "
    "friend family weather summer winter market money price minute hour second week "
    "month year open close start finish bring carry follow remember forget understand"
).split()


def log(message):
    print(message, file=sys.stderr, flush=True)


def espeak_voices():
    """Language voice names and variant names known to this espeak-ng, sorted."""
    out = subprocess.run(["espeak-ng", "--voices"], check=True, capture_output=True, text=True).stdout
    languages = sorted({line.split()[1] for line in out.splitlines()[1:] if len(line.split()) > 3})
    out = subprocess.run(["espeak-ng", "--voices=variant"], check=True, capture_output=True, text=True).stdout
    variants = set()
    for line in out.splitlines()[1:]:
        fields = line.split()
        files = [f for f in fields if f.startswith("!v/")]
        if files:
            variants.add(files[0][3:])
    # A few listed voices do not speak on every build; only those that do are used.
    variants = sorted(variants)
    with ProcessPoolExecutor(max_workers=8) as executor:
        language_ok = list(executor.map(speaks, languages))
        variant_ok = list(executor.map(speaks, [f"en+{v}" for v in variants]))
    return ([v for v, ok in zip(languages, language_ok) if ok],
            [v for v, ok in zip(variants, variant_ok) if ok])


def speaks(voice):
    result = subprocess.run(["espeak-ng", "-v", voice, "--stdout", "--", "12"], capture_output=True)
    return result.returncode == 0 and len(result.stdout) > 1000


def split_names(names, rng):
    """Shuffles the names with the seed and cuts off the held-out share (at least one)."""
    order = list(names)
    rng.shuffle(order)
    count = max(1, int(round(len(order) * HELDOUT_VOICE_SHARE)))
    return {HELDOUT: sorted(order[:count]), TRAIN: sorted(order[count:])}


def resample(x, rate_in, rate_out):
    """Band-limited resampling through the spectrum; clips are short, so one transform is fine."""
    if rate_in == rate_out or len(x) == 0:
        return x
    n = len(x)
    m = int(round(n * rate_out / rate_in))
    spectrum = np.fft.rfft(x)
    keep = min(len(spectrum), m // 2 + 1)
    out_spectrum = np.zeros(m // 2 + 1, dtype=complex)
    out_spectrum[:keep] = spectrum[:keep]
    return np.fft.irfft(out_spectrum, m) * (m / n)


def read_wav(path):
    with wave.open(path, "rb") as w:
        rate, width, channels = w.getframerate(), w.getsampwidth(), w.getnchannels()
        data = w.readframes(w.getnframes())
    if width != 2:
        raise RuntimeError(f"{path}: expected 16-bit samples")
    x = np.frombuffer(data, dtype="<i2").astype(np.float64) / 32768.0
    if channels > 1:
        x = x.reshape(-1, channels).mean(axis=1)
    return x, rate


def write_wav(path, x):
    samples = np.clip(np.round(x * 32768.0), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())


def make_text(rng):
    """A few made-up sentences; digits are read out in the voice's own language."""
    parts = []
    for _ in range(int(rng.integers(1, 3))):
        words = [WORDS[int(i)] for i in rng.integers(0, len(WORDS), int(rng.integers(5, 13)))]
        if rng.random() < 0.4:
            words.insert(int(rng.integers(0, len(words))), str(int(rng.integers(2, 99999))))
        parts.append(" ".join(words).capitalize() + ".")
    return " ".join(parts)


def synthesize(spec):
    """Speaks one utterance (a dict of voice, variant, speed, pitch, text); 16 kHz float.

    Some voice and variant pairs of this espeak-ng build crash on some texts; the
    utterance is then spoken by the same language voice without the variant, and
    last without the numbers, so the voice split and the seed still decide everything.
    """
    voice = f"{spec['voice']}+{spec['variant']}"
    words_only = " ".join(w for w in spec["text"].split() if not w.isdigit())
    attempts = [(voice, spec["text"]), (spec["voice"], spec["text"]), (spec["voice"], words_only)]
    for i, (name, text) in enumerate(attempts):
        with tempfile.NamedTemporaryFile(suffix=".wav") as tmp:
            result = subprocess.run(
                ["espeak-ng", "-v", name, "-s", str(spec["speed"]), "-p", str(spec["pitch"]),
                 "-w", tmp.name, "--", text], capture_output=True)
            if result.returncode == 0:
                x, rate = read_wav(tmp.name)
                return trim_silence(resample(x, rate, RATE))
        if i == len(attempts) - 1:
            raise subprocess.CalledProcessError(result.returncode, result.args, result.stdout, result.stderr)


def frame_energies(x, frame=320):
    count = len(x) // frame
    if count == 0:
        return np.array([np.mean(x ** 2)]) if len(x) else np.array([0.0])
    return np.mean(x[: count * frame].reshape(count, frame) ** 2, axis=1)


def trim_silence(x, frame=320):
    """Cuts leading and trailing frames more than 50 dB below the loudest, keeping 100 ms."""
    e = frame_energies(x, frame)
    if e.max() <= 0:
        return x
    active = np.nonzero(e > e.max() * 1e-5)[0]
    start = max(0, active[0] * frame - RATE // 10)
    end = min(len(x), (active[-1] + 1) * frame + RATE // 10)
    return x[start:end]


def active_power(x):
    """Mean power over the frames within 40 dB of the loudest, so pauses do not lower it."""
    e = frame_energies(x)
    if e.max() <= 0:
        return 0.0
    return float(np.mean(e[e > e.max() * 1e-4]))


# ---- noise generators: each takes a numpy Generator and a length, returns unit-power noise ----

def shaped_noise(rng, n, exponent):
    """Noise whose power falls as 1/f^exponent (0 white, 1 pink, 2 brown)."""
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    f[0] = f[1] if n > 1 else 1.0
    spectrum *= f ** (-exponent / 2.0)
    spectrum[0] = 0.0
    return np.fft.irfft(spectrum, n)


def band_noise(rng, n, low, high):
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    # Soft edges, about a quarter of the band wide, so the band does not ring.
    width = max(10.0, (high - low) / 4.0)
    gain = 1.0 / (1.0 + np.exp(-(f - low) / width * 4)) / (1.0 + np.exp((f - high) / width * 4))
    return np.fft.irfft(spectrum * gain, n)


def noise_white(rng, n):
    return rng.standard_normal(n)


def noise_pink(rng, n):
    return shaped_noise(rng, n, 1.0)


def noise_brown(rng, n):
    return shaped_noise(rng, n, 2.0)


def noise_hum(rng, n):
    """Mains hum: 50 or 60 Hz with harmonics of falling, random strength, and a little hiss."""
    t = np.arange(n) / RATE
    f0 = (50.0 if rng.random() < 0.5 else 60.0) * (1.0 + rng.uniform(-0.01, 0.01))
    x = np.zeros(n)
    for k in range(1, int(rng.integers(4, 16)) + 1):
        x += rng.uniform(0.2, 1.0) / k ** rng.uniform(0.3, 1.2) * np.sin(2 * np.pi * k * f0 * t + rng.uniform(0, 2 * np.pi))
    return x + 0.02 * rng.standard_normal(n)


def noise_fan(rng, n):
    """A fan: band-limited rush, slowly modulated at the blade rate, with a weak blade tone."""
    t = np.arange(n) / RATE
    low = rng.uniform(60.0, 800.0)
    x = band_noise(rng, n, low, low * rng.uniform(2.0, 8.0))
    blade = rng.uniform(5.0, 40.0)
    x *= 1.0 + rng.uniform(0.05, 0.3) * np.sin(2 * np.pi * blade * t)
    x /= np.sqrt(np.mean(x ** 2)) + 1e-12
    return x + rng.uniform(0.0, 0.5) * np.sin(2 * np.pi * blade * rng.integers(2, 9) * t)


def noise_engine(rng, n):
    """An engine: harmonics of a drifting firing rate over low rumble."""
    t = np.arange(n) / RATE
    base = rng.uniform(20.0, 90.0)
    rate = base * (1.0 + rng.uniform(0.02, 0.2) * np.sin(2 * np.pi * rng.uniform(0.05, 0.5) * t))
    phase = 2 * np.pi * np.cumsum(rate) / RATE
    x = np.zeros(n)
    for k in range(1, int(rng.integers(6, 30)) + 1):
        x += rng.uniform(0.1, 1.0) / k ** 0.7 * np.sin(k * phase + rng.uniform(0, 2 * np.pi))
    x /= np.sqrt(np.mean(x ** 2)) + 1e-12
    return x + rng.uniform(0.3, 1.5) * band_noise(rng, n, 20.0, rng.uniform(200.0, 1500.0)) * 3.0


def decaying_bursts(rng, n, times, length_range, decay_range, band):
    x = np.zeros(n)
    for start in times:
        length = int(rng.uniform(*length_range) * RATE)
        if start >= n or length < 2:
            continue
        length = min(length, n - start)
        burst = band_noise(rng, max(length, 64), band[0], band[1] * rng.uniform(0.5, 1.0))[:length]
        envelope = np.exp(-np.arange(length) / (rng.uniform(*decay_range) * RATE))
        x[start:start + length] += rng.uniform(0.3, 1.0) * burst * envelope
    return x


def noise_clicks(rng, n):
    """Clicks and pops: sparse, sharp, decaying impulses at random times."""
    count = max(1, int(n / RATE * rng.uniform(1.0, 8.0)))
    times = np.sort(rng.integers(0, n, count))
    x = decaying_bursts(rng, n, times, (0.002, 0.01), (0.0005, 0.003), (500.0, 7500.0))
    return x + 0.005 * rng.standard_normal(n)


def noise_keyboard(rng, n):
    """Typing: key presses at 3 to 10 per second with jitter, each a short bright burst and a release."""
    rate = rng.uniform(3.0, 10.0)
    times, t = [], 0.0
    while t < n / RATE:
        t += rng.exponential(1.0 / rate)
        times.append(int(t * RATE))
        if rng.random() < 0.7:
            times.append(int((t + rng.uniform(0.04, 0.12)) * RATE))
    x = decaying_bursts(rng, n, times, (0.005, 0.025), (0.002, 0.008), (1000.0, 7000.0))
    return x + 0.003 * rng.standard_normal(n)


GENERATORS = {
    "white": noise_white, "pink": noise_pink, "brown": noise_brown, "hum": noise_hum,
    "fan": noise_fan, "engine": noise_engine, "clicks": noise_clicks, "keyboard": noise_keyboard,
}
KINDS = list(GENERATORS) + ["babble"]


def babble(rng, n, pool):
    """Babble: three to seven utterances of the split's babble pool, staggered and looped."""
    x = np.zeros(n)
    for index in rng.choice(len(pool), size=min(len(pool), int(rng.integers(3, 8))), replace=False):
        talker = pool[int(index)]
        talker = talker / (np.sqrt(active_power(talker)) + 1e-12)
        reps = int(math.ceil((n + len(talker)) / len(talker))) + 1
        looped = np.tile(talker, reps)
        start = int(rng.integers(0, len(talker)))
        x += rng.uniform(0.5, 1.0) * looped[start:start + n]
    return x


def make_noise(kind, seed, n, pool):
    rng = np.random.default_rng(seed)
    x = babble(rng, n, pool) if kind == "babble" else GENERATORS[kind](rng, n)
    x = x / (np.sqrt(np.mean(x ** 2)) + 1e-12)
    # A third of the clips carry a weaker second kind (never babble), as real rooms do.
    if rng.random() < 1.0 / 3.0:
        second = GENERATORS[str(rng.choice(list(GENERATORS)))](rng, n)
        second /= np.sqrt(np.mean(second ** 2)) + 1e-12
        x = x + second * 10 ** (rng.uniform(-15.0, -6.0) / 20.0)
    return x


def utterance_spec(rng, voices):
    return {
        "voice": str(rng.choice(voices["languages"])),
        "variant": str(rng.choice(voices["variants"])),
        "speed": int(rng.integers(110, 241)),
        "pitch": int(rng.integers(10, 91)),
        "text": make_text(rng),
    }


def make_item(job):
    """Writes one utterance's clean, noise and mixture files for each of its ratios."""
    root, pool_path, utt = job["root"], job["pool"], job["utterance"]
    speech = synthesize(utt)
    if job["pad"]:
        # Silence around the speech, so a suppressor's handling of noise alone is measured too.
        pad = int(job["pad"] * RATE)
        speech = np.concatenate([np.zeros(pad), speech, np.zeros(pad)])
    pool = list(np.load(pool_path, allow_pickle=True)) if pool_path else []
    records = []
    for mixture in job["mixtures"]:
        noise = make_noise(mixture["noise_kind"], mixture["noise_seed"], len(speech), pool)
        level = 10 ** (mixture["level_db"] / 20.0)
        clean = speech * level / (np.sqrt(active_power(speech)) + 1e-12)
        noise = noise * np.sqrt(active_power(clean)) * 10 ** (-mixture["snr_db"] / 20.0)
        mix = clean + noise
        peak = np.max(np.abs(mix))
        if peak > PEAK_LIMIT:
            clean, noise, mix = (s * (PEAK_LIMIT / peak) for s in (clean, noise, mix))
        name = f"{mixture['id']}.wav"
        for folder, signal in (("clean", clean), ("noise", noise), ("mix", mix)):
            write_wav(os.path.join(root, folder, name), signal)
        records.append(dict(mixture, clean=f"clean/{name}", noise=f"noise/{name}", mix=f"mix/{name}",
                            seconds=round(len(mix) / RATE, 3), **{k: utt[k] for k in ("voice", "variant", "speed", "pitch", "text")}))
    return records


def make_pool(voices, rng, count):
    specs = [utterance_spec(rng, voices) for _ in range(count)]
    return specs


def build_split(name, out, voices, seed, utterances, snrs, pad, babble_count, jobs):
    root = os.path.join(out, name)
    for folder in ("clean", "noise", "mix"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    split_id = 0 if name == TRAIN else 1
    rng = np.random.default_rng(np.random.SeedSequence([seed, split_id]))

    log(f"{name}: speaking {babble_count} babble utterances")
    pool_specs = make_pool(voices, rng, babble_count)
    with ProcessPoolExecutor(max_workers=jobs) as executor:
        pool = list(executor.map(synthesize, pool_specs))
    pool_path = os.path.join(root, "babble-pool.npy")
    pool_array = np.empty(len(pool), dtype=object)
    pool_array[:] = pool
    np.save(pool_path, pool_array, allow_pickle=True)

    work, noise_index = [], 0
    for index in range(utterances):
        utt = utterance_spec(rng, voices)
        mixtures = []
        ratios = snrs if snrs else [round(float(rng.uniform(*TRAIN_SNR_RANGE_DB)), 2)]
        for snr in ratios:
            # Even noise seeds for training, odd for held-out (see the split rule above).
            noise_seed = (seed * 1_000_003 + noise_index) * 2 + split_id
            noise_index += 1
            mixtures.append({
                "id": f"{name}-{index:05d}" + (f"-snr{int(snr):+03d}" if snrs else ""),
                "snr_db": float(snr),
                "level_db": round(float(rng.uniform(*LEVEL_RANGE_DB)), 2),
                "noise_kind": str(rng.choice(KINDS)),
                "noise_seed": int(noise_seed),
            })
        work.append({"root": root, "pool": pool_path, "utterance": utt, "mixtures": mixtures, "pad": pad})

    log(f"{name}: making {sum(len(w['mixtures']) for w in work)} mixtures on {jobs} processes")
    items = []
    with ProcessPoolExecutor(max_workers=jobs) as executor:
        for records in executor.map(make_item, work, chunksize=4):
            items.extend(records)
    os.remove(pool_path)
    manifest = {
        "split": name, "seed": seed, "sample_rate": RATE,
        "languages": voices["languages"], "variants": voices["variants"],
        "items": items,
    }
    with open(os.path.join(root, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    return manifest


def check_split(train, heldout):
    """Refuses to finish when the two sets share a voice, a noise seed or a mixture."""
    def used(manifest, key):
        return {item[key] for item in manifest["items"]}
    for key in ("voice", "variant", "noise_seed"):
        shared = used(train, key) & used(heldout, key)
        if shared:
            raise RuntimeError(f"the sets share {key} values: {sorted(shared)[:5]}")
    def digest(manifest):
        return {hashlib.sha256(json.dumps(i, sort_keys=True).encode()).hexdigest() for i in manifest["items"]}
    if digest(train) & digest(heldout):
        raise RuntimeError("the sets share a mixture")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True, help="output folder (train/ and heldout/ go under it)")
    parser.add_argument("--seed", type=int, default=20240901)
    parser.add_argument("--train", type=int, default=3000, help="training mixtures (one ratio each)")
    parser.add_argument("--heldout", type=int, default=40, help="held-out utterances (each at every ratio)")
    parser.add_argument("--heldout-snrs", default="0,5,10,20", help="held-out ratios in dB, comma-separated")
    parser.add_argument("--babble", type=int, default=60, help="babble utterances per set")
    parser.add_argument("--pad", type=float, default=0.5, help="seconds of silence around each utterance")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("--only", choices=(TRAIN, HELDOUT), help="make one set only")
    args = parser.parse_args(argv)

    languages, variants = espeak_voices()
    if len(languages) < 2 or len(variants) < 2:
        raise SystemExit("espeak-ng offers too few voices to split")
    rng = np.random.default_rng(np.random.SeedSequence([args.seed, 7]))
    lang_split, variant_split = split_names(languages, rng), split_names(variants, rng)
    voices = {s: {"languages": lang_split[s], "variants": variant_split[s]} for s in (TRAIN, HELDOUT)}

    snrs = [float(s) for s in args.heldout_snrs.split(",") if s.strip()]
    manifests = {}
    if args.only in (None, TRAIN):
        manifests[TRAIN] = build_split(TRAIN, args.out, voices[TRAIN], args.seed, args.train, None,
                                       args.pad, args.babble, args.jobs)
    if args.only in (None, HELDOUT):
        manifests[HELDOUT] = build_split(HELDOUT, args.out, voices[HELDOUT], args.seed, args.heldout, snrs,
                                         args.pad, args.babble, args.jobs)
    if len(manifests) == 2:
        check_split(manifests[TRAIN], manifests[HELDOUT])
    log("done")


if __name__ == "__main__":
    main()
