// Histograms, hexagonal binning and kernel density. Counting loops split their input into
// a few chunks with private integer counts that are summed afterwards, so results never
// depend on how many threads ran; density sums are computed per grid point in a fixed order.
#include "korvax-stats/density.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvax-core/format.hpp"
#include "korvax-core/pool.hpp"
#include "korvax-core/target_clones.hpp"
#include "korvax-stats/exp.hpp"
#include "korvax-stats/guard.hpp"

namespace kx::stats {

namespace {

// Below this many values a loop is not worth handing to the pool.
constexpr std::size_t kMinChunk = 1 << 16;
// Per-chunk count arrays are only used while they stay small next to the input.
constexpr std::size_t kMaxPrivateBins = 1 << 16;

// A few chunks per thread, so that a thread the system pauses holds up little of the loop.
std::size_t chunk_count(std::size_t n, std::size_t bins) {
  if (bins > kMaxPrivateBins) return 1;
  const std::size_t by_size = std::max<std::size_t>(n / kMinChunk, 1);
  return std::min(by_size, 4 * kx::global_pool().thread_count());
}

std::size_t chunk_begin(std::size_t n, std::size_t chunks, std::size_t i) { return n * i / chunks; }

// Bin index for a quotient q >= 0 (or NaN) that should lie in [0, n]; anything at or past
// n (the upper bound itself, rounding, or an overflowing quotient) lands in the last bin.
inline std::size_t bin_of(double q, std::size_t n) {
  return q < static_cast<double>(n) ? static_cast<std::size_t>(q) : n - 1;
}

// Runs count_chunk(begin, end, counts) over chunks of [0, n) and sums the private counts.
template <class F>
std::vector<std::uint64_t> count_in_chunks(std::size_t n, std::size_t bins, F&& count_chunk) {
  const std::size_t chunks = chunk_count(n, bins);
  std::vector<std::uint64_t> total(bins, 0);
  if (chunks == 1) {
    count_chunk(std::size_t{0}, n, total.data());
    return total;
  }
  std::vector<std::uint64_t> priv(bins * chunks, 0);
  kx::parallel_for(chunks, [&](std::size_t c) {
    count_chunk(chunk_begin(n, chunks, c), chunk_begin(n, chunks, c + 1), priv.data() + c * bins);
  });
  for (std::size_t c = 0; c < chunks; ++c) {
    const std::uint64_t* p = priv.data() + c * bins;
    for (std::size_t i = 0; i < bins; ++i) total[i] += p[i];
  }
  return total;
}

// Adds the values in [lo, hi] to counts[trunc((v - lo) / w)], the last bin taking v = hi.
// lo and hi are finite, so the range test also rejects NaN and infinities.
void count_bins(std::span<const double> values, double lo, double hi, double w, std::size_t n,
                std::uint64_t* counts) {
  constexpr std::size_t kBlock = 1024;
  // With many bins equal neighbours are rare and extra copies of the bins cost memory.
  if (n > kMaxPrivateBins) {
    for (const double v : values) {
      if (v >= lo && v <= hi) ++counts[bin_of((v - lo) / w, n)];
    }
    return;
  }
  // Bin indices are computed a block at a time in a loop the compiler vectorises, with
  // index n for values not counted; they are then tallied into four interleaved copies of
  // the bins so that runs of equal indices do not wait on each other's increments.
  const std::size_t stride = n + 1;
  std::vector<std::uint64_t> tally(4 * stride, 0);
  const double fn = static_cast<double>(n);
  const auto last = static_cast<std::int32_t>(n - 1);
  const auto skip = static_cast<std::int32_t>(n);
  std::int32_t idx[kBlock];
  for (std::size_t b = 0; b < values.size(); b += kBlock) {
    const std::size_t m = std::min(kBlock, values.size() - b);
    const double* x = values.data() + b;
    for (std::size_t j = 0; j < m; ++j) {
      const double q = (x[j] - lo) / w;
      const double qc = q > 0.0 ? q : 0.0;  // keeps the conversion below in range
      const std::int32_t k = qc < fn ? static_cast<std::int32_t>(qc) : last;
      idx[j] = x[j] >= lo && x[j] <= hi ? k : skip;
    }
    std::size_t j = 0;
    for (; j + 4 <= m; j += 4) {
      ++tally[idx[j]];
      ++tally[stride + idx[j + 1]];
      ++tally[2 * stride + idx[j + 2]];
      ++tally[3 * stride + idx[j + 3]];
    }
    for (; j < m; ++j) ++tally[idx[j]];
  }
  for (std::size_t k = 0; k < n; ++k) {
    counts[k] += tally[k] + tally[stride + k] + tally[2 * stride + k] + tally[3 * stride + k];
  }
}

// Smallest and largest value, skipping NaN (which fails every comparison) but not
// infinities. Two-lane vectors with two accumulators each keep the comparisons in flight.
std::array<double, 2> extent_skipping_nan(std::span<const double> values) {
  using V2 = double __attribute__((vector_size(16)));
  V2 lo0 = {INFINITY, INFINITY};
  V2 lo1 = lo0;
  V2 hi0 = -lo0;
  V2 hi1 = -lo0;
  const double* v = values.data();
  const std::size_t n = values.size();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    V2 x0;
    V2 x1;
    std::memcpy(&x0, v + i, sizeof x0);
    std::memcpy(&x1, v + i + 2, sizeof x1);
    lo0 = x0 < lo0 ? x0 : lo0;
    hi0 = x0 > hi0 ? x0 : hi0;
    lo1 = x1 < lo1 ? x1 : lo1;
    hi1 = x1 > hi1 ? x1 : hi1;
  }
  double lo = INFINITY;
  double hi = -INFINITY;
  for (int k = 0; k < 2; ++k) {
    lo = std::min({lo, lo0[k], lo1[k]});
    hi = std::max({hi, hi0[k], hi1[k]});
  }
  for (; i < n; ++i) {
    lo = v[i] < lo ? v[i] : lo;
    hi = v[i] > hi ? v[i] : hi;
  }
  return {lo, hi};
}

// The same over finite values only, for the rare input that holds infinities.
std::array<double, 2> extent_of_finite(std::span<const double> values) {
  double lo = INFINITY;
  double hi = -INFINITY;
  for (const double v : values) {
    if (std::isfinite(v)) {
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
  }
  return {lo, hi};
}

// Finite minimum and maximum, or (0, 1) when no value is finite. Chunks are scanned in
// parallel; min and max are exact, so the merging order does not matter.
std::array<double, 2> finite_extent(std::span<const double> values) {
  const std::size_t chunks = chunk_count(values.size(), 0);
  std::vector<std::array<double, 2>> ext(chunks);
  kx::parallel_for(chunks, [&](std::size_t c) {
    const std::size_t b = chunk_begin(values.size(), chunks, c);
    const auto part = values.subspan(b, chunk_begin(values.size(), chunks, c + 1) - b);
    ext[c] = extent_skipping_nan(part);
    if (ext[c][0] == -INFINITY || ext[c][1] == INFINITY) ext[c] = extent_of_finite(part);
  });
  double lo = INFINITY;
  double hi = -INFINITY;
  for (const auto& e : ext) {
    lo = std::min(lo, e[0]);
    hi = std::max(hi, e[1]);
  }
  if (lo > hi) return {0.0, 1.0};
  return {lo, hi};
}

}  // namespace

Histogram histogram(std::span<const double> values, std::uint64_t bins,
                    std::optional<std::array<double, 2>> range, bool density) {
  const std::size_t n = std::max<std::uint64_t>(bins, 1);
  double lo = 0.0;
  double hi = 1.0;
  if (range) {
    lo = (*range)[0];
    hi = (*range)[1];
  } else {
    const auto ext = finite_extent(values);
    lo = ext[0];
    hi = ext[1];
  }
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    lo = 0.0;
    hi = 1.0;
  }
  if (lo == hi) hi = lo + 1.0;
  const double w = (hi - lo) / static_cast<double>(n);

