// Stop interpolation and colormap metrics.
#include "korvax-color/interp.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kx::color {

namespace {

// IEEE 754 totalOrder as an integer key: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int64_t total_order_key(double x) {
  // Builds 256-entry colormaps by sorting colour stops and interpolating linearly between them in
  // a chosen space, then measures tables through CAM16-UCS. perceptual_uniformity measures how
  // uneven the step sizes are between neighbouring entries. cvd_safety_ratio compares the closest
  // pair among up to 16 samples before and after CVD simulation. to_space and from_space are the
  // only places where interpolation spaces differ.
  auto k = std::bit_cast<std::int64_t>(x);
  // For negative bit patterns, XOR with the maximum flips the magnitude bits so larger magnitudes
  // sort lower; for example, -0.0 becomes -1 while +0.0 stays 0.
  if (k < 0) k ^= std::numeric_limits<std::int64_t>::max();
  return k;
}

Vec3 to_space(const Rgb8& c, InterpSpace space) {
  switch (space) {
    case InterpSpace::Oklab:
      return srgb_to_oklab(c);
    case InterpSpace::Lab:
      return srgb_to_lab(c);
    case InterpSpace::Linear:
      return {srgb_decode(c[0]), srgb_decode(c[1]), srgb_decode(c[2])};
    case InterpSpace::Srgb:
      break;
  }
  // Encoded sRGB interpolates the byte values scaled to [0, 1].
  return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0};
}

Rgb8 from_space(const Vec3& v, InterpSpace space) {
  switch (space) {
    case InterpSpace::Oklab:
      return oklab_to_srgb(v);
    case InterpSpace::Lab:
      return lab_to_srgb(v);
    case InterpSpace::Linear:
      return linear_to_bytes(v);
    case InterpSpace::Srgb:
      break;
  }
  return {quantize_channel(v[0]), quantize_channel(v[1]), quantize_channel(v[2])};
}

// Minimum pairwise distance, ignoring NaN distances; +inf without pairs.
double min_pair_distance(std::span<const Vec3> ucs) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < ucs.size(); ++i) {
    for (std::size_t j = i + 1; j < ucs.size(); ++j) {
      const double d = cam16ucs_distance(ucs[i], ucs[j]);
      // A NaN distance fails this comparison, so it never becomes the minimum.
      if (d < best) best = d;
    }
  }
  return best;
}

}  // namespace

InterpSpace parse_interp_space(std::string_view name) {
  if (name == "lab") return InterpSpace::Lab;
  if (name == "linear") return InterpSpace::Linear;
  if (name == "srgb") return InterpSpace::Srgb;
  // Any unrecognised name, including an empty one, falls back to Oklab.
  return InterpSpace::Oklab;
}

Result<RgbTable> table_from_stops(std::vector<ColorStop> stops, InterpSpace space) {
  if (stops.empty()) return Error::internal("table_from_stops needs at least one stop");
  // The stable sort keeps stops with equal positions in their given order, and totalOrder gives
  // NaN positions a fixed place at the ends.
  std::stable_sort(stops.begin(), stops.end(), [](const ColorStop& a, const ColorStop& b) {
    return total_order_key(a.position) < total_order_key(b.position);
  });
  std::vector<Vec3> c(stops.size());
  for (std::size_t k = 0; k < stops.size(); ++k) c[k] = to_space(stops[k].colour, space);
  const double first = stops.front().position, last = stops.back().position;
  RgbTable out(kColormapSize);
  for (std::size_t i = 0; i < kColormapSize; ++i) {
    const double t = static_cast<double>(i) / 255.0;
    Vec3 v = c.back();
    // Entries at or before the first stop take its colour, and entries at or after the last stop
    // take the default, which is the last colour.
    if (t <= first) {
      v = c.front();
    } else if (!(t >= last)) {
      for (std::size_t k = 0; k + 1 < stops.size(); ++k) {
        const double p0 = stops[k].position, p1 = stops[k + 1].position;
        // The scan stops at the first segment whose end reaches t, so the first of several stops
        // at one position wins.
        if (!(t <= p1)) continue;
        // A zero-width segment would divide by zero, so it takes its left colour instead.
        const double f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0;
        for (std::size_t ch = 0; ch < 3; ++ch) v[ch] = c[k][ch] + f * (c[k + 1][ch] - c[k][ch]);
        break;
      }
    }
    out[i] = from_space(v, space);
  }
  return out;
}

double perceptual_uniformity(std::span<const Rgb8> table) {
  const std::size_t n = table.size();
  if (n < 3) return 0.0;
  std::vector<double> d(n - 1);
  Vec3 prev = srgb_to_cam16ucs(table[0]);
  double sum = 0.0;
  for (std::size_t k = 1; k < n; ++k) {
    const Vec3 cur = srgb_to_cam16ucs(table[k]);
    d[k - 1] = cam16ucs_distance(prev, cur);
    sum += d[k - 1];
    prev = cur;
  }
  const double steps = static_cast<double>(n - 1);
  const double mean = sum / steps;
  // A near-zero mean step, such as a constant table, would make the ratio blow up, so it is
  // reported as 0.
  if (mean <= 1e-9) return 0.0;
  double var = 0.0;
  for (const double x : d) var += (x - mean) * (x - mean);
  return std::sqrt(var / steps) / mean;
}

double cvd_safety_ratio(std::span<const Rgb8> table, CvdKind kind) {
  const std::size_t n = table.size();
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  std::vector<Rgb8> samples;
  if (n <= 16) {
    samples.assign(table.begin(), table.end());
  } else {
    // Sixteen indices spread evenly from first to last; n = 256 gives k * 255 / 15 = 17k, which is
    // 0, 17, and so on up to 255.
    for (std::size_t k = 0; k < 16; ++k) samples.push_back(table[k * (n - 1) / 15]);
  }
  std::vector<Vec3> ucs(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) ucs[i] = srgb_to_cam16ucs(samples[i]);
  const double d_orig = min_pair_distance(ucs);
  // If two samples already coincide, simulation cannot make them closer, so the ratio is 1.
  if (d_orig <= 1e-9) return 1.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ucs[i] = srgb_to_cam16ucs(simulate_cvd(samples[i], kind));
  }
  const double d_sim = min_pair_distance(ucs);
  const double r = d_sim / d_orig;
  // A single entry gives inf / inf, which is NaN; it is returned unclamped because std::clamp
  // would pass NaN through anyway.
  if (std::isnan(r)) return r;
  return std::clamp(r, 0.0, 1.0);
}

}  // namespace kx::color
