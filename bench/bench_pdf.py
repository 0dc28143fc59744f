"""to_pdf against matplotlib's savefig(format="pdf") on the same content, 8 x 6 in pages.

Both sides are timed end to end, from numpy arrays to PDF bytes; file sizes are shown side
by side."""
import io
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from common import compare  # noqa: E402

import _korvax_core as kc  # noqa: E402

# The same page, data and peer figure as the raster benchmark (which selects the peer's
# non-interactive backend).
from bench_raster import DPI, H_IN, H_PT, W_IN, W_PT, kx_scene_map, line_x, line_y, mk_x, mk_y, mpl_figure  # noqa: E402,E501

import matplotlib.pyplot as plt  # noqa: E402

N_SCATTER = 100_000
mk_x, mk_y = mk_x[:N_SCATTER], mk_y[:N_SCATTER]
DIAMETER_PT = 4 * 72 / DPI  # 4 px at 200 dpi


def kx_pdf(draw):
    """Our PDF of a page after draw(scene)."""
    s = kc.Scene(W_PT, H_PT)
    draw(s)
    return s.to_pdf(dpi=DPI)


def kx_line():
    return kx_pdf(lambda s: s.add_line_xform(line_x, line_y, *kx_scene_map(), stroke_color=(31, 119, 180, 255),
                                             stroke_width=1.0))


def kx_scatter():
    return kx_pdf(lambda s: s.add_markers_xform(mk_x, mk_y, *kx_scene_map(), "o", DIAMETER_PT, (31, 119, 180, 255)))


def mpl_pdf(draw):
    """The peer's PDF of its figure after draw(axes)."""
    fig, ax = mpl_figure()
    draw(ax)
    buf = io.BytesIO()
    fig.savefig(buf, format="pdf", dpi=DPI)
    plt.close(fig)
    return buf.getvalue()


def mpl_line():
    return mpl_pdf(lambda ax: ax.plot(line_x, line_y, lw=1.0))


def mpl_scatter():
    return mpl_pdf(lambda ax: ax.scatter(mk_x, mk_y, s=DIAMETER_PT ** 2, marker="o", linewidths=0))


def main():
    print(f"to_pdf vs matplotlib savefig(format='pdf'), {W_IN:g} x {H_IN:g} in, "
          f"{os.cpu_count()} CPUs; ratio = matplotlib time / korvax time")
    compare([(f"(a) scatter of {N_SCATTER:,} markers", kx_scatter, mpl_scatter),
             (f"(b) one {len(line_x):,}-point line", kx_line, mpl_line)], "matplotlib")


if __name__ == "__main__":
    main()
