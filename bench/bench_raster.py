"""to_png against matplotlib's Agg savefig on the same content at 1600 x 1200 px (8 x 6 in, 200 dpi).

Both sides are timed end to end, from numpy arrays to PNG bytes. Also reports the PNG size
against Pillow's encoder (optimize=False) for the same pixels."""
import io
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
from common import best_of, full_page_axes, report  # noqa: E402

import _korvax_core as kc  # noqa: E402

import matplotlib  # noqa: E402

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from PIL import Image  # noqa: E402

W_IN, H_IN, DPI = 8.0, 6.0, 200.0
W_PT, H_PT = W_IN * 72, H_IN * 72
rng = np.random.default_rng(0)
N = 1_000_000
line_x = np.linspace(0.0, 1.0, N)
line_y = np.cumsum(rng.normal(0, 1, N))
line_y = (line_y - line_y.min()) / (line_y.max() - line_y.min())
mk_x, mk_y = rng.uniform(0, 1, N), rng.uniform(0, 1, N)
field = np.sin(np.linspace(0, 20, 2000))[:, None] * np.cos(np.linspace(0, 13, 2000))[None, :]
# The same field with Gaussian noise of 2% of its range: the filtered rows stay busy, so the
# export is bound by deflate.
noisy_field = np.clip(field + rng.normal(0, 0.04, field.shape), -1.0, 1.0)
viridis_lut = (matplotlib.colormaps["viridis"](np.linspace(0, 1, 256)) * 255).round().astype(np.uint8)


def kx_scene_map():
    # Data (0..1, 0..1) onto the whole page, y up.
    return W_PT, 0.0, -H_PT, H_PT


def kx_line():
    s = kc.Scene(W_PT, H_PT)
    s.add_line_xform(line_x, line_y, *kx_scene_map(), stroke_color=(31, 119, 180, 255), stroke_width=1.0)
    return s.to_png(dpi=DPI)


def kx_markers():
    s = kc.Scene(W_PT, H_PT)
    diameter_pt = 4 * 72 / DPI  # 4 px
    s.add_markers_xform(mk_x, mk_y, *kx_scene_map(), "o", diameter_pt, (31, 119, 180, 255))
    return s.to_png(dpi=DPI)


def kx_field(values):
    s = kc.Scene(W_PT, H_PT)
    if hasattr(kc.Scene, "add_colormapped_image"):
        s.add_colormapped_image(values.ravel(), 2000, 2000, -1.0, 1.0, viridis_lut.tobytes(), True,
                                0.0, 0.0, W_PT, H_PT)
    else:  # colour the field in numpy and place it as RGBA
        idx = np.clip(np.round((values + 1) / 2 * 255), 0, 255).astype(np.intp)
        s.add_image(viridis_lut[idx].tobytes(), 2000, 2000, 0.0, 0.0, W_PT, H_PT)
    return s.to_png(dpi=DPI)


def kx_image():
    return kx_field(field)


def kx_noisy_image():
    return kx_field(noisy_field)


def kx_empty():
    return kc.Scene(W_PT, H_PT).to_png(dpi=DPI)


def mpl_figure():
    return full_page_axes(W_IN, H_IN, DPI)


def mpl_save(fig):
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=DPI)
    plt.close(fig)
    return buf.getvalue()


def mpl_line():
    fig, ax = mpl_figure()
    ax.plot(line_x, line_y, lw=1.0)
    return mpl_save(fig)


def mpl_markers():
    fig, ax = mpl_figure()
    ax.scatter(mk_x, mk_y, s=(4 * 72 / DPI) ** 2, marker="o", linewidths=0)
    return mpl_save(fig)


def mpl_field(values):
    fig, ax = mpl_figure()
    ax.imshow(values, cmap="viridis", vmin=-1, vmax=1, extent=(0, 1, 0, 1), aspect="auto",
              interpolation="antialiased")
    return mpl_save(fig)


def mpl_image():
    return mpl_field(field)


def mpl_noisy_image():
    return mpl_field(noisy_field)


def mpl_empty():
    fig, _ = mpl_figure()
    return mpl_save(fig)


def main():
    print(f"to_png vs matplotlib savefig, {int(W_IN * DPI)} x {int(H_IN * DPI)} px, "
          f"{os.cpu_count()} CPUs; ratio = matplotlib time / korvax time")
    cases = [("(a) one 10^6-point line", kx_line, mpl_line),
             ("(b) 10^6 markers of 4 px", kx_markers, mpl_markers),
             ("(c) 2000 x 2000 colormapped image", kx_image, mpl_image),
             ("(d) empty page", kx_empty, mpl_empty),
             ("(e) the image of (c) plus 2% noise", kx_noisy_image, mpl_noisy_image)]
    for name, ours, peer in cases:
        t_ours = best_of(ours, repeat=5)
        t_peer = best_of(peer, repeat=3)
        report(name, t_ours, t_peer, "matplotlib")
    print("PNG size against Pillow save(optimize=False) of the same pixels:")
    for name, ours, _ in cases:
        png = ours()
        buf = io.BytesIO()
        Image.open(io.BytesIO(png)).save(buf, format="PNG", optimize=False)
        print(f"  {name:<44} korvax {len(png):>10,} B   Pillow {len(buf.getvalue()):>10,} B   "
              f"ratio {len(png) / len(buf.getvalue()):.3f}")


if __name__ == "__main__":
    main()