  Histogram out;
  out.edges.resize(n + 1);
  for (std::size_t i = 0; i <= n; ++i) out.edges[i] = static_cast<double>(i) * w + lo;

  const auto counts = count_in_chunks(
      values.size(), n, [&](std::size_t b, std::size_t e, std::uint64_t* c) {
        count_bins(values.subspan(b, e - b), lo, hi, w, n, c);
      });
  std::uint64_t total = 0;
  for (const auto c : counts) total += c;
  out.counts.resize(n);
  for (std::size_t i = 0; i < n; ++i) out.counts[i] = static_cast<double>(counts[i]);
  const double norm = w * static_cast<double>(total);
  if (density && norm != 0.0) {
    for (double& c : out.counts) c /= norm;
  }
  return out;
}

kx::Result<std::vector<double>> hist2d(std::span<const double> xs, std::span<const double> ys,
                                       std::uint64_t nx, std::uint64_t ny, double xlo, double xhi,
                                       double ylo, double yhi) {
  if (nx == 0 || ny == 0) {
    return kx::Error::value("hist2d needs at least one bin on each axis; got nx=0 or ny=0");
  }
  if (auto err = check_alloc("hist2d", format_uint(nx) + " x " + format_uint(ny) + " bins",
                             static_cast<double>(nx) * static_cast<double>(ny) * 8.0)) {
    return *err;
  }
  const double dx = xlo >= xhi ? 1.0 : xhi - xlo;
  const double dy = ylo >= yhi ? 1.0 : yhi - ylo;
  const double fnx = static_cast<double>(nx);
  const double fny = static_cast<double>(ny);
  const std::size_t n = std::min(xs.size(), ys.size());
  const auto counts = count_in_chunks(
      n, nx * ny, [&](std::size_t b, std::size_t e, std::uint64_t* c) {
        for (std::size_t i = b; i < e; ++i) {
          const double x = xs[i];
          const double y = ys[i];
          if (!(std::isfinite(x) && std::isfinite(y))) continue;
          if (!(x >= xlo && x <= xhi && y >= ylo && y <= yhi)) continue;
          const std::size_t ix = bin_of((x - xlo) / dx * fnx, nx);
          const std::size_t iy = bin_of((y - ylo) / dy * fny, ny);
          ++c[ix + nx * iy];
        }
      });
  std::vector<double> out(counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) out[i] = static_cast<double>(counts[i]);
  return out;
}

