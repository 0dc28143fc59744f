"""A 2 x 2 figure placed by solve_layout, with nice_ticks axes and a projected 3D scatter.

Tick labels are measured first so that each axes gets the room its labels need; the figure
is written as layout.png and the placed rectangles and ticks as layout.json."""
import json
import math
from pathlib import Path

import _korvax_core as kc

WIDTH, HEIGHT = 640.0, 480.0
TICK_FONT, LABEL_FONT, TITLE_FONT = 8.0, 9.0, 10.0
BLACK = (0, 0, 0, 255)
BLUE = (31, 119, 180, 255)
ORANGE = (255, 127, 14, 255)

PANELS = {
    "damped sine": ("t (s)", "amplitude"),
    "cubic": ("x", "0.002 x^3 - 0.5"),
    "spiral scatter": ("u", "v"),
}


def datasets():
    t = [i / 40 for i in range(401)]
    return {
        "damped sine": (t, [math.sin(v) * math.exp(-v / 8) for v in t]),
        "cubic": (t, [0.002 * v ** 3 - 0.5 for v in t]),
        "spiral scatter": ([math.cos(i * 2.4) * (1 + i / 60) for i in range(120)],
                           [math.sin(i * 2.4) * (1 + i / 60) * 35 for i in range(120)]),
    }


def helix(n=60):
    return ([math.cos(i / 5) for i in range(n)], [math.sin(i / 5) for i in range(n)],
            [i / n * 4 for i in range(n)])


def axis_ticks(values):
    lo, hi = kc.data_range(values)
    ticks = kc.nice_ticks(lo, hi, 6)
    # The axis takes in both the data and the outermost ticks.
    return ticks, (min(ticks[0][0], lo), max(ticks[-1][0], hi))


class Text:
    """Measured, aligned text on one scene."""

    def __init__(self, scene):
        self.scene = scene

    def width(self, text, size):
        return self.scene.measure_text(text, size)

    def ascent(self, size):
        return self.scene.font_vmetrics(size)[0]

    def draw(self, text, x, y, size, align="left", middle=False):
        """Draws with (x, y) at the left, centre or right of the baseline (or the middle)."""
        w = self.width(text, size)
        x -= {"left": 0.0, "center": w / 2, "right": w}[align]
        if middle:
            y += self.ascent(size) * 0.35
        self.scene.add_text(x, y, text, size)


def band_tuple(text, yticks, has_title=True):
    y_tick_w = max(text.width(s, TICK_FONT) for _, s in yticks) + 6 if yticks else 0.0
    lines = 1.4 * LABEL_FONT
    # title, xlabel, ylabel, x ticks, y ticks, cbar w, cbar h, min y tick width, right pad
    return (1.6 * TITLE_FONT if has_title else 0.0, lines, lines, TICK_FONT + 8, y_tick_w,
            0.0, 0.0, 20.0, 8.0)


def draw_axes(scene, text, ax, title, labels, xticks, yticks, xlim, ylim):
    """Frame, ticks and labels inside the strips solve_layout reserved; returns the
    data-to-page coefficients (ax, bx, ay, by) of the plot."""
    plot = ax.plot
    sx = plot.w / (xlim[1] - xlim[0])
    sy = -plot.h / (ylim[1] - ylim[0])
    m = (sx, plot.x - sx * xlim[0], sy, plot.y1 - sy * ylim[0])
    scene.add_path([(plot.x, plot.y), (plot.x1, plot.y), (plot.x1, plot.y1), (plot.x, plot.y1)],
                   stroke_color=BLACK, stroke_width=0.8, close=True)
    tick_base = ax.x_tick.y + 4 + text.ascent(TICK_FONT)
    for v, label in xticks:
        x = m[0] * v + m[1]
        scene.add_path([(x, plot.y1), (x, plot.y1 + 3.5)], stroke_color=BLACK)
        text.draw(label, x, tick_base, TICK_FONT, align="center")
    for v, label in yticks:
        y = m[2] * v + m[3]
        scene.add_path([(plot.x - 3.5, y), (plot.x, y)], stroke_color=BLACK)
        text.draw(label, ax.y_tick.x1 - 2, y, TICK_FONT, align="right", middle=True)
    text.draw(title, ax.title.x + ax.title.w / 2, ax.title.y1 - 4, TITLE_FONT, align="center")
    text.draw(labels[0], ax.xlabel.x + ax.xlabel.w / 2, ax.xlabel.y1 - 2, LABEL_FONT,
              align="center")
    # The y label reads upwards: a group rotated a quarter turn about the strip's centre.
    cx, cy = ax.ylabel.x + ax.ylabel.w / 2, ax.plot.y + ax.plot.h / 2
    scene.begin_group(0, -1, 1, 0, cx, cy)
    text.draw(labels[1], 0, 0, LABEL_FONT, align="center", middle=True)
    scene.end_group()
    return m


