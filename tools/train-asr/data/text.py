#!/usr/bin/python3
"""Sentences for the speech recipe, from the English text of Debian packages, in the model's
alphabet: lower-case letters a to z and the apostrophe, words split by single spaces, numbers
spelled out. Each sentence goes to one set by a hash of its text, so the sets never share a
sentence and a sentence stays in its set from run to run and seed to seed.

  text.py OUT_DIR    writes train.txt, validation.txt and heldout.txt (one sentence a line)

Sources: the fortune cookie files (fortunes, fortunes-min), the example sentences and glosses
of WordNet (wordnet-base). The transcripts of the recorded telephony prompts
(asterisk-core-sounds-en) are the held-out recorded speaker's: they go to no set here, so no
training sentence and no language-model sentence is one of them.
"""

import glob
import gzip
import hashlib
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "train-nc", "data"))
from recorded_packages import installed_files  # noqa: E402

FORTUNE_DIR = "/usr/share/games/fortunes"
FORTUNE_PACKAGES = ("fortunes", "fortunes-min")
WORDNET_DIR = "/usr/share/wordnet"
# Offensive collections are left out.
FORTUNE_SKIP = {"off"}
MIN_WORDS, MAX_WORDS = 3, 14
MAX_CHARS = 90
# Shares of the validation and held-out sets, by the first byte of the sentence's hash.
VALIDATION_SHARE, HELDOUT_SHARE = 0.04, 0.04

ONES = ("zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
        "fifteen sixteen seventeen eighteen nineteen").split()
TENS = "- - twenty thirty forty fifty sixty seventy eighty ninety".split()


def number_words(n):
    """Cardinal words of 0 <= n < 10^12."""
    if n < 20:
        return ONES[n]
    if n < 100:
        return TENS[n // 10] + ("" if n % 10 == 0 else " " + ONES[n % 10])
    if n < 1000:
        rest = n % 100
        return ONES[n // 100] + " hundred" + ("" if rest == 0 else " " + number_words(rest))
    for size, name in ((10 ** 9, "billion"), (10 ** 6, "million"), (1000, "thousand")):
        if n >= size:
            rest = n % size
            return number_words(n // size) + " " + name + ("" if rest == 0 else " " + number_words(rest))
    raise ValueError(n)


def spell_number(match):
    digits = match.group(0)
    # Four-digit years read as two pairs ("nineteen eighty four").
    if len(digits) == 4 and digits[0] in "12" and digits[2] != "0":
        return number_words(int(digits[:2])) + " " + number_words(int(digits[2:]))
    if len(digits) > 12:
        return " ".join(ONES[int(d)] for d in digits)
    return number_words(int(digits))


def normalise(sentence, min_words=MIN_WORDS):
    """The sentence in the model's alphabet, or None when it has what cannot be spoken plainly
    (other scripts, markup, symbols that would need guessing). Recorded words and phrases are
    shorter than the sentences (min_words 1)."""
    s = sentence.replace("\u2019", "'").replace("`", "'").replace("&", " and ").replace("%", " percent ")
    s = re.sub(r"(?<=\d),(?=\d{3})", "", s)
    s = re.sub(r"\d+", lambda m: " " + spell_number(m) + " ", s)
    if re.search(r"[^A-Za-z' ,.;:!?\"()-]", s):
        return None
    s = s.lower()
    s = re.sub(r"[,.;:!?\"()]|--", " ", s)
    s = re.sub(r"(?<![a-z])-|-(?![a-z])", " ", s).replace("-", " ")
    words = []
    for w in s.split():
        w = w.strip("'")
        if not w or not re.fullmatch(r"[a-z]+('[a-z]+)?", w):
            return None
        words.append(w)
    if not min_words <= len(words) <= MAX_WORDS:
        return None
    text = " ".join(words)
    return text if len(text) <= MAX_CHARS else None


def split_sentences(text):
    text = re.sub(r"\s+", " ", text)
    return [p.strip() for p in re.split(r"(?<=[.!?])\s+(?=[A-Z\"])", text) if p.strip()]


def fortune_texts():
    for path in installed_files(FORTUNE_PACKAGES, FORTUNE_DIR):
        name = os.path.basename(path)
        if "." in name or name in FORTUNE_SKIP or os.path.islink(path):
            continue
        with open(path, encoding="latin-1") as f:
            for entry in f.read().split("\n%\n"):
                # Attributions ("-- Author") and indented verse are not sentences.
                body = re.split(r"\n\s*--", entry)[0]
                yield from split_sentences(body)


def wordnet_texts():
    for path in sorted(glob.glob(os.path.join(WORDNET_DIR, "data.*"))):
        with open(path, encoding="latin-1") as f:
            for line in f:
                if line.startswith("  ") or "|" not in line:
                    continue
                gloss = line.split("|", 1)[1]
                for part in gloss.split(";"):
                    part = part.strip()
                    if part.startswith('"') and part.endswith('"'):
                        yield part.strip('"')
                    elif len(part.split()) >= 6:
                        yield part[0].upper() + part[1:] if part else part


def prompt_transcripts(path):
    """(file name, transcript) of the telephony prompts, from the package's index of them."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8", errors="replace") as f:
        for line in f:
            if ":" not in line or line.startswith(";"):
                continue
            name, text = line.split(":", 1)
            text = text.strip()
            if text and not text.startswith("["):
                yield name.strip(), text


def set_of(sentence):
    h = hashlib.sha256(sentence.encode()).digest()[0] / 256.0
    if h < HELDOUT_SHARE:
        return "heldout"
    if h < HELDOUT_SHARE + VALIDATION_SHARE:
        return "validation"
    return "train"


def make_sets():
    sets = {"train": set(), "validation": set(), "heldout": set()}
    for raw in (*fortune_texts(), *wordnet_texts()):
        s = normalise(raw)
        if s:
            sets[set_of(s)].add(s)
    return {k: sorted(v) for k, v in sets.items()}


def main(argv):
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    os.makedirs(argv[0], exist_ok=True)
    for name, sentences in make_sets().items():
        with open(os.path.join(argv[0], f"{name}.txt"), "w") as f:
            f.write("\n".join(sentences) + "\n")
        print(f"text: {len(sentences)} {name} sentences", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
