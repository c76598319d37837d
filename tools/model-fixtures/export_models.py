#!/usr/bin/python3
"""Writes the models of the back-end tests and exports mask networks of native weight
blobs (version "0.0.5") to ONNX and to IR, so that one network runs on the native,
ONNX Runtime and OpenVINO back ends. Needs nothing but Python: the ONNX protobuf
messages and the IR description are written by hand, and every output is the same
byte for byte on every run.

    export_models.py small OUTDIR
        the small fixtures (see write_small)
    export_models.py convert BLOB OUTBASE
        OUTBASE.onnx, OUTBASE.xml and OUTBASE.weights from a native weight blob
    export_models.py container QEF_PACK CONTAINER OUTBASE
        the same for the mask network of a noise-cancellation container, and its
        native blob as OUTBASE.native

The exported mask network computes, per step, with a = [state, features]:
    z = sigmoid(a Wgru + bgru); a1 = relu(a N0 + bN0) + (a L0 + bL0)
    state' = z * a1 + (1 - z) * state; ai+1 = relu(ai Ni + bNi) + (ai Li + bLi)
    Output = sigmoid(a_last Nlast + bNlast)
In ONNX the state is an input "State" and an output "StateOut" that the caller feeds
back; in IR it is a variable of the inference request (ReadValue/Assign), so that the
network keeps its state like the native one.
"""

import json
import os
import struct
import subprocess
import sys
import tempfile

# --- native weight blobs --------------------------------------------------------

FLOAT, INT, STRING, FLOAT_VECTOR, MATRIX, FLOAT_VECTOR_VECTOR, MATRIX_VECTOR, TENSOR, TENSOR_VECTOR = range(9)


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("native blob: cut short")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def floats(self, n):
        return list(struct.unpack(f"<{n}f", self.take(4 * n)))

    def matrix(self):
        rows, cols = self.i32(), self.i32()
        return (rows, cols, self.floats(rows * cols))

    def tensor(self):
        rank = self.i32()
        dims = struct.unpack(f"<{rank}Q", self.take(8 * rank))
        count = 1
        for d in dims:
            count *= d
        return (list(dims), self.floats(count))


def read_native(data):
    """The blob's entries as a dict; matrices are (rows, cols, row-major values)."""
    r, values = Reader(data), {}
    while r.pos < len(data):
        name = r.take(r.i32()).decode("utf-8", "replace")
        if not name:
            continue
        kind = r.i32()
        readers = {
            FLOAT: lambda: struct.unpack("<f", r.take(4))[0],
            INT: r.i32,
            STRING: lambda: r.take(r.i32()).decode("utf-8", "replace"),
            FLOAT_VECTOR: lambda: r.floats(r.i32()),
            MATRIX: r.matrix,
            FLOAT_VECTOR_VECTOR: lambda: [r.floats(r.i32()) for _ in range(r.i32())],
            MATRIX_VECTOR: lambda: [r.matrix() for _ in range(r.i32())],
            TENSOR: r.tensor,
            TENSOR_VECTOR: lambda: [r.tensor() for _ in range(r.i32())],
        }
        if kind in readers:
            values[name] = readers[kind]()
    return values


def write_native(entries):
    """A blob from (key, type, value) entries, in the reader's encodings."""
    out = bytearray()

    def i32(v):
        out.extend(struct.pack("<i", v))

    def floats(vs):
        i32(len(vs))
        out.extend(struct.pack(f"<{len(vs)}f", *vs))

    def matrix(m):
        rows, cols, vs = m
        i32(rows)
        i32(cols)
        out.extend(struct.pack(f"<{len(vs)}f", *vs))

    for key, kind, value in entries:
        name = key.encode()
        i32(len(name))
        out.extend(name)
        i32(kind)
        if kind == STRING:
            i32(len(value))
            out.extend(value.encode())
        elif kind == FLOAT_VECTOR:
            floats(value)
        elif kind == MATRIX:
            matrix(value)
        elif kind == FLOAT_VECTOR_VECTOR:
            i32(len(value))
            for v in value:
                floats(v)
        elif kind == MATRIX_VECTOR:
            i32(len(value))
            for m in value:
                matrix(m)
        else:
            raise ValueError(f"write_native: type {kind} is not written here")
    return bytes(out)