def scatter3d(scene, text, ax, lines, elev=25.0, azim=-55.0):
    plot = ax.plot
    xs, ys, zs = helix()
    (x0, x1), (y0, y1), (z0, z1) = (kc.data_range(v) for v in (xs, ys, zs))
    min_x, max_x, min_y, max_y = kc.cube_screen_bbox(elev, azim)
    scale = min(plot.w / (max_x - min_x), plot.h / (max_y - min_y))
    cx, cy = plot.x + plot.w / 2, plot.y + plot.h / 2
    scx, scy = (min_x + max_x) / 2, (min_y + max_y) / 2
    lims = (x0, x1 - x0, y0, y1 - y0, z0, z1 - z0)
    # The cube's edges, projected like the data.
    corners = [(a, b, c) for a in (x0, x1) for b in (y0, y1) for c in (z0, z1)]
    cdx, cdy, _ = kc.project3d(*zip(*corners), elev, azim, *lims, cx, cy, scx, scy, scale)
    for i in range(8):
        for bit in (1, 2, 4):
            if not i & bit:
                scene.add_path([(cdx[i], cdy[i]), (cdx[i | bit], cdy[i | bit])],
                               stroke_color=(170, 170, 170, 255), stroke_width=0.6)
    dx, dy, depth = kc.project3d(xs, ys, zs, elev, azim, *lims, cx, cy, scx, scy, scale)
    # Far points first, so nearer ones are painted over them; nearer points are darker.
    order = sorted(range(len(dx)), key=lambda k: depth[k])
    lo, hi = kc.data_range(depth)
    colors = [(44, int(200 - 120 * (depth[k] - lo) / (hi - lo)), 44, 255) for k in order]
    scene.add_markers_xform_colored([dx[k] for k in order], [dy[k] for k in order],
                                    1.0, 0.0, 1.0, 0.0, "o", 6.0, colors)
    text.draw(f"3D helix (elev {elev:g}, azim {azim:g})", ax.title.x + ax.title.w / 2,
              ax.title.y1 - 4, TITLE_FONT, align="center")
    lines.append(f"    {len(dx)} helix points projected at elev {elev}, azim {azim}: "
                 f"x {min(dx):.1f}..{max(dx):.1f}, y {min(dy):.1f}..{max(dy):.1f} pt")
    return {"elev": elev, "azim": azim, "points": [[x, y, d] for x, y, d in zip(dx, dy, depth)]}


def box(r):
    return [r.x, r.y, r.w, r.h]


def build_scene():
    """The figure scene, the description lines and the layout record."""
    scene = kc.Scene(WIDTH, HEIGHT)
    text = Text(scene)
    data = datasets()
    ticks = {name: (axis_ticks(xs), axis_ticks(ys)) for name, (xs, ys) in data.items()}
    cells = [band_tuple(text, ticks[name][1][0]) for name in data]
    cells.append(band_tuple(text, []))  # the 3D panel keeps only its title strip
    layout = kc.solve_layout(WIDTH, HEIGHT, 2, 2, cells, outer_margin=8.0, hspace=10.0,
                             wspace=16.0, suptitle_h=26.0)

    sup = layout.suptitle
    text.draw("solve_layout, nice_ticks and project3d", sup.x + sup.w / 2, sup.y1 - 8, 13.0,
              align="center")
    lines = [f"demo_layout: {WIDTH:.0f} x {HEIGHT:.0f} pt figure, 2 x 2 grid by solve_layout",
             f"  suptitle strip {sup!r}"]
    record = {"suptitle": box(sup), "axes": []}
    for name, ax in zip(list(data) + ["3D helix"], layout.axes):
        entry = {"name": name, "cell": box(ax.cell), "plot": box(ax.plot)}
        lines.append(f"  {name}: plot {ax.plot!r}")
        if name in data:
            (xt, xlim), (yt, ylim) = ticks[name]
            m = draw_axes(scene, text, ax, name, PANELS[name], xt, yt, xlim, ylim)
            xs, ys = data[name]
            if name == "spiral scatter":
                scene.add_markers_xform(xs, ys, *m, "o", 4.0, ORANGE, edge_color=BLACK,
                                        edge_width=0.5)
            else:
                scene.add_line_xform(xs, ys, *m, stroke_color=BLUE, stroke_width=1.5)
            lines.append("    x ticks " + " ".join(s for _, s in xt))
            lines.append("    y ticks " + " ".join(s for _, s in yt))
            entry["xticks"], entry["yticks"] = xt, yt
        else:
            entry.update(scatter3d(scene, text, ax, lines))
        record["axes"].append(entry)
    return scene, lines, record


def render(out_dir):
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    scene, lines, record = build_scene()
    png = out / "layout.png"
    png.write_bytes(scene.to_png(dpi=150.0))
    png.with_suffix(".pdf").write_bytes(scene.to_pdf(dpi=150.0))
    png.with_suffix(".svg").write_text(scene.to_svg(dpi=150.0), encoding="utf-8")
    path = out / "layout.json"
    path.write_text(json.dumps(record, indent=1))
    lines.append(f"  wrote {png}, {png.with_suffix('.pdf').name}, {png.with_suffix('.svg').name} and {path}")
    return lines


if __name__ == "__main__":
    import sys

    for line in render(sys.argv[1] if len(sys.argv) > 1 else "out"):
        print(line)
