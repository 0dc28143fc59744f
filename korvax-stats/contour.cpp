// Marching squares with the centre-value saddle rule, linear-time stitching through an
// edge map, and the filled-band raster. Levels and image rows are computed in parallel;
// each writes only its own output, which is then joined in a fixed order.
#include "korvax-stats/contour.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "korvax-core/format.hpp"
#include "korvax-core/limits.hpp"
#include "korvax-core/pool.hpp"
#include "korvax-stats/guard.hpp"

namespace kx::stats {

// ---- edge map -------------------------------------------------------------------------

EdgeMap::EdgeMap(std::size_t max_edges) {
  // Sizes the table to the smallest power of two that is at least 16 and at least twice max_edges,
  // so at most half the slots fill when no more than max_edges distinct edges are added. bits
  // tracks log2 of the size, and shift_ keeps that many top bits of the hash; for example,
  // max_edges 20 needs 40 slots, giving 64 slots, bits 6 and shift_ 58.
  std::size_t cap = 16;
  int bits = 4;
  while (cap < 2 * max_edges) {
    cap <<= 1;
    ++bits;
  }
  slots_.resize(cap);
  shift_ = 64 - bits;
}

std::size_t EdgeMap::find(std::uint64_t edge) const {
  // Fibonacci hashing spreads the nearly sequential edge identifiers over the table.
  const std::size_t mask = slots_.size() - 1;
  // The top bits of the 64-bit product give an index below the table size. Linear probing then
  // stops at the slot holding this edge or at the first empty slot, and an empty slot exists while
  // the table is at most half full.
  std::size_t i = static_cast<std::size_t>((edge * 0x9E3779B97F4A7C15ull) >> shift_);
  while (slots_[i].edge != edge && slots_[i].edge != kEmpty) i = (i + 1) & mask;
  return i;
}

bool EdgeMap::add(std::uint64_t edge, std::size_t seg) {
  // The first segment on an edge claims an empty slot and the second fills second. A third segment
  // returns false, which stitch_level reports as an error.
  Slot& s = slots_[find(edge)];
  if (s.edge == kEmpty) {
    s.edge = edge;
    s.first = seg;
    return true;
  }
  if (s.second != kNone) return false;
  s.second = seg;
  return true;
}

// ---- marching squares -------------------------------------------------------------------

namespace {

// Gives the fraction along the edge from value a to value b at which the interpolated value equals
// level; for example a=1, b=3 and level 2.5 give 0.75. Equal ends give the midpoint instead of
// dividing by zero.
inline double crossing(double a, double b, double level) {
  return b == a ? 0.5 : (level - a) / (b - a);
}

void emit_cell(const double* z0, const double* z1, std::size_t r, std::size_t c, std::size_t w,
               unsigned cs, double level, std::vector<IsoSeg>& segs) {
  const double tl = z0[c];
  const double tr = z0[c + 1];
  const double br = z1[c + 1];
  const double bl = z1[c];
  const double fr = static_cast<double>(r);
  const double fc = static_cast<double>(c);
  // Each grid point (r, c) owns two identifiers: 2*(r*w+c) for the horizontal edge to its right
  // and that plus one for the vertical edge below it. The cell's right edge is therefore point
  // c+1's vertical edge (top_id + 3), and its bottom is row r+1's horizontal edge. With w=4, r=1
  // and c=2, the ids are top 12, left 13, right 15 and bottom 20.
  const std::uint64_t top_id = 2 * (static_cast<std::uint64_t>(r) * w + c);
  const std::uint64_t left_id = top_id + 1;
  const std::uint64_t right_id = top_id + 3;
  const std::uint64_t bottom_id = 2 * ((static_cast<std::uint64_t>(r) + 1) * w + c);
  const auto top = [&] { return kx::Point{fc + crossing(tl, tr, level), fr}; };
  const auto left = [&] { return kx::Point{fc, fr + crossing(tl, bl, level)}; };
  const auto right = [&] { return kx::Point{fc + 1.0, fr + crossing(tr, br, level)}; };
  const auto bottom = [&] { return kx::Point{fc + crossing(bl, br, level), fr + 1.0}; };
  // Complementary codes such as 1 and 14 cross the same two edges, so one segment serves both.
  switch (cs) {
    case 1:
    case 14:
      segs.push_back({bottom(), left(), bottom_id, left_id});
      break;
    case 2:
    case 13:
      segs.push_back({right(), bottom(), right_id, bottom_id});
      break;
    case 3:
    case 12:
      segs.push_back({right(), left(), right_id, left_id});
      break;
    case 4:
    case 11:
      segs.push_back({top(), right(), top_id, right_id});
      break;
    case 6:
    case 9:
      segs.push_back({top(), bottom(), top_id, bottom_id});
      break;
    case 7:
    case 8:
      segs.push_back({top(), left(), top_id, left_id});
      break;
    // These are the saddle cases. Code 5 has TR and BL above the level, and code 10 has TL and BR
    // above. When a is true, the segments cut off the TL and BR corners, which joins TR with BL
    // through the centre. For code 5 with tl=0, tr=1, br=0, bl=1 and level 0.5, the centre is 0.5,
    // so a is true.
    case 5:
    case 10: {
      const double centre = (tl + tr + br + bl) * 0.25;
      const bool a = cs == 5 ? centre >= level : centre < level;
      if (a) {
        segs.push_back({left(), top(), left_id, top_id});
        segs.push_back({right(), bottom(), right_id, bottom_id});
      } else {
        segs.push_back({top(), right(), top_id, right_id});
        segs.push_back({bottom(), left(), bottom_id, left_id});
      }
      break;
    }
    default:
      break;
  }
}

// Per grid point of one row: 1 where the value is at or above the level.
void above_row(const double* z, std::size_t w, double level, std::uint8_t* out) {
  // NaN compares false and reads as below the level; march_level drops the cells that touch it
  // through the bad flags.
  for (std::size_t c = 0; c < w; ++c) out[c] = z[c] >= level ? 1 : 0;
}

}  // namespace

void march_level(std::span<const double> z, std::size_t w, std::size_t h, double level,
                 const std::uint8_t* bad, std::vector<IsoSeg>& segs) {
  // Two rows of "above" flags combined as 2 * upper + lower, so a cell's four corners are
  // the pair codes at c and c + 1, and a cell is crossed only where they differ or are mixed.
  std::vector<std::uint8_t> up(w);
  std::vector<std::uint8_t> down(w);
  std::vector<std::uint8_t> pair(w);
  above_row(z.data(), w, level, up.data());
  for (std::size_t r = 0; r + 1 < h; ++r) {
    const double* z0 = z.data() + r * w;
    const double* z1 = z0 + w;
    above_row(z1, w, level, down.data());
    for (std::size_t c = 0; c < w; ++c) {
      pair[c] = static_cast<std::uint8_t>(2 * up[c] + down[c]);
    }
    for (std::size_t c = 0; c + 1 < w; ++c) {
      const unsigned p = pair[c];
      const unsigned q = pair[c + 1];
      // Equal pair codes of 0 or 3 mean all four corners lie on one side, so the cell is skipped
      // before building its code.
      if (p == q && (p == 0 || p == 3)) continue;
      // Corners TL, TR, BR, BL weigh 8, 4, 2, 1.
      const unsigned cs = ((p >> 1) << 3) | ((q >> 1) << 2) | ((q & 1) << 1) | (p & 1);
      if (cs == 0 || cs == 15) continue;
      if (bad != nullptr) {
        const std::size_t i = r * w + c;
        // Any non-finite corner drops the whole cell, so lines end at its edges and become open
        // ends for stitching.
        if (bad[i] | bad[i + 1] | bad[i + w] | bad[i + w + 1]) continue;
      }
      emit_cell(z0, z1, r, c, w, cs, level, segs);
    }
    // The lower row's flags become the next row's upper flags, so each grid row is compared with
    // the level only once.
    std::swap(up, down);
  }
}

// ---- stitching --------------------------------------------------------------------------

namespace {

// Assumes edge is one of the segment's two edges.
inline kx::Point point_on(const IsoSeg& s, std::uint64_t edge) {
  return edge == s.start_edge ? s.start : s.end;
}

}  // namespace

bool _stitch_polylines(std::span<const IsoSeg> segs, const EdgeMap& map, std::uint64_t start_edge,
                       std::size_t start_seg, std::vector<std::uint8_t>& used,
                       std::vector<kx::Point>& points) {
  std::size_t s = start_seg;
  std::uint64_t arrived = start_edge;
  points.push_back(point_on(segs[s], start_edge));
  for (;;) {
    used[s] = 1;
    const IsoSeg& seg = segs[s];
    // The walk leaves each segment by the edge it did not arrive on.
    const std::uint64_t e = seg.start_edge == arrived ? seg.end_edge : seg.start_edge;
    // Coming back to the first edge closes a ring; the first point is not appended again.
    if (e == start_edge) return true;
    points.push_back(point_on(seg, e));
    // The edge e was added for this segment, so the lookup always finds it. The next segment is
    // the unused partner on that edge; having none means the line has reached an open end.
    const EdgeMap::Slot& slot = map.at(e);
    if (slot.first != EdgeMap::kNone && !used[slot.first]) {
      s = slot.first;
    } else if (slot.second != EdgeMap::kNone && !used[slot.second]) {
      s = slot.second;
    } else {
      return false;
    }
    arrived = e;
  }
}

kx::Result<bool> stitch_level(std::span<const IsoSeg> segs, std::size_t level, ContourLines& out) {
  // Each segment adds two edges, so there are at most 2 * segs.size() distinct edges.
  EdgeMap map(2 * segs.size());
  for (std::size_t i = 0; i < segs.size(); ++i) {
    if (!map.add(segs[i].start_edge, i) || !map.add(segs[i].end_edge, i)) {
      return kx::Error::internal("contour_lines: a cell edge is touched by more than two segments");
    }
  }
  std::vector<std::uint8_t> used(segs.size(), 0);
  // An edge touched by only one segment is a line end, at the grid border or beside a dropped
  // cell.
  const auto is_open_end = [&](std::uint64_t e) { return map.at(e).second == EdgeMap::kNone; };
  const auto walk = [&](std::size_t i, std::uint64_t e) {
    const std::size_t begin = out.points.size();
    const bool closed = _stitch_polylines(segs, map, e, i, used, out.points);
    out.lines.push_back({level, closed, begin, out.points.size()});
  };
  // Starting from open ends lets each open line be walked end to end in one piece; the walk stops
  // at the other open end.
  for (std::size_t i = 0; i < segs.size(); ++i) {
    if (used[i]) continue;
    if (is_open_end(segs[i].start_edge)) {
      walk(i, segs[i].start_edge);
    } else if (is_open_end(segs[i].end_edge)) {
      walk(i, segs[i].end_edge);
    }
  }
  // Every segment still unused lies on a ring, where each edge has two segments, so any edge works
  // as the start.
  for (std::size_t i = 0; i < segs.size(); ++i) {
    if (!used[i]) walk(i, segs[i].start_edge);
  }
  return true;
}

// ---- contour lines ----------------------------------------------------------------------

kx::Result<ContourLines> contour_lines(std::span<const double> values, std::uint64_t w,
                                       std::uint64_t h, std::span<const double> levels,
                                       double result_bytes_per_point) {
  auto cells = check_grid("contour_lines", values.size(), w, h);
  if (!cells.ok()) return cells.error();
  ContourLines out;
  if (w < 2 || h < 2 || levels.empty()) return out;
  const std::span<const double> z = values.first(cells.value());

  std::vector<std::uint8_t> bad;
  // The flags are built only when some value is non-finite; otherwise the null pointer lets
  // march_level skip the test entirely.
  if (!std::all_of(z.begin(), z.end(), [](double v) { return std::isfinite(v); })) {
    bad.resize(z.size());
    for (std::size_t i = 0; i < z.size(); ++i) bad[i] = std::isfinite(z[i]) ? 0 : 1;
  }
  const std::uint8_t* badp = bad.empty() ? nullptr : bad.data();

  // Levels are independent: each is traced into its own result, then appended in order.
  // The points traced so far are counted across levels, so that a result that could never be
  // held stops the tracing early instead of after all of it.
  std::vector<ContourLines> per_level(levels.size());
  std::vector<std::optional<kx::Error>> errors(levels.size());
  // Flooring the per-point cost at 1 avoids dividing by zero or by a negative number.
  const double max_points = kx::kAllocLimitBytes / std::max(result_bytes_per_point, 1.0);
  std::atomic<std::uint64_t> traced{0};
  kx::parallel_for(levels.size(), [&](std::size_t k) {
    // This is only an early exit, so relaxed order suffices. Levels already running still finish,
    // which lets the total overshoot the limit.
    if (double(traced.load(std::memory_order_relaxed)) > max_points) return;
    std::vector<IsoSeg> segs;
    march_level(z, w, h, levels[k], badp, segs);
    auto r = stitch_level(segs, k, per_level[k]);
    if (!r.ok()) errors[k] = r.error();
    traced.fetch_add(per_level[k].points.size(), std::memory_order_relaxed);
  });
  if (const std::uint64_t n = traced.load(); double(n) > max_points) {
    return *check_alloc("contour_lines", kx::format_uint(n) + " line points",
                        double(n) * std::max(result_bytes_per_point, 1.0));
  }
  std::size_t nlines = 0;
  std::size_t npoints = 0;
  for (std::size_t k = 0; k < levels.size(); ++k) {
    // Errors are checked in level order, so the lowest failing level is the one reported.
    if (errors[k]) return *errors[k];
    nlines += per_level[k].lines.size();
    npoints += per_level[k].points.size();
  }
  out.lines.reserve(nlines);
  out.points.reserve(npoints);
  for (auto& lv : per_level) {
    const std::size_t base = out.points.size();
    // Each level's ranges are shifted by the points copied before it; if level 0 has 10 points, a
    // level 1 line [0,4) becomes [10,14).
    for (ContourLine line : lv.lines) {
      line.begin += base;
      line.end += base;
      out.lines.push_back(line);
    }
    out.points.insert(out.points.end(), lv.points.begin(), lv.points.end());
    // Each level's arrays are released once copied, so the per-level copies and the joined result
    // are not all held at the same time.
    lv = ContourLines{};
  }
  return out;
}

// ---- filled contours --------------------------------------------------------------------

namespace {

// n * u + 1 as exact decimal text, also when it exceeds 64 bits.
std::string scaled_text(std::uint64_t n, std::uint64_t u) {
  // The 128-bit product cannot overflow for any 64-bit inputs; for example n=3 and u=2 give "7".
  __extension__ using u128 = unsigned __int128;
  u128 v = static_cast<u128>(n) * u + 1;
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

}  // namespace

kx::Result<FilledImage> contourf_image(std::span<const double> values, std::uint64_t w,
                                       std::uint64_t h, std::span<const double> edges,
                                       std::span<const std::uint8_t> band_lut,
                                       std::uint64_t upsample) {
  auto cells = check_grid("contourf_image", values.size(), w, h);
  if (!cells.ok()) return cells.error();
  FilledImage out;
  if (edges.size() < 2 || w < 2 || h < 2) return out;
  // An upsample of 0 is treated as 1.
  const std::uint64_t u = std::max<std::uint64_t>(upsample, 1);
  // Grid column c lands on pixel u*c, so w=3 and u=4 give 9 pixels with data at columns 0, 4 and
  // 8. The sizes are computed in double so that the allocation check itself cannot overflow, at 4
  // bytes per pixel.
  const double fw = static_cast<double>(u) * static_cast<double>(w - 1) + 1.0;
  const double fh = static_cast<double>(u) * static_cast<double>(h - 1) + 1.0;
  if (auto err = check_alloc("contourf_image",
                             scaled_text(w - 1, u) + " x " + scaled_text(h - 1, u) + " px",
                             fw * fh * 4.0)) {
    return *err;
  }
  // Within the limit both sizes fit comfortably in 64 bits.
  const std::size_t W = u * (w - 1) + 1;
  const std::size_t H = u * (h - 1) + 1;
  out.width = W;
  out.height = H;
  out.pixels.assign(W * H * 4, 0);

  const double* z = values.data();
  const double lo_edge = edges.front();
  const double hi_edge = edges.back();
  // Values just outside the outer edges by rounding are still coloured.
  const double tol = std::fabs(hi_edge - lo_edge) * 1e-9;
  const std::size_t nbands_max = edges.size() - 2;  // last band index
  const std::size_t lut_bands = band_lut.size() / 4;
  const double fu = static_cast<double>(u);

  constexpr std::size_t kRowsPerTask = 8;
  const std::size_t tasks = (H + kRowsPerTask - 1) / kRowsPerTask;
  // The lowest band without a colour, per task; the smallest over all tasks is reported.
  constexpr std::size_t kNoBand = static_cast<std::size_t>(-1);
  // Each task writes only its own entry, so no synchronisation is needed.
  std::vector<std::size_t> missing(tasks, kNoBand);
  kx::parallel_for(tasks, [&](std::size_t t) {
    const std::size_t iend = std::min(H, (t + 1) * kRowsPerTask);
    for (std::size_t i = t * kRowsPerTask; i < iend; ++i) {
      // Image row 0 is the top, so it maps to the highest data row. With H=9 and u=4, i=0 gives
      // fy=2, and i=8 gives fy=0.
      const double fy = static_cast<double>(H - 1 - i) / fu;
      // Clamping keeps the top data row in range; there r1 equals r0 and fr is 0.
      const std::size_t r0 = std::min(static_cast<std::size_t>(std::floor(fy)), h - 1);
      const std::size_t r1 = std::min<std::size_t>(r0 + 1, h - 1);
      const double fr = fy - static_cast<double>(r0);
      const double* row0 = z + r0 * w;
      const double* row1 = z + r1 * w;
      std::uint8_t* px = out.pixels.data() + i * W * 4;
      for (std::size_t j = 0; j < W; ++j, px += 4) {
        const double fx = static_cast<double>(j) / fu;
        const std::size_t c0 = std::min(static_cast<std::size_t>(std::floor(fx)), w - 1);
        const std::size_t c1 = std::min<std::size_t>(c0 + 1, w - 1);
        const double fc = fx - static_cast<double>(c0);
        const double z00 = row0[c0];
        const double z01 = row0[c1];
        const double z10 = row1[c0];
        const double z11 = row1[c1];
        // Pixels with a non-finite corner stay fully zero, meaning transparent, from the earlier
        // assign.
        if (!(std::isfinite(z00) && std::isfinite(z01) && std::isfinite(z10) &&
              std::isfinite(z11))) {
          continue;
        }
        const double top = z00 + fc * (z01 - z00);
        const double bottom = z10 + fc * (z11 - z10);
        const double v = top + fr * (bottom - top);
        if (v < lo_edge - tol || v > hi_edge + tol) continue;
        // k is the band whose lower edge v reaches, capped at the last band so that v at the top
        // edge still counts. With edges {0,1,2,3}, v=1.5 gives k=1 and v=3 gives k=2.
        std::size_t k = 0;
        while (k < nbands_max && v >= edges[k + 1]) ++k;
        // A band without a colour leaves the pixel transparent and fails the whole call once all
        // rows are done.
        if (k >= lut_bands) {
          missing[t] = std::min(missing[t], k);
          continue;
        }
        const std::uint8_t* c = band_lut.data() + 4 * k;
        px[0] = c[0];
        px[1] = c[1];
        px[2] = c[2];
        px[3] = c[3];
      }
    }
  });
  // Taking the minimum over all tasks makes the reported band independent of scheduling.
  const std::size_t first_missing = *std::min_element(missing.begin(), missing.end());
  if (first_missing != kNoBand) {
    return kx::Error::value("contourf_image: band_lut has " + format_uint(band_lut.size()) +
                            " bytes but band " + format_uint(first_missing) + " needs bytes " +
                            format_uint(4 * first_missing) + " to " +
                            format_uint(4 * first_missing + 3));
  }
  return out;
}

}  // namespace kx::stats
