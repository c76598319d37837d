#!/usr/bin/python3
"""Word error rate and speed of the speech processor against PocketSphinx on the same files.

  asr_quality.py --transcribe NIVRA_TRANSCRIBE --container QEF --set DIR [--out table.csv]
                 [--jobs N] [--no-peer]

DIR holds WAV files and manifest.json (tools/train-asr/data/make_speech.py writes the
held-out set so): per file its "text", "source", "speaker" and "snr" ("clean", "20 dB",
"10 dB"). Every file is transcribed by nivra-transcribe with the container and by
PocketSphinx with its US English model (Debian's pocketsphinx and pocketsphinx-en-us,
installed by install-deps beside this script). Both transcripts and the reference are
compared as lower-case words with the apostrophe kept.

Speed: each engine runs on one core (taskset) and its processor time is counted (user and
system time of the process), less the time the same engine takes for a 0.2 s file (loading
its models), over the audio's duration: the real-time factor. "x real time" is its inverse.

Output: one row per engine, source and ratio, and the totals per engine and ratio; CSV
with --out, and a Markdown table on standard output.
"""

import argparse
import csv
import json
import os
import re
import subprocess
import sys
import tempfile
import wave
from concurrent.futures import ThreadPoolExecutor

SPHINX_MODEL = "/usr/share/pocketsphinx/model/en-us"
SNR_ORDER = ("clean", "20 dB", "10 dB")


def words_of(text):
    text = re.sub(r"\(\d+\)", " ", text.lower())
    return [w.strip("'") for w in re.sub(r"[^a-z' ]", " ", text).split() if w.strip("'")]


def word_errors(reference, hypothesis):
    """(edits, reference words) of the word-level Levenshtein alignment."""
    r, h = words_of(reference), words_of(hypothesis)
    d = list(range(len(h) + 1))
    for i in range(1, len(r) + 1):
        previous, d[0] = d[0], i
        for j in range(1, len(h) + 1):
            previous, d[j] = d[j], min(d[j] + 1, d[j - 1] + 1, previous + (r[i - 1] != h[j - 1]))
    return d[len(h)], len(r)


def timed(command, core=None):
    """Standard output and processor seconds of a command, pinned to one core if given. The
    time is the command's own, from reaping it by its id: the usage of all children would
    count the other commands run beside it."""
    pin = [] if core is None else ["taskset", "-c", str(core)]
    with tempfile.TemporaryFile() as err:
        process = subprocess.Popen([*pin, *command], stdout=subprocess.PIPE, stderr=err)
        out = process.stdout.read()
        process.stdout.close()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            err.seek(0)
            message = err.read().decode(errors="replace").strip()[-300:]
            raise RuntimeError(f"{command[0]} failed on {command[-1]}: {message}")
    return out.decode(), usage.ru_utime + usage.ru_stime


def nivra(tool, container):
    def run(wav, core):
        out, seconds = timed([tool, "--model", container, wav], core)
        return " ".join(line.split("\t")[3] for line in out.splitlines() if line.count("\t") >= 3), seconds
    return run


def sphinx():
    def run(wav, core):
        out, seconds = timed(["pocketsphinx_continuous", "-hmm", os.path.join(SPHINX_MODEL, "en-us"),
                              "-lm", os.path.join(SPHINX_MODEL, "en-us.lm.bin"),
                              "-dict", os.path.join(SPHINX_MODEL, "cmudict-en-us.dict"),
                              "-logfn", "/dev/null", "-infile", wav], core)
        return " ".join(out.split()), seconds
    return run


def duration(path):
    with wave.open(path, "rb") as w:
        return w.getnframes() / w.getframerate()


def startup_seconds(engine, core):
    """Processor time of an engine on 0.2 s of silence: its loading cost."""
    with tempfile.NamedTemporaryFile(suffix=".wav") as tmp:
        with wave.open(tmp.name, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(16000)
            w.writeframes(b"\0\0" * 3200)
        return min(engine(tmp.name, core)[1] for _ in range(3))


def evaluate(engines, root, items, jobs):
    """{engine: [(item, hypothesis, seconds)]}, transcribed jobs files at a time."""
    cores = sorted(os.sched_getaffinity(0))
    results = {}
    for name, engine in engines.items():
        load = startup_seconds(engine, cores[0])

        def one(indexed):
            index, item = indexed
            text, seconds = engine(os.path.join(root, item["file"]), cores[index % jobs % len(cores)])
            return item, text, max(seconds - load, 0.0)
        with ThreadPoolExecutor(max_workers=jobs) as pool:
            results[name] = list(pool.map(one, enumerate(items)))
    return results


def table(results, root):
    rows = []
    for name, runs in results.items():
        groups = {}
        for item, text, seconds in runs:
            for key in ((item["source"], item["snr"]), ("all", item["snr"])):
                g = groups.setdefault(key, [0, 0, 0.0, 0.0, 0])
                e, n = word_errors(item["text"], text)
                g[0] += e
                g[1] += n
                g[2] += seconds
                g[3] += duration(os.path.join(root, item["file"]))
                g[4] += 1
        for (source, snr), (e, n, seconds, audio, files) in sorted(
                groups.items(), key=lambda kv: (kv[0][0] == "all", kv[0][0], SNR_ORDER.index(kv[0][1]))):
            rows.append({"engine": name, "source": source, "snr": snr, "files": files, "words": n,
                         "wer_percent": round(100.0 * e / max(n, 1), 1),
                         "real_time_factor": round(seconds / max(audio, 1e-9), 4),
                         "times_real_time": round(audio / max(seconds, 1e-9), 1)})
    return rows


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--transcribe", required=True)
    parser.add_argument("--container", required=True)
    parser.add_argument("--set", required=True)
    parser.add_argument("--out")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--no-peer", action="store_true")
    parser.add_argument("--hypotheses", help="write every file's transcripts here (JSON)")
    args = parser.parse_args(argv)
    with open(os.path.join(args.set, "manifest.json")) as f:
        items = json.load(f)["items"]
    engines = {"nivra": nivra(args.transcribe, args.container)}
    if not args.no_peer:
        engines["pocketsphinx"] = sphinx()
    results = evaluate(engines, args.set, items, args.jobs)
    rows = table(results, args.set)
    if args.hypotheses:
        with open(args.hypotheses, "w") as f:
            json.dump({name: [{"file": i["file"], "reference": i["text"], "hypothesis": t} for i, t, _ in runs]
                       for name, runs in results.items()}, f, indent=1)
    if args.out:
        with open(args.out, "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=list(rows[0]))
            writer.writeheader()
            writer.writerows(rows)
    print("| engine | source | SNR | files | words | WER (%) | real-time factor | x real time |")
    print("|---|---|---|---|---|---|---|---|")
    for r in rows:
        print(f"| {r['engine']} | {r['source']} | {r['snr']} | {r['files']} | {r['words']} | {r['wer_percent']} | "
              f"{r['real_time_factor']} | {r['times_real_time']} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
