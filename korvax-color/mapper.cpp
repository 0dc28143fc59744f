// The mapping loop: chunks of values in parallel, each chunk writing only its own slots and
// counting how often it used each LUT index, so the LUT length is checked once afterwards.
#include "korvax-color/mapper.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "korvax-core/pool.hpp"
#include "korvax-core/target_clones.hpp"

namespace kx::color {

namespace {

constexpr std::size_t kChunk = 1 << 16;

// The mapping runs in blocks, in two passes that the compiler vectorises (with trapping
// math off for this file): scaled value -> position x 255 in single precision (-1 when the
// scaled value is not finite), then position -> LUT index.
constexpr std::size_t kBlock = 2048;

template <class Scale>
[[gnu::always_inline]] inline void scaled_positions(Scale scale, double lo, double span,
                                                    const double* v, float* q, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const double h = scale(v[i]);
    double t = (h - lo) / span;
    t = !(t >= 0.0) ? 0.0 : t;  // a NaN position (NaN lo) takes entry 0 like a low one
    t = t > 1.0 ? 1.0 : t;
    const float p = static_cast<float>(t) * 255.0f;
    q[i] = h - h == 0.0 ? p : -1.0f;  // h - h is NaN for infinities and NaN
  }
}

// Indices for one block.
[[gnu::always_inline]] inline void positions_to_indices(const float* q, std::uint16_t* out,
                                                        std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const float p = q[i];
    const float r = p > 0.0f ? p : 0.0f;
    const auto k = static_cast<std::int32_t>(r);  // truncation; r - k is exact
    const std::int32_t idx = k + (r - static_cast<float>(k) >= 0.5f ? 1 : 0);
    out[i] = static_cast<std::uint16_t>(p < 0.0f ? ColorMapper::kNoColour : idx);
  }
}

template <class Scale>
[[gnu::always_inline]] inline void map_chunk(const ColorMapper& m, Scale scale, const double* v,
                                             std::uint16_t* out, std::size_t n,
                                             ColorMapper::IndexUses& uses) {
  float q[kBlock];
  for (std::size_t b = 0; b < n; b += kBlock) {
    const std::size_t len = std::min(kBlock, n - b);
    scaled_positions(scale, m.lo, m.span, v + b, q, len);
    positions_to_indices(q, out + b, len);
    for (std::size_t i = 0; i < len; ++i) ++uses[out[b + i]];
  }
}

// The linear scale is the common case: also built for AVX2, chosen at load time.
KX_TARGET_CLONES("avx2", "default") void map_chunk_linear(
    const ColorMapper& m, const double* v, std::uint16_t* out, std::size_t n,
    ColorMapper::IndexUses& uses) {
  map_chunk(m, [](double x) { return x; }, v, out, n, uses);
}

void map_any(const ColorMapper& m, const double* v, std::uint16_t* out, std::size_t n,
             ColorMapper::IndexUses& uses) {
  if (m.norm.kind == ScaleFn::Kind::Linear) {
    map_chunk_linear(m, v, out, n, uses);
  } else {
    const ScaleFn s = m.norm;
    map_chunk(m, [s](double x) { return s(x); }, v, out, n, uses);
  }
}

}  // namespace

ColorMapper ColorMapper::make(SharedBytes lut, ScaleFn norm, double vmin, double vmax) {
  ColorMapper m;
  m.lut = lut ? std::move(lut) : std::make_shared<const Bytes>();
  m.norm = norm;
  m.lo = norm(vmin);
  const double hi = norm(vmax);
  m.span = m.lo < hi ? hi - m.lo : 1.0;
  return m;
}

Result<ColorMapper::IndexUses> ColorMapper::map_indices(std::span<const double> values,
                                                        std::span<std::uint16_t> out) const {
  const std::size_t n = std::min(values.size(), out.size());
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  std::vector<IndexUses> chunk_uses(chunks);
  parallel_for(chunks, [&](std::size_t c) {
    const std::size_t begin = c * kChunk;
    chunk_uses[c].fill(0);
    map_any(*this, values.data() + begin, out.data() + begin, std::min(kChunk, n - begin),
            chunk_uses[c]);
  });
  IndexUses uses{};
  for (const IndexUses& u : chunk_uses) {
    for (std::size_t i = 0; i < uses.size(); ++i) uses[i] += u[i];
  }
  std::size_t need = 0;  // largest index used + 1
  for (std::size_t i = 0; i < kNoColour; ++i) {
    if (uses[i] > 0) need = i + 1;
  }
  const std::size_t have = lut->size();
  if (have < 4 * need) {
    return Error::internal("lookup table of " + std::to_string(have) + " bytes has no entry " +
                           std::to_string(need - 1));
  }
  return uses;
}

Result<Bytes> ColorMapper::map_rgba(std::span<const double> values) const {
  std::vector<std::uint16_t> idx(values.size());
  Result<IndexUses> r = map_indices(values, idx);
  if (!r.ok()) return r.error();
  Bytes out(4 * values.size(), 0);
  const std::uint8_t* l = lut->data();
  for (std::size_t i = 0; i < idx.size(); ++i) {
    if (idx[i] == kNoColour) continue;
    std::copy_n(l + 4 * std::size_t{idx[i]}, 4, out.data() + 4 * i);
  }
  return out;
}

}  // namespace kx::color
