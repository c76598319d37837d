#!/usr/bin/python3
"""Trains the punctuation, capitalisation and inverse-normalisation tagger: one small
transformer encoder over word pieces with four heads (punctuation, case, ITN tag,
semiotic class), exported as the two networks the speech container carries:

    pc.onnx   "input_ids", "attention_mask", "token_type_ids" int64 {1, n}
              -> "punct_logits" {1, n, 4}, "capit_logits" {1, n, 2}
    itn.onnx  the same inputs -> "tag_logits" {1, n, T}, "semiotic_logits" {1, n, S}

    train.py WORK OUT [--seed N] [--threads N] [--minutes M] [--quick] [--init DIR]

WORK keeps the tokenizer, the data and the checkpoints (a second run resumes from the
last one); without a checkpoint, --init starts from the tokenizer and the punctuation
network exported in DIR instead of random weights. OUT receives the container entries
(tokenizer.model, pc.onnx, itn.onnx, itnLabelMap.txt, itnSemioticClasses.txt,
pcAdditionalWords.txt) and pc-quality.csv, the benchmark on the held-out packages.

Labels sit on each word's first piece; token ids are 2, the pieces of every word
(each word encoded alone), 3, as the punctuation stage builds them.
"""

import argparse
import collections
import csv
import json
import math
import os
import random
import shutil
import subprocess
import sys
import time

import torch
from torch import nn

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import corpus  # noqa: E402
import spoken  # noqa: E402

PUNCT = ["O", ",", ".", "?"]
CAPIT = ["O", "U"]
MAX_WORDS = 64
# Share of the training runs that are the stage's full windows: shorter runs alone leave
# the network weak on the 64 and 96 words it is given.
WINDOW_RATE = 0.25
MAX_TAGS = 300
# Questions are under 1 % of the training words and commas and stops about 8 % each:
# unweighted, "no mark" wins nearly every word and '?' is never predicted.
PUNCT_WEIGHTS = [1.0, 2.0, 2.0, 4.0]
# The stage's settings (pcCfg of the speech container), used by the benchmark.
WINDOW_SIZE = 64
QUESTION_THRESHOLD = 0.5
EOS = ".?"
CONTEXT_THRESHOLD = 16
# Words per call of the processor: it labels every 5 one-second chunks, about 12 words
# of speech.
CALL_WORDS = 12
# Warm-up steps of the learning rate, from the start and after a resume.
RAMP = 300


def log(*parts):
    print(time.strftime("%H:%M:%S"), *parts, flush=True)


