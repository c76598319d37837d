#!/usr/bin/python3
"""Seeded data recipe of the noise-cancellation model: noisy speech made on this machine.

Speech comes from four sources: espeak-ng (many voices and variants, speeds and pitches), flite
and festival voices, and recorded speakers of Debian packages (telephony prompts, the spoken
letters, syllables and words of educational software in many languages, a game's voices; see
recorded_packages.py). A share of the speech is made reverberant with a generated room
response, its spectral tilt and level vary, and in some utterances the level drifts as the
talker moves. Most noise is recorded (music, ambient recordings, instruments, percussion,
machines and vehicles, game and desktop sounds, from Debian packages); babble of the split's
own talkers and the generators below (stationary, machine, impulsive, non-stationary,
music-like) are a minority of the training mix. Speech and noise are mixed at a chosen
signal-to-noise ratio, and most mixtures pass a drawn device: a microphone response and band
limits, some the telephone band and an 8-bit companding codec. Everything is derived from one
seed, so the same seed and the same tools give the same data (bit-identity across tool
versions is not promised).

Output, under --out:
  train/   clean/*.wav noise/*.wav mix/*.wav manifest.json
  heldout/ clean/*.wav noise/*.wav mix/*.wav manifest.json
All WAV files are 16 kHz mono 16-bit PCM; in each manifest, paths are relative to it. The
clean file is the speech as it reaches the microphone (reverberant where the room is, coloured
by the device), which is what a noise canceller should keep. Each mixture names the Debian
package of its recorded speech ("speech_package", with its files in "speech_files") and of its
recorded noise ("noise_package").

The split rule, which keeps the held-out set apart from the training set:
  - Recordings: every package of recorded speech or noise belongs to one set, fixed in
    recorded_packages.PACKAGES; held-out files come from source packages that no training
    file comes from, and the check refuses to finish when a source package is in both.
  - Speakers: the espeak-ng language voices and the voice variants and the other synthetic
    speakers (one speaker may sound through both flite and festival, and counts once) are
    each shuffled with the seed and cut in two; every utterance of a split, the babble
    included, uses speakers of that split only.
  - Noise seeds: every noise clip has its own integer seed; training clips use even seeds,
    held-out clips odd seeds, so no noise seed is in both.
  - Mixtures: every mixture is made from its own utterance and its own noise clip; no
    utterance, noise clip or mixture is reused across the splits.
Training mixtures take a signal-to-noise ratio drawn from [-5, 20] dB, a source at random and a
noise kind by TRAIN_NOISE_SHARES; held-out utterances go through the sources of
HELDOUT_SOURCE_CYCLE (half of them recorded speech) and every noise kind in turn (so that each
pair is measured) and are each mixed at every ratio of --heldout-snrs (0, 5 and 10 dB by
default), with a fresh noise clip per ratio.

Standard library and numpy; flite, festival's text2wave and ffmpeg (for the recorded files)
where the sources that need them are available. A source whose tool or files are missing is
left out with a note, unless --require-all-sources is given.
"""

import argparse
import functools
import hashlib
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import wave
from concurrent.futures import ProcessPoolExecutor

import numpy as np

import recorded_packages

RATE = 16000
TRAIN, HELDOUT = "train", "heldout"
# Part of the speakers (of each source) and of the recorded noise kept for the held-out set.
HELDOUT_SHARE = 0.2
# Speech level (active speech, dB relative to full scale) of a mixture's clean part.
LEVEL_RANGE_DB = (-45.0, -12.0)
# Share of the utterances whose level drifts while they are spoken (a talker moving, turning
# away), and how far, in dB either way.
LEVEL_DRIFT_SHARE = 0.5
LEVEL_DRIFT_DB = 6.0
# Share of the mixtures heard through a coloured device (microphone response, band limits),
# and of those the share that also pass a telephone band and an 8-bit companding codec.
DEVICE_SHARE = 0.6
TELEPHONE_SHARE = 0.15
# Training noise: recorded noise is the majority, generated noise a minority.
TRAIN_NOISE_SHARES = {"recorded": 0.6, "babble": 0.1, "generated": 0.3}
TRAIN_SNR_RANGE_DB = (-5.0, 20.0)
# A mixture whose peak would pass this is scaled down as a whole, so nothing clips.
PEAK_LIMIT = 0.95
# Share of the utterances spoken in a generated room, and its reverberation times.
REVERB_SHARE = 0.4
RT60_RANGE_S = (0.15, 0.9)
# Spectral tilt of speech and generated noise, in dB per octave around 1 kHz.
TILT_RANGE_DB = (-3.0, 3.0)
# Training mixtures per speech source, relative; held-out utterances take the sources in turn.
SOURCE_WEIGHTS = {"espeak": 0.35, "flite": 0.15, "festival": 0.25, "recorded": 0.25}
SOURCES = tuple(SOURCE_WEIGHTS)
# Held-out utterances take the sources in this order, so recorded speech is half of them.
HELDOUT_SOURCE_CYCLE = ("recorded", "espeak", "recorded", "flite", "recorded", "festival")

