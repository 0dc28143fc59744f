"""SVG export through to_svg: the exact document text, embedded fonts and images, threads,
and fidelity against to_png in headless Chromium and rsvg-convert."""
import base64
import importlib
import io
import re
import subprocess
import sys
import threading
from contextlib import redirect_stdout
from pathlib import Path

import numpy as np
import pytest

import _korvax_core as kc
import pngfile
import svgview

BLACK = (0, 0, 0, 255)
RED = (255, 0, 0, 255)
BLUE = (0, 0, 255, 255)

HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n'
        '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
        'width="{w}pt" height="{h}pt" viewBox="0 0 {w} {h}">\n')


@pytest.fixture
def to_svg(tmp_path):
    """to_svg, with every document checked to be well-formed XML."""
    count = [0]

    def export(scene, **kwargs):
        doc = scene.to_svg(**kwargs)
        assert isinstance(doc, str)
        count[0] += 1
        svgview.check_well_formed(doc, tmp_path, f"doc{count[0]}.svg")
        return doc

    return export


def body_of(doc):
    """The drawing elements: everything between the svg start tag (and defs) and </svg>."""
    head_end = doc.index(">\n", doc.index("<svg")) + 2
    rest = doc[head_end:]
    if rest.startswith("<defs>"):
        rest = rest[rest.index("</defs>\n") + len("</defs>\n"):]
    assert rest.endswith("</svg>\n")
    return rest[:-len("</svg>\n")]


def defs_of(doc):
    m = re.search(r"<defs>(.*)</defs>\n", doc, re.S)
    return m.group(1) if m else None


def rect(x, y, w, h):
    return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]


# ---- document frame ----------------------------------------------------------------


def test_empty_scene_is_declaration_start_tag_and_end_tag(to_svg):
    assert to_svg(kc.Scene(640, 480)) == HEAD.format(w=640, h=480) + "</svg>\n"


@pytest.mark.parametrize("size, shown", [
    ((12.5, 0.1), ("12.5", "0.1")),
    ((1e21, 3e-7), ("1000000000000000000000", "0.0000003")),  # never an exponent
    ((0.0, -3.0), ("0", "-3")),
])
def test_page_size_in_shortest_plain_form(to_svg, size, shown):
    assert to_svg(kc.Scene(*size)).startswith(HEAD.format(w=shown[0], h=shown[1]))


def test_defs_hold_style_only_for_text_and_clips_only_for_clips(to_svg):
    text = kc.Scene(100, 50)
    text.add_text(10, 20, "hi", 12)
    defs = defs_of(to_svg(text))
    assert re.fullmatch(r"<style>\n@font-face\{[^\n]*\}\n</style>", defs)

    clip = kc.Scene(100, 50)
    clip.begin_group(1, 0, 0, 1, 0, 0, clip=(1, 2, 3, 4))
    clip.end_group()
    assert to_svg(clip) == (
        HEAD.format(w=100, h=50)
        + '<defs><clipPath id="clip0" clipPathUnits="userSpaceOnUse"><path d="M1.000 2.000 '
        'L4.000 2.000 L4.000 6.000 L1.000 6.000 Z"/></clipPath>\n</defs>\n'
        '<g clip-path="url(#clip0)">\n</g>\n</svg>\n')


def test_open_groups_are_not_written(to_svg):
    s = kc.Scene(10, 10)
    s.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 5, 5))
    s.add_path([(0, 0), (1, 1)], stroke_color=BLACK)
    assert to_svg(s) == HEAD.format(w=10, h=10) + "</svg>\n"


# ---- paths -------------------------------------------------------------------------


