"""Every numeric module function (ranges, ticks, layout, 3D, data summaries, colour) with
random arrays and hostile numbers."""
import sys

import atheris
import numpy  # noqa: F401  (imported first so it is not instrumented)

with atheris.instrument_imports():
    import fuzzlib
    import _korvax_core as kc

from fuzzlib import array, count, number, run_guarded

NORMS = ["linear", "log", "logit", "symlog", "symlog:2", "x"]
CVD = ["protanopia", "deuteranopia", "tritanopia", "none"]
SPACES = ["oklab", "cam16ucs", "srgb", "lab", ""]


def rgb(fdp):
    return tuple(fdp.ConsumeIntInRange(-2, 258) for _ in range(3))


def triple(fdp):
    return tuple(number(fdp, -200, 200) for _ in range(3))


def table(fdp):
    if fdp.ConsumeBool():
        return kc.colormap_table(["viridis", "magma", "gray"][fdp.ConsumeIntInRange(0, 2)])
    return [rgb(fdp) for _ in range(fdp.ConsumeIntInRange(0, 300))]


def grid(fdp):
    w, h = fdp.ConsumeIntInRange(0, 24), fdp.ConsumeIntInRange(0, 24)
    if fdp.ConsumeIntInRange(0, 15) == 0:
        w, h = count(fdp), count(fdp)
    return array(fdp, 600), w, h


def call(fdp):
    op = fdp.ConsumeIntInRange(0, 21)
    if op == 0:
        run_guarded(kc.data_range, array(fdp))
    elif op == 1:
        run_guarded(kc.positive_range, array(fdp))
    elif op == 2:
        run_guarded(kc.paired_range, array(fdp), array(fdp))
    elif op == 3:
        run_guarded(kc.offset_range, array(fdp), array(fdp), fdp.ConsumeBool())
    elif op == 4:
        run_guarded(kc.nice_ticks, number(fdp), number(fdp), count(fdp, 30))
    elif op == 5:
        nrows, ncols = fdp.ConsumeIntInRange(0, 4), fdp.ConsumeIntInRange(0, 4)
        cells = [tuple(number(fdp, -10, 100) for _ in range(9)) for _ in range(fdp.ConsumeIntInRange(0, 16))]
        spans = ([tuple(fdp.ConsumeIntInRange(-1, 5) for _ in range(4)) for _ in range(len(cells))]
                 if fdp.ConsumeBool() else None)
        run_guarded(kc.solve_layout, number(fdp, -10, 2000), number(fdp, -10, 2000), nrows, ncols, cells,
                    outer_margin=number(fdp, -5, 50), hspace=number(fdp, -1, 2), wspace=number(fdp, -1, 2),
                    spans=spans, width_ratios=array(fdp, 5) if fdp.ConsumeBool() else None)
    elif op == 6:
        run_guarded(kc.project3d, array(fdp), array(fdp), array(fdp), *[number(fdp) for _ in range(13)])
    elif op == 7:
        run_guarded(kc.cube_screen_bbox, number(fdp), number(fdp))
    elif op == 8:
        rng = (number(fdp), number(fdp)) if fdp.ConsumeBool() else None
        run_guarded(kc.histogram, array(fdp), count(fdp, 100), range=rng, density=fdp.ConsumeBool())
    elif op == 9:
        run_guarded(kc.hist2d, array(fdp), array(fdp), count(fdp, 50), count(fdp, 50),
                    *[number(fdp) for _ in range(4)])
    elif op == 10:
        run_guarded(kc.hexbin, array(fdp), array(fdp), count(fdp, 30), *[number(fdp) for _ in range(4)])
    elif op == 11:
        run_guarded(kc.gaussian_kde, array(fdp), array(fdp), number(fdp, -1, 10))
    elif op == 12:
        values, w, h = grid(fdp)
        run_guarded(kc.contour_lines, values, w, h, array(fdp, 8))
    elif op == 13:
        values, w, h = grid(fdp)
        lut = fdp.ConsumeBytes(fdp.ConsumeIntInRange(0, 64))
        run_guarded(kc.contourf_image, values, w, h, array(fdp, 8), lut, fdp.ConsumeIntInRange(0, 4))
    elif op == 14:
        lut = fdp.ConsumeBytes(1024) if fdp.ConsumeBool() else fdp.ConsumeBytes(fdp.ConsumeIntInRange(0, 1100))
        run_guarded(kc.map_colors, array(fdp), lut, number(fdp), number(fdp), NORMS[fdp.ConsumeIntInRange(0, 5)])
    elif op == 15:
        fn = [kc.srgb_to_lab, kc.srgb_to_oklab, kc.srgb_to_oklch, kc.srgb_to_xyz, kc.srgb_to_linear,
              kc.srgb_to_cam16ucs][fdp.ConsumeIntInRange(0, 5)]
        run_guarded(fn, rgb(fdp))
    elif op == 16:
        fn = [kc.lab_to_srgb, kc.oklab_to_srgb, kc.oklch_to_srgb, kc.xyz_to_srgb, kc.linear_to_srgb,
              kc.cam16ucs_to_srgb][fdp.ConsumeIntInRange(0, 5)]
        run_guarded(fn, triple(fdp))
    elif op == 17:
        run_guarded(kc.simulate_cvd, rgb(fdp), CVD[fdp.ConsumeIntInRange(0, 3)])
        run_guarded(kc.cam16ucs_distance, rgb(fdp), rgb(fdp))
    elif op == 18:
        stops = [(number(fdp, -0.5, 1.5), rgb(fdp)) for _ in range(fdp.ConsumeIntInRange(0, 6))]
        run_guarded(kc.colormap_table_from_stops, stops, SPACES[fdp.ConsumeIntInRange(0, 4)])
    elif op == 19:
        run_guarded(kc.perceptual_uniformity, table(fdp))
        run_guarded(kc.cvd_safety_ratio, table(fdp), CVD[fdp.ConsumeIntInRange(0, 3)])
    elif op == 20:
        run_guarded(kc.colormap_rgba_lut, table(fdp), number(fdp, -1, 2))
    else:
        name = fdp.ConsumeUnicodeNoSurrogates(fdp.ConsumeIntInRange(0, 12))
        run_guarded(kc.colormap_table, name)
        run_guarded(kc.categorical_palette, name)


def test_one_input(data):
    fdp = atheris.FuzzedDataProvider(data)
    for _ in range(fdp.ConsumeIntInRange(1, 4)):
        call(fdp)


if __name__ == "__main__":
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()
