"""Shared timing helpers for the benchmarks: best of several runs, ratios against a peer."""
import time


def best_of(fn, repeat=5, warmup=1):
    for _ in range(warmup):
        fn()
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def report(name, ours, peer, peer_name):
    print(f"  {name:<44} korvax {ours * 1000:9.2f} ms   {peer_name} {peer * 1000:9.2f} ms   "
          f"ratio {peer / ours:6.2f}x", flush=True)


def compare(cases, peer_name, size=len):
    """Times each (name, ours, peer) case against the peer, then prints both outputs' sizes."""
    for name, ours, peer in cases:
        report(name, best_of(ours, repeat=5), best_of(peer, repeat=3), peer_name)
    print("output sizes:")
    for name, ours, peer in cases:
        a, b = size(ours()), size(peer())
        print(f"  {name:<44} korvax {a:>12,} B   {peer_name} {b:>12,} B   ratio {a / b:.3f}", flush=True)


def full_page_axes(w_in, h_in, dpi):
    """A peer figure whose one axes fills the page, without decorations, data 0..1 both ways."""
    import matplotlib.pyplot as plt

    fig = plt.figure(figsize=(w_in, h_in), dpi=dpi)
    ax = fig.add_axes([0, 0, 1, 1])
    ax.set_axis_off()
    ax.set_xlim(0, 1)
    ax.set_ylim(0, 1)
    return fig, ax
