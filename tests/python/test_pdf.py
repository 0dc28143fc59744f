"""Scene.to_pdf: document structure checked by three independent readers (qpdf, pikepdf,
pypdf), real text through poppler, embedded subset fonts, image resolution, groups, tags,
and fidelity against to_png of the same scene."""
import io
import math
import subprocess
import sys
import tempfile
import threading
from pathlib import Path
from types import SimpleNamespace

import numpy as np
import pikepdf
import pypdf
import pytest
from fontTools.cffLib import CFFFontSet
from fontTools.ttLib import TTFont
from PIL import Image

import _korvax_core as kc
from textfonts import make_cid_font, run_isolated, write_config

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "examples"))

BLACK = (0, 0, 0, 255)
# The tall math figure rendered four times finer is past Pillow's guard against hostile
# files; these images are our own.
Image.MAX_IMAGE_PIXELS = None


def run_tool(args, pdf, check=True):
    """Runs a command-line PDF tool on the document (written to a temporary file)."""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(pdf)
        f.flush()
        return subprocess.run([a if a != "{}" else f.name for a in args], capture_output=True, check=check)


def checked(pdf):
    """The document opened with pikepdf, after qpdf --check passed without warnings and pypdf
    read every page."""
    assert pdf.startswith(b"%PDF-1.7")
    r = run_tool(["qpdf", "--check", "{}"], pdf, check=False)
    out = r.stdout.decode() + r.stderr.decode()
    assert r.returncode == 0 and "WARNING" not in out.upper(), out
    reader = pypdf.PdfReader(io.BytesIO(pdf), strict=True)
    assert len(reader.pages) == 1
    reader.pages[0].extract_text()
    return pikepdf.open(io.BytesIO(pdf))


def export(scene, **kw):
    pdf = scene.to_pdf(**kw)
    return pdf, checked(pdf)


def page_ops(doc):
    """(operator, operands) of the page's content stream."""
    return [(str(op), operands) for operands, op in pikepdf.parse_content_stream(doc.pages[0])]


def xobjects(doc, subtype):
    res = doc.pages[0].Resources
    if "/XObject" not in res:
        return []
    return [x for x in res.XObject.values() if x.Subtype == subtype]


def embedded_fonts(doc):
    """Type0 font dictionaries of the page."""
    res = doc.pages[0].Resources
    return list(res.Font.values()) if "/Font" in res else []


def pdftotext(pdf):
    return run_tool(["pdftotext", "-enc", "UTF-8", "{}", "-"], pdf).stdout.decode()


def rasterise(pdf, width_px, height_px, dpi, dtype=np.float32):
    """Poppler's rendering at `dpi`, cut to the raster page's size (which rounds the page
    size to whole pixels where poppler rounds up)."""
    out = run_tool(["pdftoppm", "-r", str(dpi), "-png", "{}"], pdf).stdout
    img = np.asarray(Image.open(io.BytesIO(out)).convert("RGB"), dtype=dtype)
    assert img.shape[0] >= height_px and img.shape[1] >= width_px
    return img[:height_px, :width_px]


def rgb(png_bytes):
    return np.asarray(Image.open(io.BytesIO(png_bytes)).convert("RGB"))


def reduce(img, h, w, k):
    """Mean over k x k pixel blocks of an image cut to (h * k) x (w * k)."""
    return img[: h * k, : w * k].reshape(h, k, w, k, 3).mean(axis=(1, 3), dtype=np.float32)


def tile_means(diff):
    th, tw = diff.shape[0] // 32, diff.shape[1] // 32
    return diff[: th * 32, : tw * 32].reshape(th, 32, tw, 32, 3).mean(axis=(1, 3))


def fidelity(scene, dpi, supersample=4):
    """fidelity_of the scene's PDF and PNG exports."""
    return fidelity_of(scene.to_pdf(dpi=dpi), scene.to_png(dpi=dpi),
                       scene.to_png(dpi=dpi * supersample), dpi, supersample)


