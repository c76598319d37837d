#!/usr/bin/python3
"""Writes a generated two-sided call: each side's speech as a 16 kHz mono WAV file, silent
while the other side talks, and its written truth.

    call.py OUT_DIR [--minutes M] [--seed N]

Without --minutes: the short call of the JavaScript test (SCRIPT below: numbers, money and
a date spoken, a filler, a repeated word and the custom-vocabulary word "Nivra"). With
--minutes: a call of about that length, its turns drawn (seeded) from the lines of
TOPICS, both sides taking turns. Writes OUT_DIR/outbound.wav (the microphone's side),
OUT_DIR/inbound.wav (the far side, heard through the speaker's loopback) and
OUT_DIR/call.json: {"seconds", "sides": {side: {"voice", "turns": [{"start", "end",
"spoken", "written"}]}}}. "written" is the text as a transcript should write it.

The voices are espeak-ng voices that the speech model never trained on: "en-gb-x-gbclan"
with the variant "Annie" and plain "en-gb", languages (and a variant) that tools/train-asr
holds out. The sentences are written here, not taken from the recipes' text packages.
"""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 16000
VOICES = {"outbound": "en-gb-x-gbclan+Annie", "inbound": "en-gb"}
SPEED = 150
GAP_SECONDS = 0.8

# (side, spoken, written): the short call.
SCRIPT = [
    ("outbound", "hello thank you for calling nivra how can i help you", "Hello, thank you for calling Nivra. How can I help you?"),
    ("inbound", "um i want to pay my bill of twenty five dollars", "I want to pay my bill of $25."),
    ("outbound", "sure your payment of twenty five dollars is due on may fifth", "Sure, your payment of $25 is due on May 5th."),
    ("inbound", "thank you thank you very much goodbye", "Thank you very much. Goodbye."),
]

# Lines of the long call, each (spoken, written).
TOPICS = [
    ("i would like to change my address", "I would like to change my address."),
    ("the new address is twelve oak street", "The new address is 12 Oak Street."),
    ("can you tell me the balance of my account", "Can you tell me the balance of my account?"),
    ("your balance is forty two dollars", "Your balance is $42."),
    ("the payment was made on june third", "The payment was made on June 3rd."),
    ("please call me back tomorrow morning", "Please call me back tomorrow morning."),
    ("we will send the letter next week", "We will send the letter next week."),
    ("the order number is three hundred and seven", "The order number is 307."),
    ("is there anything else i can help you with", "Is there anything else I can help you with?"),
    ("no that is all for today", "No, that is all for today."),
    ("the meeting starts at ten thirty", "The meeting starts at 10:30."),
    ("i have been waiting for two weeks", "I have been waiting for two weeks."),
    ("the package arrived yesterday afternoon", "The package arrived yesterday afternoon."),
    ("my card expires in twenty twenty eight", "My card expires in 2028."),
    ("could you spell your last name please", "Could you spell your last name, please?"),
    ("the fee is fifteen dollars a month", "The fee is $15 a month."),
    ("thank you for your patience", "Thank you for your patience."),
    ("i will transfer you to my colleague", "I will transfer you to my colleague."),
    ("the store opens at nine in the morning", "The store opens at 9 in the morning."),
    ("we can offer you a discount of ten percent", "We can offer you a discount of 10%."),
]


def speak(text, side, cache={}):
    """int16 samples at RATE of one line, spoken once per side."""
    if (text, side) not in cache:
        with tempfile.NamedTemporaryFile(suffix=".wav") as f:
            subprocess.run(["espeak-ng", "-v", VOICES[side], "-s", str(SPEED), "-w", f.name, text], check=True)
            with wave.open(f.name) as w:
                rate, frames = w.getframerate(), w.readframes(w.getnframes())
        samples = np.frombuffer(frames, dtype="<i2").astype(np.float64)
        # espeak-ng speaks at 22050 Hz: linear interpolation to the call's rate.
        at = np.arange(int(len(samples) * RATE / rate)) * (rate / RATE)
        cache[(text, side)] = np.interp(at, np.arange(len(samples)), samples).astype(np.int16)
    return cache[(text, side)]


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.astype("<i2").tobytes())


def make(out, lines):
    sides = {side: {"voice": VOICES[side], "turns": []} for side in VOICES}
    placed = []
    cursor = int(GAP_SECONDS * RATE)
    for side, spoken, written in lines:
        speech = speak(spoken, side)
        sides[side]["turns"].append({"start": cursor / RATE, "end": (cursor + len(speech)) / RATE,
                                     "spoken": spoken, "written": written})
        placed.append((side, cursor, speech))
        cursor += len(speech) + int(GAP_SECONDS * RATE)
    for name in VOICES:
        samples = np.zeros(cursor, dtype=np.int16)
        for side, start, speech in placed:
            if side == name:
                samples[start:start + len(speech)] = speech
        write_wav(os.path.join(out, f"{name}.wav"), samples)
    with open(os.path.join(out, "call.json"), "w") as f:
        json.dump({"seconds": cursor / RATE, "sides": sides}, f, indent=2)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--minutes", type=float)
    parser.add_argument("--seed", type=int, default=20261219)
    args = parser.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    if args.minutes is None:
        make(args.out, SCRIPT)
        return 0
    rng = random.Random(args.seed)
    lines, samples, side = [], int(GAP_SECONDS * RATE), "outbound"
    while samples < args.minutes * 60 * RATE:
        spoken, written = rng.choice(TOPICS)
        lines.append((side, spoken, written))
        samples += len(speak(spoken, side)) + int(GAP_SECONDS * RATE)
        side = "inbound" if side == "outbound" else "outbound"
    make(args.out, lines)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