@pytest.mark.parametrize("points, kwargs, element", [
    ([(0, 0), (10.5, 2)], dict(stroke_color=BLACK),
     '<path d="M0.000 0.000 L10.500 2.000" fill="none" stroke="#000000" stroke-width="1.000" '
     'stroke-linejoin="round"/>'),
    ([(0, 0), (10, 0), (5, 8)], dict(fill_color=RED, close=True),
     '<path d="M0.000 0.000 L10.000 0.000 L5.000 8.000 Z" fill="#ff0000" stroke="none"/>'),
    ([(0, 0), (1, 1)], dict(fill_color=(255, 0, 0, 128)),
     '<path d="M0.000 0.000 L1.000 1.000" fill="#ff0000" fill-opacity="0.502" stroke="none"/>'),
    ([(0, 0), (1, 1)], dict(stroke_color=(31, 119, 180, 255), stroke_width=2, cap="round",
                            join="bevel", dash=[3, 1.5]),
     '<path d="M0.000 0.000 L1.000 1.000" fill="none" stroke="#1f77b4" stroke-width="2.000" '
     'stroke-linecap="round" stroke-linejoin="bevel" stroke-dasharray="3.000,1.500"/>'),
    ([(0, 0), (1, 1)], dict(stroke_color=(0, 0, 0, 64), stroke_width=0.25, cap="square",
                            join="miter", dash=[2]),
     '<path d="M0.000 0.000 L1.000 1.000" fill="none" stroke="#000000" stroke-width="0.250" '
     'stroke-opacity="0.251" stroke-linecap="square"/>'),
    ([(0, 0), (4, 0), (4, 4)], dict(fill_rule="evenodd", stroke_color=BLACK, join="miter"),
     '<path d="M0.000 0.000 L4.000 0.000 L4.000 4.000" fill="none" fill-rule="evenodd" '
     'stroke="#000000" stroke-width="1.000"/>'),
    ([(-0.0004, 2.0625)], {},  # sign kept on a negative that rounds to zero; ties to even
     '<path d="M-0.000 2.062" fill="none" stroke="none"/>'),
    ([], dict(stroke_color=BLACK, close=True, join="miter"),
     '<path d="" fill="none" stroke="#000000" stroke-width="1.000"/>'),
])
def test_path_elements(to_svg, points, kwargs, element):
    s = kc.Scene(20, 20)
    s.add_path(points, **kwargs)
    assert body_of(to_svg(s)) == element + "\n"


# ---- text and fonts ----------------------------------------------------------------


def text_elements(doc):
    return re.findall(r'<text x="([^"]*)" y="([^"]*)" font-family="\'([^\']*)\', sans-serif" '
                      r'font-size="([^"]*)" fill="([^"]*)"([^>]*) xml:space="preserve">(.*?)</text>\n',
                      doc, re.S)


def font_faces(doc):
    return re.findall(r"@font-face\{font-family:'([^']*)';src:url\(data:font/ttf;base64,([A-Za-z0-9+/=]*)\) "
                      r"format\('truetype'\);\}\n", doc)


def test_text_run_positions_content_and_colour(to_svg):
    s = kc.Scene(100, 50)
    s.add_text(10, 20, "a<b", 12, color=(31, 119, 180, 255))
    doc = to_svg(s)
    assert body_of(doc).startswith("<text ") and body_of(doc).endswith("</text>\n")
    [(xs, ys, family, size, fill, extra, content)] = text_elements(doc)
    xs = [float(v) for v in xs.split(" ")]
    assert xs[0] == 10.0 and len(xs) == 3 and xs == sorted(xs)
    assert ys == "20.000 20.000 20.000"
    assert (family, size, fill, extra, content) == ("KorvaxFont0", "12", "#1f77b4", "", "a&lt;b")
    # The advances are the shaped ones: the second glyph starts one 'a' further.
    assert xs[1] - 10.0 == pytest.approx(s.measure_text("a", 12), abs=1e-3)


@pytest.mark.parametrize("text, content", [
    ('"&\'<>', "&quot;&amp;'&lt;&gt;"),
    ("tab\there", "tab\there"),
    ("bell\x07", "bell\ufffd"),          # XML 1.0 cannot hold C0 controls
    ("\ufffe\uffff", "\ufffd\ufffd"),     # nor these two non-characters
    ("é€ 日本", "é€ 日本"),
])
def test_text_content_escaped(to_svg, text, content):
    s = kc.Scene(200, 50)
    s.add_text(0, 20, text, 12)
    runs = text_elements(to_svg(s))
    assert "".join(r[6] for r in runs) == content


def test_text_opacity_and_font_size_forms(to_svg):
    s = kc.Scene(100, 50)
    s.add_text(0, 20, "x", 10.3, color=(255, 0, 0, 128))
    [(_, _, _, size, fill, extra, _)] = text_elements(to_svg(s))
    # The size is printed from its single-precision value; alpha goes to opacity.
    assert (size, fill, extra) == ("10.3", "#ff0000", ' opacity="0.502"')


