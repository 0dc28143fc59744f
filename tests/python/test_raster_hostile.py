"""Geometry that cannot be drawn, or only at absurd cost, must still render promptly.

Each case runs in a child process with a time limit, so that a regression shows up as a
failure instead of a test run that never ends.
"""
import subprocess
import sys
import textwrap

import pytest

# (case id, drawing code on scene `s` of 100 x 100 points, what the page must show):
# "blank" (nothing drawn), "drawn" (something drawn) or "black" (every pixel covered).
CASES = [
    ("markers under a not-a-number matrix",
     "s.begin_group(math.nan, 0, 0, 1, 0, 0)\n"
     "s.add_markers_xform([1.0] * 100, [1.0] * 100, 1, 0, 1, 0, 'o', 5, BLACK)\n"
     "s.end_group()", "blank"),
    ("few markers under a matrix beyond single precision",
     "s.begin_group(1e39, 0, 0, 1, 0, 0)\n"
     "s.add_markers_xform([1.0] * 10, [1.0] * 10, 1, 0, 1, 0, 'o', 5, BLACK)\n"
     "s.end_group()", "blank"),
    ("text under a not-a-number matrix",
     "s.begin_group(math.nan, 0, 0, 1, 0, 0)\ns.add_text(10, 50, 'Hello', 12)\ns.end_group()", "blank"),
    ("image stretched beyond single precision",
     "s.add_image(bytes([0, 0, 0, 255] * 4), 2, 2, 0, 0, 1e300, 10)", "blank"),
    ("text of an astronomical size", "s.add_text(10, 50, 'Hello', 1e30)", None),
    ("circle marker of an astronomical diameter with an edge",
     "s.add_markers_xform([1.0] * 3, [1.0] * 3, 1, 0, 1, 0, 'o', 1e30, BLACK, BLACK, 1e20)", "black"),
    ("circle clip of an astronomical radius",
     "s.begin_group(1, 0, 0, 1, 0, 0, clip_circle=(0.0, 0.0, 1e30))\n"
     "s.add_path([(0, 0), (100, 0), (100, 100), (0, 100)], fill_color=BLACK)\ns.end_group()", "black"),
    ("dash pattern tiny against the line",
     "s.add_path([(0, 50), (1e6, 50)], stroke_color=BLACK, stroke_width=4, dash=[1e-6, 1e-6])", "drawn"),
    ("long dash pattern repeated along a long line",
     "s.add_path([(0, 50), (1e9, 50)], stroke_color=BLACK, stroke_width=4, dash=[1.0] * 200000)",
     "drawn"),
    ("long zigzag stroked astronomically wide",
     "s.add_path([(i * 0.1, (i % 2) * 10) for i in range(100000)], stroke_color=BLACK, "
     "stroke_width=1e12)", "black"),
    # Image sizes whose byte count passes 64 bits, or wraps onto the buffer's length
    # (2^31 + 46341 by 2^31 - 46340 pixels wrap to 166,832 bytes), and a byte count that
    # happens to fit the device target: never drawn.
    ("image of 2^62 pixels flipped", "s.add_image(b'', 2**31, 2**31, 0, 0, 1, 1, flip_x=True)", "blank"),
    ("image of 2^62 pixels", "s.add_image(b'', 2**31, 2**31, 0, 0, 1, 1)", "blank"),
    ("image whose byte count wraps, flipped",
     "s.add_image(bytes(166832), 2**31 + 46341, 2**31 - 46340, 0, 0, 5, 5, flip_y=True)", "blank"),
    ("image whose byte count wraps",
     "s.add_image(bytes(166832), 2**31 + 46341, 2**31 - 46340, 0, 0, 5, 5)", "blank"),
    ("2 x 2 image of 8 bytes over 2 x 1 px", "s.add_image(bytes([9]) * 8, 2, 2, 0, 0, 2, 1)", "blank"),
    ("2 x 2 image of 8 bytes over 2 x 1 px, flipped",
     "s.add_image(bytes([9]) * 8, 2, 2, 0, 0, 2, 1, flip_x=True)", "blank"),
]

