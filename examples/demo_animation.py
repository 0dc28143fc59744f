"""Animation demo: a wave field evolving under a growing time series, as GIF and APNG.

render(out_dir) draws 24 frames, each with a colormapped field, a line, markers and text,
writes animation.gif and animation.png (APNG) and returns lines describing them."""
import math
import time
from pathlib import Path

import numpy as np

import _korvax_core as kc

WIDTH, HEIGHT = 400.0, 300.0
FRAMES = 24
BLACK = (0, 0, 0, 255)
GREY = (120, 120, 120, 255)
LINE = (31, 119, 180, 255)
MARK = (214, 39, 40, 255)


def frame_scene(k, lut):
    t = k / FRAMES
    s = kc.Scene(WIDTH, HEIGHT)
    # Top: a travelling interference pattern, 160 x 80 values, coloured by the LUT.
    x = np.linspace(0, 4 * math.pi, 160)
    y = np.linspace(0, 2 * math.pi, 80)
    field = np.sin(x[None, :] - 2 * math.pi * t) * np.cos(y[:, None] + math.pi * t) + \
        0.5 * np.sin(0.5 * x[None, :] + y[:, None] + 4 * math.pi * t)
    s.add_colormapped_image(field.ravel(), 160, 80, -1.5, 1.5, lut, True, 40.0, 30.0, 340.0, 120.0)
    s.add_path([(40, 30), (380, 30), (380, 150), (40, 150)], stroke_color=BLACK, close=True)
    # Bottom: the time series of the field's value at one point, growing frame by frame.
    ts = np.linspace(0, 1, 200)
    vals = np.sin(-2 * math.pi * ts) + 0.5 * np.sin(4 * math.pi * ts)
    shown = ts <= t + 1e-9
    ax, bx, ay, by = 340.0, 40.0, -40.0, 230.0
    s.add_path([(40, 170), (380, 170), (380, 290), (40, 290)], stroke_color=GREY, close=True)
    s.add_line_xform(ts, np.zeros_like(ts), ax, bx, ay, by, GREY, 0.5, dash=[3.0, 3.0])
    s.add_line_xform(ts[shown], vals[shown], ax, bx, ay, by, LINE, 2.0)
    # Markers every 1/12 of the run so far; the current value in red.
    tick = np.arange(0, t + 1e-9, 1 / 12)
    s.add_markers_xform(tick, np.sin(-2 * math.pi * tick) + 0.5 * np.sin(4 * math.pi * tick),
                        ax, bx, ay, by, "o", 5.0, (255, 255, 255, 255), LINE, 1.0)
    cur = np.array([t])
    s.add_markers_xform(cur, np.sin(-2 * math.pi * cur) + 0.5 * np.sin(4 * math.pi * cur),
                        ax, bx, ay, by, "D", 8.0, MARK)
    s.add_text(40, 20, "Travelling wave", 13.0, BLACK)
    s.add_text(300, 20, f"t = {t:.2f} s", 11.0, BLACK)
    s.add_text(45, 184, "value at the probe", 9.0, GREY)
    return s


def render(out_dir):
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    lut = kc.colormap_rgba_lut(kc.colormap_table("viridis"), 1.0)
    scenes = [frame_scene(k, lut) for k in range(FRAMES)]
    lines = [f"animation: {FRAMES} frames of {WIDTH:.0f} x {HEIGHT:.0f} pt: a travelling interference "
             "field (colormapped, viridis) over a time series that grows frame by frame (a blue "
             "line with hollow markers every 1/12 s, a red diamond at the current time), titled "
             "and time-stamped in text"]
    start = time.perf_counter()
    gif = kc.scenes_to_gif(scenes, 1.5, 8)
    elapsed = time.perf_counter() - start
    (out / "animation.gif").write_bytes(gif)
    lines.append(f"wrote {out / 'animation.gif'} ({len(gif):,} bytes, 600 x 450 px, 80 ms a frame, "
                 f"looping; {elapsed * 1000:.0f} ms)")
    start = time.perf_counter()
    apng = kc.scenes_to_apng(scenes, 108.0, 2, 25)
    elapsed = time.perf_counter() - start
    (out / "animation.png").write_bytes(apng)
    lines.append(f"wrote {out / 'animation.png'} (APNG, {len(apng):,} bytes, 600 x 450 px, "
                 f"80 ms a frame, looping; {elapsed * 1000:.0f} ms)")
    return lines