def fidelity_of(pdf, png, fine_png, dpi, supersample):
    """Differences between poppler's rendering of the PDF and to_png of the same scene (at
    `dpi`, and `fine_png` at `supersample` times it), as fractions of full scale: the mean
    absolute difference per channel at the PNG's dpi, and the worst 32 x 32 tile mean at the
    PNG's dpi with both sides rendered at `supersample` times the dpi and averaged down to it.

    Poppler puts every glyph origin on a whole device pixel vertically (and horizontally
    for large glyphs), and the raster renderer stamps many markers at quantised offsets;
    each moves edges by up to a pixel, which dominates dense text tiles at the PNG's own
    resolution. Rendering both finer keeps those grid effects to a fraction of a pixel, so
    the tile figure sees what the documents draw."""
    checked(pdf)
    png = rgb(png).astype(np.float32)
    h, w, _ = png.shape
    per_channel = (np.abs(rasterise(pdf, w, h, dpi) - png) / 255.0).reshape(-1, 3).mean(axis=0)
    k = supersample
    fine_png = reduce(rgb(fine_png), h, w, k)
    fine_pdf = reduce(rasterise(pdf, w * k, h * k, dpi * k, dtype=np.uint8), h, w, k)
    worst_tile = tile_means(np.abs(fine_pdf - fine_png) / 255.0).max()
    return per_channel, worst_tile


# ---- document structure --------------------------------------------------------------


def test_empty_scene_is_one_page_of_the_scene_size():
    pdf, doc = export(kc.Scene(200.5, 100.0))
    assert [float(v) for v in doc.pages[0].MediaBox] == [0, 0, 200.5, 100.0]
    assert len(doc.pages) == 1
    assert doc.pdf_version == "1.7"


@pytest.mark.parametrize("w, h, text", [
    (0.0, 100.0, "0 x 100"),
    (float("nan"), 10.0, "NaN x 10"),
    (-3.5, 10.0, "-3.5 x 10"),
    (10.0, float("inf"), "10 x inf"),
    (1e39, 10.0, None),  # finite in double, infinite in single precision
])
def test_page_size_must_be_positive_and_finite(w, h, text):
    with pytest.raises(ValueError) as e:
        kc.Scene(w, h).to_pdf()
    message = str(e.value)
    if text is None:  # the width in a form that reads back to the same double
        prefix, suffix = "figure size must be positive, got ", " x 10 pt"
        assert message.startswith(prefix) and message.endswith(suffix)
        assert float(message[len(prefix):-len(suffix)]) == w
    else:
        assert message == f"figure size must be positive, got {text} pt"


def test_argument_errors_name_the_argument():
    s = kc.Scene(10, 10)
    for kw, name in [({"tagged": "yes"}, "tagged"), ({"title": 5}, "title"), ({"alt": b"x"}, "alt"),
                     ({"dpi": "high"}, "dpi")]:
        with pytest.raises(TypeError, match=f"argument '{name}'"):
            s.to_pdf(**kw)
    with pytest.raises(TypeError):
        s.to_pdf(False, None, None, 72.0, 1)
    assert s.to_pdf(True, "t", "a", 72) == s.to_pdf(tagged=True, title="t", alt="a", dpi=72)


def test_untagged_document_has_no_metadata_even_with_a_title():
    _, doc = export(kc.Scene(50, 50), title="A title", alt="ignored")
    assert "/Info" not in doc.trailer or "/Title" not in doc.trailer.Info
    assert "/StructTreeRoot" not in doc.Root and "/MarkInfo" not in doc.Root
    with doc.open_metadata() as meta:
        assert "dc:title" not in meta and "pdf:Producer" not in meta
    assert all(op not in ("BDC", "BMC") for op, _ in page_ops(doc))


