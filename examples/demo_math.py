"""Math labels on one sheet: about forty formulas, each typeset under the "sans" and the
"stix" math font sets side by side, with its source as the label on the left."""
from pathlib import Path

import _korvax_core as kc

FORMULAS = [
    ("scripts", r"$x^2 + y_i^2 = r_{ij}^{2k}$"),
    ("nested scripts", r"$e^{-x^2/2\sigma^2}$"),
    ("prime and sum", r"$f'(x) = a_0 + a_1 x + a_2 x^2$"),
    ("fraction", r"$\frac{a+b}{c-d}$"),
    ("nested fractions", r"$\frac{1}{1+\frac{1}{1+\frac{1}{x}}}$"),
    ("binomial", r"$\binom{n}{k} = \frac{n!}{k!(n-k)!}$"),
    ("square root", r"$\sqrt{x^2+y^2}$"),
    ("radicals with degree", r"$\sqrt[3]{x} + \sqrt[n]{\sqrt[m]{y}}$"),
    ("tall radicand", r"$\sqrt{\frac{\alpha}{\beta} + \frac{1}{2}}$"),
    ("delimiters", r"$\left( \frac{a}{b} \right) \left[ \frac{1}{2} \right]$"),
    ("tall delimiters", r"$\left\{ \begin{matrix} a \\ b \\ c \\ d \end{matrix} \right\}$"),
    ("angle, floor, bars", r"$\left\langle \frac{x}{y} \right\rangle \left\lfloor \frac{n}{2} \right\rfloor \left\Vert \frac{v}{w} \right\Vert$"),
    ("one-sided", r"$\left. \frac{df}{dx} \right|_{x=0}$"),
    ("text-style sum", r"$\sum_{i=1}^{n} i^2$ and $\prod_{k} a_k$"),
    ("display sum", r"$\displaystyle\sum_{i=1}^{n} \frac{1}{i^2}$"),
    ("display product", r"$\displaystyle\prod_{k=1}^{\infty} (1 - q^k)$"),
    ("integrals", r"$\int_0^1 f(x)\,dx + \oint_C \mathbf{F}$"),
    ("display integral", r"$\displaystyle\int_{-\infty}^{\infty} e^{-x^2}\,dx = \sqrt{\pi}$"),
    ("big operators", r"$\displaystyle\bigcup_{i} A_i \bigoplus_{j} V_j$"),
    ("limits", r"$\lim_{n \to \infty} \left(1 + \frac{1}{n}\right)^n$"),
    ("operator names", r"$\sin^2\theta + \cos^2\theta = 1, \log_2 x$"),
    ("accents I", r"$\hat{a}\ \check{a}\ \tilde{a}\ \acute{a}\ \grave{a}\ \breve{a}$"),
    ("accents II", r"$\bar{x}\ \vec{v}\ \dot{x}\ \ddot{x}$"),
    ("wide accents", r"$\widehat{xyz}\ \widetilde{abc}\ \overline{AB}$"),
    ("pmatrix", r"$\begin{pmatrix} 1 & 0 \\ 0 & 1 \end{pmatrix}$"),
    ("bmatrix", r"$\begin{bmatrix} a & b & c \\ d & e & f \end{bmatrix}$"),
    ("vmatrix", r"$\begin{vmatrix} a & b \\ c & d \end{vmatrix} = ad - bc$"),
    ("cases", r"$|x| = \begin{cases} x & x \geq 0 \\ -x & x < 0 \end{cases}$"),
    ("coloured terms", r"$\textcolor{D62728}{a^2} + \textcolor{1F77B4}{b^2} = c^2$"),
    ("colour box", r"$\colorbox{FFE680}{E = mc^2}$"),
    ("bold, roman, italic", r"$\mathbf{F} = m\mathbf{a},\ \mathrm{d}x,\ \mathit{eff}$"),
    ("double-struck, calligraphic", r"$\mathbb{R}^n, \mathbb{Z}, \mathcal{L}, \mathcal{H}$"),
    ("fraktur, sans, mono", r"$\mathfrak{g}, \mathsf{ABC}, \mathtt{x1}$"),
    ("Greek small", r"$\alpha\beta\gamma\delta\epsilon\zeta\eta\theta\lambda\mu\pi\sigma\phi\omega$"),
    ("Greek capitals", r"$\Gamma\Delta\Theta\Lambda\Xi\Pi\Sigma\Phi\Psi\Omega$"),
    ("relations", r"$a \leq b \neq c \approx d \equiv e \in S \subset T$"),
    ("arrows", r"$f: A \to B, x \mapsto y, p \Rightarrow q$"),
    ("text in math", r"$v = 3\ \text{m/s}$ for $t > 0$"),
    ("spacing", r"$a\!b\ a\,b\ a\;b\ a\quad b$"),
    ("unknown command", r"$\sfrac{1}{2} + \alpha$"),
]

