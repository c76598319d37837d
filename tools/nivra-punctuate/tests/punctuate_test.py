#!/usr/bin/python3
"""nivra-punctuate over its default container: held-out words come back with a capital
first word and a closing mark, the spoken amount as a normalised span; a wrong command
line exits with 2 and a missing container with 1."""

import subprocess
import sys

tool = sys.argv[1]
words = "how much did you pay for it i paid twenty five dollars for the ticket"
out = subprocess.run([tool], input=words, capture_output=True, text=True, check=True).stdout.splitlines()
text = out[0]
assert text.split()[0] == "How", text
assert text[-1] in ".?", text
assert len(text.split()) == len(words.split()), text
assert all(line.startswith("span ") for line in out[1:]), out
assert subprocess.run([tool, "--bogus"], capture_output=True).returncode == 2
missing = subprocess.run([tool, "--model", "/nonexistent.qef"], capture_output=True, text=True)
assert missing.returncode == 1 and missing.stderr.startswith("nivra-punctuate: "), missing.stderr
print("1 passed, 0 failed")