@pytest.mark.parametrize("title, alt, want_alt", [
    ("Temperature (°C) over a day", "A red curve rising at noon", "A red curve rising at noon"),
    (None, None, "figure"),
    ("Plain", "Ωμέγα and (parentheses) \\ backslash", "Ωμέγα and (parentheses) \\ backslash"),
])
def test_tagged_document(title, alt, want_alt):
    s = kc.Scene(120, 80)
    s.add_path([(10, 10), (110, 70)], stroke_color=BLACK)
    s.add_text(10, 40, "label", 10)
    _, doc = export(s, tagged=True, title=title, alt=alt)
    root = doc.Root
    assert root.MarkInfo.Marked is True
    assert str(root.Lang) == "en"
    info = doc.trailer.Info
    assert str(info.Producer) == "korvax"
    if title is None:
        assert "/Title" not in info
    else:
        assert str(info.Title) == title
    with doc.open_metadata() as meta:
        assert meta["pdf:Producer"] == "korvax"
        if title is not None:
            assert meta["dc:title"] == title
    tree = root.StructTreeRoot
    kids = tree.K if isinstance(tree.K, pikepdf.Array) else [tree.K]
    figures = [k for k in kids if k.S == "/Figure"]
    assert len(kids) == 1 and len(figures) == 1
    fig = figures[0]
    assert str(fig.Alt) == want_alt
    assert fig.K == 0 and fig.Pg.objgen == doc.pages[0].objgen
    assert doc.pages[0].StructParents == 0
    assert list(tree.ParentTree.Nums) == [0, pikepdf.Array([fig])]
    # Everything drawn sits in one marked-content sequence with MCID 0.
    ops = page_ops(doc)
    assert ops[0][0] == "BDC" and ops[0][1][0] == "/Figure" and ops[0][1][1].MCID == 0
    assert ops[-1][0] == "EMC"
    assert sum(op in ("BDC", "BMC", "EMC") for op, _ in ops) == 2


# ---- text and fonts ------------------------------------------------------------------


def test_text_is_real_text_including_the_fallback_chain():
    import demo_text

    scene, placed = demo_text.build_scene()
    pdf, doc = export(scene)
    text = pdftotext(pdf)
    for role, label, *_ in placed:
        if role == "y label":  # rotated: poppler may break it up; check it separately
            continue
        assert label in text, (role, label)
    assert "Temperature" in text.replace("\n", "")
    assert "Ελληνικά" in text and "Кириллица" in text and "∮" in text and "∇" in text


def font_program(font):
    """(kind, bytes) of the embedded font program of a Type0 font."""
    desc = font.DescendantFonts[0].FontDescriptor
    if "/FontFile2" in desc:
        return "truetype", desc.FontFile2.read_bytes()
    return str(desc.FontFile3.Subtype), desc.FontFile3.read_bytes()


def cff_top_dict(data):
    """The Top DICT of a bare CFF program, parsed by fontTools."""
    cff = CFFFontSet()
    cff.decompile(io.BytesIO(data), None)
    return cff[cff.fontNames[0]]


def parse_font(kind, data):
    """The glyph names fontTools finds with an outline (not empty) in an embedded program;
    "cid00123" for the glyph of CID 123 in a CID-keyed one."""
    if kind == "truetype":
        tt = TTFont(io.BytesIO(data))
        glyf = tt["glyf"]
        return {n for n in tt.getGlyphOrder() if glyf[n].numberOfContours != 0}
    assert kind == "/CIDFontType0C"
    top = cff_top_dict(data)
    names = set()
    for n in top.CharStrings.keys():
        cs = top.CharStrings[n]
        cs.decompile()
        if any(isinstance(op, str) and op.endswith(("lineto", "curveto", "moveto")) for op in cs.program):
            names.add(n)
    return names


@pytest.mark.parametrize("font", ["body", "math"])
def test_one_word_subset_holds_only_its_glyphs(font):
    s = kc.Scene(100, 40)
    s.add_text(5, 25, "Label", 12, BLACK, font)
    pdf, doc = export(s)
    fonts = embedded_fonts(doc)
    assert len(fonts) == 1
    f = fonts[0]
    assert f.Subtype == "/Type0" and f.Encoding == "/Identity-H"
    base = str(f.BaseFont)[1:]
    assert base[6] == "+" and base[:6].isupper()
    kind, data = font_program(f)
    drawn = parse_font(kind, data)
    # The five distinct letters of "Label", and the .notdef outline a CFF subset keeps.
    assert len(drawn - {".notdef"}) == 5, drawn
    assert "Label" in pdftotext(pdf)


