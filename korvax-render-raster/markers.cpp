// Marker stamping: 64 sub-pixel phase tiles per marker set, blended with integer arithmetic.
#include "korvax-render-raster/markers.hpp"

#include <cmath>

#include "korvax-render-raster/render.hpp"

namespace kx::raster {

namespace {

// Integer division by 255, rounded to nearest. For example, 255 * 128 = 32640, and (32640 + 127) /
// 255 = 128.
inline unsigned div255(unsigned v) { return (v + 127) / 255; }

// Round half away from zero, saturating. Adding 0.5 is exact in double for any float, and
// the conversion truncates towards zero; no library call on the per-marker path.
std::int32_t round_to_i32(float v) {
  const double d = v;
  // The negated comparisons are also true for NaN, so NaN gives 0, while values below the range
  // saturate to INT32_MIN.
  if (!(d > -2147483648.5)) return std::isnan(d) ? 0 : INT32_MIN;
  if (!(d < 2147483647.5)) return INT32_MAX;
  return static_cast<std::int32_t>(d >= 0.0 ? d + 0.5 : d - 0.5);
}

std::int32_t floor_to_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::floor(v);
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(r);
}

// The ceiling is taken as the negated floor of the negation: for v = 2.3, floor(-2.3) is -3, which
// gives 3.
std::int32_t ceil_to_i32(double v) { return -floor_to_i32(-v); }

// Only the linear part is used for tiles, so that every tile is drawn about the tile origin; each
// marker's translation is then split into a whole-pixel offset and a one-eighth-pixel phase.
Affine linear_part(const Affine& m) { return {m.a, m.b, m.c, m.d, 0.0, 0.0}; }

// For each row this finds the columns [lo, hi) whose alpha is not zero. An empty row keeps lo = hi
// = 0, so blit_rows does no work on it. The widths are at most 96 here, so the values fit in a
// byte.
RowSpans row_spans(const PixelBuffer& tile) {
  RowSpans s;
  s.lo.assign(tile.height, 0);
  s.hi.assign(tile.height, 0);
  for (std::uint32_t r = 0; r < tile.height; ++r) {
    const std::uint8_t* row = tile.data.data() + std::size_t{r} * tile.width * 4;
    std::uint32_t lo = tile.width, hi = 0;
    for (std::uint32_t c = 0; c < tile.width; ++c) {
      if (row[4 * c + 3] != 0) {
        lo = std::min(lo, c);
        hi = c + 1;
      }
    }
    if (hi > lo) {
      s.lo[r] = static_cast<std::uint8_t>(lo);
      s.hi[r] = static_cast<std::uint8_t>(hi);
    }
  }
  return s;
}

}  // namespace

// The fraction of v is rounded to eighths of a pixel. For 3.3 the fraction is about 0.3, q is 2.4,
// and the phase is 2. For -0.3 the fraction becomes 0.7, q is 5.6, and the phase is 6. For 0.95, q
// is 7.6, which rounds to 8 and so gives phase 0.
int stamp_phase(float v) {
  // Beyond 2^23 every float is a whole number (phase 0); so are NaN and the infinities here.
  if (!(std::fabs(v) < 8388608.0f)) return 0;
  // Because |v| is below 2^23, the conversion to int32 truncates towards zero without overflow.
  const float whole = static_cast<float>(static_cast<std::int32_t>(v));
  float frac = v - whole;  // exact; in (-1, 1)
  if (frac < 0.0f) frac += 1.0f;  // v - floor(v), rounded as float subtraction rounds it
  // frac * 8 is exact; round half away from zero by comparing the remainder, since adding
  // 0.5 in float can round a value just below one half up to the next integer. A fraction
  // that rounded to 1 gives 8, which is phase 0.
  const float q = frac * 8.0f;
  int phase = static_cast<int>(q);
  if (q - static_cast<float>(phase) >= 0.5f) ++phase;
  return phase % 8;
}