def test_each_font_buffer_embedded_once_whole(to_svg):
    s = kc.Scene(200, 100)
    s.add_text(0, 20, "one", 12)
    s.add_text(0, 40, "two", 14)
    s.add_text(0, 60, "bold", 12, font="bold")
    doc = to_svg(s)
    faces = font_faces(doc)
    assert [name for name, _ in faces] == ["KorvaxFont0", "KorvaxFont1"]
    # The whole body font file, not a subset.
    assert base64.b64decode(faces[0][1]) == kc.body_font_bytes()
    families = [r[2] for r in text_elements(doc)]
    assert families == ["KorvaxFont0", "KorvaxFont0", "KorvaxFont1"]


# ---- groups and clips --------------------------------------------------------------


@pytest.mark.parametrize("args, kwargs, start", [
    ((1, 0, 0, 1, 0, 0), {}, "<g>"),
    ((2, 0, 0, 2, 5, -0.0001), {}, '<g transform="matrix(2.000,0.000,0.000,2.000,5.000,-0.000)">'),
    ((1, 0, 0, 1, 0, float("nan")), {}, '<g transform="matrix(1.000,0.000,0.000,1.000,0.000,NaN)">'),
    ((1, 0, 0, 1, 0, 0), dict(opacity=0.25), '<g opacity="0.250">'),
    ((1, 0, 0, 1, 0, 0), dict(opacity=-0.5), '<g opacity="-0.500">'),
    ((1, 0, 0, 1, 0, 0), dict(opacity=1.5), "<g>"),
    ((1, 0, 0, 1, 0, 0), dict(opacity=float("nan")), "<g>"),
    ((1, 0, 0, 1, 3, 4), dict(opacity=0.5, clip=(0, 0, 1, 1)),
     '<g transform="matrix(1.000,0.000,0.000,1.000,3.000,4.000)" opacity="0.500" clip-path="url(#clip0)">'),
])
def test_group_start_tags(to_svg, args, kwargs, start):
    s = kc.Scene(10, 10)
    s.begin_group(*args, **kwargs)
    s.end_group()
    assert body_of(to_svg(s)) == start + "\n</g>\n"


def test_clips_numbered_in_writing_order_circle_wins(to_svg):
    s = kc.Scene(100, 100)
    s.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 50, 50), clip_circle=(20, 30, 10))
    s.begin_group(1, 0, 0, 1, 0, 0, clip=(5, 5, 10, 10))
    s.end_group()
    s.end_group()
    s.begin_group(1, 0, 0, 1, 0, 0, clip=(1, 1, 2, 2))
    s.end_group()
    doc = to_svg(s)
    clips = re.findall(r'<clipPath id="(clip\d+)" clipPathUnits="userSpaceOnUse"><path d="([^"]*)"/>'
                       r"</clipPath>\n", defs_of(doc))
    assert [c[0] for c in clips] == ["clip0", "clip1", "clip2"]
    # The circle of radius 10: four cubic arcs from (cx + r, cy), closed.
    assert clips[0][1].startswith("M30.000 30.000 C") and clips[0][1].count("C") == 4
    assert clips[0][1].endswith(" Z")
    assert clips[1][1] == "M5.000 5.000 L15.000 5.000 L15.000 15.000 L5.000 15.000 Z"
    assert re.findall(r"url\(#(clip\d+)\)", body_of(doc)) == ["clip0", "clip1", "clip2"]


# ---- markers -----------------------------------------------------------------------