# Images without pixels cost nothing, however many empty rows or columns they announce; a
# child that takes longer than this is stuck walking them.
ZERO_PIXEL_CASES = [
    ("zero-width image of 2^32 - 1 rows, flipped",
     "s.add_image(b'', 0, 2**32 - 1, 0, 0, 5, 5, flip_y=True)"),
    ("image of 2^32 - 1 empty columns, flipped",
     "s.add_image(b'', 2**32 - 1, 0, 0, 0, 5, 5, flip_x=True, flip_y=True)"),
    ("zero-width colormapped image of 2^32 - 1 rows",
     "s.add_colormapped_image([], 0, 2**32 - 1, 0, 1, bytes(1024), True, 0, 0, 5, 5)"),
    ("zero-width colormapped image with an empty table",
     "s.add_colormapped_image([], 0, 2**32 - 1, 0, 1, b'', True, 0, 0, 5, 5)"),
]

SCRIPT = textwrap.dedent("""
    import io, math, sys
    import numpy as np
    from PIL import Image
    import _korvax_core as kc
    BLACK = (0, 0, 0, 255)
    s = kc.Scene(100, 100)
    exec(sys.argv[1])
    px = np.asarray(Image.open(io.BytesIO(s.to_png(dpi=72.0))))
    if (px == 255).all():
        print("blank")
    elif (px[:, :, :3] == 0).all():
        print("black")
    else:
        print("drawn")
""")


@pytest.mark.parametrize("code, expect", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_unreasonable_geometry_renders_promptly(code, expect):
    out = subprocess.run([sys.executable, "-c", SCRIPT, code], capture_output=True, text=True,
                         timeout=300)
    assert out.returncode == 0, out.stderr
    if expect is not None:
        assert out.stdout.strip() == expect


def test_svg_refuses_an_image_whose_byte_count_wraps():
    # The same wrapped size reaches the SVG writer's PNG encoder, which must refuse it.
    code = ("s.add_image(bytes(166832), 2**31 + 46341, 2**31 - 46340, 0, 0, 5, 5)\n"
            "try:\n    s.to_svg()\nexcept RuntimeError as e:\n    print(e)\n    sys.exit(0)\n"
            "sys.exit('no error')")
    out = subprocess.run([sys.executable, "-c", SCRIPT, code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.startswith("png data: pixel buffer is 166832 bytes, expected ")


@pytest.mark.parametrize("code", [c[1] for c in ZERO_PIXEL_CASES], ids=[c[0] for c in ZERO_PIXEL_CASES])
def test_images_without_pixels_cost_nothing(code):
    out = subprocess.run([sys.executable, "-c", SCRIPT, code], capture_output=True, text=True,
                         timeout=10)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "blank"


@pytest.mark.parametrize("radius", [2e7, 1e12])
def test_huge_circle_clip_crossing_the_page_keeps_its_edge(radius):
    # A circle far larger than the page whose edge runs down the middle of it is split
    # near the page before flattening; on the page it must match the straight edge it
    # approximates (a rectangle clip), to within anti-aliasing rounding.
    import io

    import numpy as np
    from PIL import Image

    import _korvax_core as kc

    def page(**clip):
        s = kc.Scene(100, 100)
        s.begin_group(1, 0, 0, 1, 0, 0, **clip)
        s.add_path([(0, 0), (100, 0), (100, 100), (0, 100)], fill_color=(0, 0, 0, 255))
        s.end_group()
        return np.asarray(Image.open(io.BytesIO(s.to_png(dpi=72.0)))).astype(int)

    circle = page(clip_circle=(50.5 + radius, 50.0, radius))
    straight = page(clip=(50.5, -10.0, 100.0, 120.0))
    assert np.abs(circle - straight).max() <= 1
    assert (circle[:, :50, :3] == 255).all() and (circle[:, 51:, :3] == 0).all()
