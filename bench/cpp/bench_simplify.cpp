// Line simplification on random walks: vertices kept and time per point, 10^5 to 10^7 points.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "korvax-core/xform.hpp"

int main() {
  std::printf("build_line_node (simplify on, tau 0.1 pt), random walk on a 576 x 432 pt page\n");
  for (std::size_t n : {std::size_t{100000}, std::size_t{1000000}, std::size_t{10000000}}) {
    // Reseeding for each size gives every run the same walk, so all sizes share the first 10^5
    // steps.
    std::mt19937_64 rng(0);
    std::normal_distribution<double> step(0.0, 1.0);
    std::vector<double> xs(n), ys(n);
    double y = 0, lo = 0, hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
      y += step(rng);
      ys[i] = y;
      lo = std::min(lo, y);
      hi = std::max(hi, y);
      // x runs evenly from 0 at the first point to 1 at the last; dividing by n - 1 needs n of at
      // least 2, which every size here has.
      xs[i] = double(i) / double(n - 1);
    }
    // lo and hi start at 0, so 0 stays in the range; after this every y lies in [0, 1].
    for (auto& v : ys) v = (v - lo) / (hi - lo);
    kx::LineRequest req;
    req.xs = xs;
    req.ys = ys;
    // Stretches the unit square over the 576 x 432 pt page, with the vertical scale negated and
    // offset by the page height.
    req.map.ax = 576.0;
    req.map.ay = -432.0;
    req.map.by = 432.0;
    double best = 1e9;
    std::size_t kept = 0;
    // Only the fastest of three runs is reported; the vertex count comes from the last run.
    for (int r = 0; r < 3; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      const auto node = kx::build_line_node(req);
      const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      best = std::min(best, t);
      kept = node.path.size();
    }
    // Per-point time is best / n in ns, so 10 ms over 10^6 points prints 10.0 ns/point.
    std::printf("  n = %10zu: %8.2f ms, %5.1f ns/point, vertices kept %zu (%.2f%%)\n", n, best * 1e3,
                best / double(n) * 1e9, kept, 100.0 * double(kept) / double(n));
  }
  return 0;
}