def test_markers_share_one_definition(to_svg):
    s = kc.Scene(100, 100)
    s.add_markers_xform([1, 2, 3], [4, 5, 6], 10, 0, 10, 0.5, "s", 2.0, BLUE)
    s.add_markers_xform([float("nan")], [1], 1, 0, 1, 0, "o", 2.0, BLUE)  # no centres: nothing
    s.add_markers_xform_colored([1, 2], [1, 1], 1, 0, 1, 0, "s", 2.0,
                                [(255, 0, 0, 128), (0, 255, 0, 255)], edge_color=BLACK)
    doc = to_svg(s)
    assert defs_of(doc) == ('<path id="m0" d="M-1.000 -1.000 L1.000 -1.000 L1.000 1.000 L-1.000 1.000 Z"/>\n'
                            '<path id="m1" d="M-1.000 -1.000 L1.000 -1.000 L1.000 1.000 L-1.000 1.000 Z"/>\n')
    # The coloured node's group carries no fill opacity of its own: per-marker colours
    # replace its fill, and an opaque marker must not inherit a translucent first colour.
    assert body_of(doc) == (
        '<g fill="#0000ff" stroke="none">\n'
        '<use xlink:href="#m0" x="10.000" y="40.500"/>\n'
        '<use xlink:href="#m0" x="20.000" y="50.500"/>\n'
        '<use xlink:href="#m0" x="30.000" y="60.500"/>\n'
        "</g>\n"
        '<g fill="#ff0000" stroke="#000000" stroke-width="1.000" stroke-linecap="round" '
        'stroke-linejoin="round">\n'
        '<use xlink:href="#m1" x="1.000" y="1.000" fill="#ff0000" fill-opacity="0.502"/>\n'
        '<use xlink:href="#m1" x="2.000" y="1.000" fill="#00ff00"/>\n'
        "</g>\n")


# ---- images ------------------------------------------------------------------------


def embedded_pngs(doc):
    return [(tuple(float(v) for v in m[:4]), base64.b64decode(m[4])) for m in re.findall(
        r'<image x="([^"]*)" y="([^"]*)" width="([^"]*)" height="([^"]*)" preserveAspectRatio="none" '
        r'xlink:href="data:image/png;base64,([A-Za-z0-9+/=]*)"/>\n', doc)]


def image_scene(w, h, rect_wh, rgba=None):
    s = kc.Scene(200, 200)
    rgba = rgba if rgba is not None else np.arange(w * h * 4, dtype=np.uint64).astype(np.uint8).tobytes()
    s.add_image(rgba, w, h, 1, 2, rect_wh, rect_wh)
    return s


@pytest.mark.parametrize("rect_wh, dpi, pixels", [
    (100, 200.0, 278),   # a coarse image is upsampled to the page's need (100 * 200 / 72)
    (5, 200.0, 10),      # two pixels per point already: kept
    (100, 0.0, 278),     # not finite and positive: as at 200
    (100, float("nan"), 278),
    (100, -1.0, 278),
    (100, 36.0, 50),
])
def test_image_embedded_as_png_at_the_vector_rule_size(to_svg, rect_wh, dpi, pixels):
    rgba = bytes([200, 100, 50, 255] * 100)
    [(placed, png)] = embedded_pngs(to_svg(image_scene(10, 10, rect_wh, rgba), dpi=dpi))
    assert placed == (1.0, 2.0, rect_wh, rect_wh)
    assert [kind for kind, _ in pngfile.chunks(png)] == ["IHDR", "IDAT", "IEND"]
    assert pngfile.header(png) == (pixels, pixels, 8, 6, 0, 0, 0)
    assert (pngfile.pixels(png) == np.array([200, 100, 50, 255], np.uint8)).all()


def test_image_kept_at_own_size_is_embedded_pixel_exact(to_svg):
    rgba = np.random.default_rng(3).integers(0, 256, 6 * 4 * 4, dtype=np.uint8)
    [(_, png)] = embedded_pngs(to_svg(image_scene(6, 4, 3, rgba.tobytes())))
    assert (pngfile.pixels(png) == rgba.reshape(4, 6, 4)).all()


@pytest.mark.parametrize("rgba, w, h, prefix", [
    (b"\0" * 15, 2, 2, "png data"),
    (b"", 0, 3, "png header"),
])
def test_image_that_cannot_be_encoded_fails_the_export(rgba, w, h, prefix):
    s = image_scene(w, h, 2, rgba)
    with pytest.raises(kc.InternalError if hasattr(kc, "InternalError") else RuntimeError) as err:
        s.to_svg()
    assert str(err.value).startswith(prefix)


# ---- arguments and threads ---------------------------------------------------------


