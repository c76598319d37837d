"""What the speech processor hands the acoustic network, reproduced for training: the stream
cut into 10 ms frames, chunks of new audio shifted into a sliding window of past, chunk and
look-ahead, the features of the whole window (the reference port of the front end, then the
processor's own per-band normalisation), and the rows of the network's output that the
processor decodes from each window. Training on these windows, with the decoded rows put
end to end, trains the network on exactly the inputs and outputs it has at run time.

The geometry comes from the container's configuration (template/fpConfig.json of
tools/asr-models holds every key).
"""

import json
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "asr-features-port"))
import asr_features  # noqa: E402

F32 = np.float32
# The transcription tool and the media addon feed 10 ms frames.
FRAME_SECONDS = 0.01
WORD_START = "\u2581"
PIECE = "##"
LETTERS = "abcdefghijklmnopqrstuvwxyz"


def tokens(path=None):
    """The vocabulary lines: a word-initial piece is "\u2581" and its letters, every later
    piece "##" and its letters; the processor's labels are "<unk>", these, and the blank.
    Without a file, the letters alone ("\u2581x" and "##x", the apostrophe only later in a
    word); a file (pieces.py's) holds those and longer pieces after them."""
    if path is None:
        return [WORD_START + c for c in LETTERS] + [PIECE + c for c in LETTERS + "'"]
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def encode(text, vocabulary):
    """Label indexes (1-based: label 0 is "<unk>") of a normalised sentence: each word split
    into the longest pieces of the vocabulary from its start on, as the letters always fit."""
    index = {t: i + 1 for i, t in enumerate(vocabulary)}
    out = []
    for word in text.split():
        at, prefix = 0, WORD_START
        while at < len(word):
            end = len(word)
            while end > at + 1 and prefix + word[at:end] not in index:
                end -= 1
            out.append(index[prefix + word[at:end]])
            at, prefix = end, PIECE
    return out


def decode_labels(labels, vocabulary):
    words = []
    for k in labels:
        t = vocabulary[k - 1]
        if t.startswith(WORD_START) or not words:
            words.append(t.replace(WORD_START, "").replace("#", ""))
        else:
            words[-1] += t.replace("#", "")
    return " ".join(words)