std::array<std::uint64_t, 2> hexbin_shape(std::uint64_t gridsize) {
  const std::uint64_t nx = std::max<std::uint64_t>(gridsize, 1);
  const double fy = std::trunc(static_cast<double>(nx) / 1.7320508075688772);
  return {nx, std::max<std::uint64_t>(static_cast<std::uint64_t>(fy), 1)};
}

namespace {

std::array<double, 2> hex_extent(double lo, double hi) {
  double mn = std::min(lo, hi);
  double mx = std::max(lo, hi);
  if (!(mx > mn)) {
    if (mn == 0.0 && mx == 0.0) {
      mn = -0.1;
      mx = 0.1;
    } else {
      mn = mn - 0.1 * std::fabs(mn);
      mx = mx + 0.1 * std::fabs(mx);
    }
  }
  return {mn, mx};
}

}  // namespace

Hexbin hexbin(std::span<const double> xs, std::span<const double> ys, std::uint64_t gridsize,
              double xlo, double xhi, double ylo, double yhi) {
  const auto [nx, ny] = hexbin_shape(gridsize);
  auto [xmin, xmax] = hex_extent(xlo, xhi);
  const auto [ymin, ymax] = hex_extent(ylo, yhi);
  const double p = (xmax - xmin) * 1e-9;
  xmin -= p;
  xmax += p;
  Hexbin out;
  out.sx = (xmax - xmin) / static_cast<double>(nx);
  out.sy = (ymax - ymin) / static_cast<double>(ny);
  const double sx = out.sx;
  const double sy = out.sy;

  const std::size_t na = (nx + 1) * (ny + 1);
  std::vector<std::uint64_t> a_counts(na, 0);
  std::vector<std::uint64_t> b_counts(nx * ny, 0);
  // Lattice bounds as floats: cell coordinates are tested before they become integers,
  // so points far outside never overflow a conversion.
  const double ax_end = static_cast<double>(nx + 1);
  const double ay_end = static_cast<double>(ny + 1);
  const double bx_end = static_cast<double>(nx);
  const double by_end = static_cast<double>(ny);
  const std::size_t n = std::min(xs.size(), ys.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double x = xs[i];
    const double y = ys[i];
    if (!(std::isfinite(x) && std::isfinite(y))) continue;
    const double u = (x - xmin) / sx;
    const double v = (y - ymin) / sy;
    const double ax = std::round(u);
    const double ay = std::round(v);
    const double bx = std::floor(u);
    const double by = std::floor(v);
    const double da = (u - ax) * (u - ax) + 3.0 * ((v - ay) * (v - ay));
    const double db =
        (u - bx - 0.5) * (u - bx - 0.5) + 3.0 * ((v - by - 0.5) * (v - by - 0.5));
    if (db >= da) {
      if (ax >= 0.0 && ax < ax_end && ay >= 0.0 && ay < ay_end) {
        ++a_counts[static_cast<std::size_t>(ax) * (ny + 1) + static_cast<std::size_t>(ay)];
      }
    } else if (bx >= 0.0 && bx < bx_end && by >= 0.0 && by < by_end) {
      ++b_counts[static_cast<std::size_t>(bx) * ny + static_cast<std::size_t>(by)];
    }
  }

  out.cells.reserve(na + nx * ny);
  for (std::size_t iy = 0; iy <= ny; ++iy) {
    for (std::size_t ix = 0; ix <= nx; ++ix) {
      out.cells.push_back({static_cast<double>(ix) * sx + xmin, static_cast<double>(iy) * sy + ymin,
                           static_cast<double>(a_counts[ix * (ny + 1) + iy])});
    }
  }
  for (std::size_t iy = 0; iy < ny; ++iy) {
    for (std::size_t ix = 0; ix < nx; ++ix) {
      out.cells.push_back({(static_cast<double>(ix) + 0.5) * sx + xmin,
                           (static_cast<double>(iy) + 0.5) * sy + ymin,
                           static_cast<double>(b_counts[ix * ny + iy])});
    }
  }
  return out;
}

