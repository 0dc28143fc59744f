"""The math font reader against fontTools, on the embedded math faces.

kx_math_dump (built with the C++ tests into build/cpp) prints what the engine reads from
Fira Math and STIX Two Math: every MATH constant, and per glyph the italics correction, the
top accent attachment, the cut-in kerns, the vertical variants and assemblies, with probes of the kern and variant
choice. fontTools reads the same files independently.
"""
import json
import subprocess
from pathlib import Path

import numpy as np
import pytest

fontTools = pytest.importorskip("fontTools.ttLib")

ROOT = Path(__file__).resolve().parents[2]
DUMP = ROOT / "build" / "cpp" / "tests" / "cpp" / "kx_math_dump"
FONTS = ["FiraMath-Regular.otf", "STIXTwoMath-Regular.otf"]
CORNERS = {
    "top_right": "TopRightMathKern",
    "top_left": "TopLeftMathKern",
    "bottom_right": "BottomRightMathKern",
    "bottom_left": "BottomLeftMathKern",
}
PERCENTS = {"scriptPercentScaleDown", "scriptScriptPercentScaleDown",
            "radicalDegreeBottomRaisePercent"}


@pytest.fixture(scope="module")
def dump():
    if not DUMP.exists():
        pytest.skip(f"{DUMP.relative_to(ROOT)} is not built; ./dev test builds the C++ tests")
    out = subprocess.run([str(DUMP)], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


@pytest.fixture(scope="module", params=FONTS)
def face(request, dump):
    font = fontTools.TTFont(ROOT / "fonts" / request.param)
    return dump[request.param], font, font["MATH"].table


def coverage_map(font, coverage, records):
    return {font.getGlyphID(g): r for g, r in zip(coverage.glyphs, records)}


def value(v):
    return v.Value if hasattr(v, "Value") else v


def test_every_constant_matches(face):
    ours, font, math = face
    upem = font["head"].unitsPerEm
    assert ours["units_per_em"] == upem
    assert len(ours["constants"]) == 28
    s = np.float32(10) / np.float32(upem)
    for name, got in ours["constants"].items():
        raw = value(getattr(math.MathConstants, name[0].upper() + name[1:]))
        assert got["raw"] == raw, name
        # Single precision: the stored value times size / units per em.
        want = np.float32(raw) / np.float32(100) if name in PERCENTS else np.float32(raw) * s
        assert np.float32(got["at10"]) == want, name


def test_italics_corrections_match(face):
    ours, font, math = face
    ic = math.MathGlyphInfo.MathItalicsCorrectionInfo
    theirs = {g: r.Value for g, r in coverage_map(font, ic.Coverage, ic.ItalicsCorrection).items()}
    nonzero = {g: v for g, v in theirs.items() if v != 0}
    assert len(nonzero) >= 50
    assert {int(g): v for g, v in ours["italic"].items()} == nonzero


def test_top_accent_attachments_match(face):
    ours, font, math = face
    ta = math.MathGlyphInfo.MathTopAccentAttachment
    theirs = {g: r.Value for g, r in coverage_map(font, ta.TopAccentCoverage, ta.TopAccentAttachment).items()}
    assert len(theirs) >= 50
    order = font.getGlyphOrder()
    hmtx = font["hmtx"]
    assert len(ours["top_accent"]) == len(order)
    for g, got in enumerate(ours["top_accent"]):
        # Glyphs without an attachment take half their advance.
        assert got == theirs.get(g, hmtx[order[g]][0] // 2), order[g]


def expected_kern(steps, height):
    for h, k in steps[:-1]:
        if h > height:
            return k
    return steps[-1][1]


def test_kerns_match(face):
    ours, font, math = face
    info = math.MathGlyphInfo.MathKernInfo
    theirs = {}
    if info is not None:
        for g, rec in coverage_map(font, info.MathKernCoverage, info.MathKernInfoRecords).items():
            corners = {}
            for key, attr in CORNERS.items():
                k = getattr(rec, attr)
                if k is not None:
                    heights = [v.Value for v in k.CorrectionHeight] + [None]
                    corners[key] = [[h, v.Value] for h, v in zip(heights, k.KernValue)]
            if corners:
                theirs[g] = corners
    got = {int(g): {c: e["steps"] for c, e in corners.items()} for g, corners in ours["kerns"].items()}
    assert got == theirs
    # The choice: the first step whose height is above the probe, else the last.
    for corners in ours["kerns"].values():
        for entry in corners.values():
            for height, kern in entry["probes"]:
                assert kern == expected_kern(entry["steps"], height)


def test_vertical_variants_and_assemblies_match(face):
    ours, font, math = face
    mv = math.MathVariants
    theirs = coverage_map(font, mv.VertGlyphCoverage, mv.VertGlyphConstruction)
    assert len(theirs) >= 20
    assert set(map(int, ours["variants"])) == {
        g for g, c in theirs.items() if c.MathGlyphVariantRecord or c.GlyphAssembly}
    compared = 0
    for g, c in theirs.items():
        got = ours["variants"].get(str(g))
        if got is None:
            continue
        want = [[font.getGlyphID(r.VariantGlyph), r.AdvanceMeasurement]
                for r in c.MathGlyphVariantRecord]
        assert got["list"] == want, g
        for target, chosen in got["probes"]:
            fits = [v for v, adv in want if adv >= target]
            assert chosen == (fits[0] if fits else want[-1][0] if want else g), (g, target)
        a = c.GlyphAssembly
        if a is None:
            assert got["assembly"] == []
        else:
            assert got["assembly_italic"] == a.ItalicsCorrection.Value
            assert got["assembly"] == [
                [font.getGlyphID(p.glyph), p.StartConnectorLength, p.EndConnectorLength,
                 p.FullAdvance, p.PartFlags & 1] for p in a.PartRecords]
        compared += 1
    assert compared >= 20
