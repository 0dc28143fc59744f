"""Builds the demo figures with _korvax_core and writes them into the output directory."""
import math
import sys
from pathlib import Path

import _korvax_core as kc


def panel_figure():
    """A two-panel page with nested groups, rectangle and circle clips and a translucent group."""
    width, height = 576.0, 432.0  # 8 x 6 inches
    scene = kc.Scene(width, height)
    described = []

    def group(name, *matrix, **kw):
        scene.begin_group(*matrix, **kw)
        described.append(name)

    for col in range(2):
        x0 = 40.0 + col * 270.0
        # Each panel is a translated group clipped to its axes rectangle.
        group(f"panel {col + 1}: translate({x0}, 40), clip 240 x 340", 1, 0, 0, 1, x0, 40,
              clip=(0.0, 0.0, 240.0, 340.0))
        scene.add_path([(0, 0), (240, 0), (240, 340), (0, 340)], stroke_color=(0, 0, 0, 255),
                       close=True)
        pts = [(t * 2.4, 170 - 120 * math.sin(t / 100 * (col + 1) * 2 * math.pi))
               for t in range(101)]
        scene.add_path(pts, stroke_color=(31, 119, 180, 255), stroke_width=2.0)
        scene.add_path(pts, stroke_color=(255, 127, 14, 255), dash=[6, 3], cap="round")
        # A translucent inner group with a circle clip, nested inside the panel.
        group("  translucent group, opacity 0.5, circle clip r=80", 1, 0, 0, 1, 120, 170,
              opacity=0.5, clip_circle=(0.0, 0.0, 80.0))
        scene.add_path([(-100, -100), (100, -100), (100, 100), (-100, 100)],
                       fill_color=(44, 160, 44, 255), close=True)
        scene.add_path([(-60, 0), (0, -60), (60, 0), (0, 60)], fill_color=(214, 39, 40, 255),
                       close=True, fill_rule="evenodd")
        scene.end_group()
        scene.end_group()
    return scene, described


def main(out_dir):
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    scene, groups = panel_figure()
    print("demo: 8 x 6 inch figure scene with two panels")
    for g in groups:
        print("  group", g)
    print("(raster output arrives with the PNG encoder; nothing written to", str(out) + ")")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "out")
