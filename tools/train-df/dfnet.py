"""The deep-filtering network of the noise canceller's second engine, in PyTorch, with the
engine's post-processing written out so that training sees what the engine does.

Per hop the engine hands the network two inputs and its recurrent state, and reads two
outputs and the new state:

    input 0  spec     [1, B]           10 ln(|S|^2 + 1e-9) of the rescaled spectrum S, B = L/2 + 1
    input 1  feat_df  [1, 2 N]         S[0 .. N-1] as (real, imaginary) pairs
    input 2  h        [layers, 1, U]   GRU state, zero at the first hop
    output 0 mask     [1, B]           gain per bin, from the band gains expanded in the graph
    output 1 coefs    [1, 2 K F]       deep-filter coefficients as (real, imaginary) pairs;
                                       complex index t F + j is bin j of spectrum t, t = 0 the
                                       oldest of the K spectra, t = K - 1 the current one
    output 2 h_out    [layers, 1, U]   the state for the next hop

The engine multiplies its (unscaled) spectrum X by the mask, filters bins j < F over the
current and the K - 1 previous masked spectra, D[j] = sum_t Y_t[j] c[t F + j], keeps the
masked spectrum above F, and overlap-adds the inverse transforms.

Also reads the feature files of df-features (layout in features/src/DfFeatureDump.h).
"""

import math

import numpy as np
import torch
from torch import nn

MAGIC = b"DFFEAT01"
# The compression of the loss and of the complex features: magnitudes to this power.
COMPRESSION = 0.3
FEATURE_COMPRESSION = 0.5


def read_features(path):
    """A dict of writable arrays of a df-features file: spec [W, B], feat_df [W, 2N],
    mix [W, B] and clean [W, B] complex64, windows per utterance."""
    with open(path, "rb") as f:
        if f.read(8) != MAGIC:
            raise ValueError(f"{path}: not a deep-filtering feature file")
        bins, df_bins, utterances, _ = (int(v) for v in np.fromfile(f, "<u4", 4))
        windows = np.fromfile(f, "<u8", utterances).astype(np.int64)
        total = int(windows.sum())
        spec = np.fromfile(f, "<f4", total * bins).reshape(total, bins)
        feat_df = np.fromfile(f, "<f4", total * 2 * df_bins).reshape(total, 2 * df_bins)
        mix = np.fromfile(f, "<c8", total * bins).reshape(total, bins)
        clean = np.fromfile(f, "<c8", total * bins).reshape(total, bins)
        if windows.size != utterances or clean.shape[0] != total or f.read(1):
            raise ValueError(f"{path}: the sizes do not match the header")
    return {"spec": spec, "feat_df": feat_df, "mix": mix, "clean": clean, "windows": windows}


def band_expansion(bins, bands, sample_rate):
    """[bands, bins]: every bin a linear interpolation between the two nearest band centres,
    which are spaced evenly on the ERB-rate scale and at least one bin apart."""
    def erb(f):
        return 21.4 * np.log10(1.0 + 0.00437 * f)

    def inverse_erb(e):
        return (10.0 ** (e / 21.4) - 1.0) / 0.00437

    nyquist = sample_rate / 2.0
    centres = inverse_erb(np.linspace(0.0, erb(nyquist), bands)) / nyquist * (bins - 1)
    for b in range(1, bands):
        centres[b] = max(centres[b], centres[b - 1] + 1.0)
    scale = (bins - 1) / centres[-1]
    centres = np.where(centres > bins - 1, centres * scale, centres)
    matrix = np.zeros((bands, bins), dtype=np.float32)
    for k in range(bins):
        if k <= centres[0]:
            matrix[0, k] = 1.0
            continue
        if k >= centres[-1]:
            matrix[-1, k] = 1.0
            continue
        b = int(np.searchsorted(centres, k, side="right")) - 1
        a = (k - centres[b]) / (centres[b + 1] - centres[b])
        matrix[b, k], matrix[b + 1, k] = 1.0 - a, a
    return matrix