class MaskNetwork:
    """The parameters of a "0.0.5" blob."""

    def __init__(self, values):
        if values.get("Version") != "0.0.5":
            raise SystemExit(f"export_models.py: the blob is version {values.get('Version')!r}, not '0.0.5'")
        self.linear = list(zip(values["WeightLinear"], values["BaesLinear"]))
        self.nonlinear = list(zip(values["WeightNonLinear"], values["BaesNonLinear"]))
        self.gate = (values["WeightGRU"], values["BaesGRU"])
        if len(self.nonlinear) < 2 or len(self.linear) < len(self.nonlinear) - 1:
            raise SystemExit("export_models.py: the blob does not hold a residual stack")
        self.units = self.linear[len(self.nonlinear) - 2][0][0]
        self.width = self.gate[0][0]
        self.inputs = self.width - self.units
        self.bands = self.nonlinear[-1][0][1]


# --- ONNX protobuf ------------------------------------------------------------------

def varint(n):
    n &= (1 << 64) - 1
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field_varint(number, value):
    return varint(number << 3) + varint(value)


def field_bytes(number, payload):
    if isinstance(payload, str):
        payload = payload.encode()
    return varint((number << 3) | 2) + varint(len(payload)) + payload


ONNX_FLOAT, ONNX_INT64, ONNX_BOOL = 1, 7, 9


def onnx_initializer(name, dims, values):
    return (b"".join(field_varint(1, d) for d in dims) + field_varint(2, ONNX_FLOAT) + field_bytes(8, name) +
            field_bytes(9, struct.pack(f"<{len(values)}f", *values)))


def onnx_value_info(name, elem_type, dims):
    """dims: ints, or strings for free dimensions."""
    shape = b"".join(field_bytes(1, field_bytes(2, d) if isinstance(d, str) else field_varint(1, d)) for d in dims)
    tensor_type = field_varint(1, elem_type) + field_bytes(2, shape)
    return field_bytes(1, name) + field_bytes(2, field_bytes(1, tensor_type))


def onnx_node(op, inputs, outputs, name, ints=None):
    body = b"".join(field_bytes(1, i) for i in inputs) + b"".join(field_bytes(2, o) for o in outputs)
    body += field_bytes(3, name) + field_bytes(4, op)
    for key, value in (ints or {}).items():
        body += field_bytes(5, field_bytes(1, key) + field_varint(3, value) + field_varint(20, 2))
    return body


class OnnxGraph:
    def __init__(self, name):
        self.name, self.nodes, self.initializers, self.inputs, self.outputs = name, [], [], [], []

    def const(self, name, dims, values):
        self.initializers.append(onnx_initializer(name, dims, values))
        return name

    def op(self, op, inputs, output, **ints):
        self.nodes.append(onnx_node(op, inputs, [output], output, ints))
        return output

    def serialize(self):
        graph = b"".join(field_bytes(1, n) for n in self.nodes) + field_bytes(2, self.name)
        graph += b"".join(field_bytes(5, t) for t in self.initializers)
        graph += b"".join(field_bytes(11, v) for v in self.inputs) + b"".join(field_bytes(12, v) for v in self.outputs)
        # IR version 8, opset 13.
        return (field_varint(1, 8) + field_bytes(2, "nivra-model-fixtures") + field_bytes(7, graph) +
                field_bytes(8, field_bytes(1, "") + field_varint(2, 13)))


# --- IR -------------------------------------------------------------------------

