"""A 2 x 2 figure placed by solve_layout, with nice_ticks axes and a projected 3D scatter.

Builds the figure as a Scene (frames, tick marks, data), writes it as layout.png and the
placed rectangles and tick labels as layout.json, and describes both. Tick labels are not
drawn yet (text drawing arrives later); their strips are reserved from the label lengths."""
import json
import math
from pathlib import Path

import _korvax_core as kc

WIDTH, HEIGHT = 640.0, 480.0
TICK_FONT = 9.0
CHAR_W = 0.6 * TICK_FONT  # average glyph advance, until text measuring is available
BLACK = (0, 0, 0, 255)
BLUE = (31, 119, 180, 255)
ORANGE = (255, 127, 14, 255)


def datasets():
    t = [i / 40 for i in range(401)]
    sine = (t, [math.sin(v) * math.exp(-v / 8) for v in t])
    growth = (t, [0.002 * v ** 3 - 0.5 for v in t])
    scatter = ([math.cos(i * 2.4) * (1 + i / 60) for i in range(120)],
               [math.sin(i * 2.4) * (1 + i / 60) * 35 for i in range(120)])
    return {"damped sine": sine, "cubic": growth, "spiral scatter": scatter}


def helix(n=60):
    xs = [math.cos(i / 5) for i in range(n)]
    ys = [math.sin(i / 5) for i in range(n)]
    zs = [i / n * 4 for i in range(n)]
    return xs, ys, zs


def bands(y_labels, title_h=16.0):
    y_tick_w = max(len(s) for s in y_labels) * CHAR_W + 6
    # title, xlabel, ylabel, x ticks, y ticks, cbar w, cbar h, min y tick width, right pad
    return (title_h, 14.0, 14.0, TICK_FONT + 6, y_tick_w, 0.0, 0.0, 24.0, 6.0)


def axis_ticks(values):
    lo, hi = kc.data_range(values)
    return kc.nice_ticks(lo, hi, 6), (lo, hi)


def draw_axes(scene, plot, xticks, yticks, xlim, ylim):
    """Frame and tick marks; returns the data-to-page coefficients (ax, bx, ay, by)."""
    ax = plot.w / (xlim[1] - xlim[0])
    ay = -plot.h / (ylim[1] - ylim[0])
    m = (ax, plot.x - ax * xlim[0], ay, plot.y1 - ay * ylim[0])
    scene.add_path([(plot.x, plot.y), (plot.x1, plot.y), (plot.x1, plot.y1), (plot.x, plot.y1)],
                   stroke_color=BLACK, stroke_width=0.8, close=True)
    for v, _ in xticks:
        x = m[0] * v + m[1]
        scene.add_path([(x, plot.y1), (x, plot.y1 + 3.5)], stroke_color=BLACK)
    for v, _ in yticks:
        y = m[2] * v + m[3]
        scene.add_path([(plot.x - 3.5, y), (plot.x, y)], stroke_color=BLACK)
    return m


def limits(ticks, bounds):
    # Axis limits take in both the data and the outermost ticks.
    values = [v for v, _ in ticks]
    return min(values[0], bounds[0]), max(values[-1], bounds[1])


def render(out_dir):
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    data = datasets()
    names = list(data) + ["3D helix"]

    ticks = {}
    for name, (xs, ys) in data.items():
        ticks[name] = (axis_ticks(xs), axis_ticks(ys))
    cells = [bands([s for _, s in ticks[name][1][0]]) for name in data]
    cells.append(bands(["0"], title_h=16.0))  # the 3D panel has no y tick labels
    layout = kc.solve_layout(WIDTH, HEIGHT, 2, 2, cells, outer_margin=8.0, hspace=10.0,
                             wspace=12.0, suptitle_h=24.0)

    scene = kc.Scene(WIDTH, HEIGHT)
    lines = [f"demo_layout: {WIDTH:.0f} x {HEIGHT:.0f} pt figure, 2 x 2 grid by solve_layout",
             f"  suptitle strip {layout.suptitle!r}"]
    record = {"suptitle": list(_box(layout.suptitle)), "axes": []}
    for name, ax in zip(names, layout.axes):
        entry = {"name": name, "cell": list(_box(ax.cell)), "plot": list(_box(ax.plot))}
        lines.append(f"  {name}: plot {ax.plot!r}")
        if name in data:
            (xt, xb), (yt, yb) = ticks[name]
            m = draw_axes(scene, ax.plot, xt, yt, limits(xt, xb), limits(yt, yb))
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
            entry.update(_scatter3d(scene, ax.plot, lines))
        record["axes"].append(entry)

    png = out / "layout.png"
    png.write_bytes(scene.to_png(dpi=150.0))
    path = out / "layout.json"
    path.write_text(json.dumps(record, indent=1))
    lines.append(f"  wrote {png} and {path}")
    return lines


def _scatter3d(scene, plot, lines, elev=25.0, azim=-55.0):
    xs, ys, zs = helix()
    (x0, x1), (y0, y1), (z0, z1) = (kc.data_range(v) for v in (xs, ys, zs))
    min_x, max_x, min_y, max_y = kc.cube_screen_bbox(elev, azim)
    scale = min(plot.w / (max_x - min_x), plot.h / (max_y - min_y))
    cx, cy = plot.x + plot.w / 2, plot.y + plot.h / 2
    dx, dy, depth = kc.project3d(xs, ys, zs, elev, azim, x0, x1 - x0, y0, y1 - y0, z0, z1 - z0,
                                 cx, cy, (min_x + max_x) / 2, (min_y + max_y) / 2, scale)
    scene.add_path([(plot.x, plot.y), (plot.x1, plot.y), (plot.x1, plot.y1), (plot.x, plot.y1)],
                   stroke_color=(180, 180, 180, 255), stroke_width=0.5, close=True)
    # Far points first, so nearer ones are painted over them; nearer points are darker.
    order = sorted(range(len(dx)), key=lambda k: depth[k])
    lo, hi = kc.data_range(depth)
    colors = [(44, int(200 - 120 * (depth[k] - lo) / (hi - lo)), 44, 255) for k in order]
    scene.add_markers_xform_colored([dx[k] for k in order], [dy[k] for k in order],
                                    1.0, 0.0, 1.0, 0.0, "o", 6.0, colors)
    lines.append(f"    {len(dx)} helix points projected at elev {elev}, azim {azim}: "
                 f"x {min(dx):.1f}..{max(dx):.1f}, y {min(dy):.1f}..{max(dy):.1f} pt")
    return {"elev": elev, "azim": azim, "points": [[x, y, d] for x, y, d in zip(dx, dy, depth)]}


def _box(r):
    return (r.x, r.y, r.w, r.h)


if __name__ == "__main__":
    import sys

    for line in render(sys.argv[1] if len(sys.argv) > 1 else "out"):
        print(line)
