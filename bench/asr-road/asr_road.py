#!/usr/bin/python3
"""The whole speech road on a generated two-sided call, beside PocketSphinx.

    asr_road.py [--minutes 60] [--transcribe PATH] [--container QEF] [--work DIR] [--jobs 4] [--no-sphinx]

Generates a call of --minutes (tools/speech-container/call.py: both sides taking turns,
espeak-ng voices the speech model never trained on), transcribes both sides at once with
every feature of a call's stream (`nivra-transcribe --all-features inbound.wav
outbound.wav`, the complete container beside the tool or --container, the custom word "Nivra"), pinned
to one core, and prints a Markdown table: processor seconds per hour of call, times faster
than real time, peak resident memory, speakers found per side, and the word error rate of
the final text against the generator's written truth after normalising case and
punctuation. PocketSphinx (bench/asr-quality/install-deps installs it) transcribes the same
audio, each side cut at turn boundaries into pieces of about five minutes run --jobs at a
time, one core each; its text is in spoken form, so it is scored against the spoken truth.
The work folder (default: a temporary one) keeps the call and the transcripts.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import wave
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "bench", "asr-quality"))
import asr_quality  # noqa: E402

SIDES = ("inbound", "outbound")
PIECE_SECONDS = 300.0


def transcribe_call(tool, work, core, container=None):
    words = os.path.join(work, "words.txt")
    with open(words, "w") as f:
        f.write("Nivra\n")
    command = ["taskset", "-c", str(core), tool, "--all-features", os.path.join(work, "inbound.wav"),
               os.path.join(work, "outbound.wav"), "--vocabulary", words]
    if container:
        command += ["--model", container]
    # The speller writes its cache into the current folder.
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=work)
    out, err = process.stdout.read(), process.stderr.read()
    # The child's own usage, not that of every child this script waited for.
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        raise RuntimeError(f"nivra-transcribe failed ({status}): {err.strip()[-400:]}")
    sections, side = {}, None
    for line in out.splitlines():
        if line.startswith("== "):
            side = os.path.splitext(os.path.basename(line[3:]))[0]
            sections[side] = []
        elif side is not None:
            sections[side].append(line)
    with open(os.path.join(work, "road-transcript.txt"), "w") as f:
        f.write(out)
    return sections, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def paragraph_text(line):
    """The text of a "start end speaker: text" line."""
    return re.sub(r"^[^\t]*\t[^\t]*\t(speaker_\d+: )?", "", line)


def speakers_of(lines):
    return {m.group(1) for m in (re.match(r"[^\t]*\t[^\t]*\t(speaker_\d+): ", line) for line in lines) if m}


def pieces(work, side, turns):
    """The side's WAV cut between turns into pieces of about PIECE_SECONDS: [(path, spoken truth)]."""
    with wave.open(os.path.join(work, f"{side}.wav"), "rb") as w:
        rate, frames = w.getframerate(), w.readframes(w.getnframes())
    out, begin, texts, index = [], 0.0, [], 0
    for k, turn in enumerate(turns):
        texts.append(turn["spoken"])
        last = k + 1 == len(turns)
        if turn["end"] - begin >= PIECE_SECONDS or last:
            end = len(frames) / 2 / rate if last else (turn["end"] + turns[k + 1]["start"]) / 2
            path = os.path.join(work, f"sphinx-{side}-{index}.wav")
            with wave.open(path, "wb") as piece:
                piece.setnchannels(1)
                piece.setsampwidth(2)
                piece.setframerate(rate)
                piece.writeframes(frames[int(begin * rate) * 2:int(end * rate) * 2])
            out.append((path, " ".join(texts)))
            begin, texts, index = end, [], index + 1
    return out


def sphinx_call(work, truth, jobs):
    """{side: (edits, reference words)}, processor seconds in all."""
    engine = asr_quality.sphinx()
    cores = sorted(os.sched_getaffinity(0))
    work_items = [(side, path, spoken) for side in SIDES for path, spoken in pieces(work, side, truth[side]["turns"])]

    def one(indexed):
        i, (side, path, spoken) = indexed
        hypothesis, seconds = engine(path, cores[i % min(jobs, len(cores))])
        return side, asr_quality.word_errors(spoken, hypothesis), seconds

    with ThreadPoolExecutor(jobs) as pool:
        done = list(pool.map(one, enumerate(work_items)))
    scores = {side: [0, 0] for side in SIDES}
    for side, (edits, count), _ in done:
        scores[side][0] += edits
        scores[side][1] += count
    return scores, sum(seconds for _, _, seconds in done)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=float, default=60.0)
    parser.add_argument("--transcribe", default=os.path.join(ROOT, "build", "default", "tools", "nivra-transcribe",
                                                             "nivra-transcribe"))
    parser.add_argument("--container", help="the speech container (default: the complete one beside the tool)")
    parser.add_argument("--work")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--no-sphinx", action="store_true")
    args = parser.parse_args(argv)
    with tempfile.TemporaryDirectory() as scratch:
        work = args.work or scratch
        os.makedirs(work, exist_ok=True)
        started = time.time()
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "speech-container", "call.py"), work,
                        "--minutes", str(args.minutes)], check=True)
        with open(os.path.join(work, "call.json")) as f:
            call = json.load(f)
        print(f"call of {call['seconds'] / 60:.1f} minutes made in {time.time() - started:.0f} s", file=sys.stderr)
        truth = call["sides"]
        core = sorted(os.sched_getaffinity(0))[0]
        sections, seconds, peak = transcribe_call(args.transcribe, work, core, args.container)
        hours = call["seconds"] / 3600.0
        rows = []
        for side in SIDES:
            lines = sections.get(side, [])
            written = " ".join(turn["written"] for turn in truth[side]["turns"])
            edits, count = asr_quality.word_errors(written, " ".join(paragraph_text(line) for line in lines))
            rows.append((side, 100.0 * edits / max(count, 1), len(speakers_of(lines)), len(lines)))
        sphinx = None
        if not args.no_sphinx:
            sphinx = sphinx_call(work, truth, args.jobs)

    print(f"Call: {call['seconds'] / 60:.1f} minutes, both sides; the road on one core (core {core}).\n")
    print("| side | this road, WER % (written truth) | speakers found | paragraphs | PocketSphinx, WER % (spoken truth) |")
    print("|---|---|---|---|---|")
    for side, wer, speakers, paragraphs in rows:
        ps = "-" if sphinx is None else f"{100.0 * sphinx[0][side][0] / max(sphinx[0][side][1], 1):.1f}"
        print(f"| {side} | {wer:.1f} | {speakers} | {paragraphs} | {ps} |")
    print()
    print("| | this road | PocketSphinx |")
    print("|---|---|---|")
    ps_cost = "-" if sphinx is None else f"{sphinx[1] / hours:.0f}"
    ps_speed = "-" if sphinx is None else f"{call['seconds'] / sphinx[1]:.1f}"
    print(f"| processor seconds per hour of call | {seconds / hours:.0f} | {ps_cost} |")
    print(f"| x real time, one core | {call['seconds'] / seconds:.1f} | {ps_speed} |")
    print(f"| peak resident memory (MB) | {peak:.0f} | - |")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