# Synthetic speakers of flite and festival. One speaker can sound through both engines, so
# the split is made over these names, never over the engines' voice names.
SYNTH_SPEAKERS = {
    "kal": [("flite", "kal16"), ("festival", "kal_diphone")],
    "slt": [("flite", "slt"), ("festival", "cmu_us_slt_arctic_hts")],
    "awb": [("flite", "awb")],
    "rms": [("flite", "rms")],
    "ked": [("festival", "ked_diphone")],
    "pc": [("festival", "pc_diphone")],
    "lp": [("festival", "lp_diphone")],
    "ona": [("festival", "upc_ca_ona_hts")],
    "nsh": [("festival", "msu_ru_nsh_clunits")],
    "dita": [("festival", "czech_dita")],
    "krb": [("festival", "czech_krb")],
    "machac": [("festival", "czech_machac")],
    "lj": [("festival", "suo_fi_lj_diphone")],
    "mv": [("festival", "hy_fi_mv_diphone")],
}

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


# ---- speech sources: which speakers this machine offers ----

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


def flite_voices():
    if not shutil.which("flite"):
        return set()
    out = subprocess.run(["flite", "-lv"], capture_output=True, text=True).stdout
    return set(out.split(":", 1)[-1].split())


def festival_voices():
    if not shutil.which("festival") or not shutil.which("text2wave"):
        return set()
    out = subprocess.run(["festival", "--pipe"], input="(print (voice.list))", capture_output=True,
                         text=True).stdout
    return set(out.replace("(", " ").replace(")", " ").split())


def synth_speakers():
    """The synthetic speakers with at least one engine voice on this machine, and those voices."""
    offered = {"flite": flite_voices(), "festival": festival_voices()}
    candidates = [(name, engine, voice) for name, voices in SYNTH_SPEAKERS.items()
                  for engine, voice in voices if voice in offered[engine]]
    # Some voices are installed but cannot read this recipe's text (their language's
    # front end only); only those that speak are used.
    with ProcessPoolExecutor(max_workers=8) as executor:
        ok = list(executor.map(synth_speaks, [(engine, voice) for _, engine, voice in candidates]))
    speakers = {}
    for (name, engine, voice), speaks_ok in zip(candidates, ok):
        if speaks_ok:
            speakers.setdefault(name, []).append((engine, voice))
    return speakers


def synth_speaks(engine_voice):
    engine, voice = engine_voice
    try:
        return len(speak_synth({"engine": engine, "voice": voice, "speed": 160,
                                "text": "Hello, the meeting is today at three."})) > RATE // 4
    except (RuntimeError, OSError, subprocess.SubprocessError):
        return False


def split_names(names, rng, share=HELDOUT_SHARE):
    """Shuffles the names with the seed and cuts off the held-out share (at least one)."""
    order = list(names)
    rng.shuffle(order)
    count = max(1, int(round(len(order) * share)))
    return {HELDOUT: sorted(order[:count]), TRAIN: sorted(order[count:])}


# ---- audio helpers ----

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


@functools.lru_cache(maxsize=64)
def decode(path):
    """A recorded file of any rate and channel count as 16 kHz mono float samples, decoded by
    ffmpeg; raw G.722 and GSM files have no header, so their format is named."""
    raw = {".g722": ["-f", "g722"], ".gsm": ["-f", "gsm"]}.get(os.path.splitext(path)[1].lower(), [])
    result = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", *raw, "-i", path,
                             "-f", "s16le", "-ac", "1", "-ar", str(RATE), "pipe:1"], capture_output=True)
    if result.returncode != 0:
        # A few packaged files are in codecs this ffmpeg lacks; they count as empty, and the
        # callers draw another.
        return np.zeros(0)
    out = result.stdout
    return np.frombuffer(out, dtype="<i2").astype(np.float64) / 32768.0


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


def tilt(x, db_per_octave):
    """Tilts the spectrum by db_per_octave around 1 kHz (DC and the lowest bins are held)."""
    if db_per_octave == 0 or len(x) < 2:
        return x
    spectrum = np.fft.rfft(x)
    f = np.maximum(np.fft.rfftfreq(len(x), 1.0 / RATE), 50.0)
    spectrum *= 10 ** (db_per_octave * np.log2(f / 1000.0) / 20.0)
    return np.fft.irfft(spectrum, len(x))


