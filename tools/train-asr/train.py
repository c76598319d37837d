#!/usr/bin/python3
"""Trains the acoustic network with CTC on the training speech of make_speech.py, on the CPU.

Every utterance is resampled to 0.88 to 1.12 times its speed (60%) and mixed on the fly
(room, noise at 0 to 30 dB, device band and codec, the noise recipe's generators and
recorded noise; seeded by seed, epoch and utterance, so a run is the same whatever it
resumes from), cut into the processor's windows (stream.py), and the decoded rows of every
window's output are put end to end and scored against the whole sentence: the network
learns on the windows and rows it is run on. The features come from stream.TorchFeatures,
held to the reference port of the front end at start.

Several processes (--procs) share each step, one thread each: on a loaded machine one
thread per process goes further than threads in one process. --minutes is the training
time; the learning rate warms up and then falls with the share of that time used.

Resumable: OUT/checkpoint.pt (weights, optimiser, step, minutes used) is written every few
minutes and at the end; a run with the same OUT goes on from it. OUT/model.pt holds the
weights and the network's settings for export.py.
"""

import argparse
import json
import math
import os
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import torch  # noqa: E402
import torch.distributed as dist  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "train-nc", "data"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench", "asr-quality"))
sys.path.insert(0, HERE)
import make_dataset as nc  # noqa: E402
from asr_quality import word_errors  # noqa: E402
import stream  # noqa: E402
from model import AcousticNetwork  # noqa: E402

CHECKPOINT_MINUTES = 4.0
WARMUP_STEPS = 150
NOISE_SHARE, ROOM_SHARE, DEVICE_SHARE, TILT_SHARE = 0.75, 0.3, 0.4, 0.5
# Resampled speech moves tempo, pitch and formants together: a voice the training never had.
SPEED_SHARE, SPEED_RANGE = 0.6, (0.88, 1.12)
SNR_RANGE_DB = (0.0, 30.0)


def log(text):
    print(f"train.py: {text}", file=sys.stderr, flush=True)


