// Axis ticks: step choice, 12-significant-digit tick values and fixed-point labels.
#include "korvax-layout/ticks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korvax-core/format.hpp"
#include "korvax-core/limits.hpp"

namespace kx::layout {

namespace {

// Ticks end up as host tuples of a float and a string (about 160 bytes each); past this
// count the list would need more than the allocation limit, so it is refused before
// anything is built.
constexpr double kMaxTicks = kAllocLimitBytes / 160.0;

// 10^e by repeated squaring, as an integer power is conventionally computed; exact while
// every intermediate power of ten is exact (|e| <= 22).
double pow10i(int e) {
  unsigned bits = e < 0 ? 0u - static_cast<unsigned>(e) : static_cast<unsigned>(e);
  double base = 10.0;
  double r = 1.0;
  for (;;) {
    if (bits & 1u) r *= base;
    bits >>= 1;
    if (bits == 0) break;
    base *= base;
  }
  return e < 0 ? 1.0 / r : r;
}

// Rounds to 12 significant digits so that 0.2 * 3 is stored as 0.6, not 0.6000000000000001.
double round_significant(double v) {
  if (v == 0.0) return 0.0;  // also turns -0.0 into +0.0
  if (!std::isfinite(v)) return v;
  double e = std::floor(std::log10(std::fabs(v)));
  e = std::clamp(e, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                 static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  const double p = pow10i(static_cast<int>(11 - static_cast<std::int64_t>(e)));
  if (std::isfinite(p) && p != 0.0) v = std::round(v * p) / p;
  return v;
}

std::string tick_label(double v, int digits) {
  if (v == 0.0) v = 0.0;
  std::string s = format_fixed(v, digits);
  // A negative value that rounds to zero at this precision is labelled without a sign.
  if (s.size() >= 2 && s[0] == '-' && s[1] == '0' &&
      std::all_of(s.begin() + 1, s.end(), [](char c) { return c == '0' || c == '.'; })) {
    s.erase(0, 1);
  }
  return s;
}

Error too_many_ticks(double count) {
  return Error::memory("nice_ticks would produce " + format_fixed(count, 0) +
                       " ticks, more than the " + format_fixed(kMaxTicks, 0) + " that fit in " +
                       format_fixed(kAllocLimitBytes / 1e9, 0) + " GB; reduce max_ticks");
}

}  // namespace

double tick_step(double span, std::uint64_t n) {
  if (span == 0.0 || std::isinf(span)) return 1.0;
  const double k = std::pow(10.0, std::floor(std::log10(span / static_cast<double>(n))));
  const double limit = static_cast<double>(n - 1) + 1e-9;
  for (double mult : {1.0, 2.0, 2.5, 5.0}) {
    const double step = mult * k;
    if (span / step <= limit) return step;
  }
  return 10.0 * k;
}

int label_precision(double step) {
  if (step == 0.0 || !std::isfinite(step)) return 0;
  for (int d = 0; d <= 17; ++d) {
    const double z = pow10i(d) * step;
    if (z >= 0.999999999 && std::fabs(z - std::round(z)) < 1e-6 * z) return d;
  }
  return 17;
}

Result<std::vector<Tick>> nice_ticks(double vmin, double vmax, std::uint64_t max_ticks) {
  const std::uint64_t n = std::max<std::uint64_t>(max_ticks, 2);
  const double lo = vmin <= vmax ? vmin : vmax;
  const double hi = vmax >= vmin ? vmax : vmin;

  std::vector<double> values;
  if (!std::isfinite(lo) || !std::isfinite(hi) || vmin == vmax) {
    values = {lo};
  } else {
    const double step = tick_step(hi - lo, n);
    const double tol = 1e-9 * step;
    const double first = std::ceil((lo - tol) / step);
    const double last = std::floor((hi + tol) / step);
    // A step that underflowed to zero (a subnormal span) has no usable multiples; like an
    // interval holding no multiple of the step, it falls back to the bounds.
    if (!(step > 0.0) || !std::isfinite(step) || !(last - first >= 0.0)) {
      values = {lo, hi};
    } else {
      const double count = last - first + 1.0;
      if (!(count <= kMaxTicks)) return too_many_ticks(count);
      // Counting with an integer keeps the loop finite where first + 1 == first in doubles.
      const auto m = static_cast<std::size_t>(count);
      values.reserve(m);
      for (std::size_t j = 0; j < m; ++j) {
        const double k = first + static_cast<double>(j);
        values.push_back(round_significant(step * k));
      }
    }
  }

  const int digits = label_precision(tick_step(std::fabs(std::fmax(vmin, vmax) - std::fmin(vmin, vmax)), n));
  std::vector<Tick> ticks;
  ticks.reserve(values.size());
  for (double v : values) ticks.push_back({v, tick_label(v, digits)});
  return ticks;
}

}  // namespace kx::layout
