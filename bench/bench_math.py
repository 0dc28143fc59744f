"""Cost of laying out math labels: measure_math over 200 distinct labels against matplotlib's
mathtext parser producing the same layout, and add_math + to_png of one label against the
peer's figure text drawn and saved, measured in the same run."""
import io
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from common import best_of  # noqa: E402

import _korvax_core as kc  # noqa: E402

SIZE = 12.0


def labels(n=200):
    greek = ["alpha", "beta", "gamma", "delta", "theta", "lambda", "mu", "sigma"]
    out = []
    for i in range(n):
        g, h = greek[i % 8], greek[(i // 8) % 8]
        out.append(rf"$\sum_{{i={i % 5}}}^{{n}} \frac{{\{g}_i^{i % 7 + 2}}}{{\sqrt{{x_i+\{h}}}}}$")
    assert len(set(out)) == n
    return out


def main():
    texts = labels()
    scene = kc.Scene(400, 300)
    t_measure = best_of(lambda: [scene.measure_math(t, SIZE) for t in texts])

    from matplotlib.mathtext import MathTextParser

    # The parser caches results per label; a fresh parser per pass measures the parsing.
    def peer_pass():
        p = MathTextParser("path")
        for t in texts:
            p.parse(t, dpi=72, prop=None)
    t_peer = best_of(peer_pass)
    print(f"200 distinct labels like {texts[0]!r} at {SIZE:g} pt")
    print(f"  korvax measure_math        {t_measure / len(texts) * 1e6:8.1f} us/label")
    print(f"  matplotlib mathtext parse  {t_peer / len(texts) * 1e6:8.1f} us/label")
    print(f"  ratio peer / measure_math  {t_peer / t_measure:8.2f}x")

    label = texts[0]

    def korvax_png():
        s = kc.Scene(200, 60)
        s.add_math(10.0, 40.0, label, 20.0)
        s.to_png(dpi=100.0)

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    def peer_png():
        fig = plt.figure(figsize=(200 / 72, 60 / 72), dpi=100)
        fig.text(10 / 200, 20 / 60, label, fontsize=20)
        buf = io.BytesIO()
        fig.savefig(buf, format="png", dpi=100)
        plt.close(fig)

    t_k = best_of(korvax_png, repeat=20)
    t_p = best_of(peer_png, repeat=20)
    print("one label drawn and encoded as PNG (200 x 60 pt at 100 dpi)")
    print(f"  korvax add_math + to_png   {t_k * 1e3:8.2f} ms")
    print(f"  matplotlib fig.text + png  {t_p * 1e3:8.2f} ms")
    print(f"  ratio peer / korvax        {t_p / t_k:8.2f}x")


if __name__ == "__main__":
    main()
