"""Data-summary demo: a histogram, a hexbin and a filled contour with contour lines over it.

render(out_dir) builds a three-panel scene from the summaries and returns lines describing
what was computed; it also writes stats.png when the scene can be exported to PNG."""
import math
from pathlib import Path

import _korvax_core as kc

WIDTH, HEIGHT = 720.0, 260.0
PANEL = 200.0          # square panels, points
MARGIN = 30.0
GAP = 30.0

BANDS = [(68, 1, 84), (59, 82, 139), (33, 145, 140), (94, 201, 98), (253, 231, 37)]
BLACK = (0, 0, 0, 255)


def ramp(t):
    """A colour from the band palette for t in [0, 1], linearly blended."""
    t = min(max(t, 0.0), 1.0) * (len(BANDS) - 1)
    i = min(int(t), len(BANDS) - 2)
    f = t - i
    a, b = BANDS[i], BANDS[i + 1]
    return tuple(round(a[k] + f * (b[k] - a[k])) for k in range(3)) + (255,)


def sample_data(n=4000, seed=2):
    """Deterministic pseudo-random points from two Gaussian clusters (Box-Muller on an LCG)."""
    state = seed
    out = []

    def uniform():
        nonlocal state
        state = (6364136223846793005 * state + 1442695040888963407) % 2**64
        return ((state >> 11) + 0.5) / 2**53

    for i in range(n):
        r = math.sqrt(-2.0 * math.log(uniform()))
        a = 2.0 * math.pi * uniform()
        cx, cy, s = ((0.0, 0.0, 1.0) if i % 3 else (2.5, 1.5, 0.6))
        out.append((cx + s * r * math.cos(a), cy + s * r * math.sin(a)))
    return [p[0] for p in out], [p[1] for p in out]


def smooth_field(w, h):
    return [math.sin(c / 9.0) * math.cos(r / 11.0) + 0.6 * math.exp(-((c - 0.6 * w) ** 2 +
                                                                    (r - 0.4 * h) ** 2) / 150.0)
            for r in range(h) for c in range(w)]


def panel_origin(i):
    return MARGIN + i * (PANEL + GAP), MARGIN


def draw_histogram(scene, xs, lines):
    edges, counts = kc.histogram(xs, 30)
    density = kc.gaussian_kde(xs, edges, 0.0)
    _, dens = kc.histogram(xs, 30, density=True)
    top = max(max(dens), max(density))
    x0, y0 = panel_origin(0)
    sx = PANEL / (edges[-1] - edges[0])
    to_x = lambda v: x0 + (v - edges[0]) * sx  # noqa: E731
    to_y = lambda d: y0 + PANEL - d / top * PANEL  # noqa: E731
    for i, d in enumerate(dens):
        scene.add_path([(to_x(edges[i]), to_y(0)), (to_x(edges[i + 1]), to_y(0)),
                        (to_x(edges[i + 1]), to_y(d)), (to_x(edges[i]), to_y(d))],
                       fill_color=(59, 82, 139, 255), stroke_color=(255, 255, 255, 255),
                       stroke_width=0.5, close=True)
    scene.add_path([(to_x(e), to_y(d)) for e, d in zip(edges, density)], stroke_color=BLACK,
                   stroke_width=1.5)
    lines.append(f"histogram: {len(counts)} bins over [{edges[0]:.3f}, {edges[-1]:.3f}], "
                 f"{int(sum(counts))} values, tallest bin {int(max(counts))}; "
                 f"kernel density (Scott's rule) peaks at {max(density):.4f}")


def hexagon(cx, cy, rx, ry):
    return [(cx + rx * math.cos(math.pi / 6 + k * math.pi / 3),
             cy + ry * math.sin(math.pi / 6 + k * math.pi / 3)) for k in range(6)]


def draw_hexbin(scene, xs, ys, lines):
    xlo, xhi, ylo, yhi = min(xs), max(xs), min(ys), max(ys)
    cells, sx, sy = kc.hexbin(xs, ys, 16, xlo, xhi, ylo, yhi)
    top = max(c for _, _, c in cells)
    x0, y0 = panel_origin(1)
    kx = PANEL / (xhi - xlo)
    ky = PANEL / (yhi - ylo)
    scene.begin_group(1, 0, 0, 1, 0, 0, clip=(x0, y0, PANEL, PANEL))
    filled = 0
    for x, y, count in cells:
        if count == 0:
            continue
        filled += 1
        px, py = x0 + (x - xlo) * kx, y0 + PANEL - (y - ylo) * ky
        # In (u, sqrt(3) v) the two lattices form one triangular lattice of unit spacing,
        # whose cells are regular hexagons of circumradius 1 / sqrt(3).
        scene.add_path(hexagon(px, py, sx * kx / math.sqrt(3), sy * ky / 3),
                       fill_color=ramp(count / top), close=True)
    scene.end_group()
    lines.append(f"hexbin: {len(cells)} cells (spacing {sx:.4f} x {sy:.4f}), {filled} occupied, "
                 f"fullest holds {int(top)} points")


def draw_contours(scene, lines):
    w, h = 120, 90
    z = smooth_field(w, h)
    lo, hi = min(z), max(z)
    edges = [lo + (hi - lo) * k / len(BANDS) for k in range(len(BANDS) + 1)]
    lut = bytes(v for c in BANDS for v in (*c, 255))
    rgba, iw, ih = kc.contourf_image(z, w, h, edges, lut, 2)
    x0, y0 = panel_origin(2)
    scene.add_image(rgba, iw, ih, x0, y0, PANEL, PANEL)
    levels = edges[1:-1]
    polylines = kc.contour_lines(z, w, h, levels)
    sx, sy = PANEL / (w - 1), PANEL / (h - 1)
    for _, closed, pts in polylines:
        # Grid row 0 is drawn at the bottom, as in the filled image.
        scene.add_path([(x0 + x * sx, y0 + PANEL - y * sy) for x, y in pts], stroke_color=BLACK,
                       stroke_width=0.8, close=closed)
    n_closed = sum(1 for _, c, _ in polylines if c)
    lines.append(f"contours: {w} x {h} grid, filled image {iw} x {ih} px in {len(BANDS)} bands; "
                 f"{len(polylines)} lines on {len(levels)} levels ({n_closed} closed, "
                 f"{sum(len(p) for _, _, p in polylines)} points)")


def build_scene():
    """The three-panel scene and the lines describing it."""
    xs, ys = sample_data()
    scene = kc.Scene(WIDTH, HEIGHT)
    lines = ["stats: histogram, hexbin and filled contour panel"]
    draw_histogram(scene, xs, lines)
    draw_hexbin(scene, xs, ys, lines)
    draw_contours(scene, lines)
    return scene, lines


def render(out_dir):
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    scene, lines = build_scene()
    if hasattr(scene, "to_png"):
        path = out / "stats.png"
        path.write_bytes(scene.to_png())
        lines.append(f"wrote {path}")
    if hasattr(scene, "to_pdf"):
        path = out / "stats.pdf"
        path.write_bytes(scene.to_pdf())
        lines.append(f"wrote {path}")
    if hasattr(scene, "to_svg"):
        path = out / "stats.svg"
        path.write_text(scene.to_svg(), encoding="utf-8")
        lines.append(f"wrote {path}")
    return ["  " + s if i else s for i, s in enumerate(lines)]


if __name__ == "__main__":
    import sys
    print("\n".join(render(sys.argv[1] if len(sys.argv) > 1 else "out")))
