"""to_svg against matplotlib's savefig(format="svg") on the same content, an 8 x 6 in page.

Both sides are timed end to end, from numpy arrays to the SVG document in memory (a str for
korvax, the bytes of an in-memory file for matplotlib). Each side draws the markers as one
shared shape referenced per point and keeps its default line simplification."""
import io
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from common import best_of, report  # noqa: E402

import _korvax_core as kc  # noqa: E402

# The same page, random walk, marker positions and peer figure as the raster benchmark
# (which also selects the peer's non-interactive backend).
from bench_raster import DPI, H_IN, H_PT, W_IN, W_PT, kx_scene_map, line_x, line_y, mk_x, mk_y, mpl_figure  # noqa: E402,E501

import matplotlib.pyplot as plt  # noqa: E402

N_LINE = len(line_x)
N_MARKERS = 100_000
mk_x, mk_y = mk_x[:N_MARKERS], mk_y[:N_MARKERS]
DIAMETER_PT = 4 * 72 / DPI  # 4 px at 200 dpi


def kx_markers():
    s = kc.Scene(W_PT, H_PT)
    s.add_markers_xform(mk_x, mk_y, *kx_scene_map(), "o", DIAMETER_PT, (31, 119, 180, 255))
    return s.to_svg(dpi=DPI)


def kx_line():
    s = kc.Scene(W_PT, H_PT)
    s.add_line_xform(line_x, line_y, *kx_scene_map(), stroke_color=(31, 119, 180, 255), stroke_width=1.0)
    return s.to_svg(dpi=DPI)


def mpl_save(fig):
    buf = io.BytesIO()
    fig.savefig(buf, format="svg", dpi=DPI)
    plt.close(fig)
    return buf.getvalue()


def mpl_markers():
    fig, ax = mpl_figure()
    ax.scatter(mk_x, mk_y, s=DIAMETER_PT ** 2, marker="o", linewidths=0)
    return mpl_save(fig)


def mpl_line():
    fig, ax = mpl_figure()
    ax.plot(line_x, line_y, lw=1.0)
    return mpl_save(fig)


def main():
    print(f"to_svg vs matplotlib savefig(format='svg'), {W_IN:g} x {H_IN:g} in page, "
          f"{os.cpu_count()} CPUs; ratio = matplotlib time / korvax time")
    cases = [(f"(a) scatter of {N_MARKERS:,} markers", kx_markers, mpl_markers),
             (f"(b) one {N_LINE:,}-point line", kx_line, mpl_line)]
    for name, ours, peer in cases:
        t_ours = best_of(ours, repeat=5)
        t_peer = best_of(peer, repeat=3)
        report(name, t_ours, t_peer, "matplotlib")
    print("Document sizes:")
    for name, ours, peer in cases:
        a, b = len(ours().encode("utf-8")), len(peer())
        print(f"  {name:<44} korvax {a:>12,} B   matplotlib {b:>12,} B   ratio {a / b:.3f}")


if __name__ == "__main__":
    main()