def test_subset_is_a_small_fraction_of_the_font_file():
    s = kc.Scene(100, 40)
    s.add_text(5, 25, "Label", 12)
    _, doc = export(s)
    kind, data = font_program(embedded_fonts(doc)[0])
    assert len(data) < 0.1 * len(kc.body_font_bytes())


def test_each_font_buffer_is_embedded_once():
    s = kc.Scene(300, 100)
    s.add_text(5, 20, "first line", 12)
    s.add_text(5, 40, "second line, other glyphs", 9)
    s.add_text(5, 60, "∮ bold", 9, BLACK, "body-bold")
    s.add_text(5, 80, "xy", 12, BLACK, "math")
    pdf, doc = export(s)
    fonts = embedded_fonts(doc)
    # body, bold and the math face, which also serves the contour integral from the
    # fallback chain: one buffer, one font
    names = sorted(str(f.BaseFont)[8:] for f in fonts)
    assert len(names) == 3 and len(set(names)) == 3, names
    assert {font_program(f)[0] for f in fonts} == {"truetype", "/CIDFontType0C"}
    text = pdftotext(pdf)
    for want in ("first line", "second line, other glyphs", "∮ bold", "xy"):
        assert want in text


def test_glyph_widths_match_the_scene_positions():
    # pypdf places each glyph from the font's widths and the adjustments; the text comes
    # out as one word only when every glyph lands where the scene put it.
    s = kc.Scene(300, 40)
    s.add_text(5, 25, "AVAWAY Tokyo office", 14)
    pdf, _ = export(s)
    reader = pypdf.PdfReader(io.BytesIO(pdf))
    assert "AVAWAY Tokyo office" in reader.pages[0].extract_text()


# A CID-keyed CFF font (as many CJK OpenType fonts are), whose glyphs a reader finds by CID
# through the program's charset. In each layout every glyph's CID differs from its id.
CID_TEXT = "Label Kyoto 2024"
CID_DPI = 144
CID_LAYOUTS = {
    # Descending CIDs with gaps: a charset listing each CID (format 0).
    "descending": (lambda g, count: 100 + 2 * (count - g), 0),
    # Each CID 100 above the glyph id: a charset of one range (format 1).
    "offset": (lambda g, count: g + 100, 1),
}


@pytest.fixture(scope="module", params=list(CID_LAYOUTS))
def cid_font(request, tmp_path_factory):
    """The CID-keyed font as the body face of a child process, and that process's PDF and
    PNG exports (at CID_DPI, and 4 times it) of CID_TEXT in it."""
    cid_of, charset_format = CID_LAYOUTS[request.param]
    root = tmp_path_factory.mktemp("cid-font")
    font_dir = root / "fonts"
    font_dir.mkdir()
    path = font_dir / "KvxCid-Regular.otf"
    make_cid_font(path, "Kvx Cid", cid_of)
    out = run_isolated(f"""
        kc.set_sans_serif(['Kvx Cid'])
        out['face'] = kc.resolved_font_variants()[0][1]
        s = kc.Scene(200, 50)
        s.add_text(5, 30, {CID_TEXT!r}, 16)
        out['missing'] = s.missing_glyphs({CID_TEXT!r})
        for name, data in [('pdf', s.to_pdf(dpi={CID_DPI})), ('png', s.to_png(dpi={CID_DPI})),
                           ('fine', s.to_png(dpi={CID_DPI * 4}))]:
            open({str(root)!r} + '/scene.' + name, 'wb').write(data)
    """, write_config(root, font_dir))
    return SimpleNamespace(path=path, cid_of=cid_of, charset_format=charset_format, **out,
                           **{n: (root / f"scene.{n}").read_bytes() for n in ("pdf", "png", "fine")})


def ink(img):
    """Pixels darker than mid-grey."""
    return int((np.asarray(img).min(axis=2) < 128).sum())


