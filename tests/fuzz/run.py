"""Runs every fuzz target for its share of a time budget and reports executions per target.

    python tests/fuzz/run.py SECONDS [TARGET ...]

Each target runs in its own process on a scratch copy of its committed seed corpus (the font
target's seeds, made by tools/gen_fuzz_font_seeds.py, carry the family it selects), so what
a run finds never changes the committed corpus. A crash, a hang (an input running past the per-input time limit) or an unexpected
exception fails the run; the input that caused it is kept under out/fuzz/ for a regression
test. Exit status 0 means every target ran its share and found nothing."""
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
# (target, longest input in bytes): font files are far larger than a call sequence.
TARGETS = [("draw", 4096), ("numeric", 4096), ("math", 4096), ("fonts", 1 << 20)]
PER_INPUT_SECONDS = 30


def seed_corpus(name, into):
    shutil.copytree(HERE / "corpus" / name, into, dirs_exist_ok=True)


def run_target(name, max_len, seconds, artifacts):
    with tempfile.TemporaryDirectory(prefix=f"kvx-fuzz-{name}-") as tmp:
        corpus = Path(tmp) / "corpus"
        seed_corpus(name, corpus)
        cmd = [sys.executable, str(HERE / f"fuzz_{name}.py"), f"-max_total_time={seconds}",
               f"-timeout={PER_INPUT_SECONDS}", f"-max_len={max_len}", "-rss_limit_mb=8192",
               f"-artifact_prefix={artifacts}/{name}-", "-print_final_stats=1", str(corpus)]
        start = time.monotonic()
        proc = subprocess.run(cmd, capture_output=True, text=True,
                              timeout=seconds + 10 * PER_INPUT_SECONDS + 120)
        elapsed = time.monotonic() - start
    log = proc.stdout + proc.stderr
    runs = re.findall(r"stat::number_of_executed_units:\s*(\d+)", log) or re.findall(r"Done (\d+) runs", log)
    return proc.returncode, int(runs[-1]) if runs else 0, elapsed, log


def main(argv):
    seconds = int(argv[1]) if len(argv) > 1 else 60
    wanted = set(argv[2:])
    targets = [t for t in TARGETS if not wanted or t[0] in wanted]
    share = max(1, seconds // len(targets))
    artifacts = ROOT / "out" / "fuzz"
    artifacts.mkdir(parents=True, exist_ok=True)
    failed = 0
    for name, max_len in targets:
        code, runs, elapsed, log = run_target(name, max_len, share, artifacts)
        status = "ok" if code == 0 else f"FAILED (exit {code})"
        print(f"fuzz {name:8s} {runs:>9,} executions in {elapsed:6.1f} s  {status}", flush=True)
        if code != 0:
            failed += 1
            tail = "\n".join(log.strip().splitlines()[-40:])
            print(tail, flush=True)
    print(f"fuzz: {len(targets) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
