"""scenes_to_gif / scenes_to_apng against matplotlib rendering the same frames and Pillow
writing the GIF / APNG: 50 frames of a 576 x 432 pt figure (a 2,000-point line and 50
markers, the curve shifting each frame) at 100 dpi, timed end to end from numpy arrays to
file bytes."""
import io
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
from common import best_of, full_page_axes, report  # noqa: E402

import _korvax_core as kc  # noqa: E402

import matplotlib  # noqa: E402

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from PIL import Image  # noqa: E402

W_IN, H_IN, DPI, FRAMES = 8.0, 6.0, 100.0, 50
W_PT, H_PT = W_IN * 72, H_IN * 72
xs = np.linspace(0.0, 1.0, 2000)
mk = np.linspace(0.0, 1.0, 50)


def curve(x, k):
    return 0.5 + 0.35 * np.sin(12 * x + 0.25 * k) * np.exp(-x)


def kx_scenes():
    scenes = []
    for k in range(FRAMES):
        s = kc.Scene(W_PT, H_PT)
        s.add_line_xform(xs, curve(xs, k), W_PT, 0.0, -H_PT, H_PT, (31, 119, 180, 255), 1.5)
        s.add_markers_xform(mk, curve(mk, k), W_PT, 0.0, -H_PT, H_PT, "o", 6.0, (255, 127, 14, 255))
        scenes.append(s)
    return scenes


def kx_gif():
    return kc.scenes_to_gif(kx_scenes(), DPI / 72, 5)


def kx_apng():
    return kc.scenes_to_apng(kx_scenes(), DPI, 1, 20)


def mpl_frames():
    fig, ax = full_page_axes(W_IN, H_IN, DPI)
    (line,) = ax.plot(xs, curve(xs, 0), lw=1.5)
    (marks,) = ax.plot(mk, curve(mk, 0), "o", ms=6.0, mew=0)
    frames = []
    for k in range(FRAMES):
        line.set_ydata(curve(xs, k))
        marks.set_ydata(curve(mk, k))
        fig.canvas.draw()
        frames.append(Image.frombuffer("RGBA", fig.canvas.get_width_height(),
                                       fig.canvas.buffer_rgba()).convert("RGB"))
    plt.close(fig)
    return frames


def mpl_gif():
    frames = mpl_frames()
    buf = io.BytesIO()
    frames[0].save(buf, format="GIF", save_all=True, append_images=frames[1:], duration=50, loop=0)
    return buf.getvalue()


def mpl_apng():
    frames = mpl_frames()
    buf = io.BytesIO()
    frames[0].save(buf, format="PNG", save_all=True, append_images=frames[1:], duration=50, loop=0)
    return buf.getvalue()


PEAK_RSS_CHILD = """
import sys
import numpy as np
import _korvax_core as kc


def status(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(field))


fn, frames = sys.argv[1], int(sys.argv[2])
xs = np.linspace(0.0, 1.0, 2000)
scenes = []
for k in range(frames):
    s = kc.Scene(576.0, 432.0)
    s.add_line_xform(xs, 0.5 + 0.35 * np.sin(12 * xs + 0.25 * k), 576.0, 0.0, -432.0, 432.0,
                     (31, 119, 180, 255), 1.5)
    scenes.append(s)
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the peak resident size starts again from the current one
before = status("VmRSS:")
data = kc.scenes_to_gif(scenes, 200 / 72, 5) if fn == "gif" else kc.scenes_to_apng(scenes, 200.0, 1, 20)
print(before, status("VmHWM:"))
"""


def peak_rss():
    """Peak memory of one export of 20 and of 300 frames at 1600 x 1200 px, each in a fresh
    process, against what holding every frame's RGBA at once would take."""
    print("peak memory of the export, 1600 x 1200 px frames (peak resident size during the call "
          "less the size before it):")
    for fn in ("gif", "apng"):
        for frames in (20, 300):
            out = subprocess.run([sys.executable, "-c", PEAK_RSS_CHILD, fn, str(frames)], check=True,
                                 capture_output=True, text=True).stdout.split()
            grown = (int(out[1]) - int(out[0])) / 1024
            every = frames * 1600 * 1200 * 4 / 2**20
            print(f"  {fn:<5} {frames:>4} frames   peak grows {grown:8.1f} MiB   "
                  f"(all frames at once: {every:8.1f} MiB)", flush=True)


def main():
    print(f"{FRAMES} frames of {int(W_IN * DPI)} x {int(H_IN * DPI)} px, {os.cpu_count()} CPUs; "
          "ratio = matplotlib + Pillow time / korvax time")
    for name, ours, peer in [("(a) animated GIF", kx_gif, mpl_gif), ("(b) animated PNG", kx_apng, mpl_apng)]:
        t_ours = best_of(ours, repeat=3)
        t_peer = best_of(peer, repeat=2)
        report(name, t_ours, t_peer, "matplotlib")
        print(f"    sizes: korvax {len(ours()):,} B, matplotlib + Pillow {len(peer()):,} B")
    peak_rss()


if __name__ == "__main__":
    main()
