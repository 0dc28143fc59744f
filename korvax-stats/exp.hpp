// A vectorisable exponential for the kernel density loops: exp(x) for x <= 0, within one
// ulp of the correctly rounded result over the whole range, including subnormal results.
#pragma once

#include <bit>
#include <cstdint>

namespace kx::stats {

// NaN propagates; branch-free so that loops over it vectorise.
inline double exp_nonpositive(double x) {
  constexpr double kLog2e = 1.4426950408889634;
  constexpr double kLn2Hi = 6.93147180369123816490e-01;  // low bits zero: k * kLn2Hi is exact
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
  // exp(-800) is 0 in double precision; clamping keeps the scale factors below in range.
  // NaN fails the comparison and propagates.
  x = x < -800.0 ? -800.0 : x;
  const double k = (x * kLog2e + kShift) - kShift;
  const double r = (x - k * kLn2Hi) - k * kLn2Lo;  // |r| <= ln2 / 2
  // Taylor series of exp to degree 13; the first omitted term is below 1e-17 relative.
  double p = 1.0 / 6227020800.0;
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  // 2^k as two normal factors, so that a subnormal result is rounded once, at the end.
  const double k1 = (k * 0.5 - 0.25 + kShift) - kShift;  // floor(k / 2)
  const double k2 = k - k1;
  const auto pow2 = [](double kk) {
    // The low 12 bits of the shifted sum hold kk + 1023, the biased exponent of 2^kk.
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(kk + (kShift + 1023.0)) << 52);
  };
  return p * pow2(k1) * pow2(k2);
}

}  // namespace kx::stats
