#!/usr/bin/python3
"""Reference port of the speech front end's log-mel features, for the training recipes.

The acoustic network sees at run time the features that the speech processor computes in
C++ (packages/nivra-asr-processor, MelFeatures); a recipe that trains a network on other
features trains it for inputs it never gets. This port computes the same features with
numpy, step for step, and the parity test (tests/FeaturePortParityTest.cpp) holds the two
within 1e-4 of each other on generated recordings.

Element-wise steps are done in float32, as the C++ code does them; the spectrum and the
filterbank product are computed in float64, which differs from the single-precision FFT
and matrix product far below the tolerance. Where a band lies some 80 dB or more below
the strongest bins of its frame (a loud high tone after pre-emphasis, say), the rounding
of the single-precision FFT reaches that band, and its log values can differ by a little
more than 1e-4.

Settings are the values the feature code reads, as two groups named after the speech
configuration's:
  "audioModelCfg": sampleRate, nFft, log
  "mfccCfg": nMels, preemph, center, magPower, power, lowFreq, highFreq, winLength,
             hopLength, logZeroGuardValue, normalization, padTo, padValue
The analysis window is the symmetric Hann window of winLength samples.

Command line:
  asr_features.py --config settings.json [--no-loudness] in.wav out.npy
reads a mono 16-bit PCM WAV file at the audio model's rate, writes the features
{1, nMels, frames} as float32 .npy and prints "validFrames <count>".
"""

import argparse
import json
import math
import sys
import wave

import numpy as np

F32 = np.float32

# The Slaney scale: linear up to 1000 Hz at 200 / 3 Hz per mel, logarithmic above.
SLANEY_HZ_PER_MEL = F32(200.0) / F32(3.0)
SLANEY_BREAK_HZ = F32(1000.0)
SLANEY_BREAK_MEL = SLANEY_BREAK_HZ / SLANEY_HZ_PER_MEL
SLANEY_LOG_STEP = F32(np.log(F32(6.4))) / F32(27.0)

MAX_MEL_BANDS = 512
MAX_FFT_SIZE = 32768


class FeatureError(ValueError):
    pass


def hann_window(length):
    """Symmetric Hann window, computed in float64 and stored as float32."""
    if length == 1:
        return np.ones(1, dtype=F32)
    i = np.arange(length, dtype=np.float64)
    return (0.5 - 0.5 * np.cos(2.0 * math.pi * i / (length - 1.0))).astype(F32)


def normalize_loudness(x):
    """Scales to a root-mean-square level of 0.061; silence stays zero."""
    if x.size == 0:
        return x
    xd = x.astype(np.float64)
    acc = F32(1e-15 + np.sum(xd * xd / x.size))
    scale = 0.061 / float(np.sqrt(acc))
    return (xd * scale).astype(F32)


def pre_emphasis(x, preemph):
    preemph = F32(preemph)
    if preemph == 0:
        return x
    y = x.copy()
    y[1:] = x[1:] - preemph * x[:-1]
    return y


def reflect_pad(x, pad):
    if x.size <= pad:
        raise FeatureError("The signal is too short to be reflect-padded.")
    return np.pad(x, pad, mode="reflect")


def stft_power(signal, n_fft, hop, win_length, window, mag_power):
    """|X| ^ magPower per (bin, frame), as the system's STFT frames the signal."""
    length = signal.size
    if length < n_fft:
        raise FeatureError("The signal is shorter than the transform size.")
    hop_samples = int(hop)
    if not hop >= 1.0 or hop_samples < 1:
        raise FeatureError("The hop length must be at least one sample.")
    frames_by_int = (length - n_fft) // hop_samples + 1
    frames_by_float = int(F32(F32(length - n_fft) / F32(hop)) + F32(1.0))
    frames = min(frames_by_int, frames_by_float)

    # A window shorter than the frame sits in its middle, between zeros.
    frame_window = np.zeros(n_fft, dtype=F32)
    if n_fft > win_length:
        count = int(win_length) if win_length > 0 else 0
        offset = int((F32(n_fft) - F32(win_length)) * F32(0.5))
        frame_window[offset:offset + count] = window[:count]
    else:
        frame_window[:] = window[:n_fft]

    starts = np.arange(frames) * hop_samples
    framed = signal[starts[:, None] + np.arange(n_fft)[None, :]] * frame_window
    spectrum = np.fft.rfft(framed.astype(np.float64), axis=1)
    power = (spectrum.real ** 2 + spectrum.imag ** 2).astype(F32)
    return np.power(power, F32(mag_power) / F32(2.0)).T


def hz_to_mel(f, htk=False):
    f = np.asarray(f, dtype=F32)
    if htk:
        return F32(2595.0) * np.log10(F32(1.0) + f / F32(700.0))
    linear = f / SLANEY_HZ_PER_MEL
    with np.errstate(divide="ignore", invalid="ignore"):
        logarithmic = SLANEY_BREAK_MEL + np.log(f / SLANEY_BREAK_HZ) / SLANEY_LOG_STEP
    return np.where(f < SLANEY_BREAK_HZ, linear, logarithmic).astype(F32)


def mel_to_hz(mel, htk=False):
    mel = np.asarray(mel, dtype=F32)
    if htk:
        return F32(700.0) * (np.power(F32(10.0), mel / F32(2595.0)) - F32(1.0))
    linear = SLANEY_HZ_PER_MEL * mel
    logarithmic = SLANEY_BREAK_HZ * np.exp(SLANEY_LOG_STEP * (mel - SLANEY_BREAK_MEL))
    return np.where(mel >= SLANEY_BREAK_MEL, logarithmic, linear).astype(F32)