// This draws one tile for each of the 8 x 8 sub-pixel offsets, indexed jx + 8 * jy. It returns
// nullopt when the shape has no bounds or when a tile would not fit in 96 x 96 px; the caller then
// draws each marker as a path.
std::optional<StampTiles> build_stamp_tiles(const RasterPath& shape, const std::optional<Paint>& fill,
                                            const std::optional<std::pair<Paint, StrokeSettings>>& stroke,
                                            WindingRule rule, bool per_marker_colors, const Affine& transform) {
  const Affine lin = linear_part(transform);
  const auto b = transformed_bounds(shape, Transform32::from(lin));
  if (!b) return std::nullopt;
  // A margin of 1.5 px around the bounds leaves room for antialiasing. For example, bounds from
  // -3.2 to 3.2 give x0 = floor(-4.7) = -5 and a width of ceil(4.7) - (-5) = 10.
  const std::int32_t x0 = floor_to_i32(b->x0 - 1.5), y0 = floor_to_i32(b->y0 - 1.5);
  const std::int64_t w = std::int64_t{ceil_to_i32(b->x1 + 1.5)} - x0;
  const std::int64_t h = std::int64_t{ceil_to_i32(b->y1 + 1.5)} - y0;
  if (w < 1 || w > 96 || h < 1 || h > 96) return std::nullopt;
  StampTiles st;
  st.width = static_cast<std::uint32_t>(w);
  st.height = static_cast<std::uint32_t>(h);
  // The offset is the position of the shape's origin inside the tile; place_at subtracts it to
  // find the tile's corner.
  st.offset_x = static_cast<float>(-x0);
  st.offset_y = static_cast<float>(-y0);
  // With per-marker colours the fill is drawn in opaque white, so blend_pixel can recolour it from
  // alpha alone. A stroke keeps its own colour, so it goes to separate overlay tiles that are
  // never recoloured.
  const std::optional<Paint> tile_fill = per_marker_colors ? std::optional<Paint>(Paint{1, 1, 1, 1}) : fill;
  const bool split_stroke = per_marker_colors && stroke.has_value();
  st.tiles.reserve(64);
  if (split_stroke) st.overlay.emplace().reserve(64);
  const std::size_t bytes = std::size_t{st.width} * st.height * 4;
  for (int jy = 0; jy < 8; ++jy) {
    for (int jx = 0; jx < 8; ++jx) {
      Affine m = lin;
      // The translation moves the shape by the phase (jx / 8 px) plus the margin that places its
      // bounds inside the tile.
      m.e = jx / 8.0 - x0;
      m.f = jy / 8.0 - y0;
      const Transform32 m32 = Transform32::from(m);
      PixelBuffer tile{st.width, st.height, PixelBytes(bytes, 0)};
      const Target tt{tile.data.data(), st.width, st.height};
      if (tile_fill) fill_path(tt, shape, *tile_fill, rule, m32, nullptr);
      if (stroke) {
        if (split_stroke) {
          PixelBuffer over{st.width, st.height, PixelBytes(bytes, 0)};
          stroke_path(Target{over.data.data(), st.width, st.height}, shape, stroke->first, stroke->second, m32,
                      nullptr);
          st.overlay->push_back(std::move(over));
        } else {
          stroke_path(tt, shape, stroke->first, stroke->second, m32, nullptr);
        }
      }
      st.tiles.push_back(std::move(tile));
    }
  }
  for (const PixelBuffer& tile : st.tiles) st.tile_spans.push_back(row_spans(tile));
  if (st.overlay) {
    for (const PixelBuffer& tile : *st.overlay) st.overlay_spans.push_back(row_spans(tile));
  }
  return st;
}

namespace {

// The blend of one tile pixel onto one target pixel, by the integer rules; specialised on
// whether there is a mask and a recolour so the common stamp loop carries no branches for them.
template <bool kMask, bool kRecolor>
inline void blend_pixel(std::uint8_t* d, const std::uint8_t* s, unsigned m, const Color* recolor) {
  const unsigned a = s[3];
  // An opaque tile pixel with no mask and no recolour replaces the target pixel outright.
  if (!kRecolor && a == 255 && (!kMask || m == 255)) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = s[3];
    return;
  }
  unsigned sr, sg, sb, sa;
  // The tile's alpha is taken as coverage and the marker colour is premultiplied by it. For
  // example, a = 255 with recolour (255, 0, 0, 128) gives sa = 128, sr = 128, and sg = sb = 0.
  if constexpr (kRecolor) {
    sa = div255(a * recolor->a);
    sr = div255(sa * recolor->r);
    sg = div255(sa * recolor->g);
    sb = div255(sa * recolor->b);
  } else {
    sr = s[0];
    sg = s[1];
    sb = s[2];
    sa = a;
  }
  // A partial mask scales all four premultiplied channels.
  if (kMask && m < 255) {
    sr = div255(m * sr);
    sg = div255(m * sg);
    sb = div255(m * sb);
    sa = div255(m * sa);
  }
  // This is premultiplied source-over: dst = src + dst * (255 - sa) / 255. Each colour channel is
  // clamped to the resulting alpha, so rounding never leaves a colour above its alpha.
  const unsigned k = 255 - sa;
  const unsigned oa = std::min(sa + div255(d[3] * k), 255u);
  d[0] = static_cast<std::uint8_t>(std::min(sr + div255(d[0] * k), oa));
  d[1] = static_cast<std::uint8_t>(std::min(sg + div255(d[1] * k), oa));
  d[2] = static_cast<std::uint8_t>(std::min(sb + div255(d[2] * k), oa));
  d[3] = static_cast<std::uint8_t>(oa);
}

