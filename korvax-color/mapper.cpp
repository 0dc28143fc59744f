// The mapping loop: chunks of values in parallel, each chunk writing only its own slots and
// reporting the largest LUT index it used, so the LUT length is checked once afterwards.
#include "korvax-color/mapper.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "korvax-core/pool.hpp"

namespace kx {

namespace {

constexpr std::size_t kChunk = 1 << 16;

// Runs the mapping for one scale kind, with the kind's function inlined into the loop.
template <class Scale>
int map_chunk(const ColorMapper& m, Scale scale, const double* v, std::uint16_t* out,
              std::size_t n) {
  int top = -1;
  const double lo = m.lo, span = m.span;
  for (std::size_t i = 0; i < n; ++i) {
    const double h = scale(v[i]);
    std::uint16_t idx = ColorMapper::kNoColour;
    if (std::isfinite(h)) {
      double t = (h - lo) / span;
      if (t < 0.0) t = 0.0;
      if (t > 1.0) t = 1.0;
      idx = ColorMapper::index_for(static_cast<float>(t));
      top = std::max(top, static_cast<int>(idx));
    }
    out[i] = idx;
  }
  return top;
}

int map_any(const ColorMapper& m, const double* v, std::uint16_t* out, std::size_t n) {
  if (m.norm.kind == ScaleFn::Kind::Linear) {
    return map_chunk(m, [](double x) { return x; }, v, out, n);
  }
  const ScaleFn s = m.norm;
  return map_chunk(m, [s](double x) { return s.apply(x); }, v, out, n);
}

}  // namespace

ColorMapper ColorMapper::make(SharedBytes lut, ScaleFn norm, double vmin, double vmax) {
  ColorMapper m;
  m.lut = lut ? std::move(lut) : std::make_shared<const Bytes>();
  m.norm = norm;
  m.lo = norm.apply(vmin);
  const double hi = norm.apply(vmax);
  m.span = m.lo < hi ? hi - m.lo : 1.0;
  return m;
}

Result<std::monostate> ColorMapper::map_indices(std::span<const double> values,
                                                std::span<std::uint16_t> out) const {
  const std::size_t n = std::min(values.size(), out.size());
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  std::vector<int> tops(chunks, -1);
  parallel_for(chunks, [&](std::size_t c) {
    const std::size_t begin = c * kChunk;
    const std::size_t len = std::min(kChunk, n - begin);
    tops[c] = map_any(*this, values.data() + begin, out.data() + begin, len);
  });
  const int top = tops.empty() ? -1 : *std::max_element(tops.begin(), tops.end());
  const std::size_t have = lut->size();
  if (top >= 0 && have < 4 * (static_cast<std::size_t>(top) + 1)) {
    return Error::internal("lookup table of " + std::to_string(have) +
                           " bytes has no entry " + std::to_string(top));
  }
  return std::monostate{};
}

Result<Bytes> ColorMapper::map_rgba(std::span<const double> values) const {
  std::vector<std::uint16_t> idx(values.size());
  Result<std::monostate> r = map_indices(values, idx);
  if (!r.ok()) return r.error();
  Bytes out(4 * values.size(), 0);
  const std::uint8_t* l = lut->data();
  for (std::size_t i = 0; i < idx.size(); ++i) {
    if (idx[i] == kNoColour) continue;
    std::copy_n(l + 4 * std::size_t{idx[i]}, 4, out.data() + 4 * i);
  }
  return out;
}

}  // namespace kx