def room_response(rng):
    """A generated room: the direct sound, a few early reflections and an exponentially
    decaying diffuse tail of the drawn reverberation time (60 dB decay)."""
    rt60 = rng.uniform(*RT60_RANGE_S)
    n = int(rt60 * RATE)
    t = np.arange(n) / RATE
    tail = rng.standard_normal(n) * np.exp(-6.9078 * t / rt60)
    # The tail starts after the first reflections, 2 to 20 ms after the direct sound.
    onset = int(rng.uniform(0.002, 0.02) * RATE)
    tail[:onset] = 0.0
    h = np.zeros(n)
    h[0] = 1.0
    for _ in range(int(rng.integers(3, 9))):
        h[int(rng.integers(1, max(2, onset * 3)))] += rng.uniform(-0.6, 0.6)
    # Direct-to-reverberant ratio between -3 and 12 dB.
    drr = 10 ** (rng.uniform(-3.0, 12.0) / 10.0)
    tail *= np.sqrt(np.sum(h ** 2) / (drr * np.sum(tail ** 2) + 1e-12))
    return h + tail, rt60


def reverberate(x, h):
    size = 1 << int(math.ceil(math.log2(len(x) + len(h))))
    y = np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(h, size), size)
    return y[:len(x) + len(h) - 1]


def make_text(rng):
    """A few made-up sentences; digits are read out in the voice's own language."""
    parts = []
    for _ in range(int(rng.integers(1, 3))):
        words = [WORDS[int(i)] for i in rng.integers(0, len(WORDS), int(rng.integers(5, 13)))]
        if rng.random() < 0.4:
            words.insert(int(rng.integers(0, len(words))), str(int(rng.integers(2, 99999))))
        parts.append(" ".join(words).capitalize() + ".")
    return " ".join(parts)


# ---- speaking one utterance ----

def run_to_wav(command, text, wav):
    return subprocess.run(command, input=text, capture_output=True, text=True).returncode == 0 and \
        os.path.exists(wav) and os.path.getsize(wav) > 1000


def speak_espeak(spec):
    """Some voice and variant pairs of this espeak-ng build crash on some texts; the
    utterance is then spoken by the same language voice without the variant, and
    last without the numbers, so the voice split and the seed still decide everything."""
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
                return resample(x, rate, RATE)
        if i == len(attempts) - 1:
            raise subprocess.CalledProcessError(result.returncode, result.args, result.stdout, result.stderr)


def speak_synth(spec):
    """flite or festival; the speed is applied as the engine's duration stretch."""
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "out.wav")
        stretch = 160.0 / spec["speed"]
        if spec["engine"] == "flite":
            ok = run_to_wav(["flite", "-voice", spec["voice"], "--setf", f"duration_stretch={stretch:.3f}",
                             "-t", spec["text"], "-o", wav], None, wav)
        else:
            ok = run_to_wav(["text2wave", "-eval", f"(voice_{spec['voice']})", "-eval",
                             f"(Parameter.set 'Duration_Stretch {stretch:.3f})", "-o", wav], spec["text"], wav)
        if not ok:
            raise RuntimeError(f"{spec['engine']} voice {spec['voice']} did not speak")
        x, rate = read_wav(wav)
        return resample(x, rate, RATE)


def speak_recorded(spec):
    """Recordings of one speaker, each trimmed, with short pauses between, until the utterance
    is as long as its spec asks (prompts are sentences, letters and words are short)."""
    rng = np.random.default_rng(spec["seed"])
    pieces, length = [], 0
    for path in spec["files"]:
        piece = trim_silence(decode(path))
        if len(piece) == 0:
            continue
        pieces += [piece, np.zeros(int(rng.uniform(0.1, 0.4) * RATE))]
        length += len(pieces[-2]) + len(pieces[-1])
        if length >= spec["seconds"] * RATE:
            break
    if not pieces:
        raise RuntimeError(f"no recording of {spec['speaker']} decodes")
    return np.concatenate(pieces[:-1])


def synthesize(spec):
    """Speaks one utterance of any source; 16 kHz float, trimmed, with its room and tilt."""
    speak = {"espeak": speak_espeak, "flite": speak_synth, "festival": speak_synth,
             "recorded": speak_recorded}[spec["source"]]
    x = trim_silence(speak(spec))
    x = tilt(x, spec["tilt_db"])
    if spec.get("drift_seed") is not None:
        x = x * level_drift(np.random.default_rng(spec["drift_seed"]), len(x))
    if spec.get("room_seed") is not None:
        h, _ = room_response(np.random.default_rng(spec["room_seed"]))
        x = reverberate(x, h)
    return x


