#!/usr/bin/python3
"""Runs nivra-text as a user would. Without a speech container repetitions go,
speaker turns come out one per line and a pause of more than 10 s starts a new turn.
With a container packed from the speech fixture's folder and the punctuation
fixtures (networks whose labels are fixed per word: "stop" ends a sentence, "ask" a
question, "name" is capitalised, "five" is written 5, "gone" is deleted, "um" is a
filler) the words are punctuated, normalised and cleaned, and --pii masks numbers and
names but no lower-case word. An unreadable line is an error (exit 1), a wrong command
line a usage error (exit 2), each one line on stderr before any usage.

    text_test.py NIVRA_TEXT QEF_PACK ASR_PACK SPEECH_FOLDER PC_FIXTURES
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

program, qef_pack, asr_pack, speech_folder, pc_fixtures = sys.argv[1:6]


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



def pack(work):
    folder = os.path.join(work, "container")
    shutil.copytree(speech_folder, folder)
    files = os.path.join(folder, "files")
    for name, source in [("pcTokenizer.model", "pc-tokenizer.model"), ("itnLabelMap.txt", "itnLabelMap.txt"),
                         ("itnSemioticClasses.txt", "itnSemioticClasses.txt")]:
        shutil.copy(os.path.join(pc_fixtures, source), os.path.join(files, name))
    for name, text in [("pcAdditionalWords.txt", "i\n"), ("pcSpecialWords.json", json.dumps({"nivra": "Nivra"})),
                       ("pcAbbs.json", json.dumps({"BBC": ["bee bee cee"]})),
                       ("beautificationTransitionWords.txt", "Also\n"), ("beautificationFillerWords.txt", "um\n")]:
        with open(os.path.join(files, name), "w") as f:
            f.write(text)
    for network in ["pc.onnx", "itn.onnx"]:
        shutil.copy(os.path.join(pc_fixtures, network), os.path.join(folder, "networks", network))
    with open(os.path.join(folder, "networks.json")) as f:
        networks = json.load(f)
    for config, model, path in [("pcInferConfig", "pcModel", "networks/pc.onnx"),
                                ("itnInferConfig", "itnModel", "networks/itn.onnx")]:
        networks[config] = {"engType": "ONNX", "deviceToRun": "CPU", "files": {model: path}}
    with open(os.path.join(folder, "networks.json"), "w") as f:
        json.dump(networks, f)
    container = os.path.join(work, "text.qef")
    subprocess.run([sys.executable, asr_pack, qef_pack, folder, container], check=True, capture_output=True)
    return container


with tempfile.TemporaryDirectory() as work:
    container = pack(work)
    spoken = tsv([(i, i + 0.5, 0.9, w) for i, w in enumerate(["alpha", "name", "stop", "five", "gone", "beta", "ask"])])
    golden = run(["--model", container], spoken)
    check("golden", golden.returncode == 0 and golden.stdout == "Alpha Name stop. 5 beta ask?\n",
          repr(golden.stdout + golden.stderr))
    # Masking hides the number and the name said inside the sentence, and no lower-case word.
    masked = run(["--model", container, "--pii"], spoken)
    check("masked", masked.returncode == 0 and masked.stdout == "Alpha <PII_DATA> stop. <PII_DATA> beta ask?\n",
          repr(masked.stdout + masked.stderr))
    # Close together: the filler's gap is no pause.
    fillers = tsv([(0.3 * i, 0.3 * i + 0.25, 0.9, w) for i, w in enumerate(["alpha", "um", "stop", "beta", "beta", "ask"])])
    beautified = run(["--model", container, "--beautify"], fillers)
    check("beautified", beautified.returncode == 0 and beautified.stdout == "Alpha stop. Beta ask?\n",
          repr(beautified.stdout + beautified.stderr))

if failures:
    print("\n".join(failures))
    sys.exit(1)
