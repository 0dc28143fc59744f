// Figure layout solver: splits a figure into row and column tracks and places every axes
// with its title, label, tick-label and colorbar strips, all in points with y down.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "korvax-core/result.hpp"

namespace kx::layout {

struct Rect {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
};

// The room one axes needs for its decorations, in points (one band tuple of the caller).
struct AxesBands {
  double title_h = 0.0;
  double xlabel_h = 0.0;
  double ylabel_w = 0.0;
  double x_tick_h = 0.0;
  double y_tick_w = 0.0;
  double cbar_w = 0.0;
  double cbar_h = 0.0;  // > 0 selects a horizontal colorbar
  double y_tick_min_w = 0.0;
  double right_w = 0.0;
};

struct GridSpan {
  std::uint64_t row = 0;
  std::uint64_t col = 0;
  std::uint64_t rowspan = 1;
  std::uint64_t colspan = 1;
};

struct FigureSpec {
  double width = 0.0;
  double height = 0.0;
  std::uint64_t nrows = 1;
  std::uint64_t ncols = 1;
  std::vector<AxesBands> cells;
  double outer_margin = 5.0;
  double hspace = 0.0;
  double wspace = 0.0;
  double suptitle_h = 0.0;
  double legend_w = 0.0;
  std::optional<std::vector<GridSpan>> spans;
  std::optional<std::vector<double>> width_ratios;
  std::optional<std::vector<double>> height_ratios;
};

struct AxesRects {
  Rect cell;
  Rect plot;
  Rect title;
  Rect xlabel;
  Rect ylabel;
  Rect x_tick;
  Rect y_tick;
  Rect cbar;
};

struct FigureLayout {
  std::vector<AxesRects> axes;
  Rect suptitle;
  Rect legend;
};

struct Tracks {
  std::vector<double> sizes;
  std::vector<double> offsets;
};

// Sizes and start offsets of n >= 1 tracks sharing `total` with `gap` between neighbours.
// Ratios are used only when there are exactly n of them, all finite and positive.
Tracks tracks(std::size_t n, const std::optional<std::vector<double>>& ratios, double total,
              double gap);

// Places every axes. Odd numbers never fail (lengths clamp at zero); only a grid or span
// list whose result could not be held in memory is refused, with a memory error.
[[nodiscard]] Result<FigureLayout> solve_layout(const FigureSpec& fig);

}  // namespace kx::layout