def test_arguments():
    s = image_scene(10, 10, 100)  # its embedded pixel size depends on dpi
    assert kc.Scene.to_svg.__text_signature__ == "($self, dpi=...)"
    assert s.to_svg() == s.to_svg(dpi=200.0) != s.to_svg(dpi=100.0)
    assert s.to_svg(72) == s.to_svg(dpi=72.0)
    with pytest.raises(TypeError, match="argument 'dpi'"):
        s.to_svg(dpi="high")
    with pytest.raises(TypeError):
        s.to_svg(dpi=72, tagged=True)
    with pytest.raises(TypeError):
        s.to_svg(72, 1)


def test_exports_from_several_threads_at_once():
    rng = np.random.default_rng(7)
    scenes = []
    for k in range(4):
        s = kc.Scene(300, 200)
        s.add_text(10, 30, f"scene {k}", 14)
        s.add_markers_xform_colored(rng.uniform(0, 1, 5000), rng.uniform(0, 1, 5000), 300, 0, -200, 200,
                                    "o", 3.0, [(k * 60, 0, 255 - k * 60, 200)] * 5000)
        s.add_image(rng.integers(0, 256, 64 * 64 * 4, dtype=np.uint8).tobytes(), 64, 64, 0, 0, 300, 200)
        scenes.append(s)
    scenes.append(scenes[0])  # the same scene exported twice at once (shared borrows)
    want = [s.to_svg() for s in scenes]
    got = [None] * len(scenes)
    errors = []
    start = threading.Barrier(len(scenes))

    def work(i):
        try:
            start.wait()
            for _ in range(3):
                got[i] = scenes[i].to_svg()
                assert got[i] == want[i]
        except Exception as e:  # reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(scenes))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors and got == want


# ---- fidelity in independent renderers ----------------------------------------------


def compare(tmp_path, name, scene, dpi, renderer):
    """Renders the document with `renderer` at to_png's pixel size; returns the per-channel
    means and the per-tile means of the absolute difference, and the rendering."""
    ref = svgview.png_pixels(scene.to_png(dpi=dpi))
    h, w = ref.shape[:2]
    doc = scene.to_svg(dpi=dpi)
    path = svgview.check_well_formed(doc, tmp_path, f"{name}.svg")
    got = renderer(path, w, h, css_size(doc, dpi))
    return svgview.channel_means(ref, got), svgview.tile_means(ref, got), got


def css_size(doc, dpi):
    """The page size of a document at dpi, in (fractional) pixels."""
    w, h = re.search(r'<svg [^>]*width="([^"]*)pt" height="([^"]*)pt"', doc).groups()
    return float(w) * dpi / 72, float(h) * dpi / 72


def shapes_scene():
    """Everything but text: strokes, dashes, fills, markers, clips, opacity, images."""
    rng = np.random.default_rng(11)
    s = kc.Scene(300, 200)
    s.add_path(rect(10, 10, 120, 80), fill_color=(31, 119, 180, 255), stroke_color=BLACK, stroke_width=2,
               close=True)
    s.add_path([(10, 120), (80, 190), (150, 110)], stroke_color=(214, 39, 40, 200), stroke_width=3,
               dash=[6, 3], cap="round")
    s.add_path([(160, 10), (290, 10), (225, 95), (160, 40), (290, 40)], fill_color=(44, 160, 44, 160),
               fill_rule="evenodd", close=True)
    s.add_markers_xform_colored(rng.uniform(0, 1, 300), rng.uniform(0, 1, 300), 130, 160, -80, 190,
                                "o", 5.0, [(int(v), 80, 255 - int(v), 180) for v in rng.uniform(0, 255, 300)])
    s.add_markers_xform([0.1, 0.5, 0.9], [0.5, 0.5, 0.5], 130, 160, -80, 190, "^", 12.0, RED,
                        edge_color=BLACK)
    s.begin_group(0.8, 0.3, -0.3, 0.8, 60, 100, opacity=0.6, clip_circle=(30, 30, 28))
    field = np.sin(np.linspace(0, 6, 24))[:, None] * np.cos(np.linspace(0, 4, 16))[None, :]
    lut = kc.colormap_rgba_lut(kc.colormap_table("viridis"), 1.0)
    s.add_colormapped_image(field.ravel(), 16, 24, -1, 1, lut, True, 0, 0, 60, 60)
    s.end_group()
    # Coarse enough to be upsampled by the vector rule, fine enough (at most 8 device pixels
    # per image pixel) for the raster renderer to resample it the same way.
    u, v = np.meshgrid(np.linspace(0, 1, 32), np.linspace(0, 1, 32))
    img = np.stack([255 * u, 255 * v, 255 * (1 - u * v), np.full_like(u, 255)], -1).round().astype(np.uint8)
    s.add_image(img.tobytes(), 32, 32, 240, 140, 50, 50)
    return s


