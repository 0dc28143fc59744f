"""Random sequences of drawing calls with hostile numbers on a small page, then to_png."""
import sys

import atheris
import numpy  # noqa: F401  (imported first so it is not instrumented)

with atheris.instrument_imports():
    import fuzzlib
    import _korvax_core as kc

from fuzzlib import array, color, count, number, run_guarded

CAPS = ["butt", "round", "square", "BUTT"]
JOINS = ["miter", "round", "bevel", "mitre"]
SCALES = ["linear", "log", "logit", "symlog", "symlog:0.5", "symlog:-1", "nonsense"]
MARKERS = ["o", "^", "v", "s", "D", "+", "x", "", "oo"]
VECTOR_EXPORTS = [name for name in ("to_pdf", "to_svg") if hasattr(kc.Scene, name)]


def points(fdp):
    return [(number(fdp), number(fdp)) for _ in range(fdp.ConsumeIntInRange(0, 40))]


def dash(fdp):
    return None if fdp.ConsumeBool() else [number(fdp, -5, 20) for _ in range(fdp.ConsumeIntInRange(0, 5))]


def device_map(fdp):
    return [number(fdp, -100, 100) for _ in range(4)]


def one_call(fdp, s):
    op = fdp.ConsumeIntInRange(0, 11)
    if op == 0:
        run_guarded(s.add_path, points(fdp), stroke_color=color(fdp) if fdp.ConsumeBool() else None,
                    stroke_width=number(fdp, 0, 50), fill_color=color(fdp) if fdp.ConsumeBool() else None,
                    close=fdp.ConsumeBool(), dash=dash(fdp), cap=CAPS[fdp.ConsumeIntInRange(0, 3)],
                    join=JOINS[fdp.ConsumeIntInRange(0, 3)],
                    fill_rule="evenodd" if fdp.ConsumeBool() else "nonzero")
    elif op == 1:
        clip = tuple(number(fdp, -50, 200) for _ in range(4)) if fdp.ConsumeBool() else None
        circle = tuple(number(fdp, -50, 200) for _ in range(3)) if fdp.ConsumeBool() else None
        run_guarded(s.begin_group, *[number(fdp, -10, 10) for _ in range(6)], clip=clip,
                    opacity=number(fdp, -1, 2), clip_circle=circle)
    elif op == 2:
        s.end_group()
    elif op == 3:
        run_guarded(s.add_line_xform, array(fdp), array(fdp), *device_map(fdp), color(fdp),
                    stroke_width=number(fdp, 0, 20), dash=dash(fdp), cap=CAPS[fdp.ConsumeIntInRange(0, 3)],
                    join=JOINS[fdp.ConsumeIntInRange(0, 3)], simplify=fdp.ConsumeBool(),
                    simplify_threshold=number(fdp, 0, 5), x_scale=SCALES[fdp.ConsumeIntInRange(0, 6)],
                    y_scale=SCALES[fdp.ConsumeIntInRange(0, 6)])
    elif op == 4:
        run_guarded(s.add_band_xform, array(fdp), array(fdp), array(fdp), *device_map(fdp), color(fdp),
                    swap_axes=fdp.ConsumeBool(), x_scale=SCALES[fdp.ConsumeIntInRange(0, 6)])
    elif op == 5:
        run_guarded(s.add_markers_xform, array(fdp), array(fdp), *device_map(fdp),
                    MARKERS[fdp.ConsumeIntInRange(0, 8)], number(fdp, -5, 40), color(fdp),
                    edge_color=color(fdp) if fdp.ConsumeBool() else None, edge_width=number(fdp, 0, 10))
    elif op == 6:
        xs = array(fdp)
        colors = [color(fdp) for _ in range(fdp.ConsumeIntInRange(0, 30))]
        run_guarded(s.add_markers_xform_colored, xs, array(fdp), *device_map(fdp),
                    MARKERS[fdp.ConsumeIntInRange(0, 8)], number(fdp, -5, 40), colors,
                    edge_color=color(fdp) if fdp.ConsumeBool() else None)
    elif op == 7:
        w, h = count(fdp, 16), count(fdp, 16)
        data = fdp.ConsumeBytes(fdp.ConsumeIntInRange(0, 1100))
        run_guarded(s.add_image, data, w, h, *[number(fdp, -50, 200) for _ in range(4)],
                    flip_x=fdp.ConsumeBool(), flip_y=fdp.ConsumeBool())
    elif op == 8:
        w, h = count(fdp, 16), count(fdp, 16)
        lut = fdp.ConsumeBytes(fdp.ConsumeIntInRange(0, 1024)) if fdp.ConsumeBool() else bytes(range(256)) * 4
        run_guarded(s.add_colormapped_image, array(fdp, 300), w, h, number(fdp), number(fdp), lut,
                    fdp.ConsumeBool(), *[number(fdp, -50, 200) for _ in range(4)],
                    norm=SCALES[fdp.ConsumeIntInRange(0, 6)], flip_x=fdp.ConsumeBool())
    elif op == 9:
        run_guarded(s.add_text, number(fdp, -50, 200), number(fdp, -50, 200),
                    fdp.ConsumeUnicodeNoSurrogates(fdp.ConsumeIntInRange(0, 40)), number(fdp, -5, 60),
                    color(fdp), font=["body", "body-bold", "math", "nonsense"][fdp.ConsumeIntInRange(0, 3)])
    elif op == 10:
        run_guarded(s.measure_text, fdp.ConsumeUnicodeNoSurrogates(fdp.ConsumeIntInRange(0, 40)),
                    number(fdp, -5, 60))
    else:
        run_guarded(s.missing_glyphs, fdp.ConsumeUnicodeNoSurrogates(fdp.ConsumeIntInRange(0, 40)))


def test_one_input(data):
    fdp = atheris.FuzzedDataProvider(data)
    s = kc.Scene(fdp.ConsumeFloatInRange(-10, 200), fdp.ConsumeFloatInRange(-10, 200))
    for _ in range(fdp.ConsumeIntInRange(0, 12)):
        one_call(fdp, s)
    dpi = [72.0, 30.0, 144.0, 0.0, float("nan"), -5.0][fdp.ConsumeIntInRange(0, 5)]
    run_guarded(s.to_png, dpi=dpi, transparent=fdp.ConsumeBool())
    # Every vector export of the same scene (those this build has).
    for export in VECTOR_EXPORTS:
        run_guarded(getattr(s, export), dpi=dpi)


if __name__ == "__main__":
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()
