"""The mask network of the main cleaner in PyTorch, step for step as the native engine runs
weight blobs of version "0.0.5":

    a  = [state, features]
    z  = sigmoid(a Wgru + bgru)                        update gate
    a1 = relu(a N0 + bN0) + (a L0 + bL0)               residual layer 0
    state' = z * a1 + (1 - z) * state                  the gate takes the new value
    a2 = relu(a1 N1 + bN1) + (a1 L1 + bL1)             residual layer 1 (reads a1, not state')
    mask = sigmoid(a2 N2 + bN2)

Matrices have one row per input and one column per output (out = in W + b), as in the blob.
The engine squares the mask before applying it to the spectrum.

Also reads the feature files of nc-features (layout in features/src/NcFeatureDump.h).
"""

import numpy as np
import torch
from torch import nn

VERSION = "0.0.5"
MAGIC = b"NCFEAT01"


def read_features(path):
    """(features [W, F], gains [W, M], windows per utterance) of an nc-features file, read
    once into writable arrays (the full set is a few GB)."""
    with open(path, "rb") as f:
        if f.read(8) != MAGIC:
            raise ValueError(f"{path}: not a feature file")
        feature_count, band_count, utterances, _ = (int(v) for v in np.fromfile(f, "<u4", 4))
        windows = np.fromfile(f, "<u8", utterances).astype(np.int64)
        total = int(windows.sum())
        features = np.fromfile(f, "<f4", total * feature_count)
        gains = np.fromfile(f, "<f4", total * band_count)
        if windows.size != utterances or gains.size != total * band_count or f.read(1):
            raise ValueError(f"{path}: the sizes do not match the header")
    return features.reshape(total, feature_count), gains.reshape(total, band_count), windows


class MaskNetwork(nn.Module):
    def __init__(self, inputs, units, bands):
        super().__init__()
        self.inputs, self.units, self.bands = inputs, units, bands
        width = units + inputs
        self.gate = nn.Linear(width, units)
        self.linear0 = nn.Linear(width, units)
        self.nonlinear0 = nn.Linear(width, units)
        self.linear1 = nn.Linear(units, units)
        self.nonlinear1 = nn.Linear(units, units)
        self.output = nn.Linear(units, bands)

    def step(self, x, state):
        a = torch.cat([state, x], dim=-1)
        z = torch.sigmoid(self.gate(a))
        a1 = torch.relu(self.nonlinear0(a)) + self.linear0(a)
        new_state = z * a1 + (1.0 - z) * state
        a2 = torch.relu(self.nonlinear1(a1)) + self.linear1(a1)
        return torch.sigmoid(self.output(a2)), new_state

    def forward(self, x, state=None):
        """x: [batch, time, inputs] -> masks [batch, time, bands], final state."""
        if state is None:
            state = x.new_zeros(x.shape[0], self.units)
        masks = []
        for t in range(x.shape[1]):
            mask, state = self.step(x[:, t], state)
            masks.append(mask)
        return torch.stack(masks, dim=1), state

    def weight_description(self):
        """The native-weights tool's JSON description of the blob (matrices row by row,
        rows = inputs); torch keeps Linear weights as [out, in], hence the transposes."""
        def matrix(layer):
            w = layer.weight.detach().double().t().contiguous()
            return {"rows": int(w.shape[0]), "cols": int(w.shape[1]), "values": w.flatten().tolist()}

        def bias(layer):
            return layer.bias.detach().double().tolist()

        return [
            {"key": "Version", "type": "STRING", "values": VERSION},
            {"key": "WeightLinear", "type": "MATRIX_VECTOR", "values": [matrix(self.linear0), matrix(self.linear1)]},
            {"key": "BaesLinear", "type": "FLOAT_VECTOR_VECTOR", "values": [bias(self.linear0), bias(self.linear1)]},
            {"key": "WeightNonLinear", "type": "MATRIX_VECTOR",
             "values": [matrix(self.nonlinear0), matrix(self.nonlinear1), matrix(self.output)]},
            {"key": "BaesNonLinear", "type": "FLOAT_VECTOR_VECTOR",
             "values": [bias(self.nonlinear0), bias(self.nonlinear1), bias(self.output)]},
            {"key": "WeightGRU", "type": "MATRIX", **matrix(self.gate)},
            {"key": "BaesGRU", "type": "FLOAT_VECTOR", "values": bias(self.gate)},
        ]
