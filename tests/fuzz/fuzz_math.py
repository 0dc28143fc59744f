"""Math labels built from fragments of the command language, braces, scripts and stray
characters, through add_math, measure_math and math_unknown_commands, then rendered."""
import sys

import atheris

with atheris.instrument_imports():
    import fuzzlib
    import _korvax_core as kc

from fuzzlib import number, run_guarded

FRAGMENTS = [
    "$", "$", "{", "}", "^", "_", "&", "\\\\", " ", "x", "2", "\\{", "\\}", "'", "-", "*",
    "\\frac", "\\dfrac", "\\binom", "\\sqrt", "\\sqrt[3]", "\\left(", "\\right)", "\\left.", "\\right|",
    "\\left\\{", "\\right\\}", "\\text", "\\operatorname", "\\mathrm", "\\mathbf", "\\mathbb",
    "\\mathcal", "\\mathfrak", "\\mathsf", "\\mathit", "\\sum", "\\int", "\\prod", "\\lim",
    "\\limits", "\\nolimits", "\\hat", "\\bar", "\\vec", "\\dot", "\\ddot", "\\tilde",
    "\\overline", "\\widehat", "\\textcolor", "\\colorbox", "{red}", "{#ff000080}", "{#zz}",
    "\\begin{pmatrix}", "\\end{pmatrix}", "\\begin{cases}", "\\end{cases}", "\\begin{matrix}",
    "\\end{bmatrix}", "\\alpha", "\\beta", "\\infty", "\\to", "\\quad", "\\,", "\\!",
    "\\displaystyle", "\\textstyle", "\\nosuchcommand", "\\", "\u00e9", "\u4e2d", "\ud7ff",
]


def label(fdp):
    parts = []
    for _ in range(fdp.ConsumeIntInRange(0, 30)):
        if fdp.ConsumeIntInRange(0, 9) == 0:
            parts.append(fdp.ConsumeUnicodeNoSurrogates(fdp.ConsumeIntInRange(0, 4)))
        else:
            parts.append(FRAGMENTS[fdp.ConsumeIntInRange(0, len(FRAGMENTS) - 1)])
    return "".join(parts)


def test_one_input(data):
    fdp = atheris.FuzzedDataProvider(data)
    if fdp.ConsumeBool():
        kc.set_mathtext_fontset("stix" if fdp.ConsumeBool() else "sans")
    s = kc.Scene(200, 100)
    for _ in range(fdp.ConsumeIntInRange(1, 3)):
        text, size = label(fdp), number(fdp, -5, 60)
        font = ["body", "body-bold", "math", "x"][fdp.ConsumeIntInRange(0, 3)]
        run_guarded(s.measure_math, text, size, font=font)
        run_guarded(s.math_unknown_commands, text, size, font=font)
        run_guarded(s.add_math, number(fdp, -50, 250), number(fdp, -50, 150), text, size, font=font)
    run_guarded(s.to_png, dpi=72.0)
    for export in ("to_pdf", "to_svg"):
        run_guarded(getattr(s, export), dpi=72.0)


if __name__ == "__main__":
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()
