#!/usr/bin/python3
"""Runs nivra-text as a user would, without a speech container: repetitions go,
speaker turns come out one per line and a pause of more than 10 s starts a new turn;
an unreadable line is an error (exit 1), a wrong command line a usage error (exit 2),
each one line on stderr before any usage.

    text_test.py NIVRA_TEXT
"""

import subprocess
import sys

program = sys.argv[1]


def run(args, words):
    return subprocess.run([program] + args, input=words, capture_output=True, text=True)


def tsv(rows):
    return "".join("\t".join(str(field) for field in row) + "\n" for row in rows)


failures = []


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name}: {detail}")


plain = run([], tsv([(0.0, 0.2, 0.9, "the"), (0.3, 0.5, 0.9, "the"), (0.6, 0.9, 0.9, "dog")]))
check("repetition", plain.returncode == 0 and plain.stdout == "the dog\n", repr(plain.stdout + plain.stderr))

rows = [(0.0, 0.2, 0.9, "hello", "speaker_0"), (0.3, 0.5, 0.9, "there", "speaker_0"),
        (11.0, 11.2, 0.9, "again", "speaker_0"), (11.3, 11.6, 0.9, "yes", "speaker_1"),
        (11.7, 11.9, 0.9, "sure", "speaker_1")]
turns = run([], tsv(rows))
expected = "speaker_0: hello there\nspeaker_0: again\nspeaker_1: yes sure\n"
check("turns", turns.returncode == 0 and turns.stdout == expected, repr(turns.stdout + turns.stderr))

empty = run([], "")
check("no words", empty.returncode == 0 and empty.stdout == "\n", repr(empty.stdout + empty.stderr))

for name, args, words, code in [
    ("bad number", [], "0.0\tx\t0.9\tword\n", 1),
    ("missing field", [], "0.0\t0.2\tword\n", 1),
    ("speakers on some words", [], tsv([(0, 0.1, 0.9, "a", "s"), (0.2, 0.3, 0.9, "b")]), 1),
    ("pii without a container", ["--pii"], "", 2),
    ("unknown option", ["--fast"], "", 2),
    ("missing container", ["--model", "/nonexistent.qef"], tsv([(0, 0.1, 0.9, "a")]), 1),
]:
    result = run(args, words)
    lines = result.stderr.splitlines()
    check(name, result.returncode == code and lines and lines[0].startswith("nivra-text: ")
          and (code == 1) == (len(lines) == 1), repr((result.returncode, result.stderr)))

if failures:
    print("\n".join(failures))
    sys.exit(1)
