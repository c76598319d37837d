#!/usr/bin/python3
"""Trains the custom-vocabulary speller on the pairs of pairs.py and exports it as the
folder the speller reads (nivra-cv --speller, and the speech container's entries):

    train.py PAIRS_DIR OUTDIR [--quick] [--seed N] [--threads N] [--epochs N]

--quick trains one epoch on a twentieth of the pairs.

tokenizer.model   SentencePiece model of the spellings (unk 0, bos 1, eos 2, pad 3)
embedding.onnx    "input" ids {1, L} -> "output" {1, L, D}: the piece vectors alone; the
                  speller scales them by sqrt(D) and adds the position table, as here
encoder.onnx      "src" {1, L, D} -> "memory" {1, L, D}
decoder.onnx      "tgt" {1, T, D}, "memory", "tgt_mask" {T, T} -> "dec_out" {1, T, V}
cv.json, stop-words.txt, common-words.txt
A checkpoint after every epoch makes the run resumable.
"""

import json
import math
import os
import random
import subprocess
import sys

import torch
from torch import nn

D_MODEL, HEADS, LAYERS, FEED_FORWARD, MAX_LEN, VOCAB = 64, 4, 2, 256, 24, 600
SOS, EOS, PAD = 1, 2, 3

STOP_WORDS = ["a", "an", "and", "are", "as", "at", "be", "but", "by", "for", "from", "has", "have", "he", "her",
              "his", "i", "in", "is", "it", "its", "me", "my", "no", "not", "of", "on", "or", "our", "she", "so",
              "that", "the", "their", "them", "they", "this", "to", "us", "was", "we", "were", "what", "when",
              "which", "who", "will", "with", "you", "your"]
# Spellings that the speller must not propose for a user's word: everyday words that a
# transcript would then show in place of what was said.
COMMON_WORDS = STOP_WORDS + ["about", "after", "all", "also", "any", "back", "because", "been", "can", "come",
                             "could", "day", "do", "even", "first", "get", "give", "go", "good", "how", "if",
                             "into", "just", "know", "like", "look", "make", "more", "most", "new", "now",
                             "one", "only", "other", "out", "over", "people", "say", "see", "some", "take",
                             "than", "then", "there", "these", "think", "time", "two", "up", "use", "very",
                             "want", "way", "well", "work", "would", "year"]


def position_table(max_len, d_model):
    """The table the C++ speller computes: float32 frequencies and angles."""
    table = torch.zeros(max_len, d_model)
    for j in range(0, d_model, 2):
        f = torch.tensor(math.exp(-math.log(10000.0) / d_model * j), dtype=torch.float32)
        a = torch.arange(max_len, dtype=torch.float32) * f
        table[:, j], table[:, j + 1] = torch.sin(a), torch.cos(a)
    return table


class Speller(nn.Module):
    def __init__(self, vocab):
        super().__init__()
        self.embedding = nn.Embedding(vocab, D_MODEL)
        # Sequence-first layers: the batch-first fast path of the encoder does not export.
        self.transformer = nn.Transformer(D_MODEL, HEADS, LAYERS, LAYERS, FEED_FORWARD, dropout=0.1)
        self.project = nn.Linear(D_MODEL, vocab)
        self.register_buffer("positions", position_table(MAX_LEN, D_MODEL))

    def embed(self, ids):  # {B, L} -> {L, B, D}
        x = self.embedding(ids) * math.sqrt(D_MODEL) + self.positions[: ids.shape[1]]
        return x.transpose(0, 1)

    def forward(self, src, tgt):
        mask = nn.Transformer.generate_square_subsequent_mask(tgt.shape[1])
        memory = self.transformer.encoder(self.embed(src), src_key_padding_mask=src == PAD)
        out = self.transformer.decoder(self.embed(tgt), memory, tgt_mask=mask, tgt_key_padding_mask=tgt == PAD,
                                       memory_key_padding_mask=src == PAD)
        return self.project(out).transpose(0, 1)


class EmbeddingExport(nn.Module):
    def __init__(self, m):
        super().__init__()
        self.m = m

    def forward(self, ids):
        return self.m.embedding(ids)