def level_drift(rng, n):
    """A slow gain curve of up to LEVEL_DRIFT_DB either way: two slow sines of random phase."""
    t = np.arange(n) / RATE
    db = np.zeros(n)
    for _ in range(2):
        db += rng.uniform(0.0, LEVEL_DRIFT_DB / 2) * np.sin(2 * np.pi * rng.uniform(0.05, 0.5) * t +
                                                           rng.uniform(0, 2 * np.pi))
    return 10 ** (db / 20.0)


# ---- the device: what the microphone and its channel do to speech and noise alike ----

def device_response(rng, n):
    """Gains per rfft bin of a drawn device: a low cut (50 to 300 Hz), a high roll-off (3.5
    to 7.8 kHz, of order 2 to 6), and one to three resonances or dips of up to 6 dB; the
    telephone band (300 to 3400 Hz, steep) in TELEPHONE_SHARE of the devices. Returns the
    gains and whether the codec follows."""
    f = np.maximum(np.fft.rfftfreq(n, 1.0 / RATE), 1.0)
    telephone = rng.random() < TELEPHONE_SHARE
    low, high, order = (300.0, 3400.0, 8) if telephone else (rng.uniform(50.0, 300.0), rng.uniform(3500.0, 7800.0),
                                                             int(rng.integers(1, 4)) * 2)
    gain = (f / low) ** 2 / np.sqrt(1.0 + (f / low) ** 4) / np.sqrt(1.0 + (f / high) ** (2 * order))
    for _ in range(int(rng.integers(1, 4))):
        centre, q, db = rng.uniform(500.0, 6000.0), rng.uniform(1.0, 4.0), rng.uniform(-6.0, 6.0)
        gain *= 10 ** (db / 20.0 * np.exp(-0.5 * (q * np.log2(f / centre)) ** 2))
    return gain, telephone


def colour(x, gain):
    return np.fft.irfft(np.fft.rfft(x) * gain, len(x))


def companding_codec(x):
    """8-bit mu-law coding and decoding, as a narrowband telephone codec does."""
    mu = 255.0
    y = np.sign(x) * np.log1p(mu * np.minimum(np.abs(x), 1.0)) / np.log1p(mu)
    y = np.round(y * 127.0) / 127.0
    return np.sign(y) * np.expm1(np.abs(y) * np.log1p(mu)) / mu


def through_device(rng, x):
    """x as a drawn device gives it: coloured, then coded when the device has the codec."""
    gain, codec = device_response(rng, len(x))
    x = colour(x, gain)
    return companding_codec(x) if codec else x


def limit_peak(x):
    """x scaled down to a peak of PEAK_LIMIT when it goes above it."""
    peak = np.max(np.abs(x)) if len(x) else 0.0
    return x * (PEAK_LIMIT / peak) if peak > PEAK_LIMIT else x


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
    edge = lambda z: 1.0 / (1.0 + np.exp(np.clip(z, -60.0, 60.0)))
    gain = edge(-(f - low) / width * 4) * edge((f - high) / width * 4)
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


def noise_machine(rng, n):
    """A machine (pump, compressor, printer, air conditioning): a tonal series of 80 Hz to
    2 kHz with slow amplitude and frequency modulation, over band noise that swells with it."""
    t = np.arange(n) / RATE
    f0 = rng.uniform(80.0, 600.0)
    wobble = 1.0 + rng.uniform(0.0, 0.03) * np.sin(2 * np.pi * rng.uniform(0.05, 1.0) * t)
    phase = 2 * np.pi * np.cumsum(f0 * wobble) / RATE
    x = np.zeros(n)
    for k in range(1, int(rng.integers(2, 10)) + 1):
        if k * f0 < RATE / 2 - 500:
            x += rng.uniform(0.1, 1.0) * np.sin(k * phase + rng.uniform(0, 2 * np.pi))
    x /= np.sqrt(np.mean(x ** 2)) + 1e-12
    swell = 1.0 + rng.uniform(0.1, 0.8) * np.sin(2 * np.pi * rng.uniform(0.1, 2.0) * t + rng.uniform(0, 6.3))
    low = rng.uniform(100.0, 1500.0)
    hiss = band_noise(rng, n, low, min(RATE / 2 - 100, low * rng.uniform(2.0, 6.0)))
    hiss /= np.sqrt(np.mean(hiss ** 2)) + 1e-12
    return (x + rng.uniform(0.3, 1.5) * hiss) * swell