def test_cid_keyed_fixture_has_its_charset_and_is_drawn(cid_font):
    font = TTFont(str(cid_font.path))
    top = font["CFF "].cff.topDictIndex[0]
    assert top.ROS == ("Adobe", "Identity", 0) and len(top.FDArray) == 1
    count = len(font.getGlyphOrder())
    assert top.charset == [".notdef"] + [f"cid{cid_font.cid_of(g, count):05d}" for g in range(1, count)]
    assert font.getTableData("CFF ")[top.rawDict["charset"]] == cid_font.charset_format
    # HarfBuzz reads it as the body face, shapes the text and the raster renderer draws it.
    assert cid_font.face == "KvxCid-Regular" and cid_font.missing == []
    assert ink(rgb(cid_font.png)) > 1000


def test_cid_keyed_cff_font_is_shown_by_cid(cid_font):
    pdf = cid_font.pdf
    doc = checked(pdf)
    (font,) = embedded_fonts(doc)
    assert font.DescendantFonts[0].Subtype == "/CIDFontType0"
    kind, data = font_program(font)
    # The content stream shows the CID of each character's glyph, not its glyph id...
    names = TTFont(str(cid_font.path)).getBestCmap()
    cids = [int(names[ord(c)][3:]) for c in CID_TEXT]
    shown = [int.from_bytes(bytes(item)[i:i + 2], "big")
             for op, operands in page_ops(doc) if op == "TJ"
             for item in operands[0] if isinstance(item, pikepdf.String)
             for i in range(0, len(bytes(item)), 2)]
    assert shown == cids
    # ...and the subset program, still CID-keyed, holds outlines for exactly those CIDs.
    assert cff_top_dict(data).ROS == ("Adobe", "Identity", 0)
    assert parse_font(kind, data) - {".notdef"} == {
        f"cid{cid:05d}" for cid, c in zip(cids, CID_TEXT) if c != " "}
    assert len(data) < 0.5 * len(TTFont(str(cid_font.path)).getTableData("CFF "))
    assert CID_TEXT in pdftotext(pdf)
    assert CID_TEXT in pypdf.PdfReader(io.BytesIO(pdf)).pages[0].extract_text()
    # Poppler draws the same glyphs where the raster renderer does; the page holds only the
    # text, so its ink is the text's.
    per_channel, worst_tile = fidelity_of(pdf, cid_font.png, cid_font.fine, CID_DPI, 4)
    assert per_channel.max() < 0.01, per_channel
    assert worst_tile < 0.04, worst_tile
    png = rgb(cid_font.png)
    drawn = ink(rasterise(pdf, png.shape[1], png.shape[0], CID_DPI))
    assert abs(drawn - ink(png)) < 0.1 * ink(png), (drawn, ink(png))



def test_cid_keyed_font_with_a_shared_cid_is_refused(tmp_path):
    # Glyphs "a" and "b" given one CID in the charset: no code would name just one of them.
    font_dir = tmp_path / "fonts"
    font_dir.mkdir()
    path = font_dir / "KvxCid-Regular.otf"
    make_cid_font(path, "Kvx Cid", CID_LAYOUTS["descending"][0])
    font = TTFont(str(path))
    charset = font.reader.tables["CFF "].offset + font["CFF "].cff.topDictIndex[0].rawDict["charset"]
    order, cmap = font.getGlyphOrder(), font.getBestCmap()
    # Format 0: the CID of glyph g (1 and up) at 2 g - 1 bytes past the format byte.
    at = {c: charset + 2 * order.index(cmap[ord(c)]) - 1 for c in "ab"}
    data = bytearray(path.read_bytes())
    data[at["b"]:at["b"] + 2] = data[at["a"]:at["a"] + 2]
    path.write_bytes(bytes(data))
    out = run_isolated("""
        kc.set_sans_serif(['Kvx Cid'])
        out['face'] = kc.resolved_font_variants()[0][1]
        s = kc.Scene(100, 40)
        s.add_text(5, 30, 'ab', 16)
        try:
            s.to_pdf()
        except ValueError as e:
            out['error'] = str(e)
    """, write_config(tmp_path, font_dir))
    assert out == {"face": "KvxCid-Regular", "error": "PDF serialization failed: the glyphs of CID-keyed "
                   "font KvxCid-Regular do not each have their own CID"}


