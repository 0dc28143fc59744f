"""Raster output through to_png: page size, geometry, clips, opacity, markers, images."""
import io
import math
import os
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest
from PIL import Image

import _korvax_core as kc
import pngfile

BLACK = (0, 0, 0, 255)
RED = (255, 0, 0, 255)
BLUE = (0, 0, 255, 255)


def decode(png):
    im = Image.open(io.BytesIO(png))
    assert im.mode == "RGBA"
    return np.asarray(im)


def render(scene, dpi=72.0, transparent=False):
    return decode(scene.to_png(dpi=dpi, transparent=transparent))


def rect(x, y, w, h):
    return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]


@pytest.mark.parametrize(
    "size, dpi, pixels",
    [
        ((100, 50), 144.0, (200, 100)),
        ((100, 50), 0.0, (100, 50)),
        ((100, 50), -10.0, (100, 50)),
        ((100, 50), math.nan, (100, 50)),
        ((100, 50), math.inf, (100, 50)),
        ((0.2, 0.2), 72.0, (1, 1)),
        ((0.0, -5.0), 72.0, (1, 1)),
        ((math.nan, 3.0), 72.0, (1, 3)),
        ((10.5, 2.5), 72.0, (11, 3)),  # half away from zero
    ],
)
def test_page_size(size, dpi, pixels):
    png = kc.Scene(*size).to_png(dpi=dpi)
    assert pngfile.header(png)[:2] == pixels
    assert pngfile.header(png)[2:] == (8, 6, 0, 0, 0)