def noise_music(rng, n):
    """Music-like: notes of a scale with harmonics and decaying envelopes, chords and a beat."""
    t = np.arange(n) / RATE
    tempo = rng.uniform(60.0, 160.0)
    beat = 60.0 / tempo
    root = 110.0 * 2 ** (int(rng.integers(0, 12)) / 12.0)
    scale = [0, 2, 4, 5, 7, 9, 11] if rng.random() < 0.6 else [0, 2, 3, 5, 7, 8, 10]
    x = np.zeros(n)
    start = 0.0
    while start < n / RATE:
        length = beat * float(rng.choice([0.5, 1.0, 1.0, 2.0]))
        notes = rng.choice(len(scale), size=int(rng.integers(1, 4)), replace=False)
        for degree in notes:
            f = root * 2 ** ((scale[int(degree)] + 12 * int(rng.integers(0, 3))) / 12.0)
            i0, i1 = int(start * RATE), min(n, int((start + length * 1.5) * RATE))
            if i0 >= i1:
                continue
            tt = t[i0:i1] - start
            env = np.minimum(tt / 0.01, 1.0) * np.exp(-tt / (length * rng.uniform(0.3, 1.0)))
            tone = sum(rng.uniform(0.2, 1.0) / h * np.sin(2 * np.pi * h * f * tt) for h in range(1, 6)
                       if h * f < RATE / 2 - 200)
            x[i0:i1] += env * tone
        start += length
    if rng.random() < 0.7:
        for k in range(int(n / RATE / beat) + 1):
            i0 = int(k * beat * RATE)
            if i0 >= n:
                break
            m = min(n - i0, int(0.08 * RATE))
            x[i0:i0 + m] += rng.uniform(0.5, 1.5) * band_noise(rng, max(m, 64), 40.0, 4000.0)[:m] * np.exp(-np.arange(m) / (0.02 * RATE))
    return x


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


def noise_bursts(rng, n):
    """Non-stationary noise: events of 0.1 to 2 s (a door, a passing car, water, a vacuum
    cleaner) that swell and fade over a weak floor, with silence between some of them."""
    x = 0.02 * shaped_noise(rng, n, 1.0)
    t = 0.0
    while t < n / RATE:
        t += rng.exponential(0.8)
        length = int(rng.uniform(0.1, 2.0) * RATE)
        i0 = int(t * RATE)
        if i0 >= n:
            break
        m = min(length, n - i0)
        low = rng.uniform(50.0, 2000.0)
        event = band_noise(rng, max(m, 64), low, min(RATE / 2 - 100, low * rng.uniform(1.5, 10.0)))[:m]
        rise = rng.uniform(0.05, 0.6)
        shape = np.sin(np.pi * np.linspace(0.0, 1.0, m)) ** (rise * 4)
        x[i0:i0 + m] += rng.uniform(0.3, 1.5) * event / (np.sqrt(np.mean(event ** 2)) + 1e-12) * shape
        t += m / RATE
    return x


GENERATORS = {
    "white": noise_white, "pink": noise_pink, "brown": noise_brown, "hum": noise_hum,
    "fan": noise_fan, "engine": noise_engine, "machine": noise_machine, "music": noise_music,
    "clicks": noise_clicks, "keyboard": noise_keyboard, "bursts": noise_bursts,
}
# Kinds made from the split's own material: babble of its talkers; the recorded kinds of
# recorded_packages.RECORDED_KINDS come from its packages.
RECORDED_KINDS = recorded_packages.RECORDED_KINDS
# Recorded kinds of short events, which sound with pauses between them.
EVENT_KINDS = ("recorded-effects", "recorded-percussion", "recorded-instrument", "recorded-machine")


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


def recorded_clip(rng, n, files, events):
    """n samples of one package's recordings of a kind: a stretch of one recording, looped if
    it is shorter; for events, recordings one after another with pauses of up to a second."""
    x = np.zeros(n)
    i = 0
    while i < n:
        clip = decode(str(files[int(rng.integers(0, len(files)))]))
        if events:
            clip = trim_silence(clip)
        if len(clip) == 0 or np.max(np.abs(clip)) == 0:
            # A silent file (or one that decodes to nothing) adds nothing but is not looped forever.
            i += RATE // 10
            continue
        start = int(rng.integers(0, max(1, len(clip) - (n - i)))) if not events else 0
        piece = clip[start:start + n - i]
        if not events and len(piece) < n - i:
            piece = np.tile(piece, int(math.ceil((n - i) / len(piece))))[:n - i]
        x[i:i + len(piece)] = piece
        i += len(piece) + (int(rng.uniform(0.0, 1.0) * RATE) if events else 0)
    return x