class IrGraph:
    """Layers with one output port each (Result and Assign have none)."""

    def __init__(self, name):
        self.name, self.layers, self.edges, self.weights = name, [], [], bytearray()

    def _add(self, kind, name, data, inputs, out_dims, out_names="", precision="FP32", version="opset1"):
        lid = len(self.layers)
        in_ports = []
        for port, (src, dims) in enumerate(inputs):
            in_ports.append((port, dims))
            self.edges.append((src, len(self.layers[src]["inputs"]), lid, port))
        out_port = len(inputs)
        self.layers.append({"id": lid, "name": name, "type": kind, "version": version, "data": data,
                            "inputs": in_ports, "output": None if out_dims is None else (out_port, out_dims),
                            "names": out_names, "precision": precision})
        return (lid, out_dims)

    def parameter(self, name, dims, element_type="f32"):
        shape = ",".join("?" if d < 0 else str(d) for d in dims)
        precision = {"f32": "FP32", "i64": "I64"}[element_type]
        return self._add("Parameter", name, {"shape": shape, "element_type": element_type}, [], dims, name, precision)

    def const(self, name, dims, values):
        offset = len(self.weights)
        self.weights.extend(struct.pack(f"<{len(values)}f", *values))
        data = {"element_type": "f32", "shape": ",".join(str(d) for d in dims), "offset": str(offset),
                "size": str(4 * len(values))}
        return self._add("Const", name, data, [], dims)

    def op(self, kind, name, inputs, dims, names="", data=None, version="opset1"):
        return self._add(kind, name, data or {}, inputs, dims, names, version=version)

    def result(self, name, source):
        # A result's port takes the producer's port.
        self._add("Result", name, {}, [source], None)

    def serialize(self):
        # The producer of an edge is named by its output port id, which follows its input ports.
        def esc(text):
            return text.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;")

        def port(pid, dims, extra=""):
            inner = "".join(f"<dim>{d}</dim>" for d in dims)
            return f'<port id="{pid}"{extra}>{inner}</port>'

        lines = ['<?xml version="1.0"?>', f'<net name="{esc(self.name)}" version="11">', "<layers>"]
        for layer in self.layers:
            attrs = "".join(f' {k}="{esc(str(v))}"' for k, v in layer["data"].items())
            body = f"<data{attrs}/>" if layer["data"] else ""
            if layer["inputs"]:
                body += "<input>" + "".join(port(p, d) for p, d in layer["inputs"]) + "</input>"
            if layer["output"] is not None:
                pid, dims = layer["output"]
                extra = f' precision="{layer["precision"]}"'
                if layer["names"]:
                    extra += f' names="{esc(layer["names"])}"'
                body += "<output>" + port(pid, dims, extra) + "</output>"
            lines.append(f'<layer id="{layer["id"]}" name="{esc(layer["name"])}" type="{layer["type"]}" '
                         f'version="{layer["version"]}">{body}</layer>')
        lines.append("</layers>")
        lines.append("<edges>")
        for src, _, dst, dport in self.edges:
            src_port = self.layers[src]["output"][0]
            lines.append(f'<edge from-layer="{src}" from-port="{src_port}" to-layer="{dst}" to-port="{dport}"/>')
        lines.append("</edges>")
        lines.append("</net>")
        return ("\n".join(lines) + "\n").encode(), bytes(self.weights)


# --- the mask network in both formats -------------------------------------------------

def mask_onnx(net):
    g = OnnxGraph("mask_network")
    g.inputs = [onnx_value_info("Input", ONNX_FLOAT, [1, net.inputs]),
                onnx_value_info("State", ONNX_FLOAT, [1, net.units])]
    g.outputs = [onnx_value_info("Output", ONNX_FLOAT, [1, net.bands]),
                 onnx_value_info("StateOut", ONNX_FLOAT, [1, net.units])]

    def dense(prefix, source, layer):
        (rows, cols, w), b = layer
        mm = g.op("MatMul", [source, g.const(prefix + "_w", [rows, cols], w)], prefix + "_mm")
        return g.op("Add", [mm, g.const(prefix + "_b", [1, cols], b)], prefix + "_out")

    def residual(index, source):
        n = g.op("Relu", [dense(f"nonlinear{index}", source, net.nonlinear[index])], f"relu{index}")
        return g.op("Add", [n, dense(f"linear{index}", source, net.linear[index])], f"residual{index}")

    a = g.op("Concat", ["State", "Input"], "joined", axis=1)
    z = g.op("Sigmoid", [dense("gate", a, net.gate)], "z")
    current = residual(0, a)
    one = g.const("one", [1, 1], [1.0])
    mixed_new = g.op("Mul", [z, current], "mix_new")
    keep = g.op("Mul", [g.op("Sub", [one, z], "one_minus_z"), "State"], "mix_old")
    g.op("Add", [mixed_new, keep], "StateOut")
    for index in range(1, len(net.nonlinear) - 1):
        current = residual(index, current)
    g.op("Sigmoid", [dense("output", current, net.nonlinear[-1])], "Output")
    return g.serialize()


