"""The acoustic network: two convolutions that stride 4 or 2 feature frames per output row, a
stack of residual depthwise-separable convolutions, a bidirectional GRU over the window, and
the label scores. The processor runs it on whole windows of past, chunk and look-ahead, so a
recurrence over both directions of the window is what it can use.

Inputs and outputs as the processor wants them: "audio_signal" {1, nMels, frames} float;
"sound_events" {1, out, 1}, the laughter score of each output row (the sound-event head of
sed.py, or without one a constant low score: no sound events) and "logprobs" {1, out,
labels}, log-softmax over "<unk>", the vocabulary lines and the blank (last).
"""

import torch
from torch import nn


class SeparableBlock(nn.Module):
    def __init__(self, channels, kernel, dropout):
        super().__init__()
        self.depthwise = nn.Conv1d(channels, channels, kernel, padding=kernel // 2, groups=channels)
        self.pointwise = nn.Conv1d(channels, channels, 1)
        self.norm = nn.BatchNorm1d(channels)
        self.dropout = nn.Dropout(dropout)

    def forward(self, x):
        return x + self.dropout(torch.relu(self.norm(self.pointwise(self.depthwise(x)))))


def output_rows(frames, stride):
    """The network's rows for a window of feature frames: the first convolution halves them
    (rounding up), the second halves them again at stride 4."""
    rows = (frames + 1) // 2
    return (rows + 1) // 2 if stride == 4 else rows


class AcousticNetwork(nn.Module):
    """stride: feature frames per output row, 4 (40 ms) or 2 (20 ms); the container's
    "modelStride" must say the same."""

    def __init__(self, mels, labels, channels=256, blocks=4, kernel=11, hidden=192, layers=1, dropout=0.1,
                 stride=4):
        super().__init__()
        if stride not in (2, 4):
            raise ValueError(f"stride {stride}: the network takes 2 or 4 feature frames per row")
        self.settings = dict(mels=mels, labels=labels, channels=channels, blocks=blocks, kernel=kernel,
                             hidden=hidden, layers=layers, dropout=dropout, stride=stride)
        self.front = nn.Sequential(
            nn.Conv1d(mels, channels, 5, stride=2, padding=2), nn.BatchNorm1d(channels), nn.ReLU(),
            nn.Conv1d(channels, channels, 5, stride=stride // 2, padding=2), nn.BatchNorm1d(channels), nn.ReLU())
        self.blocks = nn.Sequential(*[SeparableBlock(channels, kernel, dropout) for _ in range(blocks)])
        self.rnn = nn.GRU(channels, hidden, num_layers=layers, batch_first=True, bidirectional=True,
                          dropout=dropout if layers > 1 else 0.0)
        self.dropout = nn.Dropout(dropout)
        self.out = nn.Linear(2 * hidden, labels)

    def forward(self, features):
        """{batch, mels, frames} -> log-probabilities {batch, out, labels}."""
        x = self.blocks(self.front(features)).transpose(1, 2)
        x, _ = self.rnn(x)
        return torch.log_softmax(self.out(self.dropout(x)), dim=-1)


class Exported(nn.Module):
    """The network with the processor's two outputs; events, a module from the same
    features to {1, out, 1} scores (sed.py's head), gives the sound events."""

    def __init__(self, network, events=None):
        super().__init__()
        self.network = network
        self.events = events

    def forward(self, audio_signal):
        logprobs = self.network(audio_signal)
        if self.events is None:
            events = torch.sigmoid(torch.zeros_like(logprobs[:, :, :1]) - 4.0)
        else:
            events = self.events(audio_signal)
        return events, logprobs


def export_onnx(network, path, mels, events=None):
    network.eval()
    example = torch.zeros(1, mels, 251)
    exported = Exported(network, events)
    if events is not None:
        events.eval()
        with torch.no_grad():
            scores, logprobs = exported(example)
        # The processor takes the same rows of both outputs.
        if scores.shape[:2] != logprobs.shape[:2]:
            raise ValueError(f"sound events {tuple(scores.shape)} and logprobs {tuple(logprobs.shape)} differ in rows")
    torch.onnx.export(exported, (example,), path, input_names=["audio_signal"],
                      output_names=["sound_events", "logprobs"], opset_version=13,
                      dynamic_axes={"audio_signal": {2: "frames"}, "sound_events": {1: "out"},
                                    "logprobs": {1: "out"}})