def make_noise(kind, seed, n, pool, files):
    rng = np.random.default_rng(seed)
    if kind == "babble":
        x = babble(rng, n, pool)
    elif kind in RECORDED_KINDS:
        x = recorded_clip(rng, n, files, kind in EVENT_KINDS)
    else:
        x = tilt(GENERATORS[kind](rng, n), round(float(rng.uniform(*TILT_RANGE_DB)), 2))
    x = x / (np.sqrt(np.mean(x ** 2)) + 1e-12)
    # A third of the clips carry a weaker second kind (never babble), as real rooms do.
    if rng.random() < 1.0 / 3.0:
        second = GENERATORS[str(rng.choice(list(GENERATORS)))](rng, n)
        second /= np.sqrt(np.mean(second ** 2)) + 1e-12
        x = x + second * 10 ** (rng.uniform(-15.0, -6.0) / 20.0)
    return x


# ---- utterances and splits ----

def utterance_spec(rng, voices, source):
    spec = {
        "source": source,
        "speed": int(rng.integers(110, 241)),
        "text": make_text(rng),
        "tilt_db": round(float(rng.uniform(*TILT_RANGE_DB)), 2) if rng.random() < 0.7 else 0.0,
        "room_seed": int(rng.integers(0, 2 ** 31)) if rng.random() < REVERB_SHARE else None,
        "drift_seed": int(rng.integers(0, 2 ** 31)) if rng.random() < LEVEL_DRIFT_SHARE else None,
    }
    if source == "espeak":
        spec.update(voice=str(rng.choice(voices["languages"])), variant=str(rng.choice(voices["variants"])),
                    pitch=int(rng.integers(10, 91)))
        spec["speaker"] = f"espeak:{spec['voice']}+{spec['variant']}"
    elif source in ("flite", "festival"):
        names = sorted(s for s, v in voices["synth"].items() if any(e == source for e, _ in v))
        speaker = str(rng.choice(names))
        engine_voices = [v for e, v in voices["synth"][speaker] if e == source]
        spec.update(engine=source, voice=str(rng.choice(engine_voices)), speaker=f"synth:{speaker}")
    else:
        # Speakers are "package/name"; each package weighs the same, whatever its speaker count.
        packages = sorted({name.split("/", 1)[0] for name in voices["recorded"]})
        package = str(rng.choice(packages))
        speaker = str(rng.choice(sorted(n for n in voices["recorded"] if n.startswith(package + "/"))))
        files = voices["recorded"][speaker]
        picks = rng.choice(len(files), size=min(len(files), 12), replace=False)
        spec.update(speaker=f"recorded:{speaker}", speech_package=package, files=[files[int(i)] for i in picks],
                    seconds=round(float(rng.uniform(2.5, 6.0)), 2), seed=int(rng.integers(0, 2 ** 31)), text="")
    return spec


def available_sources(voices):
    found = {"espeak": bool(voices["languages"]) and bool(voices["variants"]),
             "flite": any(e == "flite" for v in voices["synth"].values() for e, _ in v),
             "festival": any(e == "festival" for v in voices["synth"].values() for e, _ in v),
             "recorded": bool(voices["recorded"])}
    return [s for s in SOURCES if found[s]]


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
        files = job["noise"].get(mixture["noise_kind"], {}).get(mixture.get("noise_package"), [])
        noise = make_noise(mixture["noise_kind"], mixture["noise_seed"], len(speech), pool, files)
        level = 10 ** (mixture["level_db"] / 20.0)
        clean = speech * level / (np.sqrt(active_power(speech)) + 1e-12)
        noise = noise * np.sqrt(active_power(clean)) * 10 ** (-mixture["snr_db"] / 20.0)
        codec = False
        if mixture["device_seed"] is not None:
            # The device colours speech and noise alike; the clean file is the speech as the
            # device gives it, which is what a noise canceller can keep.
            gain, codec = device_response(np.random.default_rng(mixture["device_seed"]), len(clean))
            clean, noise = colour(clean, gain), colour(noise, gain)
        mix = clean + noise
        if codec:
            mix = companding_codec(mix)
            noise = mix - clean
        peak = np.max(np.abs(mix))
        if peak > PEAK_LIMIT:
            clean, noise, mix = (s * (PEAK_LIMIT / peak) for s in (clean, noise, mix))
        name = f"{mixture['id']}.wav"
        for folder, signal in (("clean", clean), ("noise", noise), ("mix", mix)):
            write_wav(os.path.join(root, folder, name), signal)
        fields = {k: utt[k] for k in ("source", "speaker", "speech_package", "voice", "variant", "engine", "speed",
                                      "pitch", "text", "tilt_db") if k in utt}
        if "files" in utt:
            fields["speech_files"] = [os.path.relpath(f, job["packages_dir"]) for f in utt["files"]]
        records.append(dict(mixture, clean=f"clean/{name}", noise=f"noise/{name}", mix=f"mix/{name}",
                            seconds=round(len(mix) / RATE, 3), reverberant=utt["room_seed"] is not None,
                            level_drift=utt.get("drift_seed") is not None, telephone=codec, **fields))
    return records