class EncoderExport(nn.Module):
    def __init__(self, m):
        super().__init__()
        self.m = m

    def forward(self, src):
        return self.m.transformer.encoder(src.transpose(0, 1)).transpose(0, 1)


class DecoderExport(nn.Module):
    def __init__(self, m):
        super().__init__()
        self.m = m

    def forward(self, tgt, memory, mask):
        out = self.m.transformer.decoder(tgt.transpose(0, 1), memory.transpose(0, 1), tgt_mask=mask)
        return self.m.project(out).transpose(0, 1)


def read_pairs(path):
    with open(path) as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def tokenizer(pairs, out, seed, quick):
    corpus = os.path.join(out, "spellings.txt")
    with open(corpus, "w") as f:
        for spelling in sorted({s for _, a, b in pairs for s in (a, b)}):
            f.write(spelling + "\n")
    subprocess.run(["spm_train", f"--input={corpus}", f"--model_prefix={os.path.join(out, 'tokenizer')}",
                    f"--vocab_size={VOCAB}", "--model_type=unigram", "--character_coverage=1.0",
                    "--unk_id=0", "--bos_id=1", "--eos_id=2", "--pad_id=3", "--num_threads=1",
                    "--normalization_rule_name=identity", f"--random_seed={seed}", "--minloglevel=2"] +
                   # The quick form's few spellings may not fill the vocabulary.
                   (["--hard_vocab_limit=false"] if quick else []),
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.remove(corpus)
    os.remove(os.path.join(out, "tokenizer.vocab"))


def encode_pieces(out, texts):
    """Piece ids of each text, through spm_encode so that no Python binding is needed."""
    result = subprocess.run(["spm_encode", f"--model={os.path.join(out, 'tokenizer.model')}", "--output_format=id"],
                            input="".join(t + "\n" for t in texts), capture_output=True, text=True, check=True)
    return [[int(i) for i in line.split()] for line in result.stdout.splitlines()]


def batches(examples, size, rng):
    order = list(range(len(examples)))
    rng.shuffle(order)
    for start in range(0, len(order), size):
        chunk = [examples[i] for i in order[start:start + size]]
        width_s = max(len(s) for s, _ in chunk)
        width_t = max(len(t) for _, t in chunk)
        src = torch.full((len(chunk), width_s), PAD, dtype=torch.long)
        tgt = torch.full((len(chunk), width_t), PAD, dtype=torch.long)
        for i, (s, t) in enumerate(chunk):
            src[i, : len(s)] = torch.tensor(s)
            tgt[i, : len(t)] = torch.tensor(t)
        yield src, tgt


def export(model, out):
    model.eval()
    ids = torch.tensor([[SOS, 10, 11, EOS]])
    with torch.no_grad():
        emb = model.embedding(ids) * math.sqrt(D_MODEL) + model.positions[:4]
        memory = EncoderExport(model)(emb)
        mask = nn.Transformer.generate_square_subsequent_mask(3)
        tgt = model.embedding(ids[:, :3]) * math.sqrt(D_MODEL) + model.positions[:3]
        torch.onnx.export(EmbeddingExport(model), (ids,), os.path.join(out, "embedding.onnx"), input_names=["input"],
                          output_names=["output"], dynamic_axes={"input": {1: "L"}, "output": {1: "L"}},
                          opset_version=13)
        torch.onnx.export(EncoderExport(model), (emb,), os.path.join(out, "encoder.onnx"), input_names=["src"],
                          output_names=["memory"], dynamic_axes={"src": {1: "L"}, "memory": {1: "L"}},
                          opset_version=13)
        torch.onnx.export(DecoderExport(model), (tgt, memory, mask), os.path.join(out, "decoder.onnx"),
                          input_names=["tgt", "memory", "tgt_mask"], output_names=["dec_out"],
                          dynamic_axes={"tgt": {1: "T"}, "memory": {1: "L"}, "tgt_mask": {0: "T", 1: "T"},
                                        "dec_out": {1: "T"}}, opset_version=13)


def main(argv):
    args = {"--seed": "20241219", "--threads": "4", "--epochs": "16"}
    positional, quick, i = [], False, 0
    while i < len(argv):
        if argv[i] == "--quick":
            quick = True
        elif argv[i] in args:
            args[argv[i]] = argv[i + 1]
            i += 1
        else:
            positional.append(argv[i])
        i += 1
    if len(positional) != 2:
        raise SystemExit(__doc__)
    pairs_dir, out = positional
    seed, threads, epochs = int(args["--seed"]), min(int(args["--threads"]), 4), int(args["--epochs"])
    if quick:
        epochs = 1
    torch.manual_seed(seed)
    torch.set_num_threads(threads)
    rng = random.Random(seed)
    os.makedirs(out, exist_ok=True)

    pairs = read_pairs(os.path.join(pairs_dir, "train.tsv"))
    if quick:
        pairs = pairs[::20]
    if not os.path.exists(os.path.join(out, "tokenizer.model")):
        tokenizer(pairs, out, seed, quick)
    sources = encode_pieces(out, [a for _, a, _ in pairs])
    targets = encode_pieces(out, [b for _, _, b in pairs])
    examples = [([SOS] + s + [EOS], [SOS] + t + [EOS]) for s, t in zip(sources, targets)
                if len(s) + 2 <= MAX_LEN and len(t) + 2 <= MAX_LEN]
    vocab = VOCAB
    model = Speller(vocab)
    optimiser = torch.optim.AdamW(model.parameters(), lr=2e-3, weight_decay=0.01)
    loss_fn = nn.CrossEntropyLoss(ignore_index=PAD, label_smoothing=0.05)
    checkpoint = os.path.join(out, "checkpoint.pt")
    first = 0
    if os.path.exists(checkpoint):
        state = torch.load(checkpoint)
        model.load_state_dict(state["model"])
        optimiser.load_state_dict(state["optimiser"])
        first = state["epoch"] + 1
        rng.setstate(state["rng"])
        torch.set_rng_state(state["torch_rng"])
    steps = epochs * ((len(examples) + 127) // 128)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=2e-3, total_steps=max(steps, 1),
                                                   last_epoch=first * ((len(examples) + 127) // 128) - 1)
    for epoch in range(first, epochs):
        model.train()
        total, count = 0.0, 0
        for src, tgt in batches(examples, 128, rng):
            logits = model(src, tgt[:, :-1])
            loss = loss_fn(logits.reshape(-1, vocab), tgt[:, 1:].reshape(-1))
            optimiser.zero_grad()
            loss.backward()
            nn.utils.clip_grad_norm_(model.parameters(), 1.0)
            optimiser.step()
            schedule.step()
            total, count = total + loss.item() * len(src), count + len(src)
        print(f"train: epoch {epoch + 1}/{epochs}, loss {total / max(count, 1):.4f}", flush=True)
        torch.save({"model": model.state_dict(), "optimiser": optimiser.state_dict(), "epoch": epoch,
                    "rng": rng.getstate(), "torch_rng": torch.get_rng_state()}, checkpoint)

    export(model, out)
    config = {"maxContexts": 100, "maxContextsLength": 30, "wordMinLength": 2, "wordWeight": 5.0, "applyAsp": True,
              "dModel": D_MODEL, "filterBeams": True, "beamThreshold": 3.0, "aspDecoderBeamWidth": 5,
              "aspAlpha": 1.0, "maxLen": MAX_LEN, "sosId": SOS, "eosId": EOS, "padId": PAD}
    with open(os.path.join(out, "cv.json"), "w") as f:
        f.write(json.dumps(config, indent=2) + "\n")
    with open(os.path.join(out, "stop-words.txt"), "w") as f:
        f.write("".join(w + "\n" for w in STOP_WORDS))
    with open(os.path.join(out, "common-words.txt"), "w") as f:
        f.write("".join(w + "\n" for w in sorted(set(COMMON_WORDS))))


if __name__ == "__main__":
    main(sys.argv[1:])
