// Histograms, 2D histograms, hexagonal binning and Gaussian kernel density estimates over
// plain float arrays; pure functions, safe to run without the interpreter lock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "korvax-core/result.hpp"

namespace kx::stats {

struct Histogram {
  std::vector<double> edges;   // counts.size() + 1 entries
  std::vector<double> counts;  // or densities
};

// Equal-width bins over `range` or the finite extent of `values`; values outside the
// bounds and non-finite values are not counted.
Histogram histogram(std::span<const double> values, std::uint64_t bins,
                    std::optional<std::array<double, 2>> range, bool density);

// nx * ny counts, index ix + nx * iy. Fails for an empty axis or above the allocation limit.
[[nodiscard]] kx::Result<std::vector<double>> hist2d(std::span<const double> xs,
                                                     std::span<const double> ys, std::uint64_t nx,
                                                     std::uint64_t ny, double xlo, double xhi,
                                                     double ylo, double yhi);

struct HexCell {
  double x = 0.0;
  double y = 0.0;
  double count = 0.0;
};

struct Hexbin {
  std::vector<HexCell> cells;  // lattice A row by row, then lattice B row by row
  double sx = 0.0;
  double sy = 0.0;
};

// Lattice sizes for a grid size: nx = max(gridsize, 1), ny = max(trunc(nx / sqrt 3), 1).
std::array<std::uint64_t, 2> hexbin_shape(std::uint64_t gridsize);

Hexbin hexbin(std::span<const double> xs, std::span<const double> ys, std::uint64_t gridsize,
              double xlo, double xhi, double ylo, double yhi);

// One density per grid point; `bandwidth` <= 0 or NaN selects Scott's rule.
std::vector<double> gaussian_kde(std::span<const double> samples, std::span<const double> grid,
                                 double bandwidth);

}  // namespace kx::stats