LEFT, NAMES, COL = 10.0, 170.0, 250.0
SIZE = 13.0
GAP = 9.0  # between the ink boxes of neighbouring rows


def build():
    # Each row as tall as its taller rendering: measure under both sets first.
    before = kc.get_mathtext_fontset()
    probe = kc.Scene(1.0, 1.0)
    extents = {}
    for fontset in ("sans", "stix"):
        kc.set_mathtext_fontset(fontset)
        for name, tex in FORMULAS:
            extents[fontset, name] = probe.measure_math(tex, SIZE)
    baselines, y = [], 36.0
    for name, _ in FORMULAS:
        ascent = max(extents[f, name][1] for f in ("sans", "stix"))
        depth = max(extents[f, name][2] for f in ("sans", "stix"))
        baselines.append(y + GAP + ascent)
        y = baselines[-1] + depth
    scene = kc.Scene(LEFT + NAMES + 2 * COL, y + GAP + 10.0)
    scene.add_text(LEFT + NAMES, 20.0, '"sans"', 12.0, font="body-bold")
    scene.add_text(LEFT + NAMES + COL, 20.0, '"stix"', 12.0, font="body-bold")
    for (name, _), base in zip(FORMULAS, baselines):
        scene.add_text(LEFT, base, name, 9.0, color=(90, 90, 90, 255))
    for col, fontset in enumerate(("sans", "stix")):
        kc.set_mathtext_fontset(fontset)
        for (_, tex), base in zip(FORMULAS, baselines):
            scene.add_math(LEFT + NAMES + col * COL, base, tex, SIZE)
    unknown = scene.math_unknown_commands(FORMULAS[-1][1], SIZE)
    kc.set_mathtext_fontset(before)
    return scene, [(f, n, e) for (f, n), e in extents.items()], unknown


def render(out_dir):
    scene, extents, unknown = build()
    path = Path(out_dir) / "math.png"
    path.write_bytes(scene.to_png(dpi=200.0))
    path.with_suffix(".pdf").write_bytes(scene.to_pdf())
    path.with_suffix(".svg").write_text(scene.to_svg(dpi=200.0), encoding="utf-8")
    widest = max(extents, key=lambda e: e[2][0])
    tallest = max(extents, key=lambda e: e[2][1] + e[2][2])
    return [
        f"math demo: wrote {path}, {path.with_suffix('.pdf')} and {path.with_suffix('.svg')}: {len(FORMULAS)} labelled formulas at {SIZE:g} pt, the \"sans\" "
        "set (Fira Math with the body family) in the left column and \"stix\" (STIX Two Math) on "
        "the right",
        "  rows: scripts, fractions and binomials, radicals with degrees, delimiters sized to "
        "tall content, text and display sums, products and integrals with limits, every accent, "
        "pmatrix/bmatrix/vmatrix/cases, coloured terms and a colour box, styled alphabets, Greek, "
        "relations and arrows, \\text, spacing commands and an unknown command",
        f"  widest label: {widest[1]!r} under {widest[0]} ({widest[2][0]:.1f} pt); tallest: "
        f"{tallest[1]!r} under {tallest[0]} (ascent {tallest[2][1]:.1f} + depth {tallest[2][2]:.1f} pt)",
        f"  unknown commands reported for {FORMULAS[-1][1]!r}: {unknown} (drawn as their names)",
    ]


if __name__ == "__main__":
    import sys

    out = Path(sys.argv[1] if len(sys.argv) > 1 else "out")
    out.mkdir(parents=True, exist_ok=True)
    print("\n".join(render(out)))
