"""Per-call cost of measuring and adding a 12-character label, against matplotlib's text
extent computation (Agg renderer) for the same string, measured in the same run."""
import time

import _korvax_core as kc

LABEL = "Temperature!"  # 12 characters
SIZE = 12.0
N = 20000


def per_call(fn, n=N):
    for _ in range(min(200, n)):  # warm-up: font resolution, caches
        fn()
    best = float("inf")
    for _ in range(3):
        t0 = time.perf_counter()
        for _ in range(n):
            fn()
        best = min(best, (time.perf_counter() - t0) / n)
    return best


def main():
    assert len(LABEL) == 12
    scene = kc.Scene(400, 300)
    t_measure = per_call(lambda: scene.measure_text(LABEL, SIZE))
    t_add = per_call(lambda: scene.add_text(10.0, 20.0, LABEL, SIZE), n=N // 4)

    from matplotlib.backends.backend_agg import RendererAgg
    from matplotlib.font_manager import FontProperties

    renderer = RendererAgg(400, 300, 72)
    prop = FontProperties(family="sans-serif", size=SIZE)
    t_peer = per_call(lambda: renderer.get_text_width_height_descent(LABEL, prop, ismath=False))

    print(f"label {LABEL!r} at {SIZE} pt, body face {kc.resolved_font_name()!r}")
    print(f"  korvax measure_text        {t_measure * 1e6:8.2f} us/call")
    print(f"  korvax add_text            {t_add * 1e6:8.2f} us/call")
    print(f"  matplotlib text extent     {t_peer * 1e6:8.2f} us/call")
    # Same convention as the other benchmarks: peer time / korvax time (above 1: korvax faster).
    print(f"  ratio peer / measure_text  {t_peer / t_measure:8.2f}x")
    print(f"  ratio peer / add_text      {t_peer / t_add:8.2f}x")

    # 10^5 invisible joiners in the embedded body face: shaped in bounded pieces, so the
    # cost grows linearly with the run (it grew with its square when shaped in one piece).
    long_run = "\u200d" * 100_000
    kc.set_sans_serif(["No Such Family"])
    try:
        t_run = per_call(lambda: scene.measure_text(long_run, SIZE), n=3)
        t_run_peer = per_call(lambda: renderer.get_text_width_height_descent(long_run, prop, ismath=False), n=3)
    finally:
        kc.set_sans_serif([])
    print("10^5 zero-width joiners, embedded body face")
    print(f"  korvax measure_text        {t_run * 1e3:8.2f} ms/call")
    print(f"  matplotlib text extent     {t_run_peer * 1e3:8.2f} ms/call")
    print(f"  ratio peer / measure_text  {t_run_peer / t_run:8.2f}x")


if __name__ == "__main__":
    main()