# ---- images --------------------------------------------------------------------------


def image_sizes(scene, dpi):
    _, doc = export(scene, dpi=dpi)
    return sorted((int(x.Width), int(x.Height)) for x in xobjects(doc, "/Image"))


def image_scene(pw, ph, w_pt, h_pt, page=None):
    s = kc.Scene(page or w_pt + 20, page or h_pt + 20)
    s.add_image(bytes([40, 80, 120, 255]) * (pw * ph), pw, ph, 10, 10, w_pt, h_pt)
    return s


@pytest.mark.parametrize("pw, w_pt, dpi, want", [
    (10, 100, 200, 278),     # coarser than a pixel per point: upsampled to 100 * 200 / 72
    (10, 5, 200, 10),        # two pixels per point already: kept
    (10, 100, 0, 278),       # dpi 0, negative or not a number: as 200
    (10, 100, -50, 278),
    (10, 100, float("nan"), 278),
    (1, 100, 200, 1),        # under two pixels: kept
    (2000, 720, 600, 2000),  # 6000 wanted, above the source: kept
    (2000, 720, 72, 720),    # downsampled
    (50, 1800, 200, 4000),   # 5000 x 5000 wanted: the 16,000,000-pixel cap gives 4000
])
def test_image_resolution(pw, w_pt, dpi, want):
    assert image_sizes(image_scene(pw, pw, w_pt, w_pt), dpi) == [(want, want)]


def test_large_image_downsampled_at_300_dpi():
    # 4000 x 4000 px in 720 x 720 pt: 6000 at dpi 600 (kept at 4000), 3000 at 300, 720 at 72.
    s = image_scene(4000, 4000, 720, 720)
    assert image_sizes(s, 600) == [(4000, 4000)]
    assert image_sizes(s, 300) == [(3000, 3000)]
    assert image_sizes(s, 72) == [(720, 720)]


def test_image_alpha_goes_to_a_soft_mask_and_colour_is_kept():
    s = kc.Scene(40, 40)
    px = bytes([255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255])
    s.add_image(px, 2, 2, 0, 0, 2, 2)  # one pixel per point: embedded as stored
    _, doc = export(s)
    (im,) = xobjects(doc, "/Image")
    assert (im.Width, im.Height) == (2, 2)
    assert im.read_bytes() == bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30])
    assert im.SMask.read_bytes() == bytes([255, 128, 0, 255])
    opaque = kc.Scene(40, 40)
    opaque.add_image(bytes([1, 2, 3, 255]) * 4, 2, 2, 0, 0, 2, 2)
    _, doc = export(opaque)
    assert "/SMask" not in xobjects(doc, "/Image")[0]


def test_unusable_images_draw_nothing():
    s = kc.Scene(40, 40)
    s.add_image(bytes(16), 2, 2, 5, 5, 0, 10)     # empty rectangle
    s.add_image(bytes(16), 2, 2, 5, 5, float("nan"), 10)
    _, doc = export(s)
    assert xobjects(doc, "/Image") == []


def test_one_image_drawn_twice_is_stored_once():
    s = kc.Scene(100, 100)
    s.add_colormapped_image([0.0, 0.5, 1.0, 0.25], 2, 2, 0.0, 1.0, bytes(range(256)) * 4, True,
                            0, 0, 2, 2)
    _, doc = export(s)
    assert len(xobjects(doc, "/Image")) == 1


# ---- groups and markers --------------------------------------------------------------


def group_scene(opacity=1.0, clip=None):
    s = kc.Scene(100, 100)
    s.begin_group(1, 0, 0, 1, 0, 0, clip=clip, opacity=opacity)
    s.add_path([(10, 10), (90, 10), (90, 90)], fill_color=(200, 0, 0, 255), close=True)
    s.end_group()
    return s


def alpha_states(doc):
    res = doc.pages[0].Resources
    return {str(k): dict(v.items()) for k, v in res.ExtGState.items()} if "/ExtGState" in res else {}