@pytest.mark.parametrize("renderer", [svgview.chromium_render, svgview.rsvg_render],
                         ids=["chromium", "rsvg"])
def test_shapes_match_raster_output(tmp_path, renderer):
    means, tiles, _ = compare(tmp_path, "shapes", shapes_scene(), 200.0, renderer)
    assert means.max() < 0.01, means
    assert tiles.max() < 0.03, (tiles.max(), np.unravel_index(tiles.argmax(), tiles.shape))


def whole_pixel_text_scene(font):
    # At 72 dpi one point is one pixel; baselines on whole pixels (Chromium rounds every
    # text baseline to a whole device pixel, which the raster output does not).
    s = kc.Scene(420, 130)
    s.add_text(10, 50, "Quartz gymnast, fjord!", 36, font=font)
    s.add_text(10, 110, "ag 0123 ∫∑ αβγ", 44, font=font, color=(31, 119, 180, 255))
    return s


def test_fonts_not_installed_here_are_drawn_from_the_embedded_copy(tmp_path):
    fonts = subprocess.run(["fc-list", ":", "family"], capture_output=True, text=True,
                           env=svgview.tool_env()).stdout
    if "Fira Math" in fonts:
        pytest.skip("Fira Math is installed on this machine: the test needs a font it lacks")
    scene = whole_pixel_text_scene("math")  # the embedded Fira Math
    means, tiles, _ = compare(tmp_path, "math_text", scene, 72.0, svgview.chromium_render)
    assert means.max() < 0.01 and tiles.max() < 0.03, (means, tiles.max())
    # Control: the same document without its font-face rules is drawn in a host font and
    # differs plainly, so the match above came from the embedded font.
    doc = re.sub(r"@font-face\{[^\n]*\}\n", "", scene.to_svg(dpi=72.0))
    path = svgview.check_well_formed(doc, tmp_path, "math_text_nofont.svg")
    ref = svgview.png_pixels(scene.to_png(dpi=72.0))
    bare = svgview.chromium_render(path, ref.shape[1], ref.shape[0], css_size(doc, 72.0))
    assert svgview.tile_means(ref, bare).max() > 3 * tiles.max() + 0.03


def test_body_text_matches_raster_output(tmp_path):
    means, tiles, _ = compare(tmp_path, "body_text", whole_pixel_text_scene("body"), 72.0,
                              svgview.chromium_render)
    assert means.max() < 0.01 and tiles.max() < 0.03, (means, tiles.max())


@pytest.fixture(scope="module")
def demo_figures(tmp_path_factory):
    """The demo's figures, each written as PNG and SVG."""
    out = tmp_path_factory.mktemp("demo")
    examples = Path(__file__).resolve().parents[2] / "examples"
    sys.path.insert(0, str(examples))
    try:
        demo = importlib.import_module("demo")
        with redirect_stdout(io.StringIO()):
            demo.main(out)
    finally:
        sys.path.remove(str(examples))
    return sorted(out.glob("*.svg"))


def test_demo_writes_svg_beside_every_png(demo_figures):
    # Every still figure; animated PNGs (an acTL chunk) have no single-picture SVG.
    stills = [p for p in demo_figures[0].parent.glob("*.png") if b"acTL" not in p.read_bytes()[:64]]
    assert {p.stem for p in demo_figures} == {p.stem for p in stills}
    assert len(demo_figures) >= 6


