"""Prints a SHA-256 for every demo figure and for a set of varied scenes rendered to PNG.

Run it before and after a change that must not alter pixels or encoding, and diff the two
listings:  .venv/bin/python tools/png_hashes.py > before.txt
"""
import hashlib
import math
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

import _korvax_core as kc

ROOT = Path(__file__).resolve().parent.parent


def demo_hashes():
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, str(ROOT / "examples" / "demo.py"), tmp], check=True,
                       stdout=subprocess.DEVNULL)
        for path in sorted(Path(tmp).glob("*.png")):
            yield f"demo/{path.name}", path.read_bytes()


def stroke_scene():
    s = kc.Scene(120, 90)
    for i, (cap, join) in enumerate([("butt", "miter"), ("round", "round"), ("square", "bevel")]):
        y = 15 + 25 * i
        s.add_path([(10, y), (50, y + 15), (90, y)], stroke_color=(20, 40 * i, 200, 255),
                   stroke_width=6, cap=cap, join=join)
    s.add_path([(5, 85), (115, 5)], stroke_color=(0, 0, 0, 255), stroke_width=1.5, dash=[4, 2, 1, 2])
    s.add_path([(100, 60), (115, 60), (115, 80)], stroke_color=(200, 0, 0, 128), stroke_width=0.3)
    return s


def fill_scene():
    s = kc.Scene(100, 100)
    star = [(50 + 40 * math.cos(a * 4 * math.pi / 5 - math.pi / 2),
             50 + 40 * math.sin(a * 4 * math.pi / 5 - math.pi / 2)) for a in range(5)]
    s.add_path(star, fill_color=(255, 200, 0, 255), stroke_color=(0, 0, 0, 255), stroke_width=1,
               close=True)
    s.add_path([(0, 0), (100, 100), (0, 100)], fill_color=(0, 0, 255, 90), close=True)
    return s


def group_scene():
    s = kc.Scene(160, 120)
    s.begin_group(0.9, 0.2, -0.2, 0.9, 30, 10, opacity=0.6, clip=(0, 0, 100, 80))
    s.add_path([(0, 0), (120, 0), (120, 120), (0, 120)], fill_color=(0, 160, 80, 255), close=True)
    s.begin_group(1, 0, 0, 1, 50, 40, clip_circle=(0.0, 0.0, 30.0))
    s.add_path([(-50, -50), (50, 50)], stroke_color=(255, 0, 0, 255), stroke_width=8)
    s.begin_group(1, 0, 0, 1, 0, 0, opacity=1.5)
    s.add_path([(-50, 50), (50, -50)], stroke_color=(0, 0, 255, 255), stroke_width=8)
    s.end_group()
    s.end_group()
    s.end_group()
    s.begin_group(1, 0, 0, 1, 0, 0, opacity=-0.5)
    s.add_path([(0, 0), (160, 120)], stroke_color=(0, 0, 0, 255), stroke_width=3)
    s.end_group()
    s.begin_group(1, 0, 0, 1, 0, 0)  # left open: not part of the picture
    s.add_path([(0, 120), (160, 0)], stroke_color=(0, 0, 0, 255), stroke_width=3)
    return s


def marker_scene():
    s = kc.Scene(200, 120)
    rng = np.random.default_rng(7)
    x, y = rng.uniform(0, 1, 300), rng.uniform(0, 1, 300)
    for i, m in enumerate("o^vsD+x"):
        s.add_markers_xform(x[i::7], y[i::7], 180, 10, -100, 110, m, 4 + i, (30 * i, 90, 200, 200),
                            edge_color=(0, 0, 0, 255), edge_width=0.7)
    colors = [(int(255 * v), 0, int(255 * (1 - v)), 255) for v in x[:50]]
    s.add_markers_xform_colored(x[:50], y[:50], 180, 10, -100, 110, "s", 3.0, colors)
    return s


def image_scene():
    s = kc.Scene(150, 100)
    img = bytes((i * 37) % 256 for i in range(16 * 12 * 4))
    s.add_image(img, 16, 12, 5, 5, 60, 40)
    s.add_image(img, 16, 12, 70, 5, 70, 40, flip_x=True)
    s.add_image(img, 16, 12, 5, 50, 30, 45, flip_y=True)
    big = bytes((i * 13) % 251 for i in range(400 * 300 * 4))
    s.add_image(big, 400, 300, 40, 50, 40, 30)
    f = np.sin(np.linspace(0, 20, 40 * 30)).tolist()
    lut = kc.colormap_rgba_lut(kc.colormap_table("magma"), 0.8)
    s.add_colormapped_image(f, 40, 30, -1, 1, lut, False, 85, 50, 60, 45)
    return s


def line_scene():
    s = kc.Scene(200, 100)
    t = np.linspace(0.1, 10, 5000)
    y = np.sin(t) * np.exp(t / 5)
    y[1000:1010] = np.nan
    s.add_line_xform(t, y, 19, 5, -5, 50, stroke_color=(0, 0, 0, 255), stroke_width=1)
    s.add_band_xform(t[::50], y[::50] - 1, y[::50] + 1, 19, 5, -5, 50, fill_color=(0, 0, 255, 50))
    return s


def text_scene():
    s = kc.Scene(200, 80)
    s.add_text(5, 20, "Axis label: 0.5 \u00b5m, \u03b1\u03b2", 12)
    s.add_text(5, 45, "bold label", 14, font="bold")
    s.add_text(100, 70, "mixed \u2211 \u2192 \u4e2d", 10, color=(200, 0, 0, 255), font="italic")
    return s


SCENES = [("strokes", stroke_scene), ("fills", fill_scene), ("groups", group_scene),
          ("markers", marker_scene), ("images", image_scene), ("lines", line_scene),
          ("text", text_scene)]


def scene_hashes():
    for name, build in SCENES:
        scene = build()
        for dpi in (72.0, 150.0, 300.0):
            yield f"scene/{name}@{dpi:g}", scene.to_png(dpi=dpi)


def main():
    for name, data in list(scene_hashes()) + list(demo_hashes()):
        print(f"{hashlib.sha256(data).hexdigest()}  {len(data):>9}  {name}")


if __name__ == "__main__":
    main()
