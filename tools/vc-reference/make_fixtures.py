#!/usr/bin/python3
"""Writes the reference fixtures of the voice-conversion networks and their streaming
layers: small networks with seeded random weights, as native weight blobs (through the
native-weights tool), and the outputs PyTorch computes for a few calls.

The networks are run call by call here exactly as the engine runs them: every layer
that looks back in time keeps a history of its own, which its first call fills with the
periodic continuation of its input into the past, and every later call slides along the
time axis. Computed in double precision from float32 weights and inputs.

Usage: tools/vc-reference/make_fixtures.py NATIVE_WEIGHTS_TOOL [OUTPUT_DIR]
"""
import json
import math
import os
import subprocess
import sys
import tempfile

import torch
import torch.nn.functional as F

torch.set_default_dtype(torch.float64)


class Weights:
    """Seeded float32 tensors, kept in order with their keys for the blob."""

    def __init__(self, seed, version):
        self.generator = torch.Generator().manual_seed(seed)
        self.entries = [{"key": "Version", "type": "STRING", "values": version}]

    def add(self, key, shape, scale=0.5, offset=0.0):
        # Small biases, so that the outputs follow the inputs and the weights rather
        # than sit near a constant.
        if "bias" in key.lower() and offset == 0.0:
            scale = min(scale, 0.1)
        values = (torch.rand(*shape, generator=self.generator, dtype=torch.float32) * 2 - 1) * scale + offset
        self.entries.append({"key": key, "type": "TENSOR", "shape": list(shape),
                             "values": [float(v) for v in values.flatten()]})
        return values.double()

    def write(self, tool, path):
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as description:
            json.dump(self.entries, description)
        try:
            subprocess.run([tool, description.name, path], check=True)
        finally:
            os.unlink(description.name)


def random_inputs(seed, shape, calls, scale=1.0):
    generator = torch.Generator().manual_seed(seed)
    return [((torch.rand(*shape, generator=generator, dtype=torch.float32) * 2 - 1) * scale).double()
            for _ in range(calls)]


def write_reference(path, inputs, outputs):
    with open(path, "w") as out:
        json.dump({"inputShape": list(inputs[0].shape), "inputs": [[float(v) for v in x.flatten()] for x in inputs],
                   "outputShape": list(outputs[0].shape),
                   "outputs": [[float(v) for v in y.flatten()] for y in outputs]}, out)
        out.write("\n")


class History:
    """The cache of a streaming layer, along dimension 1 of its input."""

    def __init__(self, context):
        self.context = context
        self.cache = None

    def update(self, x):
        if self.cache is None:
            t = x.shape[1]
            index = torch.tensor([(i - self.context) % t for i in range(self.context + t)])
            self.cache = x.index_select(1, index)
        else:
            self.cache = torch.cat([self.cache[:, x.shape[1]:], x], dim=1)
        return self.cache


class Conv1D:
    def __init__(self, weight, bias, dilation=1):
        self.weight, self.bias, self.dilation = weight, bias, dilation
        context = (weight.shape[2] - 1) * dilation
        self.history = History(context) if context > 0 else None

    def __call__(self, x):
        if self.history is not None:
            x = self.history.update(x)
        return F.conv1d(x[None], self.weight, self.bias, dilation=self.dilation)[0]


