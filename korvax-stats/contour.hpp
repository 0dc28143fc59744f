// Contours of a regular grid: iso-lines by marching squares joined into polylines, and
// filled contour bands rendered as an RGBA raster; pure functions over plain arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"

namespace kx::stats {

// One piece of an iso-line inside one cell, with the identifiers of the cell edges its
// ends lie on. Neighbouring cells give a shared edge the same identifier.
struct IsoSeg {
  kx::Point start;
  kx::Point end;
  std::uint64_t start_edge = 0;
  std::uint64_t end_edge = 0;
};

// Segments of one level; lines' points live in one shared array.
struct ContourLine {
  std::size_t level = 0;  // position in the levels list
  bool closed = false;    // a closed line does not repeat its first point
  std::size_t begin = 0;  // [begin, end) in ContourLines::points
  std::size_t end = 0;
};

struct ContourLines {
  std::vector<ContourLine> lines;
  std::vector<kx::Point> points;
};

// Edge identifier -> the (at most two) segments touching it, by index into a segment list.
// Open addressing over a power-of-two table sized once for the segment count.
class EdgeMap {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Slot {
    std::uint64_t edge = kEmpty;
    std::size_t first = kNone;
    std::size_t second = kNone;
  };

  explicit EdgeMap(std::size_t max_edges);
  // Records that segment `seg` touches `edge`; false if two segments already touch it.
  bool add(std::uint64_t edge, std::size_t seg);
  // The slot of `edge`; every looked-up edge has been added.
  const Slot& at(std::uint64_t edge) const { return slots_[find(edge)]; }

 private:
  static constexpr std::uint64_t kEmpty = static_cast<std::uint64_t>(-1);
  std::size_t find(std::uint64_t edge) const;
  std::vector<Slot> slots_;
  int shift_ = 0;
};

// Marching squares for one level over a w x h row-major grid (w, h >= 2), appending the
// cells' segments in cell order. `bad` flags non-finite values (nullptr when there are none).
void march_level(std::span<const double> z, std::size_t w, std::size_t h, double level,
                 const std::uint8_t* bad, std::vector<IsoSeg>& segs);

// Walks one polyline from segment `start_seg` through `start_edge`, marking the segments it
// uses and appending its points; returns whether it closed on itself.
bool _stitch_polylines(std::span<const IsoSeg> segs, const EdgeMap& map, std::uint64_t start_edge,
                       std::size_t start_seg, std::vector<std::uint8_t>& used,
                       std::vector<kx::Point>& points);

// Joins one level's segments into polylines tagged with `level`: open lines (walked from
// their open ends) first, then closed rings. Fails only on a broken edge invariant.
[[nodiscard]] kx::Result<bool> stitch_level(std::span<const IsoSeg> segs, std::size_t level,
                                           ContourLines& out);

// Iso-lines for every level in order, in grid index coordinates (x = column, y = row).
// `result_bytes_per_point` is what the caller's result costs per line point: as soon as the
// points traced so far would cost more than the allocation limit, the remaining levels are
// not traced and the call fails with the allocation guard's MemoryError (naming the points
// found by then, a lower bound).
[[nodiscard]] kx::Result<ContourLines> contour_lines(std::span<const double> values,
                                                     std::uint64_t w, std::uint64_t h,
                                                     std::span<const double> levels,
                                                     double result_bytes_per_point = 16.0);

struct FilledImage {
  kx::Bytes pixels;  // width * height RGBA, rows top to bottom
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// Filled bands by bilinear interpolation, `upsample` pixels per grid step; data row 0 is
// the bottom image row. `band_lut` holds 4 bytes (RGBA) per band.
[[nodiscard]] kx::Result<FilledImage> contourf_image(std::span<const double> values,
                                                     std::uint64_t w, std::uint64_t h,
                                                     std::span<const double> edges,
                                                     std::span<const std::uint8_t> band_lut,
                                                     std::uint64_t upsample);

}  // namespace kx::stats
