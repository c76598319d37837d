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
    """(features [W, F], gains [W, M], windows per utterance) of an nc-features file. The
    two arrays are read-only maps of the file: the full set is a few GB, and training runs
    side by side share one copy in the page cache."""
    with open(path, "rb") as f:
        if f.read(8) != MAGIC:
            raise ValueError(f"{path}: not a feature file")
        feature_count, band_count, utterances, _ = (int(v) for v in np.fromfile(f, "<u4", 4))
        windows = np.fromfile(f, "<u8", utterances).astype(np.int64)
        at = f.tell()
        size = f.seek(0, 2)
    total = int(windows.sum())
    if windows.size != utterances or size != at + 4 * total * (feature_count + band_count):
        raise ValueError(f"{path}: the sizes do not match the header")
    features = np.memmap(path, "<f4", "r", at, (total, feature_count))
    gains = np.memmap(path, "<f4", "r", at + 4 * total * feature_count, (total, band_count))
    return features, gains, windows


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
        # Training sees (x - mean) * scale; the export folds both into the input rows of
        # the gate and layer 0, so the engine reads the features as they come.
        self.register_buffer("input_mean", torch.zeros(inputs))
        self.register_buffer("input_scale", torch.ones(inputs))

    def input_layers(self):
        return (self.gate, self.nonlinear0, self.linear0)

    def folded(self, layer):
        """(weight, bias) of an input layer with the input normalisation folded in."""
        units = self.units
        weight = layer.weight.detach().clone()
        weight[:, units:] *= self.input_scale
        return weight, layer.bias.detach() - weight[:, units:] @ self.input_mean

    def forward(self, x, state=None):
        """x: [batch, time, inputs] -> masks [batch, time, bands], final state.

        The same network as the engine's step, arranged for training speed: each [state, x]
        matrix is split into its state rows and its input rows, the input halves of the
        gate and layer 0 are applied to every window at once, and only the state products
        (one [units x 3 units] product per window) stay in the loop. Layer 1 and the output
        read only a1, so they run on all windows after the loop."""
        units = self.units
        if state is None:
            state = x.new_zeros(x.shape[0], units)
        layers = self.input_layers()
        from_input = torch.nn.functional.linear(
            (x - self.input_mean) * self.input_scale, torch.cat([layer.weight[:, units:] for layer in layers]),
            torch.cat([layer.bias for layer in layers]))
        from_state = torch.cat([layer.weight[:, :units] for layer in layers]).t()
        a1_all = []
        # unbind, not indexing: one backward for all steps instead of one full-size
        # gradient per step.
        for step_input in from_input.unbind(1):
            g, n, l = torch.addmm(step_input, state, from_state).split(units, dim=-1)
            z = torch.sigmoid(g)
            a1 = torch.relu(n) + l
            state = z * a1 + (1.0 - z) * state
            a1_all.append(a1)
        a1 = torch.stack(a1_all, dim=1)
        a2 = torch.relu(self.nonlinear1(a1)) + self.linear1(a1)
        return torch.sigmoid(self.output(a2)), state

    def weight_description(self):
        """The native-weights tool's JSON description of the blob (matrices row by row,
        rows = inputs); torch keeps Linear weights as [out, in], hence the transposes."""
        def weights(layer):
            if layer in self.input_layers():
                return self.folded(layer)
            return layer.weight.detach(), layer.bias.detach()

        def matrix(layer):
            w = weights(layer)[0].double().t().contiguous()
            return {"rows": int(w.shape[0]), "cols": int(w.shape[1]), "values": w.flatten().tolist()}

        def bias(layer):
            return weights(layer)[1].double().tolist()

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