class Data:
    def __init__(self, root):
        self.speech = np.load(os.path.join(root, "train", "speech.npy"), mmap_mode="r")
        with open(os.path.join(root, "train", "items.json")) as f:
            self.items = json.load(f)["items"]
        self.noise = np.load(os.path.join(root, "train", "noise.npy"))
        self.rooms = np.load(os.path.join(root, "train", "rooms.npy"))

    def utterance(self, index, rng):
        """One training utterance, mixed: float32 samples at 16 kHz."""
        item = self.items[index]
        x = self.speech[item["offset"]:item["offset"] + item["length"]].astype(np.float64) / 32768.0
        rate = nc.RATE
        if rng.random() < SPEED_SHARE:
            x = nc.resample(x, rate * rng.uniform(*SPEED_RANGE), rate)
        x = np.concatenate([np.zeros(int(rng.uniform(0.05, 1.0) * rate)), x,
                            np.zeros(int(rng.uniform(0.05, 0.6) * rate))])
        if rng.random() < TILT_SHARE:
            x = nc.tilt(x, rng.uniform(-3.0, 3.0))
        if rng.random() < ROOM_SHARE:
            h = self.rooms[int(rng.integers(len(self.rooms)))]
            h = h[:np.max(np.nonzero(h)[0]) + 1]
            x = nc.reverberate(x, h)[:len(x) + rate // 4]
        level = 10 ** (rng.uniform(-40.0, -10.0) / 20.0)
        x = x * level / (np.sqrt(nc.active_power(x)) + 1e-12)
        if rng.random() < NOISE_SHARE:
            clip = self.noise[int(rng.integers(len(self.noise)))].astype(np.float64)
            start = int(rng.integers(len(clip)))
            noise = np.tile(np.roll(clip, -start), int(math.ceil(len(x) / len(clip))))[:len(x)]
            x = x + noise * np.sqrt(nc.active_power(x)) * 10 ** (-rng.uniform(*SNR_RANGE_DB) / 20.0)
        if rng.random() < DEVICE_SHARE:
            x = nc.through_device(rng, x)
        return nc.limit_peak(x).astype(np.float32), item["text"]


def batch_windows(geometry, utterances):
    """The windows of a list of (samples, text) and, per utterance, its (first window,
    window count, [(offset, count)])."""
    windows, plan = [], []
    for x, _ in utterances:
        parts = geometry.windows(x)
        plan.append((len(windows), [(a, b) for _, a, b in parts]))
        windows += [w for w, _, _ in parts]
    return torch.from_numpy(np.stack(windows)), plan


def decoded_rows(logprobs, plan):
    """Per utterance the decoded rows of its windows, end to end."""
    total = logprobs.shape[1]
    sequences = []
    for first, selections in plan:
        pieces = []
        for k, (offset, count) in enumerate(selections):
            start, taken = stream.rows(total, offset, count)
            pieces.append(logprobs[first + k, start:start + taken])
        sequences.append(torch.cat(pieces))
    return sequences


def spec_augment(features, rng):
    for i in range(features.shape[0]):
        for _ in range(2):
            width = int(rng.integers(0, 13))
            start = int(rng.integers(0, features.shape[1] - width + 1))
            features[i, start:start + width, :] = 0.0
            width = int(rng.integers(0, 16))
            start = int(rng.integers(0, features.shape[2] - width + 1))
            features[i, :, start:start + width] = 0.0
    return features


def greedy(sequence, blank):
    best = sequence.argmax(dim=-1).tolist()
    out, previous = [], blank
    for k in best:
        if k != previous and k != blank:
            out.append(k)
        previous = k
    return out


def validate(network, geometry, features, root, vocabulary):
    """Greedy word error rate of the validation files (no language model); None while
    they are not written yet."""
    manifest = os.path.join(root, "validation", "manifest.json")
    if not os.path.exists(manifest):
        return None
    with open(manifest) as f:
        items = json.load(f)["items"]
    errors = words = 0
    network.eval()
    with torch.no_grad():
        for item in items:
            x, _ = nc.read_wav(os.path.join(root, "validation", item["file"]))
            windows, plan = batch_windows(geometry, [(x.astype(np.float32), "")])
            sequence = decoded_rows(network(features(windows)), plan)[0]
            e, n = word_errors(item["text"], stream.decode_labels(greedy(sequence, len(vocabulary) + 1),
                                                                  vocabulary))
            errors, words = errors + e, words + n
    network.train()
    return errors / max(words, 1)


def load_exported(network, path, windows):
    """Starts network from the weights of an exported network of the same settings (such as
    the committed container's acoustic network); of another vocabulary, all but the label
    layer. The export folds each batch norm into the convolution before it, so the folded
    convolution is taken as it is and its batch norm is set to give back its own input:
    scale and shift are the spread and mean of that input over some real windows, which the
    norm divides out again in training and in inference."""
    import onnx
    from onnx import numpy_helper
    graph = onnx.load(path).graph
    weights = {i.name: torch.from_numpy(numpy_helper.to_array(i).copy()) for i in graph.initializer}
    # Only the nodes that make "logprobs": a grafted sound-event head reads the same input.
    makers = {out: n for n in graph.node for out in n.output}
    needed, pending = set(), ["logprobs"]
    while pending:
        node = makers.get(pending.pop())
        if node is not None and id(node) not in needed:
            needed.add(id(node))
            pending += list(node.input)
    nodes = [n for n in graph.node if id(n) in needed]
    convs = [n for n in nodes if n.op_type == "Conv"]
    grus = [n for n in nodes if n.op_type == "GRU"]
    matmuls = [n for n in nodes if n.op_type == "MatMul"]
    if len(grus) != 1 or len(matmuls) != 1 or network.rnn.num_layers != 1:
        raise RuntimeError(f"{path}: not an exported network of one recurrent layer")
    # The convolutions in the order the network runs them: front, then per block the
    # depthwise and the (folded) pointwise.
    targets = [(network.front[0], network.front[1]), (network.front[3], network.front[4])]
    for block in network.blocks:
        targets += [(block.depthwise, None), (block.pointwise, block.norm)]
    if len(convs) != len(targets):
        raise RuntimeError(f"{path}: {len(convs)} convolutions where the network has {len(targets)}")
    norms = []
    with torch.no_grad():
        for node, (conv, norm) in zip(convs, targets):
            w, b = weights[node.input[1]], weights[node.input[2]]
            if w.shape != conv.weight.shape:
                raise RuntimeError(f"{path}: convolution {tuple(w.shape)} where the network has "
                                   f"{tuple(conv.weight.shape)}")
            strides = next((list(a.ints) for a in node.attribute if a.name == "strides"), [1])
            if strides != list(conv.stride):
                raise RuntimeError(f"{path}: convolution of stride {strides} where the network's is "
                                   f"{list(conv.stride)}")
            conv.weight.copy_(w)
            conv.bias.copy_(b)
            if norm is not None:
                norm.reset_parameters()
                norm.running_var.fill_(1.0 - norm.eps)
                norms.append(norm)
        gru = grus[0]
        hidden = network.rnn.hidden_size
        # ONNX orders the gates update, reset, new; torch reset, update, new.
        order = lambda t: torch.cat([t[hidden:2 * hidden], t[:hidden], t[2 * hidden:]])
        w, r, bias = (weights[name] for name in gru.input[1:4])
        for d, suffix in enumerate(("", "_reverse")):
            getattr(network.rnn, "weight_ih_l0" + suffix).copy_(order(w[d]))
            getattr(network.rnn, "weight_hh_l0" + suffix).copy_(order(r[d]))
            getattr(network.rnn, "bias_ih_l0" + suffix).copy_(order(bias[d, :3 * hidden]))
            getattr(network.rnn, "bias_hh_l0" + suffix).copy_(order(bias[d, 3 * hidden:]))
        out = weights[matmuls[0].input[1]].T
        # A network of other tokens keeps its own new label layer: the rest still hears.
        if out.shape == network.out.weight.shape:
            network.out.weight.copy_(out)
            add = next(n for n in nodes if n.op_type == "Add" and matmuls[0].output[0] in n.input)
            network.out.bias.copy_(weights[next(i for i in add.input if i in weights)])
        elif out.shape[1] != network.out.weight.shape[1]:
            raise RuntimeError(f"{path}: label layer {tuple(out.shape)} where the network has "
                               f"{tuple(network.out.weight.shape)}")
        # Each norm now passes its input through unchanged (in inference); measure that input.
        seen = {}
        hooks = [norm.register_forward_hook(lambda m, i, o: seen.__setitem__(m, i[0])) for norm in norms]
        network.eval()
        network(windows)
        for hook in hooks:
            hook.remove()
        for norm in norms:
            x = seen[norm].transpose(0, 1).reshape(norm.num_features, -1).double()
            mean, var = x.mean(dim=1), x.var(dim=1, unbiased=False)
            norm.running_mean.copy_(mean)
            norm.running_var.copy_(var)
            norm.weight.copy_(torch.sqrt(var + norm.eps))
            norm.bias.copy_(mean)
        network.train()


def learning_rate(base, step, used, budget):
    warm = min(1.0, (step + 1) / WARMUP_STEPS)
    share = min(1.0, used / budget) if budget > 0 else 0.0
    return base * warm * max(0.03, 0.5 * (1.0 + math.cos(math.pi * share)))


def worker(rank, args):
    torch.set_num_threads(1)
    torch.manual_seed(args.seed)
    dist.init_process_group("gloo", init_method=f"file://{os.path.abspath(args.out)}/rendezvous",
                            rank=rank, world_size=args.procs)
    geometry = stream.load_geometry(args.config, args.stride)
    features = stream.TorchFeatures(geometry)
    vocabulary = stream.tokens(args.tokens)
    labels = len(vocabulary) + 2
    data = Data(args.data)
    network = AcousticNetwork(geometry.n_mels, labels, channels=args.channels, hidden=args.hidden,
                              blocks=args.blocks, layers=args.layers, stride=args.stride)
    optimiser = torch.optim.AdamW(network.parameters(), lr=args.lr, weight_decay=1e-2)
    checkpoint = os.path.join(args.out, "checkpoint.pt")
    step, used = 0, 0.0
    if os.path.exists(checkpoint):
        saved = torch.load(checkpoint)
        network.load_state_dict(saved["state"])
        optimiser.load_state_dict(saved["optimiser"])
        step, used = saved["step"], saved["minutes"] * 60.0
        if rank == 0:
            log(f"resuming at step {step}, {saved['minutes']:.1f} minutes trained")
    elif args.init:
        sample = [data.utterance(i, np.random.default_rng(i))[0] for i in range(8)]
        load_exported(network, args.init, features(batch_windows(geometry, [(x, "") for x in sample])[0]))
        if rank == 0:
            log(f"starting from the weights of {args.init}")
    ddp = torch.nn.parallel.DistributedDataParallel(network)
    if rank == 0:
        sample = [data.utterance(i, np.random.default_rng(i))[0] for i in range(3)]
        worst = stream.check_parity(geometry, [w for x in sample for w, _, _ in geometry.windows(x)][:8])
        log(f"{sum(p.numel() for p in network.parameters())} parameters; features within {worst:.1e} of the port")
    count = len(data.items)
    per_step = args.batch * args.procs
    budget = args.minutes * 60.0
    started, last_save, losses = time.time() - used, time.time(), []
    ctc = torch.nn.CTCLoss(blank=labels - 1, zero_infinity=True)
    while True:
        # Rank 0 decides the learning rate and the end, so every process takes the same steps.
        control = torch.tensor([learning_rate(args.lr, step, time.time() - started, budget),
                                float(time.time() - started >= budget)], dtype=torch.float64)
        dist.broadcast(control, 0)
        if control[1] > 0:
            break
        for group in optimiser.param_groups:
            group["lr"] = float(control[0])
        epoch, at = divmod(step * per_step, count)
        order = np.random.default_rng([args.seed, epoch]).permutation(count)
        picks = [int(order[(at + rank * args.batch + i) % count]) for i in range(args.batch)]
        utterances = [data.utterance(i, np.random.default_rng([args.seed, epoch, i])) for i in picks]
        rng = np.random.default_rng([args.seed, epoch, step, rank])
        windows, plan = batch_windows(geometry, utterances)
        inputs = spec_augment(features(windows), rng)
        sequences = decoded_rows(ddp(inputs), plan)
        targets = [torch.tensor(stream.encode(text, vocabulary)) for _, text in utterances]
        padded = torch.nn.utils.rnn.pad_sequence(sequences)
        loss = ctc(padded, torch.cat(targets), torch.tensor([len(s) for s in sequences]),
                   torch.tensor([len(t) for t in targets]))
        optimiser.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(network.parameters(), 5.0)
        optimiser.step()
        step += 1
        losses.append(float(loss))
        if rank == 0 and step % 25 == 0:
            log(f"step {step} epoch {epoch} loss {np.mean(losses[-25:]):.3f} lr {float(control[0]):.2e} "
                f"{(time.time() - started) / 60:.1f} min")
        if rank == 0 and time.time() - last_save > CHECKPOINT_MINUTES * 60:
            save(network, optimiser, step, time.time() - started, args, vocabulary)
            log(f"step {step}: validation word error rate (greedy) {validate(network, geometry, features, args.data, vocabulary)}")
            last_save = time.time()
    if rank == 0:
        save(network, optimiser, step, time.time() - started, args, vocabulary)
        log(f"done at step {step}: validation word error rate (greedy) "
            f"{validate(network, geometry, features, args.data, vocabulary)}")
    dist.destroy_process_group()


def save(network, optimiser, step, seconds, args, vocabulary):
    state = {"state": network.state_dict(), "optimiser": optimiser.state_dict(), "step": step,
             "minutes": seconds / 60.0}
    torch.save(state, os.path.join(args.out, "checkpoint.pt.tmp"))
    os.replace(os.path.join(args.out, "checkpoint.pt.tmp"), os.path.join(args.out, "checkpoint.pt"))
    torch.save({"state": network.state_dict(), "settings": network.settings, "tokens": vocabulary},
               os.path.join(args.out, "model.pt"))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", required=True, help="make_speech.py's output")
    parser.add_argument("--config", required=True, help="the container's fpConfig.json")
    parser.add_argument("--out", required=True)
    parser.add_argument("--seed", type=int, default=20261219)
    parser.add_argument("--minutes", type=float, default=45.0)
    parser.add_argument("--procs", type=int, default=4)
    parser.add_argument("--batch", type=int, default=8, help="utterances per process and step")
    parser.add_argument("--lr", type=float, default=2e-3)
    parser.add_argument("--channels", type=int, default=256)
    parser.add_argument("--hidden", type=int, default=192)
    parser.add_argument("--blocks", type=int, default=4)
    parser.add_argument("--layers", type=int, default=1, help="recurrent layers")
    parser.add_argument("--stride", type=int, default=4, choices=(2, 4),
                        help="feature frames per output row (the container's modelStride)")
    parser.add_argument("--init", help="an exported network (ONNX) of the same settings to start from "
                        "(of other tokens: all but its label layer)")
    parser.add_argument("--tokens", help="the vocabulary (pieces.py's); default the letters")
    args = parser.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    rendezvous = os.path.join(args.out, "rendezvous")
    if os.path.exists(rendezvous):
        os.remove(rendezvous)
    torch.multiprocessing.spawn(worker, args=(args,), nprocs=args.procs, join=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