def mask_ir(net):
    g = IrGraph("mask_network")
    x = g.parameter("Input", [1, net.inputs])
    init = g.const("state_init", [1, net.units], [0.0] * net.units)
    state = g.op("ReadValue", "state", [init], [1, net.units], data={"variable_id": "state"}, version="opset3")

    def dense(prefix, source, layer, width):
        (rows, cols, w), b = layer
        mm = g.op("MatMul", prefix + "_mm", [source, g.const(prefix + "_w", [rows, cols], w)], [1, cols],
                  data={"transpose_a": "false", "transpose_b": "false"})
        return g.op("Add", prefix + "_out", [mm, g.const(prefix + "_b", [1, cols], b)], [1, cols],
                    data={"auto_broadcast": "numpy"})

    def residual(index, source):
        cols = net.nonlinear[index][0][1]
        n = g.op("Relu", f"relu{index}", [dense(f"nonlinear{index}", source, net.nonlinear[index], cols)], [1, cols])
        return g.op("Add", f"residual{index}", [n, dense(f"linear{index}", source, net.linear[index], cols)],
                    [1, cols], data={"auto_broadcast": "numpy"})

    a = g.op("Concat", "joined", [state, x], [1, net.width], data={"axis": "1"})
    z = g.op("Sigmoid", "z", [dense("gate", a, net.gate, net.units)], [1, net.units])
    current = residual(0, a)
    one = g.const("one", [1, 1], [1.0])
    units = [1, net.units]
    mixed_new = g.op("Multiply", "mix_new", [z, current], units, data={"auto_broadcast": "numpy"})
    one_minus_z = g.op("Subtract", "one_minus_z", [one, z], units, data={"auto_broadcast": "numpy"})
    keep = g.op("Multiply", "mix_old", [one_minus_z, state], units, data={"auto_broadcast": "numpy"})
    new_state = g.op("Add", "new_state", [mixed_new, keep], units, data={"auto_broadcast": "numpy"})
    g.op("Assign", "state_assign", [new_state], None, data={"variable_id": "state"}, version="opset3")
    for index in range(1, len(net.nonlinear) - 1):
        current = residual(index, current)
    out = g.op("Sigmoid", "Output", [dense("output", current, net.nonlinear[-1], net.bands)], [1, net.bands],
               names="Output")
    g.result("Output/sink", out)
    return g.serialize()


def export(blob, base):
    net = MaskNetwork(read_native(blob))
    write(base + ".onnx", mask_onnx(net))
    xml, weights = mask_ir(net)
    write(base + ".xml", xml)
    write(base + ".weights", weights)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# --- small fixtures ---------------------------------------------------------------------

class Lcg:
    """Deterministic values in [-scale, scale)."""

    def __init__(self, seed):
        self.state = seed

    def values(self, n, scale):
        out = []
        for _ in range(n):
            self.state = (self.state * 6364136223846793005 + 1442695040888963407) & ((1 << 64) - 1)
            out.append(struct.unpack("<f", struct.pack("<f", ((self.state >> 40) / (1 << 24) * 2 - 1) * scale))[0])
        return out


