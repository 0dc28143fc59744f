"""The data-summary demo runs and describes what it computed."""
import importlib.util
from pathlib import Path


def test_demo_stats_render(tmp_path):
    path = Path(__file__).resolve().parents[2] / "examples" / "demo_stats.py"
    module_spec = importlib.util.spec_from_file_location("demo_stats", path)
    demo = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(demo)
    lines = demo.render(tmp_path)
    text = "\n".join(lines)
    for word in ("histogram:", "hexbin:", "contours:"):
        assert word in text