def test_size_limit_message():
    with pytest.raises(ValueError) as info:
        kc.Scene(40000.0, 40000.0).to_png(dpi=72.0)
    assert str(info.value) == (
        "raster would be 40000 x 40000 px (6.4 GB, limit 4 GB); reduce the figure size or the dpi")
    with pytest.raises(ValueError, match=r"raster would be 4294967295 x 1 px \(17.2 GB"):
        kc.Scene(1e300, 1.0).to_png(dpi=72.0)


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer reserves more address space than the limit")
def test_unallocatable_encoder_memory_is_named_before_rendering():
    # Under an address-space limit that leaves room for the page but not for it and the
    # encoder's filtered rows, the export fails at once, naming what it needed.
    code = textwrap.dedent("""
        import resource, _korvax_core as kc
        resource.setrlimit(resource.RLIMIT_AS, (1_500_000_000, 1_500_000_000))
        try:
            kc.Scene(1000.0, 200000.0).to_png(dpi=72.0)
        except MemoryError as e:
            print(e)
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "cannot allocate the 800200000 bytes needed to encode a 1000 x 200000 px PNG"


def test_blank_pages():
    assert (render(kc.Scene(7, 5)) == 255).all()
    clear = render(kc.Scene(7, 5), transparent=True)
    assert (clear == 0).all()


def test_axis_aligned_rectangle_is_exact():
    s = kc.Scene(20, 20)
    s.add_path(rect(3, 4, 10, 6), fill_color=(10, 20, 30, 255), close=True)
    px = render(s)
    inside = np.zeros((20, 20), bool)
    inside[4:10, 3:13] = True
    assert (px[inside] == (10, 20, 30, 255)).all()
    assert (px[~inside] == 255).all()


def test_disk_coverage_matches_area():
    s = kc.Scene(100, 100)
    s.begin_group(1, 0, 0, 1, 0, 0, clip_circle=(50.3, 49.6, 30.0))
    s.add_path(rect(0, 0, 100, 100), fill_color=BLACK, close=True)
    s.end_group()
    px = render(s)
    coverage = (255 - px[..., 0].astype(float)).sum() / 255
    assert coverage == pytest.approx(math.pi * 30**2, rel=0.01)


@pytest.mark.parametrize("width", [1, 2, 3, 6])
def test_stroke_covers_its_width(width):
    s = kc.Scene(40, 40)
    s.add_path([(5, 20), (35, 20)], stroke_color=BLACK, stroke_width=float(width))
    px = render(s)
    column = 255 - px[:, 20, 0].astype(int)
    assert column.sum() / 255 == pytest.approx(width, abs=0.05)
    # Centred on the line: the covered rows sit symmetrically around y = 20.
    rows = np.nonzero(column)[0]
    assert rows.min() == 20 - math.ceil(width / 2) and rows.max() == 19 + math.ceil(width / 2)


@pytest.mark.parametrize("points, join, reach", [
    # A sharp turn: the miter would reach x = 46; past the limit of 4 it becomes a bevel
    # ending near x = 31 (not a spike clipped at the limit distance, x = 46 - ...).
    ([(2, 26), (30, 20), (2, 14)], "miter", (30, 32)),
    ([(2, 26), (30, 20), (2, 14)], "bevel", (30, 32)),
    # A right angle stays within the limit: the full miter corner is drawn.
    ([(5, 30), (30, 30), (30, 5)], "miter", (33, 35)),
])
def test_miter_joins_past_the_limit_become_bevels(points, join, reach):
    s = kc.Scene(60, 40)
    s.add_path(points, stroke_color=BLACK, stroke_width=8.0, join=join)
    ink = np.nonzero((render(s)[:, :, 0] < 128).any(axis=0))[0]
    assert reach[0] <= ink.max() + 1 <= reach[1]


def test_dashes_need_an_even_valid_pattern():
    def coverage(dash):
        s = kc.Scene(100, 10)
        s.add_path([(0, 5), (100, 5)], stroke_color=BLACK, stroke_width=2.0, dash=dash)
        return (255 - render(s)[:, :, 0].astype(int)).sum() / 255

    solid = coverage(None)
    assert solid == pytest.approx(200, abs=1)
    assert coverage([5.0, 5.0]) == pytest.approx(solid / 2, abs=2)
    for no_dash in ([4.0], [5.0, 5.0, 5.0], [5.0, -1.0], [0.0, 0.0], [math.inf, 1.0]):
        assert coverage(no_dash) == pytest.approx(solid, abs=1), no_dash


def test_degenerate_paths_paint_nothing():
    s = kc.Scene(20, 20)
    s.add_path([], stroke_color=BLACK, fill_color=BLACK, close=True)
    s.add_path([(5, 5)], stroke_color=BLACK, stroke_width=5.0)
    s.add_path([(0, 0), (10, math.nan), (20, 20)], stroke_color=BLACK, fill_color=BLACK)
    s.add_path([(0, 0), (20, math.inf), (20, 0)], fill_color=BLACK, close=True)
    assert (render(s) == 255).all()


def test_clips():
    s = kc.Scene(40, 20)
    s.begin_group(1, 0, 0, 1, 0, 0, clip=(10, 0, 0, 20))  # zero width: clipped to nothing
    s.add_path(rect(0, 0, 20, 20), fill_color=BLACK, close=True)
    s.end_group()
    s.begin_group(1, 0, 0, 1, 0, 0, clip=(20, 0, math.nan, 20))  # non-finite: unclipped
    s.add_path(rect(20, 0, 20, 10), fill_color=RED, close=True)
    s.end_group()
    px = render(s)
    assert (px[:, :20] == 255).all()
    assert (px[:10, 20:] == RED).all()


def test_circle_clip_wins_and_nested_clips_intersect():
    s = kc.Scene(60, 60)
    s.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 60, 60), clip_circle=(30.0, 30.0, 10.0))
    s.add_path(rect(0, 0, 60, 60), fill_color=BLACK, close=True)
    s.end_group()
    s.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 30, 60))
    s.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 60, 30))
    s.add_path(rect(0, 0, 60, 60), fill_color=RED, close=True)
    s.end_group()
    s.end_group()
    px = render(s)
    assert (px[30, 30] == BLACK).all() and (px[5, 55] == 255).all()  # circle, not the square
    assert (px[:30, :30] == RED).all()  # the intersection of both clips only
    assert (px[40:, 5] == 255).all() and (px[5, 45] == 255).all()


def test_group_transform_applies_to_clip_and_children():
    s = kc.Scene(40, 40)
    s.begin_group(2, 0, 0, 2, 10, 10, clip=(0, 0, 5, 5))
    s.add_path(rect(0, 0, 100, 100), fill_color=BLACK, close=True)
    s.end_group()
    px = render(s)
    mask = np.zeros((40, 40), bool)
    mask[10:20, 10:20] = True
    assert (px[mask] == BLACK).all() and (px[~mask] == 255).all()


@pytest.mark.parametrize("opacity, expect", [(0.5, 128), (2.0, 0), (math.nan, 0), (1.0, 0), (0.0, 255), (-1.0, 255)])
def test_group_opacity(opacity, expect):
    s = kc.Scene(30, 10)
    s.begin_group(1, 0, 0, 1, 0, 0, opacity=opacity)
    s.add_path(rect(0, 0, 20, 10), fill_color=BLACK, close=True)
    s.add_path(rect(10, 0, 20, 10), fill_color=BLACK, close=True)
    s.end_group()
    px = render(s)
    # The overlap is composited once with the group: no darker than either square alone.
    for x in (5, 15, 25):
        assert abs(int(px[5, x, 0]) - expect) <= 1, x


def test_unclosed_group_is_not_drawn():
    s = kc.Scene(10, 10)
    s.begin_group(1, 0, 0, 1, 0, 0)
    s.add_path(rect(0, 0, 10, 10), fill_color=BLACK, close=True)
    assert (render(s) == 255).all()


def test_transparent_output_is_straight_alpha():
    s = kc.Scene(20, 10)
    s.add_path(rect(0, 0, 10, 10), fill_color=(255, 0, 0, 128), close=True)
    s.add_path(rect(10, 0, 10, 10), fill_color=(40, 80, 120, 200), close=True)
    px = render(s, transparent=True)
    assert (np.abs(px[5, 5].astype(int) - (255, 0, 0, 128)) <= 1).all()
    assert (np.abs(px[5, 15].astype(int) - (40, 80, 120, 200)) <= 1).all()
    clear = kc.Scene(3, 3)
    assert (render(clear, transparent=True) == 0).all()
    opaque = render(s)
    assert (opaque[..., 3] == 255).all()


def test_png_decodes_to_identical_pixels_with_an_independent_reader():
    rng = np.random.default_rng(3)
    s = kc.Scene(40, 30)
    for _ in range(30):
        x, y = rng.uniform(0, 40, 2)
        color = tuple(int(v) for v in rng.integers(0, 256, 4))
        s.add_path(rect(x - 8, y - 5, 16, 10), fill_color=color, close=True)
    for transparent in (False, True):
        png = s.to_png(dpi=100.0, transparent=transparent)
        assert (pngfile.pixels(png) == decode(png)).all()


@pytest.mark.parametrize(
    "width, height, filtered_len",
    [
        (1, 1, 5),
        (1, 52428, 262140),  # just under one deflate piece
        (2, 29127, 262143),
        (1, 52429, 262145),  # a second piece of one byte
        (64, 3000, 771000),  # several pieces
    ],
)
def test_pngs_around_the_piece_size_decode_to_the_source_pixels(width, height, filtered_len):
    # Opaque noise over a flat lower half, placed pixel for pixel: busy and flat pieces.
    rng = np.random.default_rng(width * height)
    pixels = rng.integers(0, 256, (height, width, 4), dtype=np.uint8)
    pixels[..., 3] = 255
    pixels[height // 2:] = (10, 200, 30, 255)
    s = kc.Scene(width, height)
    s.add_image(pixels.tobytes(), width, height, 0, 0, width, height)
    png = s.to_png(dpi=72.0)
    assert len(pngfile.filtered_stream(png)) == filtered_len
    assert (decode(png) == pixels).all()
    assert (pngfile.pixels(png) == pixels).all()


def test_chunk_layout_and_resolution():
    png = kc.Scene(1, 1).to_png(dpi=72.0)
    assert [k for k, _ in pngfile.chunks(png)] == ["IHDR", "pHYs", "IDAT", "IEND"]
    assert pngfile.phys(png) == (2835, 2835, 1)
    assert pngfile.header(png)[:2] == (1, 1)
    assert pngfile.phys(kc.Scene(1, 1).to_png()) == (7874, 7874, 1)
    for dpi in (0.0, -3.0, math.nan):
        assert pngfile.phys(kc.Scene(1, 1).to_png(dpi=dpi)) == (2835, 2835, 1)


def test_filter_choice_on_white_images():
    wide = kc.Scene(5, 4).to_png(dpi=72.0)
    assert pngfile.filter_types(wide) == [1, 2, 2, 2]  # Sub, then Up
    narrow = kc.Scene(1, 3).to_png(dpi=72.0)
    assert pngfile.filter_types(narrow) == [0, 2, 2]  # None ties with Sub and wins


def test_output_is_repeatable():
    s = kc.Scene(200, 150)
    xs = np.linspace(0, 200, 5000)
    s.add_line_xform(xs, 75 + 60 * np.sin(xs / 7), 1, 0, 1, 0, stroke_color=BLUE)
    first = s.to_png(dpi=300.0)
    assert all(s.to_png(dpi=300.0) == first for _ in range(3))


def test_output_does_not_depend_on_thread_count():
    # The worker pool sizes itself from the CPUs this process may use; run the same
    # banded, multi-piece render pinned to one CPU and unpinned.
    script = textwrap.dedent("""
        import os, sys, hashlib
        if sys.argv[1] == "1":
            os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
        import numpy as np, _korvax_core as kc
        s = kc.Scene(400, 300)
        rng = np.random.default_rng(5)
        s.add_line_xform(np.arange(20000.0), rng.normal(150, 40, 20000), 0.02, 0, 1, 0,
                         stroke_color=(0, 0, 0, 255), simplify=False)
        xs, ys = rng.uniform(0, 400, 3000), rng.uniform(0, 300, 3000)
        s.add_markers_xform(xs, ys, 1, 0, 1, 0, "o", 6.0, (200, 0, 0, 128))
        s.begin_group(1, 0, 0, 1, 0, 0, opacity=0.5, clip_circle=(200.0, 150.0, 120.0))
        s.add_path([(0, 0), (400, 300), (0, 300)], fill_color=(0, 0, 255, 255), close=True)
        s.end_group()
        print(hashlib.sha256(s.to_png(dpi=300.0)).hexdigest())
    """)
    digests = {
        subprocess.run([sys.executable, "-c", script, mode], check=True, capture_output=True,
                       text=True).stdout
        for mode in ("1", "all")
    }
    assert len(digests) == 1


@pytest.mark.parametrize("export", [
    lambda s: s.to_png(dpi=300.0),
    lambda s: kc.scenes_to_apng([s] * 3, 150.0, 1, 10),
    lambda s: kc.scenes_to_gif([s] * 3, 2.0, 10),
], ids=["to_png", "scenes_to_apng", "scenes_to_gif"])
def test_drawing_during_export_is_refused(export):
    s = kc.Scene(600, 600)
    xs = np.linspace(0, 600, 1_000_000)
    s.add_line_xform(xs, 300 + 250 * np.sin(xs), 1, 0, 1, 0, stroke_color=BLACK, simplify=False)
    started = threading.Event()
    done = threading.Event()

    def run():
        started.set()
        export(s)
        done.set()

    t = threading.Thread(target=run)
    t.start()
    started.wait()
    refused = None
    while not done.is_set() and refused is None:
        try:
            s.add_path([(0, 0), (1, 1)], stroke_color=BLACK)
        except RuntimeError as e:
            refused = e
    t.join()
    assert refused is not None and str(refused) == "Already borrowed"
    s.add_path([(0, 0)])  # the borrow ends with the export


def test_exports_run_concurrently_from_threads():
    scenes = []
    for i in range(4):
        s = kc.Scene(100, 100)
        s.add_path(rect(i * 10, 0, 30, 30), fill_color=RED, close=True)
        scenes.append(s)
    expected = [s.to_png() for s in scenes]
    results = [None] * 4

    def work(i):
        for _ in range(5):
            results[i] = scenes[i].to_png()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == expected
    # The same scene exported by several threads at once: shared borrows coexist.
    same = [None] * 3
    threads = [threading.Thread(target=lambda i=i: same.__setitem__(i, scenes[0].to_png())) for i in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert same == [expected[0]] * 3


def test_forked_child_exports():
    s = kc.Scene(300, 300)
    s.add_line_xform(np.arange(300.0), np.arange(300.0), 1, 0, 1, 0, stroke_color=BLACK)
    parent = s.to_png(dpi=400.0)  # the parent's pool is running now
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        try:
            ok = s.to_png(dpi=400.0) == parent
        except BaseException:
            ok = False
        os.write(w, b"1" if ok else b"0")
        os._exit(0)
    os.close(w)
    got = os.read(r, 1)
    os.close(r)
    _, status = os.waitpid(pid, 0)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    assert got == b"1"


def reference_filter_choice(px):
    """Filter types by the minimum sum of |signed byte| with ties to the lower type."""
    h, w, _ = px.shape
    rows = px.reshape(h, w * 4).astype(np.int64)
    out = []
    prev = np.zeros(w * 4, np.int64)
    for r in range(h):
        x = rows[r]
        left = np.concatenate([np.zeros(4, np.int64), x[:-4]])
        ul = np.concatenate([np.zeros(4, np.int64), prev[:-4]])
        p = left + prev - ul
        pa, pb, pc = np.abs(p - left), np.abs(p - prev), np.abs(p - ul)
        paeth = np.where((pa <= pb) & (pa <= pc), left, np.where(pb <= pc, prev, ul))
        preds = [0, left, prev, (left + prev) // 2, paeth]
        costs = []
        for pred in preds:
            v = (x - pred) % 256
            costs.append(int(np.minimum(v, 256 - v).sum()))
        out.append(costs.index(min(costs)))
        prev = x
    return out


# Widths around the vector lengths (16 and 32 bytes past the first pixel) and odd ones, so
# rows end in every way against them.
@pytest.mark.parametrize("seed, w", [(0, 61), (1, 61), (2, 8), (3, 9), (4, 12), (5, 100)])
def test_filter_choice_matches_a_reference_on_varied_images(seed, w):
    rng = np.random.default_rng(seed)
    s = kc.Scene(w, 37)
    # Smooth areas, noise, translucent shapes and flat runs, so every filter wins somewhere.
    pixels = rng.integers(0, 256, (20, w, 4), dtype=np.uint8)
    pixels[:, : w // 2] = np.linspace(0, 255, w // 2, dtype=np.uint8)[None, :, None]
    s.add_image(pixels.tobytes(), w, 20, 0, 0, w, 20)
    for _ in range(15):
        x, y = rng.uniform(0, w), rng.uniform(15, 37)
        color = tuple(int(v) for v in rng.integers(0, 256, 4))
        s.add_path(rect(x - 6, y - 4, 12, 8), fill_color=color, close=True)
    png = s.to_png(dpi=72.0, transparent=True)
    chosen = pngfile.filter_types(png)
    assert chosen == reference_filter_choice(pngfile.pixels(png))
    assert len(set(chosen)) >= 3


def test_filter_choice_on_rows_repeating_the_row_above():
    # Transparent rows are all zero (None ties with Up and wins); rows of a full-width band
    # repeat the row above (Up); a row that differs from the one above is costed afresh.
    s = kc.Scene(23, 30)
    s.add_path(rect(0, 8, 23, 10), fill_color=(200, 30, 60, 255), close=True)
    s.add_path(rect(5, 22, 9, 5), fill_color=(0, 90, 200, 128), close=True)
    png = s.to_png(dpi=72.0, transparent=True)
    chosen = pngfile.filter_types(png)
    assert chosen == reference_filter_choice(pngfile.pixels(png))
    assert chosen[1:8] == [0] * 7 and chosen[9:18] == [2] * 9
