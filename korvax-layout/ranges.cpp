// Range scans read the array once, block by block, with SSE2 lanes where available.
#include "korvax-layout/ranges.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kx::layout {

namespace {

// Running extremes. A value replaces an extreme only when strictly beyond it, so among
// equal values the first met is kept (visible only for signed zeros).
struct Extremes {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();

  void add(double v) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  // Every qualifying value is finite, so lo <= hi exactly when one was added.
  bool any() const { return lo <= hi; }
  std::optional<DataRange> range() const {
    if (!any()) return std::nullopt;
    return DataRange{lo, hi};
  }
};

bool is_finite(double v) { return std::fabs(v) < std::numeric_limits<double>::infinity(); }

// The qualifying rules of the single-array scans. The scalar form tells whether a value
// qualifies; the vector form passes qualifying values through and turns the others into
// NaN, which minpd and maxpd never take.
struct FiniteRule {
  static bool keep(double v) { return is_finite(v); }
#if defined(__SSE2__)
  // v + v * 0 is v for every finite v (signed zeros included) and NaN for inf and NaN.
  static __m128d keep(__m128d v) { return _mm_add_pd(v, _mm_mul_pd(v, _mm_setzero_pd())); }
#endif
};

struct PositiveRule {
  static bool keep(double v) { return v > 0.0 && is_finite(v); }
#if defined(__SSE2__)
  static __m128d keep(__m128d v) {
    const __m128d positive = _mm_cmpgt_pd(v, _mm_setzero_pd());
    const __m128d finite = FiniteRule::keep(v);
    return _mm_or_pd(_mm_and_pd(positive, finite),
                     _mm_andnot_pd(positive, _mm_set1_pd(std::numeric_limits<double>::quiet_NaN())));
  }
#endif
};

constexpr std::size_t kBlock = 1024;

// Extremes of one block over several independent lanes, which breaks the dependency chain of
// a single running min and max. Lanes see the values out of order, so when an extreme is a
// zero its sign may not be that of the first zero met; scan() settles that case.
template <class Rule>
Extremes block_extremes(const double* v, std::size_t n) {
  Extremes e;
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128d lo0 = _mm_set1_pd(e.lo), lo1 = lo0, hi0 = _mm_set1_pd(e.hi), hi1 = hi0;
  for (; i + 4 <= n; i += 4) {
    const __m128d a = Rule::keep(_mm_loadu_pd(v + i));
    const __m128d b = Rule::keep(_mm_loadu_pd(v + i + 2));
    // minpd(x, m) is x < m ? x : m: a NaN x leaves m, and an equal x keeps the earlier one.
    lo0 = _mm_min_pd(a, lo0);
    hi0 = _mm_max_pd(a, hi0);
    lo1 = _mm_min_pd(b, lo1);
    hi1 = _mm_max_pd(b, hi1);
  }
  double lanes[8];
  _mm_storeu_pd(lanes, lo0);
  _mm_storeu_pd(lanes + 2, lo1);
  _mm_storeu_pd(lanes + 4, hi0);
  _mm_storeu_pd(lanes + 6, hi1);
  for (int l = 0; l < 4; ++l) {
    if (lanes[l] < e.lo) e.lo = lanes[l];
    if (lanes[4 + l] > e.hi) e.hi = lanes[4 + l];
  }
#endif
  for (; i < n; ++i) {
    if (Rule::keep(v[i])) e.add(v[i]);
  }
  return e;
}

// One pass, block by block. A block whose extreme is a zero that beats the running one is
// walked again in order (it is still in cache) so the first zero met decides the sign; that
// happens at most once per extreme, since the running extreme never comes back across zero.
template <class Rule>
Extremes scan(const double* v, std::size_t n) {
  Extremes e;
  for (std::size_t i = 0; i < n; i += kBlock) {
    const std::size_t m = std::min(kBlock, n - i);
    const Extremes b = block_extremes<Rule>(v + i, m);
    if (b.lo < e.lo) {
      if (b.lo != 0.0) {
        e.lo = b.lo;
      } else {
        for (std::size_t j = i; j < i + m; ++j) {
          if (Rule::keep(v[j]) && v[j] < e.lo) e.lo = v[j];
        }
      }
    }
    if (b.hi > e.hi) {
      if (b.hi != 0.0) {
        e.hi = b.hi;
      } else {
        for (std::size_t j = i; j < i + m; ++j) {
          if (Rule::keep(v[j]) && v[j] > e.hi) e.hi = v[j];
        }
      }
    }
  }
  return e;
}

}  // namespace

std::optional<DataRange> data_range(std::span<const double> values) {
  return scan<FiniteRule>(values.data(), values.size()).range();
}

std::optional<DataRange> positive_range(std::span<const double> values) {
  return scan<PositiveRule>(values.data(), values.size()).range();
}

std::optional<std::array<DataRange, 2>> paired_range(std::span<const double> xs,
                                                     std::span<const double> ys) {
  const std::size_t n = std::min(xs.size(), ys.size());
  const double* x = xs.data();
  const double* y = ys.data();
  Extremes ex, ey;
  // A vertex with any non-finite coordinate contributes to neither axis.
  for (std::size_t i = 0; i < n; ++i) {
    if (is_finite(x[i]) && is_finite(y[i])) {
      ex.add(x[i]);
      ey.add(y[i]);
    }
  }
  if (!ex.any()) return std::nullopt;
  return std::array<DataRange, 2>{DataRange{ex.lo, ex.hi}, DataRange{ey.lo, ey.hi}};
}

std::optional<DataRange> offset_range(std::span<const double> values,
                                      std::span<const double> offsets, bool two_sided) {
  const std::size_t n = std::min(values.size(), offsets.size());
  const double* v = values.data();
  const double* o = offsets.data();
  Extremes e;
  // Each end is tested by itself: inf + -inf gives NaN and an overflowing sum gives inf,
  // and both are skipped even though the inputs were not tested.
  for (std::size_t i = 0; i < n; ++i) {
    if (two_sided) {
      const double d = v[i] - o[i];
      if (is_finite(d)) e.add(d);
    }
    const double s = v[i] + o[i];
    if (is_finite(s)) e.add(s);
  }
  return e.range();
}

}  // namespace kx::layout
