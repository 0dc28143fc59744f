"""Runs every benchmark script in bench/ (or those named on the command line).

Each script compares korvax with a peer in the same run and prints ratios."""
import runpy
import sys
from pathlib import Path

here = Path(__file__).parent
wanted = set(sys.argv[1:])
for script in sorted(here.glob("bench_*.py")):
    if wanted and script.stem not in wanted and script.stem[len("bench_"):] not in wanted:
        continue
    print(f"== {script.stem}", flush=True)
    runpy.run_path(str(script), run_name="__main__")