class ConvTranspose1D:
    def __init__(self, weight, bias, stride):
        taps = weight.shape[2]
        self.weight, self.bias, self.stride = weight, bias, stride
        self.padding = taps - 1 - ((taps - 1) % stride)
        self.history = History((taps - 1) // stride)

    def __call__(self, x):
        x = self.history.update(x)
        return F.conv_transpose1d(x[None], self.weight, self.bias, stride=self.stride, padding=self.padding)[0]


class Conv2D:
    def __init__(self, weight, bias, strides, paddings):
        self.weight, self.bias, self.strides, self.paddings = weight, bias, strides, paddings
        self.history = History(max(weight.shape[2] - strides[0], 0))

    def __call__(self, x):
        x = self.history.update(F.pad(x, tuple(self.paddings)))
        return F.conv2d(x[None], self.weight, self.bias, stride=tuple(self.strides))[0]


class DepthWiseConv1D:
    def __init__(self, weight, bias):
        self.weight, self.bias = weight, bias
        self.cache = None

    def __call__(self, x):
        taps = self.weight.shape[2]
        self.cache = x.repeat(1, taps) if self.cache is None else torch.cat([self.cache[:, 1:], x], dim=1)
        return F.conv1d(self.cache[None], self.weight, self.bias, groups=x.shape[0])[0]


def layer_norm(x, weight, bias):
    return F.layer_norm(x, weight.shape, weight, bias, eps=1e-5)


def swish(x):
    return x * torch.sigmoid(x)


# --- the streaming layers on their own ---------------------------------------------

def make_layers(tool, out):
    w = Weights(2301, "LAYERS")
    cases = {
        "conv1d": (Conv1D(w.add("conv1d_weight", (2, 3, 3)), w.add("conv1d_bias", (2,)), dilation=3),
                   (3,), [4, 4, 2, 3]),
        "conv_transpose_1d": (ConvTranspose1D(w.add("conv_transpose_weight", (3, 2, 8)),
                                              w.add("conv_transpose_bias", (2,)), 4), (3,), [2, 2, 1]),
        "conv_transpose_1d_odd": (ConvTranspose1D(w.add("conv_transpose_odd_weight", (3, 2, 5)),
                                                  w.add("conv_transpose_odd_bias", (2,)), 4), (3,), [3, 3]),
        "conv2d": (Conv2D(w.add("conv2d_weight", (2, 2, 3, 3)), w.add("conv2d_bias", (2,)), [2, 1], [1, 1]),
                   (2,), [4, 4, 2]),
        "depthwise_conv_1d": (DepthWiseConv1D(w.add("depthwise_weight", (3, 1, 4)), w.add("depthwise_bias", (3,))),
                              (3,), [1, 1, 1, 1, 1]),
    }
    w.write(tool, os.path.join(out, "layers.bin"))
    reference = {}
    generator = torch.Generator().manual_seed(2302)
    for name, (layer, channels, lengths) in cases.items():
        calls = []
        for length in lengths:
            shape = (channels[0], length, 5) if name == "conv2d" else (channels[0], length)
            x = (torch.rand(*shape, generator=generator, dtype=torch.float32) * 2 - 1).double()
            y = layer(x)
            calls.append({"inputShape": list(x.shape), "input": [float(v) for v in x.flatten()],
                          "outputShape": list(y.shape), "output": [float(v) for v in y.flatten()]})
        reference[name] = calls
    with open(os.path.join(out, "layers.json"), "w") as f:
        json.dump(reference, f)
        f.write("\n")


# --- HiFiGAN -------------------------------------------------------------------------

def make_hifigan(tool, out):
    features, embedding = 8, 3
    channels = [8, 8, 6, 4, 4]
    rates, taps = [5, 4, 4, 4], [10, 8, 8, 8]
    w = Weights(2311, "PPG2WAV_1.0.0")
    cond_bias = w.add("linear_cond_bias", (channels[0],))
    cond_weight = w.add("linear_cond_weight", (channels[0], embedding))
    emb = w.add("emb_weight", (2, embedding))
    pre = Conv1D(w.add("conv_preproc_weight", (channels[0], features, 3)), None)
    pre.bias = w.add("conv_preproc_bias", (channels[0],))
    post_bias = w.add("conv_post_bias", (1,))
    post = Conv1D(w.add("conv_post_weight", (1, channels[4], 3)), post_bias)
    stages = []
    for i in range(4):
        bias = w.add(f"{i}_conv_transpose_bias", (channels[i + 1],))
        up = ConvTranspose1D(w.add(f"{i}_conv_transpose_weight", (channels[i], channels[i + 1], taps[i]), 0.3),
                             bias, rates[i])
        units = []
        for k, dilation in enumerate([1, 3, 9]):
            c = channels[i + 1]
            b1 = w.add(f"{i}_residual_conv_bias{2 * k}", (c,))
            w1 = w.add(f"{i}_residual_conv_weight{2 * k}", (c, c, 3), 0.3)
            b2 = w.add(f"{i}_residual_conv_bias{2 * k + 1}", (c,))
            w2 = w.add(f"{i}_residual_conv_weight{2 * k + 1}", (c, c, 3), 0.3)
            units.append((Conv1D(w1, b1, dilation), Conv1D(w2, b2)))
        stages.append((up, units))
    w.write(tool, os.path.join(out, "hifigan.bin"))

    condition = (emb[0:1] @ cond_weight.T + cond_bias).reshape(-1, 1)

    def forward(x):
        x = pre(x.reshape(-1, 1)) + condition
        for up, units in stages:
            x = up(F.leaky_relu(x, 0.1))
            for first, second in units:
                x = x + second(F.leaky_relu(first(F.leaky_relu(x, 0.1)), 0.1))
        return torch.tanh(post(F.leaky_relu(x, 0.01)))

    inputs = random_inputs(2312, (1, features), 3)
    write_reference(os.path.join(out, "hifigan.json"), inputs, [forward(x) for x in inputs])


# --- MelGAN --------------------------------------------------------------------------

def make_melgan(tool, out):
    features = 8
    channels = [8, 8, 6, 4, 4]
    rates, taps = [5, 4, 4, 4], [10, 8, 8, 8]
    w = Weights(2321, "Vocoder_1.0.0")
    conv = Conv1D(w.add("conv_weight", (channels[0], features, 3)), w.add("conv_bias", (channels[0],)))
    last = Conv1D(w.add("last_conv_weight", (1, channels[4], 3)), w.add("last_conv_bias", (1,)))
    stages = []
    for i in range(4):
        c = channels[i + 1]
        up = ConvTranspose1D(w.add(f"{i}_TransposeConv_weight", (channels[i], c, taps[i]), 0.3),
                             w.add(f"{i}_TransposeConv_bias", (c,)), rates[i])
        units = []
        for k in range(3):
            w1 = w.add(f"{i}_residual_weight{2 * k}", (c, c, 3), 0.3)
            b1 = w.add(f"{i}_residual_bias{2 * k}", (c,))
            w2 = w.add(f"{i}_residual_weight{2 * k + 1}", (c, c, 1), 0.3)
            b2 = w.add(f"{i}_residual_bias{2 * k + 1}", (c,))
            units.append((Conv1D(w1, b1, 3 ** k), Conv1D(w2, b2)))
        stages.append((up, units))
    w.write(tool, os.path.join(out, "melgan.bin"))

    def forward(x):
        x = conv(x.reshape(-1, 1))
        for up, units in stages:
            x = up(F.elu(x))
            for first, second in units:
                x = x + second(F.elu(first(F.elu(x))))
        return torch.tanh(last(F.elu(x)))

    inputs = random_inputs(2322, (1, features), 3)
    write_reference(os.path.join(out, "melgan.json"), inputs, [forward(x) for x in inputs])


# --- mel to PPG ----------------------------------------------------------------------

class Attention:
    heads, max_relative, left = 4, 512, 10

    def __init__(self, w, i, width, model):
        d = model // self.heads
        self.q = w.add(f"{i}_attn_queryWeights", (model, width))
        self.kv = w.add(f"{i}_attn_keyValueWeights", (2 * model, width))
        self.out = w.add(f"{i}_attn_outWeights", (width, model))
        self.out_bias = w.add(f"{i}_attn_outBias", (width,))
        table = w.add(f"{i}_attn_relPosEmbWeights", (2 * self.max_relative + 1, d))
        index = [self.max_relative + min(self.left - j, self.max_relative) for j in range(self.left + 1)]
        self.rel = table[index].T
        self.scale = 1.0 / math.sqrt(d)
        self.keys = self.values = None
        self.model = model

    def __call__(self, x):
        h, d = self.heads, self.model // self.heads
        q = (x @ self.q.T).reshape(h, d)
        kv = x @ self.kv.T
        k = kv[:, :self.model].reshape(h, 1, d)
        v = kv[:, self.model:].reshape(h, 1, d)
        if self.keys is None:
            self.keys, self.values = k.repeat(1, self.left + 1, 1), v.repeat(1, self.left + 1, 1)
        else:
            self.keys = torch.cat([self.keys[:, 1:], k], dim=1)
            self.values = torch.cat([self.values[:, 1:], v], dim=1)
        scores = self.scale * torch.einsum("hjd,hd->hj", self.keys, q) + self.scale * (q @ self.rel)
        scores = torch.softmax(scores, dim=1)
        context = torch.einsum("hj,hjd->hd", scores, self.values).reshape(1, -1)
        return context @ self.out.T + self.out_bias


def make_mel2ppg(tool, out):
    mels, width, model, hidden = 16, 16, 8, 32
    w = Weights(2331, "MEL2PPG_1.0.0")
    conv0 = Conv2D(w.add("lDensesConv_weight0", (4, 1, 3, 3)), w.add("lDensesConv_bias0", (4,)), [2, 2], [1, 1])
    conv1 = Conv2D(w.add("lDensesConv_weight1", (4, 4, 3, 3)), w.add("lDensesConv_bias1", (4,)), [1, 1], [1, 1])
    bands = (mels + 2 - 3) // 2 + 1
    dense_weight = w.add("lDenses_weight0", (width, 4 * bands), 0.3)
    dense_bias = w.add("lDenses_bias0", (width,))
    blocks = []
    for i in range(2):
        b = {"attn": Attention(w, i, width, model)}
        add = lambda suffix, shape, scale=0.5, offset=0.0: w.add(f"{i}{suffix}", shape, scale, offset)
        b["conv_ln"] = (add("_conv_layerNormWeights", (width,), 0.2, 1.0), add("_conv_layerNormBias", (width,)))
        b["conv_first"] = Conv1D(add("_conv_conv1dWeightsFirst", (2 * width, width, 1), 0.3),
                                 add("_conv_conv1dBiasFirst", (2 * width,)))
        b["depthwise"] = DepthWiseConv1D(add("_conv_depthwiseConv1dWeights", (width, 1, 3)),
                                         add("_conv_depthwiseConv1dBias", (width,)))
        b["bn"] = (add("_conv_bnormWeights", (width,), 0.2, 1.0), add("_conv_bnormBias", (width,)),
                   add("_conv_bnormRunningMean", (width,)), add("_conv_bnormRunningVar", (width,), 0.2, 1.0))
        b["conv_second"] = Conv1D(add("_conv_conv1dWeightsSecond", (width, width, 1), 0.3),
                                  add("_conv_conv1dBiasSecond", (width,)))
        for ff in ("_ff1", "_ff2"):
            b[ff] = (add(f"{ff}_weight0", (hidden, width), 0.3), add(f"{ff}_bias0", (hidden,)),
                     add(f"{ff}_weight1", (width, hidden), 0.3), add(f"{ff}_bias1", (width,)))
            b[ff + "_ln"] = (add(f"{ff}_layerNormWeights", (width,), 0.2, 1.0),
                             add(f"{ff}_layerNormBias", (width,)))
            if ff == "_ff1":
                b["attn_ln"] = (add("_lnForAttn_layerNormAttentionWeights", (width,), 0.2, 1.0),
                                add("_lnForAttn_layerNormAttentionBias", (width,)))
        b["post_ln"] = (add("_conf_postNormWeights", (width,), 0.2, 1.0), add("_conf_postNormBias", (width,)))
        blocks.append(b)
    w.write(tool, os.path.join(out, "mel2ppg.bin"))

    def feed_forward(x, p):
        return swish(x @ p[0].T + p[1]) @ p[2].T + p[3]

    def conv_module(x, b):
        y = layer_norm(x, *b["conv_ln"]).reshape(-1, 1)
        y = F.glu(b["conv_first"](y), dim=0)
        y = b["depthwise"](y).reshape(1, -1)
        weight, bias, mean, var = b["bn"]
        y = ((y - mean) / torch.sqrt(var + 1e-5) * weight + bias).reshape(-1, 1)
        return b["conv_second"](swish(y)).reshape(1, -1)

    def forward(x):
        y = F.relu(conv1(F.relu(conv0(x[None]))))
        y = y.reshape(1, -1) @ dense_weight.T + dense_bias
        for b in blocks:
            y = y + 0.5 * feed_forward(layer_norm(y, *b["_ff1_ln"]), b["_ff1"])
            y = y + b["attn"](layer_norm(y, *b["attn_ln"]))
            y = y + conv_module(y, b)
            y = y + 0.5 * feed_forward(layer_norm(y, *b["_ff2_ln"]), b["_ff2"])
            y = layer_norm(y, *b["post_ln"])
        return y

    # More calls than the attention window holds, so that its caches slide.
    inputs = random_inputs(2332, (2, mels), 14)
    write_reference(os.path.join(out, "mel2ppg.json"), inputs, [forward(x) for x in inputs])


# --- PPG to mel ----------------------------------------------------------------------

def make_ppg2mel(tool, out):
    features, conv_channels, dense, states, ff_width, mels = 10, 6, 8, [8, 6], 7, 5
    w = Weights(2341, "PPG2MEL_1.0.0")
    conv = Conv2D(w.add("lDensesConv_weight", (conv_channels, 1, 3, features)), w.add("lDensesConv_bias",
                                                                                       (conv_channels,)),
                  [1, 1], [0, 0])
    dense_weight = w.add("lDenses_weight", (dense, conv_channels))
    dense_bias = w.add("lDenses_bias", (dense,))
    last_weight = w.add("last_linear_weight", (mels, ff_width))
    last_bias = w.add("last_linear_bias", (mels,))
    post = (w.add("post_norm_weight", (mels,), 0.2, 1.0), w.add("post_norm_bias", (mels,)))
    recurrent, width = [], dense
    for i, state in enumerate(states):
        names = ["gf", "gr", "linear", "nonlinear"]
        m = {}
        for name in names:
            m[name] = (w.add(f"{i}_rnn_{name}_weight", (state, width + state)), w.add(f"{i}_rnn_{name}_bias", (state,)))
        for name in ("linear_ln", "nonlinear_ln"):
            m[name] = (w.add(f"{i}_rnn_{name}_weight", (state,), 0.2, 1.0), w.add(f"{i}_rnn_{name}_bias", (state,)))
        m["state"] = torch.zeros(1, state)
        recurrent.append(m)
        width = state
    ff = {}
    for name in ("linear", "linear_ln", "nonlinear", "nonlinear_ln"):
        if name.endswith("_ln"):
            ff[name] = (w.add(f"0_ff_{name}_weight", (ff_width,), 0.2, 1.0), w.add(f"0_ff_{name}_bias", (ff_width,)))
        else:
            ff[name] = (w.add(f"0_ff_{name}_weight", (ff_width, width)), w.add(f"0_ff_{name}_bias", (ff_width,)))
    w.write(tool, os.path.join(out, "ppg2mel.bin"))

    def branches(x, m):
        linear = layer_norm(x @ m["linear"][0].T + m["linear"][1], *m["linear_ln"])
        nonlinear = F.relu(layer_norm(x @ m["nonlinear"][0].T + m["nonlinear"][1], *m["nonlinear_ln"]))
        return linear + nonlinear

    def forward(x):
        y = F.relu(conv(x[None]).reshape(1, -1))
        y = F.relu(y @ dense_weight.T + dense_bias)
        for m in recurrent:
            gate = torch.cat([y, m["state"]], dim=1)
            f = torch.sigmoid(gate @ m["gf"][0].T + m["gf"][1])
            r = torch.sigmoid(gate @ m["gr"][0].T + m["gr"][1])
            n = branches(torch.cat([y, r * m["state"]], dim=1), m)
            m["state"] = f * m["state"] + (1 - f) * n
            y = m["state"]
        y = branches(y, ff)
        return layer_norm(y @ last_weight.T + last_bias, *post)

    inputs = random_inputs(2342, (1, features), 5)
    write_reference(os.path.join(out, "ppg2mel.json"), inputs, [forward(x) for x in inputs])


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    tool = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) == 3 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
    os.makedirs(out, exist_ok=True)
    make_layers(tool, out)
    make_hifigan(tool, out)
    make_melgan(tool, out)
    make_mel2ppg(tool, out)
    make_ppg2mel(tool, out)


if __name__ == "__main__":
    main()
