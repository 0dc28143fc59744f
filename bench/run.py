"""Runs every benchmark script in bench/ (or those named on the command line).

Each script compares korvax with a peer in the same run and prints ratios."""
import os
import runpy
import sys
from pathlib import Path

# numpy's BLAS threads spin idle after start-up and take CPU from whichever side is being
# timed; neither korvax nor the peers use BLAS here, so keep it to the calling thread.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

here = Path(__file__).parent
wanted = set(sys.argv[1:])
for script in sorted(here.glob("bench_*.py")):
    if wanted and script.stem not in wanted and script.stem[len("bench_"):] not in wanted:
        continue
    print(f"== {script.stem}", flush=True)
    runpy.run_path(str(script), run_name="__main__")