template <bool kMask, bool kRecolor>
void blit_rows(std::uint8_t* target, std::uint32_t tw, const std::uint8_t* tile, std::uint32_t w, std::int32_t x,
               std::int32_t y, std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1, Mask mask,
               const Color* recolor, const RowSpans* spans) {
  for (std::int64_t r = r0; r < r1; ++r) {
    // Rows and columns are in tile coordinates, so target pixel (x + c, y + r) has index (y + r) *
    // tw + x + c. The mask is read at that same index.
    const std::size_t trow = static_cast<std::size_t>(y + r) * tw + static_cast<std::size_t>(x);
    const std::uint8_t* src = tile + static_cast<std::size_t>(r) * w * 4;
    std::int64_t from = c0, to = c1;
    // The row's span narrows the clipped columns to those with coverage, and any pixel left with
    // zero alpha is still skipped one by one.
    if (spans != nullptr) {
      from = std::max<std::int64_t>(from, spans->lo[static_cast<std::size_t>(r)]);
      to = std::min<std::int64_t>(to, spans->hi[static_cast<std::size_t>(r)]);
    }
    for (std::int64_t c = from; c < to; ++c) {
      const std::uint8_t* s = src + c * 4;
      if (s[3] == 0) continue;
      const std::size_t ti = trow + static_cast<std::size_t>(c);
      blend_pixel<kMask, kRecolor>(target + ti * 4, s, kMask ? mask[ti] : 255u, recolor);
    }
  }
}

}  // namespace

void blit_tile(std::uint8_t* target, std::uint32_t tw, std::uint32_t th, const std::uint8_t* tile,
               std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y, Mask mask, const Color* recolor,
               const RowSpans* spans) {
  // The tile columns and rows are clipped to the target. For example, x = -3, w = 10 and tw = 100
  // give c0 = 3 and c1 = 10.
  const std::int64_t c0 = std::max<std::int64_t>(0, -std::int64_t{x});
  const std::int64_t c1 = std::min<std::int64_t>(w, std::int64_t{tw} - x);
  const std::int64_t r0 = std::max<std::int64_t>(0, -std::int64_t{y});
  const std::int64_t r1 = std::min<std::int64_t>(h, std::int64_t{th} - y);
  if (c0 >= c1 || r0 >= r1) return;
  // Each mask and recolour combination selects its own instantiation, so the inner loop carries no
  // tests for them.
  if (mask != nullptr) {
    if (recolor != nullptr) {
      blit_rows<true, true>(target, tw, tile, w, x, y, c0, c1, r0, r1, mask, recolor, spans);
    } else {
      blit_rows<true, false>(target, tw, tile, w, x, y, c0, c1, r0, r1, mask, recolor, spans);
    }
  } else if (recolor != nullptr) {
    blit_rows<false, true>(target, tw, tile, w, x, y, c0, c1, r0, r1, mask, recolor, spans);
  } else {
    blit_rows<false, false>(target, tw, tile, w, x, y, c0, c1, r0, r1, mask, recolor, spans);
  }
}

// This returns nullopt when the shape cannot be converted to a raster path or when
// build_stamp_tiles refuses it.
std::optional<StampTiles> stamp_tiles_for(const MarkersNode& node, const Affine& transform) {
  const auto shape = to_raster_path(node.shape);
  if (!shape) return std::nullopt;
  std::optional<Paint> fill;
  if (node.fill) fill = Paint::from(*node.fill);
  std::optional<std::pair<Paint, StrokeSettings>> stroke;
  if (node.stroke) stroke.emplace(Paint::from(node.stroke->color), to_raster_stroke(*node.stroke));
  return build_stamp_tiles(*shape, fill, stroke, node.fill_rule, node.colors.has_value(), transform);
}

namespace {

struct StampPlace {
  std::int32_t x, y;
  std::size_t tile;
};

// Where the tile of a marker at device position (x, y) goes, and which phase it uses.
StampPlace place_at(float x, float y, const StampTiles& tiles) {
  // The phase is taken from the device position, and the corner is the rest of the position after
  // the offset and the phase are removed. For example, with x = 10.3 and offset_x = 5, jx = 2, and
  // x - 5 - 0.25 = 5.05 rounds to 5.
  const int jx = stamp_phase(x), jy = stamp_phase(y);
  return {round_to_i32(x - tiles.offset_x - static_cast<float>(jx) / 8.0f),
          round_to_i32(y - tiles.offset_y - static_cast<float>(jy) / 8.0f), static_cast<std::size_t>(jx + 8 * jy)};
}

}  // namespace

