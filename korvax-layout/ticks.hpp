// Axis ticks: nice tick positions inside a closed interval and their fixed-point labels,
// printed with the shared fixed-decimal form of korvax-core/format.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvax-core/format.hpp"
#include "korvax-core/result.hpp"

namespace kx::layout {

struct Tick {
  double value = 0.0;
  std::string label;
};

// The tick step for a span and a tick budget n >= 2: the first of K, 2K, 2.5K, 5K (K a power
// of ten near span / n) that keeps span / step within n - 1, else 10K; 1.0 for a zero or
// infinite span.
double tick_step(double span, std::uint64_t n);

// Digits after the decimal point needed to print multiples of `step` exactly (0..17).
int label_precision(double step);

// Tick positions and labels for [min(vmin, vmax), max(vmin, vmax)] with about max_ticks ticks
// (fewer than 2 counts as 2). Fails only when the tick list could not be held in memory.
[[nodiscard]] Result<std::vector<Tick>> nice_ticks(double vmin, double vmax,
                                                  std::uint64_t max_ticks);

}  // namespace kx::layout
