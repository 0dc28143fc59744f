"""Builds the demo figures with _korvax_core and writes them into the output directory."""
import math
import sys
import time
from pathlib import Path

import numpy as np

import _korvax_core as kc

BLUE = (31, 119, 180, 255)
ORANGE = (255, 127, 14, 255)
GREEN = (44, 160, 44, 255)
RED = (214, 39, 40, 255)
BLACK = (0, 0, 0, 255)


def axes_frame(scene, x, y, w, h):
    scene.add_path([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], stroke_color=BLACK,
                   stroke_width=0.8, close=True)


def data_map(x, y, w, h, xlim, ylim):
    """Coefficients (ax, bx, ay, by) mapping data limits onto a panel, y pointing up."""
    ax = w / (xlim[1] - xlim[0])
    ay = -h / (ylim[1] - ylim[0])
    return ax, x - ax * xlim[0], ay, y + h - ay * ylim[0]


def panel_figure(rng):
    """An 8 x 6 inch page of four panels: lines and a band, markers, an image, clipped groups."""
    scene = kc.Scene(576.0, 432.0)
    w, h = 240.0, 160.0
    cells = [(48.0, 30.0), (318.0, 30.0), (48.0, 238.0), (318.0, 238.0)]

    titles = ["10^5-point random walk, band and dashed curve", "10^5 markers, per-marker colours",
              "colormapped field (viridis)", "nested clips and a translucent group"]
    for (cx, cy), title in zip(cells, titles):
        width = scene.measure_text(title, 11.0)
        scene.add_text(cx + (w - width) / 2, cy - 7.0, title, 11.0)

    # Panel 1: a random walk of 10^5 points, a filled band and a dashed sine.
    x, y = cells[0]
    axes_frame(scene, x, y, w, h)
    scene.begin_group(1, 0, 0, 1, 0, 0, clip=(x, y, w, h))
    n = 100_000
    t = np.linspace(0.0, 10.0, n)
    walk = np.cumsum(rng.normal(0, 0.006, n))
    m = data_map(x, y, w, h, (0, 10), (-4, 4))
    scene.add_band_xform(t[::500], walk[::500] - 1.0, walk[::500] + 1.0, *m,
                         fill_color=(31, 119, 180, 60))
    scene.add_line_xform(t, walk, *m, stroke_color=BLUE, stroke_width=1.0)
    scene.add_line_xform(t[::100], 2.5 * np.sin(t[::100] * 2), *m, stroke_color=ORANGE,
                         stroke_width=1.5, dash=[6, 3], cap="butt")
    scene.end_group()

    # Panel 2: 10^5 markers with per-marker colours, and the six marker shapes.
    x, y = cells[1]
    axes_frame(scene, x, y, w, h)
    scene.begin_group(1, 0, 0, 1, 0, 0, clip=(x, y, w, h))
    k = 100_000
    px, py = rng.normal(0, 1, k), rng.normal(0, 1, k)
    r = np.clip(np.hypot(px, py) / 3.0, 0, 1)
    colors = [(int(255 * v), int(80 + 100 * (1 - v)), int(255 * (1 - v)), 160) for v in r]
    m = data_map(x, y, w, h, (-4, 4), (-4, 4))
    scene.add_markers_xform_colored(px, py, *m, "o", 2.0, colors)
    for i, marker in enumerate("^vsD+x"):
        scene.add_markers_xform([-3.2 + 1.25 * i], [3.0], *m, marker, 12.0, GREEN,
                                edge_color=BLACK, edge_width=1.0)
    scene.end_group()

    # Panel 3: a smooth field coloured through the viridis table, stretched over the panel.
    x, y = cells[2]
    gx, gy = np.meshgrid(np.linspace(-3, 3, 120), np.linspace(-2, 2, 80))
    f = np.sin(gx * 2) * np.cos(gy * 3) * np.exp(-(gx**2 + gy**2) / 6)
    lut = kc.colormap_rgba_lut(kc.colormap_table("viridis"), 1.0)
    scene.add_colormapped_image(f.ravel(), 120, 80, -0.8, 0.8, lut, True, x, y, w, h)
    axes_frame(scene, x, y, w, h)

    # Panel 4: nested groups with a circle clip and a translucent group.
    x, y = cells[3]
    axes_frame(scene, x, y, w, h)
    scene.begin_group(1, 0, 0, 1, x + w / 2, y + h / 2, clip=(-w / 2, -h / 2, w, h))
    for i in range(12):
        a = i * math.pi / 6
        scene.add_path([(0, 0), (150 * math.cos(a), 150 * math.sin(a))], stroke_color=BLACK,
                       stroke_width=0.5, dash=[2, 2])
    scene.begin_group(1, 0, 0, 1, 0, 0, opacity=0.5, clip_circle=(0.0, 0.0, 70.0))
    scene.add_path([(-100, -40), (40, -40), (40, 100), (-100, 100)], fill_color=GREEN, close=True)
    scene.add_path([(-40, -100), (100, -100), (100, 40), (-40, 40)], fill_color=RED, close=True)
    scene.end_group()
    scene.add_path([(-60, 0), (0, -60), (60, 0), (0, 60)], stroke_color=BLUE, stroke_width=4,
                   close=True, join="miter")
    scene.end_group()
    return scene


def main(out_dir):
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    rng = np.random.default_rng(1)
    scene = panel_figure(rng)
    for name, export, what in [
            ("panels.png", scene.to_png, "bytes, 1600 x 1200 px, rendered and encoded"),
            ("panels.pdf", scene.to_pdf, "bytes, vector paths and one form per marker set, written"),
            ("panels.svg", scene.to_svg, "characters, written")]:
        start = time.perf_counter()
        data = export(dpi=200.0)
        elapsed = time.perf_counter() - start
        path = out / name
        if isinstance(data, str):
            path.write_text(data, encoding="utf-8")
        else:
            path.write_bytes(data)
        print(f"wrote {path} ({len(data):,} {what} in {elapsed * 1000:.0f} ms)")
    # Each capability's own demo: it writes its figures and says what it drew.
    import importlib

    sys.path.insert(0, str(Path(__file__).parent))
    for name in ("demo_text", "demo_math", "demo_layout", "demo_stats", "demo_color", "demo_animation"):
        try:
            module = importlib.import_module(name)
        except ModuleNotFoundError:
            continue
        print()
        print("\n".join(module.render(out)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "out")