class DfNetwork(nn.Module):
    def __init__(self, bins, df_bins, df_order, units=160, layers=2, bands=32, sample_rate=16000, encoder=128):
        super().__init__()
        self.bins, self.df_bins, self.df_order = bins, df_bins, df_order
        self.units, self.layers, self.bands, self.sample_rate = units, layers, bands, sample_rate
        self.encoder = encoder
        # Feature statistics of the training set, set once by the trainer.
        self.register_buffer("spec_mean", torch.zeros(bins))
        self.register_buffer("spec_scale", torch.ones(bins))
        self.register_buffer("df_scale", torch.ones(df_bins))
        self.register_buffer("expansion", torch.from_numpy(band_expansion(bins, bands, sample_rate)))
        self.spec_in = nn.Linear(bins, encoder)
        self.df_in = nn.Linear(2 * df_bins, encoder)
        self.join = nn.Linear(2 * encoder, units)
        self.gru = nn.GRU(units, units, num_layers=layers, batch_first=True)
        self.mask_out = nn.Linear(units, bands)
        self.df_hidden = nn.Linear(units, units)
        self.df_out = nn.Linear(units, 2 * df_order * df_bins)
        # Start as a plain band mask: the coefficients pass the current spectrum through.
        with torch.no_grad():
            self.df_out.weight.mul_(0.1)
            bias = torch.zeros(df_order, df_bins, 2)
            bias[-1, :, 0] = 1.0
            self.df_out.bias.copy_(bias.flatten())

    def forward(self, spec, feat_df, h=None):
        """spec [N, T, B], feat_df [N, T, 2 N'] -> mask [N, T, B], coefs [N, T, 2 K F], h."""
        if h is None:
            h = spec.new_zeros(self.layers, spec.shape[0], self.units)
        s = (spec - self.spec_mean) / self.spec_scale
        re, im = feat_df[..., 0::2], feat_df[..., 1::2]
        # Magnitudes compressed, phases kept, each bin scaled by its typical magnitude.
        gain = (re * re + im * im + 1e-12) ** ((FEATURE_COMPRESSION - 1.0) / 2.0) \
            / self.df_scale ** FEATURE_COMPRESSION
        c = torch.stack([re * gain, im * gain], dim=-1).flatten(-2)
        x = torch.cat([torch.relu(self.spec_in(s)), torch.relu(self.df_in(c))], dim=-1)
        x = torch.relu(self.join(x))
        y, h = self.gru(x, h)
        mask = torch.sigmoid(self.mask_out(y)) @ self.expansion
        coefs = self.df_out(torch.relu(self.df_hidden(y)))
        return mask, coefs, h

    def feature_statistics(self, spec, feat_df):
        """Sets the input normalisation from training features (numpy arrays)."""
        with torch.no_grad():
            self.spec_mean.copy_(torch.from_numpy(spec.mean(axis=0)))
            self.spec_scale.copy_(torch.from_numpy(spec.std(axis=0) + 1e-3))
            power = feat_df[:, 0::2].astype(np.float64) ** 2 + feat_df[:, 1::2].astype(np.float64) ** 2
            self.df_scale.copy_(torch.from_numpy(np.sqrt(power.mean(axis=0)) + 1e-3).float())

    def settings(self):
        return {"bins": self.bins, "df_bins": self.df_bins, "df_order": self.df_order, "units": self.units,
                "layers": self.layers, "bands": self.bands, "sample_rate": self.sample_rate,
                "encoder": self.encoder}


def deep_filter(mix, mask, coefs, df_bins, df_order):
    """The engine's post-processing at full strength on whole sequences: mix [N, T, B]
    complex, mask [N, T, B], coefs [N, T, 2 K F] -> the cleaned spectra [N, T, B]. The
    spectra before a sequence's first window count as zero, as in a new engine."""
    y = mix * mask
    c = torch.view_as_complex(coefs.reshape(*coefs.shape[:-1], df_order, df_bins, 2).contiguous())
    low = y[..., :df_bins]
    padded = torch.nn.functional.pad(torch.view_as_real(low), (0, 0, 0, 0, df_order - 1, 0))
    padded = torch.view_as_complex(padded.contiguous())
    steps = low.shape[1]
    d = sum(padded[:, t:t + steps] * c[:, :, t] for t in range(df_order))
    return torch.cat([d, y[..., df_bins:]], dim=-1)