// Stamp positions are sorted into bands of `rows` target rows each. A stamp is listed in every
// band its tile rows overlap, and its y stays in whole-target coordinates, so render_markers
// subtracts the band's dy.
BandStamps markers_by_band(const MarkersNode& node, const StampTiles& tiles, const Affine& transform,
                           std::uint32_t rows, std::uint32_t bands) {
  BandStamps out(bands);
  if (rows == 0 || bands == 0) return out;
  const std::int64_t last = std::int64_t{bands} - 1;
  for (std::size_t i = 0; i < node.centers.size(); ++i) {
    const Point d = transform.apply(node.centers[i]);
    const StampPlace p = place_at(static_cast<float>(d.x), static_cast<float>(d.y), tiles);
    const std::int64_t top = p.y, bottom = std::int64_t{p.y} + tiles.height;
    // Stamps lying wholly above row 0 or below rows * bands are dropped.
    if (bottom <= 0 || top >= std::int64_t{rows} * bands) continue;
    const std::int64_t b0 = std::max<std::int64_t>(0, top / std::int64_t{rows});
    // For example, rows = 64, top = 60 and a tile height of 10 give bottom = 70, so the stamp goes
    // into bands 0 and 1. A negative top divides towards zero and is kept at band 0 by the max.
    const std::int64_t b1 = std::min(last, (bottom - 1) / std::int64_t{rows});
    for (std::int64_t b = b0; b <= b1; ++b) {
      out[static_cast<std::size_t>(b)].push_back(
          {p.x, p.y, static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(p.tile)});
    }
  }
  return out;
}

void render_markers(Target t, const MarkersNode& node, const Affine& transform, Mask mask,
                    const StampTiles* cached, bool has_cache, const std::vector<BandStamp>* subset,
                    std::int64_t dy) {
  const auto shape = to_raster_path(node.shape);
  if (!shape) return;
  // Stamping is used only from kStampThreshold markers upwards, and only when tiles exist. Tiles
  // are taken from `cached` when has_cache is set, and are built here otherwise; a null tile set
  // falls through to drawing paths.
  if (node.centers.size() >= kStampThreshold) {
    std::optional<StampTiles> built;
    const StampTiles* tiles = cached;
    if (!has_cache) {
      built = stamp_tiles_for(node, transform);
      tiles = built ? &*built : nullptr;
    }
    if (tiles != nullptr) {
      const Color black{0, 0, 0, 255};
      auto stamp = [&](std::size_t i, std::int32_t x, std::int32_t y, std::size_t k) {
        const Color* recolor = nullptr;
        // With per-marker colours, a marker that has no entry in `colors` is stamped in opaque
        // black.
        if (node.colors) recolor = i < node.colors->size() ? &(*node.colors)[i] : &black;
        blit_tile(t.data, t.width, t.height, tiles->tiles[k].data.data(), tiles->width, tiles->height, x, y, mask,
                  recolor, &tiles->tile_spans[k]);
        if (tiles->overlay) {
          blit_tile(t.data, t.width, t.height, (*tiles->overlay)[k].data.data(), tiles->width, tiles->height, x,
                    y, mask, nullptr, &tiles->overlay_spans[k]);
        }
      };
      // A band's subset already holds each stamp's corner and phase; only y is shifted by dy into
      // the band's own rows.
      if (subset != nullptr) {
        for (const BandStamp& b : *subset) {
          stamp(b.index, b.x, static_cast<std::int32_t>(std::int64_t{b.y} - dy), b.tile);
        }
      } else {
        for (std::size_t i = 0; i < node.centers.size(); ++i) {
          const Point d = transform.apply(node.centers[i]);
          const StampPlace p = place_at(static_cast<float>(d.x), static_cast<float>(d.y), *tiles);
          stamp(i, p.x, p.y, p.tile);
        }
      }
      return;
    }
  }
  // In the path fallback each marker is filled and stroked with the transform composed with a
  // translation to its centre. Per-marker colours replace the fill, and markers without a colour
  // entry get no fill.
  const std::optional<StrokeSettings> stroke =
      node.stroke ? std::optional<StrokeSettings>(to_raster_stroke(*node.stroke)) : std::nullopt;
  for (std::size_t i = 0; i < node.centers.size(); ++i) {
    const Point c = node.centers[i];
    const Transform32 m32 = Transform32::from(transform.then_child(Affine{1, 0, 0, 1, c.x, c.y}));
    if (node.colors) {
      if (i < node.colors->size()) fill_path(t, *shape, Paint::from((*node.colors)[i]), node.fill_rule, m32, mask);
    } else if (node.fill) {
      fill_path(t, *shape, Paint::from(*node.fill), node.fill_rule, m32, mask);
    }
    if (stroke) stroke_path(t, *shape, Paint::from(node.stroke->color), *stroke, m32, mask);
  }
}

}  // namespace kx::raster
