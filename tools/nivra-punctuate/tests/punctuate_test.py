#!/usr/bin/python3
"""nivra-punctuate over its default container: held-out words come back with a capital
first word and a closing mark, the spoken amount as the span of its words written "$25";
a wrong command line exits with 2 and a missing container with 1."""

import subprocess
import sys

tool = sys.argv[1]
words = "how much did you pay for it i paid twenty five dollars for the ticket"
out = subprocess.run([tool], input=words, capture_output=True, text=True, check=True).stdout.splitlines()
text = out[0]
assert text.split()[0] == "How", text
assert text[-1] in ".?", text
assert len(text.split()) == len(words.split()), text
# Each span line is "span <first word> <one past the last> <written form>", over the words given.
spans = []
for line in out[1:]:
    tag, start, end, written = line.split(" ", 3)
    assert tag == "span" and 0 <= int(start) < int(end) <= len(words.split()) and written, line
    spans.append((" ".join(words.split()[int(start):int(end)]), written))
assert ("twenty five dollars", "$25") in spans, out
assert subprocess.run([tool, "--bogus"], capture_output=True).returncode == 2
missing = subprocess.run([tool, "--model", "/nonexistent.qef"], capture_output=True, text=True)
assert missing.returncode == 1 and missing.stderr.startswith("nivra-punctuate: "), missing.stderr
print("1 passed, 0 failed")