@pytest.mark.parametrize("opacity, group_alpha", [
    (0.25, 0.25),
    (0.0, 0.0),
    (-0.5, None),          # negative: drawn fully opaque
    (1.5, None),
    (float("nan"), None),
])
def test_group_opacity(opacity, group_alpha):
    _, doc = export(group_scene(opacity))
    forms = [x for x in xobjects(doc, "/Form") if "/Group" in x]
    states = alpha_states(doc)
    if group_alpha is None:
        assert forms == [] and states == {}
        return
    assert len(forms) == 1 and forms[0].Group.S == "/Transparency"
    assert [float(st["/ca"]) for st in states.values()] == [group_alpha]
    ops = page_ops(doc)
    assert ("gs", "Do") == tuple(op for op, _ in ops if op in ("gs", "Do"))


@pytest.mark.parametrize("clip, clipped", [
    ((20, 20, 50, 50), True),
    ((float("nan"), 20, 50, 50), False),   # a clip that cannot be formed is not pushed
    ((20, 20, float("inf"), 50), False),
])
def test_group_clip(clip, clipped):
    _, doc = export(group_scene(clip=clip))
    ops = [op for op, _ in page_ops(doc)]
    assert ("W" in ops) == clipped
    assert "f" in ops  # the child is drawn either way


def test_group_matrix_that_cannot_be_applied_draws_nothing():
    for m in [(float("nan"), 0, 0, 1, 0, 0), (0, 0, 0, 0, 5, 5), (1e39, 0, 0, 1, 0, 0)]:
        s = kc.Scene(50, 50)
        s.begin_group(*m)
        s.add_path([(1, 1), (9, 9)], stroke_color=BLACK)
        s.end_group()
        _, doc = export(s)
        assert "S" not in [op for op, _ in page_ops(doc)]


# 30,000 centres make a content stream of several deflate pieces.
@pytest.mark.parametrize("n", [50, 30000])
def test_uniform_markers_are_one_form_drawn_per_centre(n):
    s = kc.Scene(100, 100)
    xs = np.linspace(0.1, 0.9, n)
    s.add_markers_xform(xs, xs, 100, 0, 100, 0, "o", 6.0, (0, 0, 255, 128), edge_color=BLACK)
    _, doc = export(s)
    forms = xobjects(doc, "/Form")
    assert len(forms) == 1
    ops = page_ops(doc)
    assert sum(op == "Do" for op, _ in ops) == n
    if n > 50:
        assert len(doc.pages[0].Contents.read_bytes()) > 2 * 262144
    form_ops = [str(op) for _, op in pikepdf.parse_content_stream(forms[0])]
    assert "B" in form_ops and "gs" in form_ops


def test_per_marker_colours_are_set_before_each_form():
    s = kc.Scene(100, 100)
    colors = [(255, 0, 0, 255), (255, 0, 0, 255), (0, 255, 0, 100), (0, 0, 255, 255)]
    s.add_markers_xform_colored([0.1, 0.3, 0.5, 0.7], [0.5] * 4, 100, 0, 100, 0, "s", 6.0, colors)
    _, doc = export(s)
    ops = [op for op, _ in page_ops(doc)]
    assert ops.count("Do") == 4
    assert ops.count("rg") == 3  # the repeated colour is not set again
    assert [float(st["/ca"]) for st in alpha_states(doc).values()] == [pytest.approx(100 / 255, abs=1e-4), 1.0]


def test_dash_patterns_a_viewer_rejects_stroke_solid():
    for dash, want in [([3, 1.5], [3, 1.5]), ([0, 0], None), ([2, -1], None), ([1, 2, 3], [1, 2, 3])]:
        s = kc.Scene(50, 50)
        s.add_path([(5, 5), (45, 45)], stroke_color=BLACK, dash=dash)
        _, doc = export(s)
        dashes = [[float(v) for v in operands[0]] for op, operands in page_ops(doc) if op == "d"]
        assert dashes == ([want] if want else [])


# ---- fidelity against the raster renderer --------------------------------------------