def evenly_spaced(start, end, count):
    start, end = F32(start), F32(end)
    gaps = F32(count) - F32(1.0)
    step = F32(0.0) if abs(gaps) < F32(2.0 ** -23) else (end - start) / gaps
    return start + step * np.arange(count, dtype=F32)


def mel_filter(sample_rate, n_fft, n_mels, low_freq, high_freq, htk=False, slaney_norm=True):
    """{nMels, nFft / 2 + 1} triangle weights, or None for sizes that cannot work."""
    bins = n_fft // 2 + 1
    if n_mels < 1 or n_mels > MAX_MEL_BANDS or bins < 2 or n_fft > MAX_FFT_SIZE:
        return None
    nyquist = F32(sample_rate) / F32(2.0)
    if high_freq < 0:
        high_freq = nyquist
    bin_hz = evenly_spaced(0.0, nyquist, bins)
    edges = mel_to_hz(evenly_spaced(hz_to_mel(low_freq, htk), hz_to_mel(high_freq, htk), n_mels + 2), htk)
    lower = (bin_hz[None, :] - edges[:-2, None]) / (edges[1:-1] - edges[:-2])[:, None]
    upper = (edges[2:, None] - bin_hz[None, :]) / (edges[2:] - edges[1:-1])[:, None]
    weights = np.maximum(F32(0.0), np.minimum(lower, upper))
    if slaney_norm:
        weights = weights * (F32(2.0) / (edges[2:] - edges[:-2]))[:, None]
    return weights.astype(F32)


def mel_spectrogram(samples, audio, mfcc, loudness):
    """{nMels, frames} log-mel values (the logarithm when audioModelCfg log is set)."""
    n_fft = int(audio["nFft"])
    if n_fft // 2 + 1 < 2 or n_fft > MAX_FFT_SIZE:
        raise FeatureError("audioModelCfg.nFft is out of range")
    n_mels = int(mfcc["nMels"])
    if n_mels < 1 or n_mels > MAX_MEL_BANDS:
        raise FeatureError("mfccCfg.nMels is out of range")
    if float(mfcc["power"]) == 0.0:
        raise FeatureError("a complex spectrum (power 0) has no mel features")
    x = np.asarray(samples, dtype=F32)
    if loudness:
        x = normalize_loudness(x)
    x = pre_emphasis(x, mfcc["preemph"])
    if mfcc["center"]:
        x = reflect_pad(x, n_fft // 2)
    win_length = F32(mfcc["winLength"])
    power = stft_power(x, n_fft, F32(mfcc["hopLength"]), win_length, hann_window(int(win_length)),
                       mfcc["magPower"])
    bank = mel_filter(int(audio["sampleRate"]), n_fft, n_mels, mfcc["lowFreq"], mfcc["highFreq"])
    mel = (bank.astype(np.float64) @ power.astype(np.float64)).astype(F32)
    if audio["log"]:
        mel = np.log((mel + F32(mfcc["logZeroGuardValue"])).astype(np.float64)).astype(F32)
    return mel


def normalize_per_feature(features, valid_frames):
    """(v - mean) / (deviation + 1e-5) per band, over the valid frames; one frame has
    deviation 0."""
    valid = min(valid_frames, features.shape[1])
    if valid == 0:
        return features
    head = features[:, :valid].astype(np.float64)
    mean = head.sum(axis=1) / valid
    squares = ((head - mean[:, None]) ** 2).sum(axis=1).astype(F32)
    variance = squares / F32(valid - 1) if valid > 1 else np.zeros_like(squares)
    deviation = np.sqrt(variance.astype(F32)).astype(np.float64) + 1e-5
    return ((features.astype(np.float64) - mean[:, None]) / deviation[:, None]).astype(F32)


def compute_mel_features(samples, audio, mfcc, loudness=True):
    """The features {1, nMels, frames} and the number of valid frames."""
    n = len(samples)
    mel = mel_spectrogram(samples, audio, mfcc, loudness)
    frames = mel.shape[1]
    count = float(np.ceil(F32(n) / F32(mfcc["hopLength"])))
    valid = frames if not count < frames else (int(count) if count > 0 else 0)
    if mfcc["normalization"] == "per_feature":
        mel = normalize_per_feature(mel, valid)
    mel[:, valid:] = F32(mfcc["padValue"])
    return mel[None, :, :], valid


def read_wav(path):
    with wave.open(path, "rb") as wav:
        if wav.getnchannels() != 1 or wav.getsampwidth() != 2 or wav.getcomptype() != "NONE":
            raise FeatureError(path + " is not a mono 16-bit PCM WAV file")
        data = np.frombuffer(wav.readframes(wav.getnframes()), dtype="<i2")
        return wav.getframerate(), data.astype(F32) / F32(32768.0)


def main(argv):
    parser = argparse.ArgumentParser(description="Log-mel features of a WAV file, as the speech processor computes them.")
    parser.add_argument("--config", required=True, help="JSON file with the audioModelCfg and mfccCfg groups")
    parser.add_argument("--no-loudness", action="store_true", help="skip the loudness normalisation")
    parser.add_argument("input")
    parser.add_argument("output")
    args = parser.parse_args(argv)
    try:
        with open(args.config, encoding="utf-8") as f:
            config = json.load(f)
        audio, mfcc = config["audioModelCfg"], config["mfccCfg"]
        rate, samples = read_wav(args.input)
        if rate != int(audio["sampleRate"]):
            raise FeatureError(f"{args.input} is at {rate} Hz, the audio model at {audio['sampleRate']} Hz")
        features, valid = compute_mel_features(samples, audio, mfcc, not args.no_loudness)
        np.save(args.output, features)
    except (OSError, KeyError, FeatureError, wave.Error, json.JSONDecodeError) as e:
        print(f"asr_features: {e}", file=sys.stderr)
        return 1
    print(f"validFrames {valid}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
