#!/usr/bin/python3
"""A generated two-sided call through every stage of a call's stream (the complete
container beside the tool): each side comes out as speaker turns, one line per
paragraph ("start end speaker: text"), capitalised and punctuated, with the money
written in figures and the custom-vocabulary word spelled as given; one file alone gives
the same lines as its side of the call (the speller's cache goes to the user's cache
folder, and the folder the tool runs in is left as it was); the words written with --words-json are the
lines' words, with their times and the speaker of their line. With --pii the paragraphs keep
their times and speakers, no figure is left and every lower-case word other than a number is kept.

    all_features_test.py NIVRA_TRANSCRIBE CALL_PY

Exit 77 (skipped) when espeak-ng is not installed.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

program, call_py = sys.argv[1:3]
if shutil.which("espeak-ng") is None:
    print("skipped: espeak-ng is not installed, so there is no call to transcribe")
    sys.exit(77)

failures = []


def transcribe(*arguments):
    done = subprocess.run([program, "--all-features", *arguments], capture_output=True, text=True, cwd=here,
                          env={**os.environ, "XDG_CACHE_HOME": cache})
    if done.returncode != 0:
        failures.append(f"{arguments}: exit {done.returncode}: {done.stderr.strip()}")
    return done.stdout.splitlines()


with tempfile.TemporaryDirectory() as folder:
    subprocess.run(["/usr/bin/python3", call_py, folder], check=True, capture_output=True)
    with open(os.path.join(folder, "call.json")) as f:
        truth = json.load(f)
    # The tool runs in a folder of the user's that holds a file looking like another version's cache.
    here, cache = os.path.join(folder, "here"), os.path.join(folder, "cache")
    os.makedirs(here)
    open(os.path.join(here, "0.9.asp_cache"), "w").close()
    words = os.path.join(folder, "words.txt")
    with open(words, "w") as f:
        f.write("Nivra\n")
    inbound, outbound = (os.path.join(folder, f"{side}.wav") for side in ("inbound", "outbound"))
    words_json = os.path.join(folder, "words.json")
    both = transcribe(inbound, outbound, "--vocabulary", words, "--words-json", words_json)
    with open(words_json) as f:
        streams = json.load(f)["streams"]
    alone = transcribe(inbound, "--vocabulary", words)
    masked = transcribe(inbound, outbound, "--vocabulary", words, "--pii")
    if os.listdir(here) != ["0.9.asp_cache"] or not os.path.isfile(os.path.join(cache, "nivra-transcribe", "1.0.asp_cache")):
        failures.append(f"the run's folder holds {os.listdir(here)}, the cache folder {os.listdir(cache)}")


def sections_of(lines):
    """side -> its paragraph lines"""
    sections = {}
    for line in lines:
        if line.startswith("== "):
            side = os.path.splitext(os.path.basename(line[3:]))[0]
            sections[side] = []
        elif sections:
            sections[side].append(line)
    return sections


PARAGRAPH = re.compile(r"(\d+\.\d\d)\t(\d+\.\d\d)\t(speaker_\d+): (.+)")
NUMBER_WORDS = set("one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen "
                   "seventeen eighteen nineteen twenty thirty forty fifty sixty seventy eighty ninety hundred "
                   "thousand million".split())


def plain_words(text, away_from_figures=False):
    """the lower-case words of a text that are not numbers: masking keeps every one, but a
    word beside a figure may belong to its span and go with it"""
    words = [w.rstrip(".,?!") for w in text.split()]
    return [w for i, w in enumerate(words) if re.fullmatch(r"[a-z']+", w) and w not in NUMBER_WORDS and
            not (away_from_figures and any(re.search(r"\d", v) for v in words[max(i - 1, 0):i + 2]))]


sections = sections_of(both)
if sorted(sections) != ["inbound", "outbound"]:
    failures.append(f"not one section per side: {both}")
for side, lines in sections.items():
    turns = truth["sides"][side]["turns"]
    rows = [PARAGRAPH.fullmatch(line) for line in lines]
    if not lines or not all(rows):
        failures.append(f"{side}: not speaker-turn lines: {lines}")
        continue
    # A paragraph per turn of that side, each inside the call and in order.
    if len(rows) != len(turns):
        failures.append(f"{side}: {len(rows)} paragraphs for {len(turns)} turns: {lines}")
    starts = [float(r[1]) for r in rows]
    if starts != sorted(starts) or any(float(r[2]) > truth["seconds"] for r in rows):
        failures.append(f"{side}: times out of order or outside the call: {lines}")
    if len({r[3] for r in rows}) != 1:
        failures.append(f"{side}: one voice, more than one speaker: {lines}")
    for r in rows:
        if not re.match(r"[A-Z]", r[4]) or not re.search(r"[.?!]$", r[4]):
            failures.append(f"{side}: paragraph without a capital or a closing mark: {r[4]!r}")
for side, stream in zip(("inbound", "outbound"), streams):
    # Each line takes the next words, whose texts make its text.
    rest = list(stream)
    for line in sections.get(side, []):
        start, end, speaker, text = re.fullmatch(r"(\S+)\t(\S+)\t(\S+): (.*)", line).groups()
        taken = []
        while rest and " ".join(w["text"] for w in taken) != text:
            taken.append(rest.pop(0))
        if (" ".join(w["text"] for w in taken) != text or {w["speaker"] for w in taken} != {speaker} or
                abs(taken[0]["start"] - float(start)) > 0.006 or abs(taken[-1]["end"] - float(end)) > 0.006):
            failures.append(f"{side}: --words-json words {taken} are not the line {line!r}")
            break
    if rest:
        failures.append(f"{side}: --words-json words after the last line: {rest}")
if len(streams) != 2:
    failures.append(f"--words-json: {len(streams)} streams for a call of two sides")
text = " ".join(line for lines in sections.values() for line in lines)
if not re.search(r"\b25\b", text):
    failures.append(f"twenty five dollars not in figures: {text}")
if "Nivra" not in text:
    failures.append(f"the custom word not spelled as given: {text}")
if alone != sections.get("inbound"):
    failures.append(f"one file alone differs from its side of the call: {alone} against {sections.get('inbound')}")
masked_sections = sections_of(masked)
for side, lines in sections.items():
    rows = [PARAGRAPH.fullmatch(line) for line in lines]
    hidden = [PARAGRAPH.fullmatch(line) for line in masked_sections.get(side, [])]
    if not all(rows) or not all(hidden):
        continue
    if [r.group(1, 2, 3) for r in rows] != [m.group(1, 2, 3) for m in hidden]:
        failures.append(f"{side}: masking changed the paragraphs' times or speakers: {masked_sections.get(side)}")
    shown = " ".join(m[4] for m in hidden)
    if re.search(r"\d", shown):
        failures.append(f"{side}: a figure left with --pii: {shown}")
    kept = iter(plain_words(shown))
    if not all(w in kept for w in plain_words(" ".join(r[4] for r in rows), away_from_figures=True)):
        failures.append(f"{side}: a lower-case word masked: {shown} against {' '.join(r[4] for r in rows)}")
if "<PII_DATA>" not in " ".join(line for lines in masked_sections.values() for line in lines):
    failures.append(f"nothing masked with --pii: {masked}")
for failure in failures:
    print(failure)
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