def spectral_loss(estimate, clean, speech_weight):
    """Compressed magnitude and compressed complex distance, per window normalised by the
    caller. Magnitude lost below the clean speech costs (1 + speech_weight) times as much as
    magnitude left above it, so the network prefers to keep speech."""
    def compressed(x):
        power = x.real ** 2 + x.imag ** 2 + 1e-10
        return power ** (COMPRESSION / 2.0), power ** ((COMPRESSION - 1.0) / 2.0)

    est_mag, est_gain = compressed(estimate)
    ref_mag, ref_gain = compressed(clean)
    d = est_mag - ref_mag
    weight = 1.0 + speech_weight * (d < 0).float()
    magnitude = torch.mean(weight * d * d)
    cplx = torch.mean(torch.abs(estimate * est_gain - clean * ref_gain) ** 2)
    return magnitude + cplx


def load_network(path):
    saved = torch.load(path)
    model = DfNetwork(**saved["settings"])
    model.load_state_dict(saved["state"])
    return model.eval()


class DfStep(nn.Module):
    """One hop of the network as the engine runs it, in few operations (each costs the
    runtime a dispatch per hop): the input normalisation folded into the first layers,
    two-dimensional inputs so that every dense layer is one matrix product with its bias,
    and the GRU without the batch-first transposes. Computes what DfNetwork computes."""

    def __init__(self, network):
        super().__init__()
        n = network
        with torch.no_grad():
            self.spec_in = nn.Linear(n.bins, n.encoder)
            weight = n.spec_in.weight / n.spec_scale[None, :]
            self.spec_in.weight.copy_(weight)
            self.spec_in.bias.copy_(n.spec_in.bias - weight @ n.spec_mean)
            self.df_in = nn.Linear(2 * n.df_bins, n.encoder)
            columns = (n.df_scale ** -FEATURE_COMPRESSION).repeat_interleave(2)
            self.df_in.weight.copy_(n.df_in.weight * columns[None, :])
            self.df_in.bias.copy_(n.df_in.bias)
        # Sums the squares of each (real, imaginary) pair into both of its places.
        pair = torch.kron(torch.eye(n.df_bins), torch.ones(2, 2))
        self.register_buffer("pair", pair)
        self.register_buffer("expansion", n.expansion.clone())
        self.join, self.mask_out, self.df_hidden, self.df_out = n.join, n.mask_out, n.df_hidden, n.df_out
        self.gru = nn.GRU(n.units, n.units, num_layers=n.layers)
        self.gru.load_state_dict(n.gru.state_dict())

    def forward(self, spec, feat_df, h):
        """spec [1, B], feat_df [1, 2 N], h [layers, 1, U] -> mask [1, B], coefs [1, 2 K F], h."""
        power = (feat_df * feat_df) @ self.pair + 1e-12
        c = feat_df * power ** ((FEATURE_COMPRESSION - 1.0) / 2.0)
        x = torch.cat([torch.relu(self.spec_in(spec)), torch.relu(self.df_in(c))], dim=-1)
        x = torch.relu(self.join(x))
        y, h = self.gru(x.unsqueeze(0), h)
        y = y[0]
        mask = torch.sigmoid(self.mask_out(y)) @ self.expansion
        coefs = self.df_out(torch.relu(self.df_hidden(y)))
        return mask, coefs, h


def count_parameters(model):
    return sum(p.numel() for p in model.parameters())


def vorbis_window(length):
    i = np.arange(length)
    return np.sin(math.pi / 2.0 * np.sin(math.pi * i / length) ** 2).astype(np.float32)
