#!/usr/bin/python3
"""The word-error benchmark counts each transcription's own processor time, however many run
beside it: a command that only waits, while another that computes starts and ends beside it,
takes next to no time.

    bench_timing_test.py
"""

import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "bench", "asr-quality"))
from asr_quality import timed  # noqa: E402

core = sorted(os.sched_getaffinity(0))[0]
with tempfile.TemporaryDirectory() as folder:
    gate = os.path.join(folder, "gate")
    os.mkfifo(gate)
    waited = {}
    waiter = threading.Thread(target=lambda: waited.setdefault("result", timed(["cat", gate], core)))
    waiter.start()
    # Opening the gate for writing returns once the waiting command has it open: it runs.
    with open(gate, "w") as f:
        _, busy = timed([sys.executable, "-c", "sum(i * i for i in range(4000000))"], core)
        f.write("open\n")
    waiter.join()
out, idle = waited["result"]

failures = []
if out != "open\n":
    failures.append(f"the waiting command printed {out!r}")
if busy < 0.05:
    failures.append(f"the computing command took only {busy:.3f} s")
if idle > 0.5 * busy:
    failures.append(f"the waiting command was charged {idle:.3f} s beside {busy:.3f} s of computing")
for failure in failures:
    print(failure)
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
