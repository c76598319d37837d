#!/usr/bin/python3
"""The acoustic network's word pieces: SentencePiece (byte-pair merges) learns the
pieces of the training sentences, and the vocabulary is the letters' tokens followed by
every learnt piece of two letters or more, in the processor's form ("\u2581" and the letters
for a word's first piece, "##" and the letters for a later one). The letters stay, so every
word of the model's alphabet can be spelt; stream.encode splits a word into the longest
pieces from its start.

  pieces.py --text train.txt --pieces 256 --out tokens.txt
"""

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import stream  # noqa: E402


def learn(text, pieces):
    """The first pieces of more than one letter that the merges make, in the processor's form
    (byte-pair merges are deterministic: the first n of a longer run are the run of n)."""
    import sentencepiece as spm
    with tempfile.TemporaryDirectory() as folder:
        prefix = os.path.join(folder, "pieces")
        # The model's own entries also hold the letters, the word-start mark and each letter
        # after it: room for them beside the pieces asked for.
        spm.SentencePieceTrainer.train(
            input=text, model_prefix=prefix, model_type="bpe", vocab_size=pieces + 3 * len(stream.LETTERS) + 8,
            character_coverage=1.0, hard_vocab_limit=False, split_digits=True, add_dummy_prefix=True, bos_id=-1, eos_id=-1,
            unk_id=0, num_threads=1, minloglevel=2, input_sentence_size=0)
        model = spm.SentencePieceProcessor(model_file=prefix + ".model")
        learnt = [model.id_to_piece(i) for i in range(model.get_piece_size())]
    out = []
    # The model's control pieces ("<unk>") hold no letters and drop out with the rest.
    for piece in learnt:
        if piece.startswith(stream.WORD_START):
            letters, form = piece[1:], piece
        else:
            letters, form = piece, stream.PIECE + piece
        if len(letters) >= 2 and set(letters) <= set(stream.LETTERS + "'"):
            out.append(form)
    if len(out) < pieces:
        raise SystemExit(f"pieces.py: the text gives only {len(out)} pieces of {pieces}")
    return out[:pieces]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--text", required=True, help="text.py's train.txt")
    parser.add_argument("--pieces", type=int, required=True, help="pieces of two letters or more to learn")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    vocabulary = stream.tokens() + learn(args.text, args.pieces)
    with open(args.out + ".tmp", "w", encoding="utf-8") as f:
        f.write("\n".join(vocabulary) + "\n")
    os.replace(args.out + ".tmp", args.out)
    print(f"pieces.py: {len(vocabulary)} tokens ({len(vocabulary) - len(stream.tokens())} pieces) in {args.out}",
          file=sys.stderr)


if __name__ == "__main__":
    main()