def small_gru_blob(features=6, units=5, bands=3, seed=20241219):
    rng = Lcg(seed)
    width = units + features

    def matrix(rows, cols):
        return (rows, cols, rng.values(rows * cols, 0.6))

    return write_native([
        ("Version", STRING, "0.0.5"),
        ("WeightLinear", MATRIX_VECTOR, [matrix(width, units), matrix(units, units)]),
        ("BaesLinear", FLOAT_VECTOR_VECTOR, [rng.values(units, 0.2), rng.values(units, 0.2)]),
        ("WeightNonLinear", MATRIX_VECTOR, [matrix(width, units), matrix(units, units), matrix(units, bands)]),
        ("BaesNonLinear", FLOAT_VECTOR_VECTOR, [rng.values(units, 0.2), rng.values(units, 0.2),
                                                rng.values(bands, 0.2)]),
        ("WeightGRU", MATRIX, matrix(width, units)),
        ("BaesGRU", FLOAT_VECTOR, rng.values(units, 0.2)),
    ])


# Affine layer of the small models: Output = sigmoid(Input W + b), 4 in, 3 out.
AFFINE_W = Lcg(7).values(12, 1.0)
AFFINE_B = Lcg(8).values(3, 0.5)


def affine_onnx(batch):
    g = OnnxGraph("affine")
    g.inputs = [onnx_value_info("Input", ONNX_FLOAT, [batch, 4])]
    g.outputs = [onnx_value_info("Output", ONNX_FLOAT, [batch, 3])]
    mm = g.op("MatMul", ["Input", g.const("w", [4, 3], AFFINE_W)], "mm")
    g.op("Sigmoid", [g.op("Add", [mm, g.const("b", [1, 3], AFFINE_B)], "sum")], "Output")
    return g.serialize()


def bool_onnx():
    g = OnnxGraph("logical")
    g.inputs = [onnx_value_info("Input", ONNX_BOOL, [1, 2])]
    g.outputs = [onnx_value_info("Output", ONNX_BOOL, [1, 2])]
    g.op("Not", ["Input"], "Output")
    return g.serialize()


def affine_ir(batch):
    g = IrGraph("affine")
    x = g.parameter("Input", [batch, 4])
    mm = g.op("MatMul", "mm", [x, g.const("w", [4, 3], AFFINE_W)], [batch, 3],
              data={"transpose_a": "false", "transpose_b": "false"})
    s = g.op("Add", "sum", [mm, g.const("b", [1, 3], AFFINE_B)], [batch, 3], data={"auto_broadcast": "numpy"})
    g.result("Output/sink", g.op("Sigmoid", "Output", [s], [batch, 3], names="Output"))
    return g.serialize()


def two_inputs_ir():
    g = IrGraph("two_inputs")
    a = g.parameter("A", [-1, 3])
    b = g.parameter("B", [-1, 3])
    g.result("Sum/sink", g.op("Add", "Sum", [a, b], [-1, 3], names="Sum", data={"auto_broadcast": "numpy"}))
    return g.serialize()


def mixed_inputs_ir():
    g = IrGraph("mixed_inputs")
    a = g.parameter("A", [-1, 3])
    b = g.parameter("B", [1, 3])
    g.result("Sum/sink", g.op("Add", "Sum", [a, b], [-1, 3], names="Sum", data={"auto_broadcast": "numpy"}))
    return g.serialize()


def i64_ir():
    g = IrGraph("integer_input")
    g.result("Output/sink", g.parameter("Input", [1, 2], "i64"))
    return g.serialize()


# Deep-filtering networks for the engine's smallest configuration: 161 bins, 8
# complex-feature bins, a filter of order 2 over 8 bins (32 coefficient values).
DF_BINS, DF_COMPLEX, DF_COEFS = 161, 16, 32


def df_inputs(g, states):
    g.inputs = [onnx_value_info("spec", ONNX_FLOAT, [1, DF_BINS]),
                onnx_value_info("feat", ONNX_FLOAT, [1, DF_COMPLEX])]
    g.inputs += [onnx_value_info(name, ONNX_FLOAT, [1, 1]) for name in states]
    # Both features reach the outputs times zero, so that neither input is unused.
    spec0 = g.op("Mul", ["spec", g.const("zero_bins", [1, DF_BINS], [0.0] * DF_BINS)], "spec0")
    both = g.op("Concat", ["feat", "feat"], "feat2", axis=1)
    feat0 = g.op("Mul", [both, g.const("zero_coefs", [1, DF_COEFS], [0.0] * DF_COEFS)], "feat0")
    return spec0, feat0