def test_demo_figures_match_raster_output_in_chromium(demo_figures):
    for svg in demo_figures:
        doc = svg.read_text(encoding="utf-8")
        svgview.check_well_formed(doc, svg.parent, svg.name)
        png = svg.with_suffix(".png").read_bytes()
        ref = svgview.png_pixels(png)
        h, w = ref.shape[:2]
        size = css_size(doc, round(pngfile.phys(png)[0] * 0.0254, 1))
        got = svgview.chromium_render(svg, w, h, size)
        means, tiles = svgview.channel_means(ref, got), svgview.tile_means(ref, got)
        assert means.max() < 0.01, (svg.name, means)
        # Tiles holding text are told apart by drawing the document once more without its
        # text elements. Chromium rounds each baseline to a whole device pixel, up to half a
        # pixel from where the document (and the raster output) puts it, so text tiles get
        # a wider bound; whole-pixel baselines meet 3 % (test_body_text_matches_...).
        bare_path = svg.with_name(svg.stem + "_notext.svg")
        bare_path.write_text(re.sub(r"<text .*?</text>\n", "", doc, flags=re.S), encoding="utf-8")
        text_tiles = svgview.tile_means(got, svgview.chromium_render(bare_path, w, h, size)) > 0
        print(f"{svg.name}: mean abs difference per channel {means.round(4)}, worst tile without "
              f"text {tiles[~text_tiles].max():.4f}, with text "
              f"{tiles[text_tiles].max() if text_tiles.any() else 0:.4f}")
        assert tiles[~text_tiles].max() < 0.03, (svg.name, tiles[~text_tiles].max())
        if text_tiles.any():
            assert tiles[text_tiles].max() < 0.08, (svg.name, tiles[text_tiles].max())


def test_demo_figures_without_text_match_raster_output_in_rsvg(demo_figures):
    # librsvg draws text in a host font (it ignores web fonts): only text-free figures.
    checked = 0
    for svg in demo_figures:
        doc = svg.read_text(encoding="utf-8")
        if "<text " in doc:
            continue
        ref = svgview.png_pixels(svg.with_suffix(".png"))
        got = svgview.rsvg_render(svg, ref.shape[1], ref.shape[0],
                                  css_size(doc, round(pngfile.phys(svg.with_suffix(".png").read_bytes())[0] * 0.0254, 1)))
        assert svgview.channel_means(ref, got).max() < 0.01
        assert svgview.tile_means(ref, got).max() < 0.03, svg.name
        checked += 1
    assert checked >= 1


def test_face_of_a_collection_is_what_the_browser_draws(tmp_path):
    # A collection of Liberation Sans Regular (face 0) and Bold (face 1) as the only host
    # fonts: bold text comes from face 1, which a viewer reads only when it is embedded as a
    # file of its own (given the whole collection, it draws face 0).
    from fontTools.ttLib import TTFont
    from textfonts import make_collection, run_isolated, write_config

    fonts = Path(__file__).resolve().parents[2] / "fonts"
    font_dir = tmp_path / "coll"
    font_dir.mkdir()
    make_collection(font_dir / "Duo.ttc", [TTFont(str(fonts / "LiberationSans-Regular.ttf")),
                                           TTFont(str(fonts / "LiberationSans-Bold.ttf"))])
    out = run_isolated(f"""
        kc.set_sans_serif(["Liberation Sans"])
        s = kc.Scene(420, 70)
        s.add_text(10, 50, "Heavy Quartz glyphs", 40, font="bold")
        open({str(tmp_path / "coll.png")!r}, "wb").write(s.to_png(dpi=72.0))
        out["svg"] = s.to_svg(dpi=72.0)
        """, write_config(tmp_path, font_dir))
    doc = out["svg"]
    [(name, data)] = font_faces(doc)
    face = base64.b64decode(data)
    assert face[:4] == b"\0\1\0\0" and TTFont(io.BytesIO(face))["name"].getDebugName(2) == "Bold"
    ref = svgview.png_pixels(tmp_path / "coll.png")
    h, w = ref.shape[:2]
    got = svgview.chromium_render(svgview.check_well_formed(doc, tmp_path, "coll.svg"), w, h)
    assert svgview.tile_means(ref, got).max() < 0.03
    whole = base64.b64encode((font_dir / "Duo.ttc").read_bytes()).decode()
    path = svgview.check_well_formed(doc.replace(data, whole), tmp_path, "coll_whole.svg")
    assert svgview.tile_means(ref, svgview.chromium_render(path, w, h)).max() > 0.06
