// Data ranges for autoscaling: the finite minimum and maximum of raw float arrays in one
// pass, under four qualifying rules (plain, positive, paired vertices, value plus offset).
#pragma once

#include <array>
#include <optional>
#include <span>

namespace kx::layout {

// The smallest and largest qualifying value; among equal extremes the first value met is
// kept (visible only for signed zeros). Each scan answers nothing when no value qualifies.
struct DataRange {
  double min = 0.0;
  double max = 0.0;
};

// Over the finite values.
std::optional<DataRange> data_range(std::span<const double> values);
// Over the finite values above zero.
std::optional<DataRange> positive_range(std::span<const double> values);
// x and y ranges over the vertices whose two coordinates are both finite; the longer
// array's extra entries are ignored.
std::optional<std::array<DataRange, 2>> paired_range(std::span<const double> xs,
                                                     std::span<const double> ys);
// Over the finite values among values[i] + offsets[i] and, when two-sided,
// values[i] - offsets[i]; each end is tested by itself.
std::optional<DataRange> offset_range(std::span<const double> values,
                                      std::span<const double> offsets, bool two_sided);

}  // namespace kx::layout