def df_recurrent_onnx():
    """mask = s1 in every bin, coefs = s2 in every value; s1' = s1 + 1, s2' = 2 s2 + 1."""
    g = OnnxGraph("df_recurrent")
    spec0, feat0 = df_inputs(g, ["s1", "s2"])
    g.outputs = [onnx_value_info("mask", ONNX_FLOAT, [1, DF_BINS]), onnx_value_info("coefs", ONNX_FLOAT, [1, DF_COEFS]),
                 onnx_value_info("s1_out", ONNX_FLOAT, [1, 1]), onnx_value_info("s2_out", ONNX_FLOAT, [1, 1])]
    one, two = g.const("one", [1, 1], [1.0]), g.const("two", [1, 1], [2.0])
    g.op("Add", [spec0, "s1"], "mask")
    g.op("Add", [feat0, "s2"], "coefs")
    g.op("Add", ["s1", one], "s1_out")
    g.op("Add", [g.op("Mul", ["s2", two], "s2x2"), one], "s2_out")
    return g.serialize()


def df_passthrough_onnx():
    """mask 1, coefficients 1 on the current spectrum and 0 on the previous one."""
    g = OnnxGraph("df_passthrough")
    spec0, feat0 = df_inputs(g, ["state"])
    g.outputs = [onnx_value_info("mask", ONNX_FLOAT, [1, DF_BINS]), onnx_value_info("coefs", ONNX_FLOAT, [1, DF_COEFS]),
                 onnx_value_info("state_out", ONNX_FLOAT, [1, 1])]
    identity = [0.0] * DF_COEFS
    for j in range(8):
        identity[2 * (8 + j)] = 1.0
    g.op("Add", [spec0, g.const("ones", [1, DF_BINS], [1.0] * DF_BINS)], "mask")
    g.op("Add", [feat0, g.const("identity", [1, DF_COEFS], identity)], "coefs")
    g.op("Identity", ["state"], "state_out")
    return g.serialize()


def write_small(out):
    os.makedirs(out, exist_ok=True)
    blob = small_gru_blob()
    write(os.path.join(out, "small-gru.native"), blob)
    export(blob, os.path.join(out, "small-gru"))
    write(os.path.join(out, "affine.onnx"), affine_onnx(1))
    write(os.path.join(out, "affine-dynamic.onnx"), affine_onnx("batch"))
    write(os.path.join(out, "bool-input.onnx"), bool_onnx())
    write(os.path.join(out, "df-recurrent.onnx"), df_recurrent_onnx())
    write(os.path.join(out, "df-passthrough.onnx"), df_passthrough_onnx())
    for name, (xml, weights) in {"affine": affine_ir(1), "affine-dynamic": affine_ir(-1),
                                 "two-inputs": two_inputs_ir(), "mixed-inputs": mixed_inputs_ir(),
                                 "i64-input": i64_ir()}.items():
        write(os.path.join(out, name + ".xml"), xml)
        write(os.path.join(out, name + ".weights"), weights)


def export_container(qef_pack, container, base):
    listing = json.loads(subprocess.run([qef_pack, "list", container], check=True, capture_output=True,
                                        text=True).stdout)
    entry = next(e for e in listing["config"]["inferConfigs"] if e["name"] == "inferConfigNc")
    uid = next(f["fileUid"] for f in entry["files"] if f["name"] == "nativeModelNc")
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "nc.native")
        subprocess.run([qef_pack, "extract", container, uid, path], check=True)
        with open(path, "rb") as f:
            blob = f.read()
    write(base + ".native", blob)
    export(blob, base)


def main(argv):
    if len(argv) == 2 and argv[0] == "small":
        write_small(argv[1])
    elif len(argv) == 3 and argv[0] == "convert":
        with open(argv[1], "rb") as f:
            export(f.read(), argv[2])
    elif len(argv) == 4 and argv[0] == "container":
        export_container(*argv[1:])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
