// Figure layout solver: track division and per-axes strip placement.
#include "korvax-layout/layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "korvax-core/format.hpp"
#include "korvax-core/limits.hpp"

namespace kx::layout {

namespace {

// Lengths clamp at zero; a NaN length also becomes zero.
double clamp0(double v) { return v > 0.0 ? v : 0.0; }

// Refuses results that could not be held: a grid of 10^5 x 10^5 axes is a mistake, and
// letting it through would exhaust memory long before it failed cleanly.
[[nodiscard]] std::optional<Error> check_size(const char* what, double count, double bytes_each) {
  const double bytes = count * bytes_each;
  if (bytes <= kAllocLimitBytes) return std::nullopt;
  return Error::memory("solve_layout would allocate " + format_fixed(count, 0) + " " + what +
                       " (" + format_fixed(bytes / 1e9, 1) + " GB, limit " +
                       format_fixed(kAllocLimitBytes / 1e9, 0) + " GB); reduce the grid size");
}

bool usable_ratios(const std::optional<std::vector<double>>& ratios, std::size_t n) {
  if (!ratios || ratios->size() != n) return false;
  return std::all_of(ratios->begin(), ratios->end(),
                     [](double r) { return std::isfinite(r) && r > 0.0; });
}

AxesRects place_axes(const Tracks& rows, const Tracks& cols, double left, double top,
                     const GridSpan& span, const AxesBands& b) {
  const std::size_t n_rows = rows.sizes.size();
  const std::size_t n_cols = cols.sizes.size();
  // A span starting outside the grid moves onto its last track; one reaching past the
  // edge is cut there. Written so that huge spans cannot wrap around.
  const std::size_t r0 = static_cast<std::size_t>(std::min<std::uint64_t>(span.row, n_rows - 1));
  const std::size_t c0 = static_cast<std::size_t>(std::min<std::uint64_t>(span.col, n_cols - 1));
  const std::size_t r1 =
      r0 + static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(span.rowspan, 1), n_rows - r0));
  const std::size_t c1 =
      c0 + static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(span.colspan, 1), n_cols - c0));

  AxesRects a;
  a.cell.x = left + cols.offsets[c0];
  a.cell.y = top + rows.offsets[r0];
  a.cell.w = clamp0(cols.offsets[c1 - 1] + cols.sizes[c1 - 1] - cols.offsets[c0]);
  a.cell.h = clamp0(rows.offsets[r1 - 1] + rows.sizes[r1 - 1] - rows.offsets[r0]);
  const Rect& cell = a.cell;

  Rect& plot = a.plot;
  plot.x = cell.x + b.ylabel_w + b.y_tick_w + clamp0(b.y_tick_min_w - b.y_tick_w);
  plot.y = cell.y + b.title_h;
  plot.h = clamp0(cell.h - b.title_h - b.xlabel_h - b.x_tick_h - b.cbar_h);
  plot.w = clamp0(cell.x + cell.w - b.cbar_w - b.right_w - plot.x);
  const double pb = plot.y + plot.h;

  a.title = {cell.x, cell.y, cell.w, b.title_h};
  a.x_tick = {plot.x, pb, plot.w, b.x_tick_h};
  a.xlabel = {plot.x, pb + b.x_tick_h, plot.w, b.xlabel_h};
  a.ylabel = {cell.x, cell.y, b.ylabel_w, cell.h};
  // The tick strip hugs the ylabel strip even when y_tick_min_w pushes the plot further.
  a.y_tick = {cell.x + b.ylabel_w, plot.y, b.y_tick_w, plot.h};
  if (b.cbar_h > 0.0) {
    a.cbar = {plot.x, pb + b.x_tick_h + b.xlabel_h, plot.w, b.cbar_h};
  } else {
    a.cbar = {cell.x + cell.w - b.cbar_w, cell.y, b.cbar_w, cell.h};
  }
  return a;
}

}  // namespace

Tracks tracks(std::size_t n, const std::optional<std::vector<double>>& ratios, double total,
              double gap) {
  Tracks t;
  t.sizes.assign(n, 1.0);
  if (usable_ratios(ratios, n)) t.sizes = *ratios;  // weights first, scaled below
  double sum = 0.0;
  for (double w : t.sizes) sum += w;
  const double free = clamp0(total - static_cast<double>(n - 1) * gap);
  for (double& s : t.sizes) s = s * free / sum;
  t.offsets.resize(n);
  t.offsets[0] = 0.0;
  for (std::size_t i = 0; i + 1 < n; ++i) t.offsets[i + 1] = t.offsets[i] + (t.sizes[i] + gap);
  return t;
}

Result<FigureLayout> solve_layout(const FigureSpec& fig) {
  const std::uint64_t n_rows = std::max<std::uint64_t>(fig.nrows, 1);
  const std::uint64_t n_cols = std::max<std::uint64_t>(fig.ncols, 1);
  const double track_count = static_cast<double>(n_rows) + static_cast<double>(n_cols);
  if (auto e = check_size("grid tracks", track_count, 2 * sizeof(double))) return *e;
  const double placements = fig.spans ? static_cast<double>(fig.spans->size())
                                       : static_cast<double>(n_rows) * static_cast<double>(n_cols);
  if (auto e = check_size("axes", placements, sizeof(AxesRects))) return *e;

  const double m = fig.outer_margin;
  const double avail_w = clamp0(fig.width - 2 * m);
  const double avail_h = clamp0(fig.height - 2 * m);
  const Tracks cols = tracks(static_cast<std::size_t>(n_cols), fig.width_ratios,
                             clamp0(avail_w - fig.legend_w), fig.wspace);
  const Tracks rows = tracks(static_cast<std::size_t>(n_rows), fig.height_ratios,
                             clamp0(avail_h - fig.suptitle_h), fig.hspace);
  const double left = m;
  const double top = m + fig.suptitle_h;

  const AxesBands none{};
  auto bands_for = [&](std::uint64_t k) -> const AxesBands& {
    return k < fig.cells.size() ? fig.cells[static_cast<std::size_t>(k)] : none;
  };

  FigureLayout out;
  out.axes.reserve(static_cast<std::size_t>(placements));
  if (fig.spans) {
    for (std::size_t k = 0; k < fig.spans->size(); ++k) {
      out.axes.push_back(place_axes(rows, cols, left, top, (*fig.spans)[k], bands_for(k)));
    }
  } else {
    for (std::uint64_t r = 0; r < n_rows; ++r) {
      for (std::uint64_t c = 0; c < n_cols; ++c) {
        out.axes.push_back(
            place_axes(rows, cols, left, top, GridSpan{r, c, 1, 1}, bands_for(r * n_cols + c)));
      }
    }
  }
  out.suptitle = {m, m, avail_w, fig.suptitle_h};
  // The legend strip is not clamped: one wider than the free width starts left of the margin.
  out.legend = {m + avail_w - fig.legend_w, m + fig.suptitle_h, fig.legend_w,
                clamp0(avail_h - fig.suptitle_h)};
  return out;
}

}  // namespace kx::layout