namespace {

// exp(-0.5 ((g - s) / h)^2) for m samples. On x86-64 built for two instruction sets, chosen
// when the module loads; floating-point contraction is off for this file, so both variants
// give the same bits.
#if defined(__x86_64__)
__attribute__((noinline)) KX_TARGET_CLONES("default", "avx2")
#endif
void kernel_terms(
    const double* s, std::size_t m, double g, double h, double* out) {
  for (std::size_t j = 0; j < m; ++j) {
    const double t = (g - s[j]) / h;
    out[j] = exp_nonpositive(-0.5 * (t * t));
  }
}

}  // namespace

std::vector<double> gaussian_kde(std::span<const double> samples, std::span<const double> grid,
                                 double bandwidth) {
  std::vector<double> out(grid.size(), 0.0);
  const std::size_t n = samples.size();
  if (n == 0) return out;
  const double fn = static_cast<double>(n);
  double sum = 0.0;
  for (const double s : samples) sum += s;
  const double mean = sum / fn;
  double ss = 0.0;
  for (const double s : samples) ss += (s - mean) * (s - mean);
  const double sigma = std::sqrt(ss / fn);
  double h = bandwidth;
  if (!(h > 0.0)) {
    h = sigma * std::pow(fn, -0.2);
    if (!(h > 0.0)) h = 1.0;
  }
  const double norm = 1.0 / (fn * h * 2.5066282746310002);

  // Kernel terms are computed a block at a time into a buffer and summed with four
  // interleaved accumulators, always in the same order.
  constexpr std::size_t kBlock = 512;
  constexpr std::size_t kGridChunk = 16;
  const std::size_t chunks = (grid.size() + kGridChunk - 1) / kGridChunk;
  kx::parallel_for(chunks, [&](std::size_t c) {
    alignas(64) double terms[kBlock];
    const std::size_t gend = std::min(grid.size(), (c + 1) * kGridChunk);
    for (std::size_t gi = c * kGridChunk; gi < gend; ++gi) {
      const double g = grid[gi];
      double acc[4] = {0.0, 0.0, 0.0, 0.0};
      for (std::size_t b = 0; b < n; b += kBlock) {
        const std::size_t m = std::min(kBlock, n - b);
        kernel_terms(samples.data() + b, m, g, h, terms);
        std::size_t j = 0;
        for (; j + 4 <= m; j += 4) {
          acc[0] += terms[j];
          acc[1] += terms[j + 1];
          acc[2] += terms[j + 2];
          acc[3] += terms[j + 3];
        }
        for (; j < m; ++j) acc[j & 3] += terms[j];
      }
      out[gi] = norm * ((acc[0] + acc[1]) + (acc[2] + acc[3]));
    }
  });
  return out;
}

}  // namespace kx::stats