def train_kind(rng, kinds):
    """A training noise kind: recorded kinds take most mixtures, generated ones a minority."""
    recorded = [k for k in kinds if k in RECORDED_KINDS]
    groups = {"recorded": recorded, "babble": ["babble"], "generated": [k for k in kinds if k in GENERATORS]}
    names = [g for g in groups if groups[g]]
    shares = np.array([TRAIN_NOISE_SHARES[g] for g in names])
    group = groups[names[int(rng.choice(len(names), p=shares / shares.sum()))]]
    return str(group[int(rng.integers(0, len(group)))])


def build_split(name, out, voices, seed, utterances, snrs, pad, babble_count, jobs, packages_dir):
    root = os.path.join(out, name)
    for folder in ("clean", "noise", "mix"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    split_id = 0 if name == TRAIN else 1
    rng = np.random.default_rng(np.random.SeedSequence([seed, split_id]))
    sources = available_sources(voices)
    kinds = list(GENERATORS) + ["babble"] + [k for k in RECORDED_KINDS if k in voices["noise"]]

    log(f"{name}: speaking {babble_count} babble utterances")
    pool_specs = [utterance_spec(rng, voices, sources[i % len(sources)]) for i in range(babble_count)]
    with ProcessPoolExecutor(max_workers=jobs) as executor:
        pool = list(executor.map(synthesize, pool_specs))
    pool_path = os.path.join(root, "babble-pool.npy")
    pool_array = np.empty(len(pool), dtype=object)
    pool_array[:] = pool
    np.save(pool_path, pool_array, allow_pickle=True)

    weights = np.array([SOURCE_WEIGHTS[s] for s in sources])
    work, noise_index = [], 0
    for index in range(utterances):
        if snrs:
            # Held out: every source and every kind in turn, so that each pair is measured.
            cycle = [s for s in HELDOUT_SOURCE_CYCLE if s in sources]
            source = cycle[index % len(cycle)]
            kind = kinds[(index // len(cycle)) % len(kinds)]
        else:
            source = sources[int(rng.choice(len(sources), p=weights / weights.sum()))]
            kind = None
        utt = utterance_spec(rng, voices, source)
        mixtures = []
        ratios = snrs if snrs else [round(float(rng.uniform(*TRAIN_SNR_RANGE_DB)), 2)]
        for snr in ratios:
            # Even noise seeds for training, odd for held-out (see the split rule above).
            noise_seed = (seed * 1_000_003 + noise_index) * 2 + split_id
            noise_index += 1
            mixture = {
                "id": f"{name}-{index:05d}" + (f"-snr{int(snr):+03d}" if snrs else ""),
                "snr_db": float(snr),
                "level_db": round(float(rng.uniform(*LEVEL_RANGE_DB)), 2),
                "noise_kind": kind or train_kind(rng, kinds),
                "noise_seed": int(noise_seed),
                "device_seed": int(rng.integers(0, 2 ** 31)) if rng.random() < DEVICE_SHARE else None,
            }
            if mixture["noise_kind"] in RECORDED_KINDS:
                # Each package of the kind weighs the same, whatever its file count.
                mixture["noise_package"] = str(rng.choice(sorted(voices["noise"][mixture["noise_kind"]])))
            mixtures.append(mixture)
        work.append({"root": root, "pool": pool_path, "utterance": utt, "mixtures": mixtures, "pad": pad,
                     "noise": voices["noise"], "packages_dir": packages_dir})

    log(f"{name}: making {sum(len(w['mixtures']) for w in work)} mixtures on {jobs} processes")
    items = []
    with ProcessPoolExecutor(max_workers=jobs) as executor:
        for records in executor.map(make_item, work, chunksize=4):
            items.extend(records)
    os.remove(pool_path)
    manifest = {
        "split": name, "seed": seed, "sample_rate": RATE, "sources": sources, "noise_kinds": kinds,
        "languages": voices["languages"], "variants": voices["variants"],
        "synthetic_speakers": sorted(voices["synth"]), "recorded_speakers": sorted(voices["recorded"]),
        "noise_packages": {kind: sorted(packages) for kind, packages in sorted(voices["noise"].items())},
        "babble_speakers": sorted({spec["speaker"] for spec in pool_specs}),
        "items": items,
    }
    with open(os.path.join(root, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    return manifest


def check_split(train, heldout):
    """Refuses to finish when the two sets share a speaker, a source package of recordings, a
    noise seed or a mixture."""
    shared = recorded_packages.shared_sources(train, heldout)
    if shared:
        raise RuntimeError(f"the sets share source packages: {shared[:5]}")
    def used(manifest, key):
        return {item[key] for item in manifest["items"] if key in item}
    for key in ("voice", "variant", "speaker", "noise_seed"):
        shared = used(train, key) & used(heldout, key)
        if shared:
            raise RuntimeError(f"the sets share {key} values: {sorted(shared)[:5]}")
    for key in ("synthetic_speakers", "recorded_speakers", "babble_speakers"):
        shared = set(train[key]) & set(heldout[key])
        if shared:
            raise RuntimeError(f"the sets share {key}: {sorted(shared)[:5]}")
    def digest(manifest):
        return {hashlib.sha256(json.dumps(i, sort_keys=True).encode()).hexdigest() for i in manifest["items"]}
    if digest(train) & digest(heldout):
        raise RuntimeError("the sets share a mixture")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True, help="output folder (train/ and heldout/ go under it)")
    parser.add_argument("--seed", type=int, default=20240901)
    parser.add_argument("--train", type=int, default=3000, help="training mixtures (one ratio each)")
    parser.add_argument("--heldout", type=int, default=204, help="held-out utterances (each at every ratio)")
    parser.add_argument("--heldout-snrs", default="0,5,10", help="held-out ratios in dB, comma-separated")
    parser.add_argument("--babble", type=int, default=60, help="babble utterances per set")
    parser.add_argument("--pad", type=float, default=0.5, help="seconds of silence around each utterance")
    parser.add_argument("--packages", default=recorded_packages.default_packages_dir(),
                        help="folder of the unpacked packages of recorded speech and noise (install-deps fills it)")
    parser.add_argument("--require-all-sources", action="store_true",
                        help="fail when a speech source or recorded speech or noise of a set is missing")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("--only", choices=(TRAIN, HELDOUT), help="make one set only")
    args = parser.parse_args(argv)

    languages, variants = espeak_voices()
    if len(languages) < 2 or len(variants) < 2:
        raise SystemExit("espeak-ng offers too few voices to split")
    synth = synth_speakers()
    # Recorded speech and noise are split by whole package (see recorded_packages.PACKAGES).
    recorded = {s: recorded_packages.recorded_speakers(args.packages, s) for s in (TRAIN, HELDOUT)}
    noise = {s: recorded_packages.recorded_noise(args.packages, s) for s in (TRAIN, HELDOUT)}
    missing = [name for name, found in (("flite", any(e == "flite" for v in synth.values() for e, _ in v)),
                                        ("festival", any(e == "festival" for v in synth.values() for e, _ in v)),
                                        ("recorded speech", all(recorded.values())),
                                        ("recorded noise", all(noise.values())))
               if not found]
    if missing:
        message = "missing sources: " + ", ".join(missing) + " (tools/train-nc/install-deps installs them)"
        if args.require_all_sources:
            raise SystemExit(message)
        log("note: " + message)
    rng = np.random.default_rng(np.random.SeedSequence([args.seed, 7]))
    lang_split, variant_split = split_names(languages, rng), split_names(variants, rng)
    # Recorded and synthetic speakers are few, so the held-out set takes a quarter of them.
    synth_split = split_names(sorted(synth), rng, 0.25) if len(synth) >= 2 else {TRAIN: [], HELDOUT: []}
    voices = {s: {"languages": lang_split[s], "variants": variant_split[s],
                  "synth": {k: synth[k] for k in synth_split[s]},
                  "recorded": recorded[s], "noise": noise[s]} for s in (TRAIN, HELDOUT)}
    for s in (TRAIN, HELDOUT):
        log(f"{s}: {len(voices[s]['languages'])} espeak voices, {len(voices[s]['variants'])} variants, "
            f"synthetic {sorted(voices[s]['synth'])}, "
            f"recorded speech {sorted({n.split('/')[0] for n in recorded[s]})} ({len(recorded[s])} speakers), "
            f"recorded noise {sorted({p for kinds in noise[s].values() for p in kinds})}")

    snrs = [float(s) for s in args.heldout_snrs.split(",") if s.strip()]
    manifests = {}
    if args.only in (None, TRAIN):
        manifests[TRAIN] = build_split(TRAIN, args.out, voices[TRAIN], args.seed, args.train, None,
                                       args.pad, args.babble, args.jobs, args.packages)
    if args.only in (None, HELDOUT):
        manifests[HELDOUT] = build_split(HELDOUT, args.out, voices[HELDOUT], args.seed, args.heldout, snrs,
                                         args.pad, args.babble, args.jobs, args.packages)
    if len(manifests) == 2:
        check_split(manifests[TRAIN], manifests[HELDOUT])
    log("done")


if __name__ == "__main__":
    main()