class Geometry:
    def __init__(self, config):
        general, audio, mfcc = config["generalCfg"], config["audioModelCfg"], config["mfccCfg"]
        self.rate = int(audio["sampleRate"])
        self.chunk = int(self.rate * general["chunkLen"])
        self.window = int(self.rate * (general["chunkLen"] + general["past"] + general["future"]))
        self.future = F32(general["future"])
        self.frame_seconds = F32(F32(general["modelStride"]) * F32(audio["windowStride"]))
        self.per_chunk = int(math.ceil(F32(general["chunkLen"]) / self.frame_seconds))
        self.per_chunk_future = int(math.ceil(F32(F32(general["chunkLen"]) + self.future) / self.frame_seconds))
        self.audio = audio
        win = int(self.rate * audio["windowSize"])
        hop = int(self.rate * audio["windowStride"])
        n_fft = int(audio["nFft"]) or 2 ** int(math.ceil(math.log2(win)))
        self.audio = dict(audio, nFft=n_fft)
        self.mfcc = dict(mfcc, lowFreq=0.0, highFreq=float(self.rate // 2), winLength=win, hopLength=hop)
        self.n_mels = int(mfcc["nMels"])
        self.stream_frame = int(round(self.rate * FRAME_SECONDS))

    def windows(self, x):
        """(window samples, offset from end, count) per chunk the processor decodes, for a
        stream x at the model rate."""
        n = len(x)
        last_frame = n - self.stream_frame * ((n - 1) // self.stream_frame) if n else 0
        full = (n - last_frame) // self.chunk
        window = np.zeros(self.window, dtype=F32)
        out = []
        for k in range(full):
            window = np.concatenate([window[self.chunk:], x[k * self.chunk:(k + 1) * self.chunk]])
            out.append((window, self.per_chunk_future, self.per_chunk))
        rest = n - full * self.chunk
        shift = min(rest, self.window)
        window = np.concatenate([window[shift:], x[n - shift:]]).astype(F32)
        seconds = F32(F32(shift) / F32(self.rate) + self.future)
        count = int(math.ceil(F32(seconds / self.frame_seconds)))
        out.append((window, count, count))
        return out

    def features(self, window):
        """{nMels, frames} network input of one window, as the processor computes it."""
        mel, _ = asr_features.compute_mel_features(window.astype(F32), self.audio, self.mfcc, True)
        mel = mel[0].astype(np.float64)
        mean = mel.mean(axis=1, keepdims=True)
        deviation = np.sqrt(((mel - mean) ** 2).mean(axis=1, keepdims=True)).astype(F32).astype(np.float64)
        return ((mel - mean) / (deviation + 1e-5)).astype(F32)


def rows(total, offset, count):
    """The decoded rows [start, start + taken) of an output of total rows."""
    start = max(total - offset - 1, 0)
    return start, max(min(total, start + max(count, 0)) - start, 0)


def load_geometry(path, stride=None):
    """The geometry of a container's fpConfig.json; stride, when given, is the network's
    feature frames per row in place of the file's "modelStride"."""
    with open(path) as f:
        config = json.load(f)
    if stride is not None:
        config["generalCfg"]["modelStride"] = stride
    return Geometry(config)


class TorchFeatures:
    """The features of Geometry.features for a batch of windows at once, with torch: the
    port's steps in the same order (its filterbank and window), checked against the port by
    check_parity. Training computes its inputs with it; the port stays the reference."""

    def __init__(self, geometry):
        import torch
        self.torch = torch
        g = geometry
        self.n_fft = int(g.audio["nFft"])
        self.hop = int(g.mfcc["hopLength"])
        win = int(g.mfcc["winLength"])
        frame_window = np.zeros(self.n_fft, dtype=F32)
        offset = int((F32(self.n_fft) - F32(win)) * F32(0.5)) if self.n_fft > win else 0
        frame_window[offset:offset + min(win, self.n_fft)] = asr_features.hann_window(win)[:self.n_fft]
        self.window = torch.from_numpy(frame_window)
        bank = asr_features.mel_filter(g.rate, self.n_fft, g.n_mels, g.mfcc["lowFreq"], g.mfcc["highFreq"])
        self.bank = torch.from_numpy(bank)
        self.preemph = float(g.mfcc["preemph"])
        self.guard = float(g.mfcc["logZeroGuardValue"])
        self.valid = None

    def __call__(self, windows):
        """windows: {batch, samples} float32 tensor -> {batch, nMels, frames}."""
        torch = self.torch
        x = windows.double()
        rms = torch.sqrt(1e-15 + (x * x).mean(dim=1, keepdim=True))
        x = (x * (0.061 / rms)).float()
        x = torch.cat([x[:, :1], x[:, 1:] - self.preemph * x[:, :-1]], dim=1)
        x = torch.nn.functional.pad(x[:, None, :], (self.n_fft // 2, self.n_fft // 2), mode="reflect")[:, 0]
        frames = x.unfold(1, self.n_fft, self.hop) * self.window
        spectrum = torch.fft.rfft(frames, dim=2)
        power = spectrum.real ** 2 + spectrum.imag ** 2
        mel = torch.matmul(power, self.bank.T).transpose(1, 2)
        mel = torch.log(mel + self.guard).double()
        total = mel.shape[2]
        valid = min(total, int(math.ceil(windows.shape[1] / self.hop)))
        head = mel[:, :, :valid]
        mean = head.mean(dim=2, keepdim=True)
        deviation = torch.sqrt(((head - mean) ** 2).sum(dim=2, keepdim=True) / max(valid - 1, 1)) + 1e-5
        out = (mel - mean) / deviation
        out[:, :, valid:] = 0.0
        mean = out.mean(dim=2, keepdim=True)
        deviation = torch.sqrt(((out - mean) ** 2).mean(dim=2, keepdim=True))
        return ((out - mean) / (deviation + 1e-5)).float()


def check_parity(geometry, windows, tolerance=2e-3):
    """Largest difference between the torch features and the port's on some windows; refuses
    to go on when they part by more than the tolerance (where the port itself is exact to
    about 1e-4, the loudest bands of a window reach a little more through float32)."""
    import torch
    ours = TorchFeatures(geometry)(torch.from_numpy(np.stack(windows).astype(F32))).numpy()
    worst = max(float(np.max(np.abs(ours[i] - geometry.features(w)))) for i, w in enumerate(windows))
    if not worst <= tolerance:
        raise RuntimeError(f"the training features part from the reference port by {worst:.2e}")
    return worst