def load_sentences(work, quick):
    """The sentences of every package, kept in WORK; a package added to the corpus is
    read once and added to them."""
    path = os.path.join(work, "sentences.json")
    data = json.load(open(path)) if os.path.exists(path) else {}
    missing = [p for p in corpus.TRAIN_PACKAGES + corpus.HELDOUT_PACKAGES if p not in data]
    for package in missing:
        sentences = list(corpus.package_sentences(package))
        if quick:
            sentences = sentences[: len(sentences) // 20 + 50]
        data[package] = sentences
        log("sentences", package, len(sentences))
    # Whole packages are held out: no source package is on both sides.
    assert not set(corpus.TRAIN_PACKAGES) & set(corpus.HELDOUT_PACKAGES)
    if missing:
        json.dump(data, open(path + ".tmp", "w"))
        os.replace(path + ".tmp", path)
    return data


def training_sentences(data):
    """The training packages' sentences less those that are also held-out text (the
    documentation packages quote one another)."""
    heldout = {" ".join(s[0]) for p in corpus.HELDOUT_PACKAGES for s in data[p]}
    return [s for p in corpus.TRAIN_PACKAGES for s in data[p] if " ".join(s[0]) not in heldout]


def plain(sentence):
    words, marks, cases = sentence
    return words, marks, cases, ["KEEP"] * len(words), ["PLAIN"] * len(words)


def heldout_texts(data):
    """Each held-out package as one text (tags and classes only say "plain")."""
    return [[sum((list(f) for f in field), []) for field in zip(*[plain(s) for s in data[p]])]
            for p in corpus.HELDOUT_PACKAGES]


def sequences(sentences, rng, span_rate, questions=(), question_rate=0.0, cut_rate=0.0, window_rate=0.0):
    """Runs of consecutive sentences cut to at most MAX_WORDS words; generated span
    sentences are mixed in at span_rate and questions drawn from `questions` at
    question_rate. A cut_rate share of the runs ends inside a sentence, as the stage's
    windows do (they start after a sentence end and stop after a fixed word count). A
    window_rate share of the runs are such windows at full length: WINDOW_SIZE words, or
    the one and a half times of a retried window, cut wherever that count falls."""
    out, windows, cur = [], [], [[], [], [], [], []]

    def next_limit():
        if window_rate and rng.random() < window_rate:
            return rng.choice([WINDOW_SIZE, WINDOW_SIZE + WINDOW_SIZE // 2]), True
        return rng.randint(8, MAX_WORDS), False

    limit, window = next_limit()
    for s in sentences:
        items = [plain(s)]
        if rng.random() < span_rate:
            items.insert(rng.randrange(2), spoken.template_sentence(rng))
        if questions and rng.random() < question_rate:
            items.insert(rng.randrange(len(items) + 1), plain(rng.choice(questions)))
        for item in items:
            if not window and len(cur[0]) + len(item[0]) > limit and cur[0]:
                out.append(cur)
                cur = [[], [], [], [], []]
                limit, window = next_limit()
            for field, values in zip(cur, item):
                field.extend(values)
            if window and len(cur[0]) >= limit:
                cur = [field[:limit] for field in cur]
                cur[1][-1] = None
                windows.append(cur)
                cur = [[], [], [], [], []]
                limit, window = next_limit()
    if cur[0]:
        out.append(cur)
    cut = []
    for seq in out:
        n = min(len(seq[0]), MAX_WORDS)
        if n > 4 and rng.random() < cut_rate:
            n = rng.randint(n // 2, n - 1)
            seq = [field[:n] for field in seq]
            # The stage never commits a cut window's last word, and the last word of a
            # whole text ends a sentence: left unlabelled, it does not teach the text end
            # to go without a mark.
            seq[1][-1] = None
        cut.append([field[:n] for field in seq])
    return cut + windows


def train_tokenizer(work, train_sentences, rng):
    model = os.path.join(work, "tokenizer.model")
    if os.path.exists(model):
        return model
    text = os.path.join(work, "tokenizer.txt")
    with open(text, "w") as f:
        for s in train_sentences:
            f.write(" ".join(s[0]) + "\n")
        for _ in range(20000):
            f.write(" ".join(spoken.template_sentence(rng)[0]) + "\n")
    subprocess.run(["spm_train", f"--input={text}", f"--model_prefix={os.path.join(work, 'tokenizer')}",
                    "--vocab_size=4000", "--model_type=unigram", "--character_coverage=1.0",
                    "--pad_id=0", "--unk_id=1", "--bos_id=2", "--eos_id=3", "--bos_piece=[CLS]",
                    "--eos_piece=[SEP]", "--input_sentence_size=2000000", "--shuffle_input_sentence=true",
                    "--num_threads=1", "--random_seed=1"], check=True, capture_output=True)
    return model


class Encoder:
    def __init__(self, model_path):
        import sentencepiece
        self.sp = sentencepiece.SentencePieceProcessor(model_file=model_path)
        self.cache = {}

    def word(self, w):
        ids = self.cache.get(w)
        if ids is None:
            ids = self.sp.encode(w) or [self.sp.unk_id()]
            self.cache[w] = ids
        return ids

    def example(self, words):
        ids, first = [2], []
        for w in words:
            first.append(len(ids))
            ids.extend(self.word(w))
        ids.append(3)
        return ids, first


class Model(nn.Module):
    def __init__(self, vocab, tags, classes, dim=192, layers=4, heads=4, ff=768, max_len=512):
        super().__init__()
        self.embed = nn.Embedding(vocab, dim)
        self.position = nn.Embedding(max_len, dim)
        self.token_type = nn.Embedding(2, dim)
        self.norm = nn.LayerNorm(dim)
        self.layers = nn.ModuleList([Layer(dim, heads, ff) for _ in range(layers)])
        self.punct = nn.Linear(dim, len(PUNCT))
        self.capit = nn.Linear(dim, len(CAPIT))
        self.tag = nn.Linear(dim, tags)
        self.semiotic = nn.Linear(dim, classes)

    def encode(self, ids, mask, types):
        n = ids.shape[1]
        positions = torch.arange(n, device=ids.device).unsqueeze(0)
        x = self.norm(self.embed(ids) + self.position(positions) + self.token_type(types))
        bias = (1.0 - mask.unsqueeze(1).unsqueeze(1).to(x.dtype)) * -1e4
        for layer in self.layers:
            x = layer(x, bias)
        return x


class Layer(nn.Module):
    """Post-norm attention block written out in plain operations, so that it
    exports as ordinary ONNX nodes."""

    def __init__(self, dim, heads, ff, dropout=0.1):
        super().__init__()
        self.heads = heads
        self.qkv = nn.Linear(dim, 3 * dim)
        self.out = nn.Linear(dim, dim)
        self.ff = nn.Sequential(nn.Linear(dim, ff), nn.GELU(), nn.Linear(ff, dim))
        self.norm1, self.norm2 = nn.LayerNorm(dim), nn.LayerNorm(dim)
        self.drop = nn.Dropout(dropout)

    def forward(self, x, bias):
        b, n, d = x.shape
        h = self.heads
        q, k, v = self.qkv(x).reshape(b, -1, 3, h, d // h).permute(2, 0, 3, 1, 4)
        att = torch.softmax(q @ k.transpose(-1, -2) / math.sqrt(d // h) + bias, dim=-1)
        y = (self.drop(att) @ v).transpose(1, 2).reshape(b, -1, d)
        x = self.norm1(x + self.drop(self.out(y)))
        return self.norm2(x + self.drop(self.ff(x)))


class PcExport(nn.Module):
    def __init__(self, model):
        super().__init__()
        self.model = model

    def forward(self, input_ids, attention_mask, token_type_ids):
        x = self.model.encode(input_ids, attention_mask, token_type_ids)
        return self.model.punct(x), self.model.capit(x)


class ItnExport(PcExport):
    def forward(self, input_ids, attention_mask, token_type_ids):
        x = self.model.encode(input_ids, attention_mask, token_type_ids)
        return self.model.tag(x), self.model.semiotic(x)


def exported_weights(path, heads, layers=4):
    """The state-dict entries of the encoder and the named heads held by an exported
    network. Embeddings, norms and biases keep their names; the linear weights are
    exported transposed as anonymous MatMul operands, which the graph multiplies by in
    the order of the forward pass."""
    import onnx
    import onnx.numpy_helper
    graph = onnx.load(path).graph
    arrays = {i.name: onnx.numpy_helper.to_array(i) for i in graph.initializer}
    linears = [f"layers.{i}.{name}" for i in range(layers) for name in ("qkv", "out", "ff.0", "ff.2")] + heads
    operands = [n.input[1] for n in graph.node if n.op_type == "MatMul" and n.input[1] in arrays]
    if len(operands) != len(linears):
        raise ValueError(f"{path}: {len(operands)} weight products, {len(linears)} linear layers")
    state = {name[len("model."):]: torch.from_numpy(a.copy()) for name, a in arrays.items()
             if name.startswith("model.")}
    for name, operand in zip(linears, operands):
        state[name + ".weight"] = torch.from_numpy(arrays[operand].T.copy())
    return state


def load_exported(model, pc_path):
    """The encoder and the punctuation and case heads from an exported punctuation
    network; the tagger heads keep their seeded random start."""
    state = exported_weights(pc_path, ["punct", "capit"], len(model.layers))
    result = model.load_state_dict(state, strict=False)
    left = sorted({k.split(".")[0] for k in result.missing_keys})
    if result.unexpected_keys or left != ["semiotic", "tag"]:
        raise ValueError(f"{pc_path}: unexpected {result.unexpected_keys}, not loaded {result.missing_keys}")


def batch_tensors(batch, enc, tag_ids, class_ids):
    rows = [enc.example(seq[0]) for seq in batch]
    n = max(len(ids) for ids, _ in rows)
    ids = torch.zeros(len(batch), n, dtype=torch.long)
    mask = torch.zeros(len(batch), n, dtype=torch.long)
    labels = [torch.full((len(batch), n), -100, dtype=torch.long) for _ in range(4)]
    for b, ((row, first), seq) in enumerate(zip(rows, batch)):
        ids[b, : len(row)] = torch.tensor(row)
        mask[b, : len(row)] = 1
        words, marks, cases, tags, classes = seq
        for i, pos in enumerate(first):
            if marks[i] is not None:
                labels[0][b, pos] = PUNCT.index(marks[i])
            labels[1][b, pos] = CAPIT.index(cases[i])
            labels[2][b, pos] = tag_ids.get(tags[i], 0)
            labels[3][b, pos] = class_ids[classes[i]]
    return ids, mask, labels


def predict(model, enc, words):
    """Per word: punctuation, case, tag and class ids, and the punctuation
    probabilities; a '?' likelier than the question threshold wins, as in the stage."""
    ids, first = enc.example(words)
    t = torch.tensor([ids])
    with torch.no_grad():
        x = model.encode(t, torch.ones_like(t), torch.zeros_like(t))
        heads = [model.punct(x), model.capit(x), model.tag(x), model.semiotic(x)]
    p, c, tg, s = [h[0, first].argmax(-1).tolist() for h in heads]
    probs = torch.softmax(heads[0][0, first], -1)
    question = PUNCT.index("?")
    p = [question if probs[i, question] > QUESTION_THRESHOLD else p[i] for i in range(len(p))]
    return p, c, tg, s, probs


def predict_stream(model, enc, words, additional):
    """Punctuation and case of a text in one call of the stage's window labelling, as
    nivra-punctuate labels its input: windows of WINDOW_SIZE words, each committed up to
    its last sentence end before its last word, retried once at one and a half times the
    length, then cut at its likeliest sentence end; the last window is committed whole."""
    punct, capit = [], []
    c, length = 0, WINDOW_SIZE
    eos = [PUNCT.index(m) for m in EOS]
    while c < len(words):
        window = words[c: c + length]
        p, k, _, _, probs = predict(model, enc, window)
        for i in range(1, len(window)):
            if PUNCT[p[i - 1]] not in EOS and window[i] in additional:
                k[i] = 1
        if c + length >= len(words):
            punct += p
            capit += k
            break
        ends = [w for w in range(len(window) - 1) if PUNCT[p[w]] in EOS]
        if not ends and length == WINDOW_SIZE:
            length = WINDOW_SIZE + WINDOW_SIZE // 2
            continue
        if ends:
            g = ends[-1]
        else:
            best = probs[:-1, eos]
            g = int(best.max(-1).values.argmax())
            p[g] = eos[int(best[g].argmax())]
        length = WINDOW_SIZE
        punct += p[: g + 1]
        capit += k[: g + 1]
        c += g + 1
    return punct, capit


def predict_calls(model, enc, words, additional):
    """Punctuation and case of a text the way the processor labels a stream: the words
    arrive CALL_WORDS at a time and each call labels again, in one call of the window
    labelling, the tail after the second-to-last sentence end of the tags so far (the
    third-to-last when at most CONTEXT_THRESHOLD tags follow it)."""
    punct, capit = [], []

    def nth_end(n):
        found = 0
        for i in range(len(punct) - 1, -1, -1):
            if PUNCT[punct[i]] in EOS:
                found += 1
                if found == n:
                    return i
        return None

    for count in range(CALL_WORDS, len(words) + CALL_WORDS, CALL_WORDS):
        second = nth_end(2)
        start = 0 if second is None else second + 1
        if second is not None and len(punct) <= start + CONTEXT_THRESHOLD:
            third = nth_end(3)
            start = 0 if third is None else third + 1
        p, k = predict_stream(model, enc, words[start: count], additional)
        punct, capit = punct[:start] + p, capit[:start] + k
    return punct, capit


def score(name, seqs, label, last, tag_ids, class_ids, with_tags):
    """A row of the table: F1 per mark and case accuracy of label(seq) -> (punctuation ids,
    case ids, tag ids or None, class ids or None) over the sequences, their last words
    counted or not; tag and class accuracy when with_tags (a whole text is labelled by the
    punctuation network alone)."""
    tp, fp, fn = collections.Counter(), collections.Counter(), collections.Counter()
    case_ok = tag_ok = class_ok = span_ok = span_n = words_n = 0
    for seq in seqs:
        words, marks, cases, tags, classes = seq
        p, c, t, s = label(seq)
        for i in range(len(words) if last else len(words) - 1):
            gold, pred = marks[i], PUNCT[p[i]]
            if pred == gold and gold != "O":
                tp[gold] += 1
            else:
                if pred != "O":
                    fp[pred] += 1
                if gold != "O":
                    fn[gold] += 1
            case_ok += CAPIT[c[i]] == cases[i]
            words_n += 1
            if t is None:
                continue
            tag_ok += t[i] == tag_ids.get(tags[i], 0)
            class_ok += s[i] == class_ids[classes[i]]
            if classes[i] != "PLAIN":
                span_n += 1
                span_ok += t[i] == tag_ids.get(tags[i], 0)
    row = {"text": name, "words": words_n}
    for mark in [".", "?", ","]:
        prec = tp[mark] / max(1, tp[mark] + fp[mark])
        rec = tp[mark] / max(1, tp[mark] + fn[mark])
        row[f"F1 '{mark}'"] = round(2 * prec * rec / max(1e-9, prec + rec), 3)
        row[f"'{mark}' in text"] = tp[mark] + fn[mark]
    row["case accuracy"] = round(case_ok / words_n, 4)
    row["tag accuracy"] = round(tag_ok / words_n, 4) if with_tags else ""
    # No span words (real text): no figure, rather than 0.
    row["tag accuracy in spans"] = round(span_ok / span_n, 4) if with_tags and span_n else ""
    row["class accuracy"] = round(class_ok / words_n, 4) if with_tags else ""
    return row


def benchmark(model, enc, heldout, stream, generated, tag_ids, class_ids, additional, path):
    """F1 per mark and case accuracy on the held-out packages' text: as sequences that
    end at a sentence end (with and without their last word, whose mark a sequence end
    gives away), and as whole texts labelled in one call of the window labelling and in
    the processor's calls; tag and class accuracy on generated spans (seed of their own)
    and on the held-out text."""
    model.eval()

    def tagged(seq):
        p, c, t, s, _ = predict(model, enc, seq[0])
        return p, c, t, s

    def text(label):
        def run(seq):
            p, c = label(model, enc, seq[0], additional)
            return p, c, None, None
        return run

    rows = [score(name, seqs, label, last, tag_ids, class_ids, label is tagged) for name, seqs, label, last in [
        ("held-out packages", heldout, tagged, True),
        ("held-out packages, last word not counted", heldout, tagged, False),
        ("held-out packages, stream", stream, text(predict_stream), True),
        ("held-out packages, stream in the processor's calls", stream, text(predict_calls), True),
        ("generated spans", generated, tagged, True)]]
    with open(path, "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=list(rows[0]))
        writer.writeheader()
        writer.writerows(rows)
    model.train()
    return rows


def export(model, out, tags, classes, enc):
    model.eval()
    ids = torch.tensor([[2, 10, 11, 12, 3]])
    args = (ids, torch.ones_like(ids), torch.zeros_like(ids))
    names = ["input_ids", "attention_mask", "token_type_ids"]
    axes = {n: {1: "n"} for n in names}
    for cls, file, outs in [(PcExport, "pc.onnx", ["punct_logits", "capit_logits"]),
                            (ItnExport, "itn.onnx", ["tag_logits", "semiotic_logits"])]:
        torch.onnx.export(cls(model), args, os.path.join(out, file), input_names=names, output_names=outs,
                          dynamic_axes={**axes, **{o: {1: "n"} for o in outs}}, opset_version=13)
    with open(os.path.join(out, "itnLabelMap.txt"), "w") as f:
        f.write("".join(t + "\n" for t in tags))
    with open(os.path.join(out, "itnSemioticClasses.txt"), "w") as f:
        f.write("".join(c + "\n" for c in classes))
    with open(os.path.join(out, "pcAdditionalWords.txt"), "w") as f:
        f.write("".join(w + "\n" for w in ADDITIONAL_WORDS))
    model.train()


# Words that are written with a capital wherever they stand. Not "may": as a verb it is
# far more common than the month (the text stages leave it out of the month names too).
ADDITIONAL_WORDS = ["i", "i'm", "i've", "i'll", "i'd"] + [m for m in spoken.MONTHS if m != "may"] + [
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("work")
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=20241219)
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--minutes", type=float, default=45)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--init", metavar="DIR",
                    help="start from the tokenizer.model and pc.onnx in DIR instead of random weights")
    a = ap.parse_args()
    torch.set_num_threads(a.threads)
    os.makedirs(a.work, exist_ok=True)
    os.makedirs(a.out, exist_ok=True)
    torch.manual_seed(a.seed)

    data = load_sentences(a.work, a.quick)
    train_sentences = training_sentences(data)
    if a.init and not os.path.exists(os.path.join(a.work, "tokenizer.model")):
        # The exported network's pieces are its tokenizer's.
        shutil.copy(os.path.join(a.init, "tokenizer.model"), a.work)
    model_path = train_tokenizer(a.work, train_sentences, random.Random(a.seed + 1))
    enc = Encoder(model_path)

    # The tag map: "KEEP" and "DELETE" first, then the fragments by frequency.
    counts = collections.Counter()
    gen = random.Random(a.seed + 2)
    for _ in range(50000):
        counts.update(spoken.template_sentence(gen)[3])
    tags = ["KEEP", "DELETE"] + [t for t, _ in counts.most_common() if t not in ("KEEP", "DELETE")][: MAX_TAGS - 2]
    tag_ids = {t: i for i, t in enumerate(tags)}
    class_ids = {c: i for i, c in enumerate(spoken.CLASSES)}

    heldout = sequences([s for p in corpus.HELDOUT_PACKAGES for s in data[p]], random.Random(a.seed + 3), 0.0)
    stream = heldout_texts(data)
    # Questions are scarce: more of them are mixed into the training runs.
    questions = [s for s in train_sentences if s[1][-1] == "?"]
    grng = random.Random(a.seed + 4)
    generated = [[list(x) for x in spoken.template_sentence(grng)] for _ in range(1000)]

    model = Model(len(enc.sp), len(tags), len(spoken.CLASSES))
    opt = torch.optim.AdamW(model.parameters(), lr=5e-4, weight_decay=0.01)
    ckpt = os.path.join(a.work, "checkpoint.pt")
    state = {"step": 0, "epoch": 0, "elapsed": 0.0}
    if os.path.exists(ckpt):
        saved = torch.load(ckpt)
        model.load_state_dict(saved["model"])
        opt.load_state_dict(saved["opt"])
        state = saved["state"]
        log("resumed at step", state["step"])
    elif a.init:
        load_exported(model, os.path.join(a.init, "pc.onnx"))
        log("started from", os.path.join(a.init, "pc.onnx"))
    # A resume with a larger time budget raises the decayed rate again: it climbs from
    # the rate the checkpoint stopped at over RAMP steps rather than jumping at once.
    resume_step, resume_lr = state["step"], opt.param_groups[0]["lr"] if state["step"] else 0.0
    budget = a.minutes * 60 if not a.quick else 60
    batch_size = 32
    start = time.time() - state["elapsed"]
    loss_fns = [nn.CrossEntropyLoss(weight=torch.tensor(PUNCT_WEIGHTS), ignore_index=-100)] + [
        nn.CrossEntropyLoss(ignore_index=-100)] * 3
    weights = [1.0, 1.0, 0.5, 0.5]
    done = False
    while not done:
        erng = random.Random(a.seed * 1000 + state["epoch"])
        seqs = sequences(train_sentences, erng, 0.3, questions, 0.06, 0.5, WINDOW_RATE)
        erng.shuffle(seqs)
        begin = state.get("offset", 0)
        for b in range(begin, len(seqs), batch_size):
            ids, mask, labels = batch_tensors(seqs[b: b + batch_size], enc, tag_ids, class_ids)
            x = model.encode(ids, mask, torch.zeros_like(ids))
            heads = [model.punct(x), model.capit(x), model.tag(x), model.semiotic(x)]
            loss = sum(w * fn(h.reshape(-1, h.shape[-1]), l.reshape(-1))
                       for w, fn, h, l in zip(weights, loss_fns, heads, labels))
            # Linear decay over the time budget, so that a fixed-time run ends cooled down;
            # a warm-up from the start's zero or the checkpoint's rate.
            lr = 5e-4 * max(0.02, 1 - (time.time() - start) / budget)
            lr = resume_lr + (lr - resume_lr) * min(1.0, (state["step"] - resume_step + 1) / RAMP)
            for g in opt.param_groups:
                g["lr"] = lr
            opt.zero_grad()
            loss.backward()
            nn.utils.clip_grad_norm_(model.parameters(), 1.0)
            opt.step()
            state["step"] += 1
            state["offset"] = b + batch_size
            elapsed = time.time() - start
            if state["step"] % 50 == 0:
                log(f"step {state['step']} epoch {state['epoch']} loss {loss.item():.4f} lr {lr:.2e} "
                    f"{elapsed / 60:.1f} min")
            if state["step"] % 500 == 0 or elapsed > budget:
                state["elapsed"] = elapsed
                torch.save({"model": model.state_dict(), "opt": opt.state_dict(), "state": state}, ckpt + ".tmp")
                os.replace(ckpt + ".tmp", ckpt)
            if elapsed > budget:
                done = True
                break
        else:
            state["epoch"] += 1
            state["offset"] = 0

    export(model, a.out, tags, spoken.CLASSES, enc)
    subprocess.run(["cp", model_path, os.path.join(a.out, "tokenizer.model")], check=True)
    rows = benchmark(model, enc, heldout, stream, generated, tag_ids, class_ids, set(ADDITIONAL_WORDS),
                     os.path.join(a.out, "pc-quality.csv"))
    for row in rows:
        log(json.dumps(row))


if __name__ == "__main__":
    main()