def demo_scenes():
    import demo
    import demo_color
    import demo_layout
    import demo_math
    import demo_stats
    import demo_text

    return [
        ("panels", lambda: demo.panel_figure(np.random.default_rng(1)), 200.0),
        ("text", lambda: demo_text.build_scene()[0], 200.0),
        ("layout", lambda: demo_layout.build_scene()[0], 150.0),
        ("stats", lambda: demo_stats.build_scene()[0], 200.0),
        ("colormaps", lambda: demo_color.sheet_page(kc.list_colormaps()[:24], "colormaps"), 150.0),
        ("math", lambda: demo_math.build()[0], 200.0),
    ]


@pytest.mark.parametrize("name", ["panels", "text", "layout", "stats", "colormaps", "math"])
def test_demo_figure_matches_the_raster_rendering(name):
    build, dpi = {n: (b, d) for n, b, d in demo_scenes()}[name]
    per_channel, worst_tile = fidelity(build(), dpi)
    print(f"{name}: mean abs difference per channel {per_channel.round(4)}, worst tile {worst_tile:.4f}")
    assert per_channel.max() < 0.01, per_channel
    assert worst_tile < 0.04, worst_tile


def test_fidelity_catches_a_wrong_opacity():
    # The measure is sharp enough to see a group drawn at the wrong opacity.
    a, b = group_scene(opacity=0.25), group_scene(opacity=1.0)
    png = rgb(a.to_png(dpi=72)).astype(np.float32)
    diff = np.abs(rasterise(b.to_pdf(dpi=72), 100, 100, 72) - png) / 255.0
    assert tile_means(diff).max() > 0.1


# ---- threads -------------------------------------------------------------------------


def test_export_from_several_threads_at_once():
    import demo_text

    scenes = [demo_text.build_scene()[0] for _ in range(2)] + [group_scene(0.5), image_scene(30, 30, 60, 60)]
    want = [s.to_pdf(tagged=i % 2 == 0) for i, s in enumerate(scenes)]
    results = {}
    barrier = threading.Barrier(8)

    def work(k):
        barrier.wait()
        for _ in range(3):
            i = k % len(scenes)
            results.setdefault(k, []).append(scenes[i].to_pdf(tagged=i % 2 == 0))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k, got in results.items():
        assert got == [want[k % len(scenes)]] * 3
    checked(want[0])


def test_non_finite_and_extreme_values_never_reach_the_file():
    nan, inf = float("nan"), float("inf")
    s = kc.Scene(100, 100)
    s.add_path([(10, 10), (nan, 20), (30, 30)], stroke_color=BLACK, fill_color=(1, 2, 3, 4))
    s.add_path([(10, 10), (1e300, -1e300)], stroke_color=BLACK)
    s.add_path([(10, 10), (90, 90)], stroke_color=BLACK, stroke_width=nan)
    s.add_path([(10, 10), (90, 90)], stroke_color=BLACK, stroke_width=0.0)
    s.add_path([(10, 10), (90, 90)], stroke_color=BLACK, stroke_width=-2.0, dash=[nan, 1])
    s.add_markers_xform([0.5, nan, inf], [0.5, 0.5, 0.5], 100, 0, 100, 0, "o", 5.0, BLACK)
    s.add_markers_xform([0.5], [0.5], 100, 0, 100, 0, "o", nan, BLACK)
    s.add_text(nan, 10, "skipped", 10)
    s.add_text(10, 10, "invisible", 1e-30)
    s.add_text(10, 10, "tiny", 0.01)
    s.add_text(10, 10, "huge", 1e30)
    s.add_image(bytes(16), 2, 2, inf, 0, 10, 10)
    s.begin_group(1, 0, 0, 1, 0, 0, opacity=nan, clip_circle=(50, 50, inf))
    s.add_path([(0, 0), (5, 5)], stroke_color=BLACK)
    s.end_group()
    pdf, doc = export(s)
    for token in (b"nan", b"inf", b"e+", b"e-"):
        assert token not in doc.pages[0].Contents.read_bytes().lower()
    text = pdftotext(pdf)
    assert "skipped" not in text and "invisible" not in text
    assert sum(op == "Do" for op, _ in page_ops(doc)) == 1  # the one finite marker centre
