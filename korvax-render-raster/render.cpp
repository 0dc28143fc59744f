// Scene walking for the raster renderer: sizing, banding, the render cache and each node
// kind. The three walks (painting, the work estimate, filling the cache) are backends of the
// one scene walk of korvax-core (walk.hpp), which composes the group matrices for all three.
#include "korvax-render-raster/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "korvax-core/assert.hpp"
#include "korvax-core/draw_rules.hpp"
#include "korvax-core/format.hpp"
#include "korvax-core/limits.hpp"
#include "korvax-core/pool.hpp"
#include "korvax-core/resample.hpp"
#include "korvax-core/saturate.hpp"
#include "korvax-core/walk.hpp"
#include "korvax-render-raster/render_cache.hpp"
#include "korvax-text/outline.hpp"

namespace kx::raster {

namespace {

// Any value above 1 passes through, and everything else becomes 1, including NaN, because NaN
// fails the comparison. An empty DoubleBounds therefore counts as one device unit of work.
double max1(double v) { return v > 1.0 ? v : 1.0; }  // NaN gives 1

Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
Affine scale_xy(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

// Bounds for work estimates: infinite coordinates widen them to infinity (an unbounded
// work factor); not-a-number coordinates are left out.
struct DoubleBounds {
  // The bounds start inverted, so the first add sets all four sides. With no points added, y1 < y0
  // stays true, and width() and height() report NaN.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  // A NaN coordinate fails every comparison and so moves no side. An infinite one moves a side to
  // infinity.
  void add(Point p) {
    if (p.x < x0) x0 = p.x;
    if (p.y < y0) y0 = p.y;
    if (p.x > x1) x1 = p.x;
    if (p.y > y1) y1 = p.y;
  }
  double height() const { return y1 >= y0 ? y1 - y0 : NAN; }
  double width() const { return x1 >= x0 ? x1 - x0 : NAN; }
};

// Calls f with each end point and control point of the path's move, line, quad and cubic segments.
// Any other segment kind contributes no point.
template <class F>
void for_each_point(const Path& path, F&& f) {
  for (const auto& seg : path) {
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, SegMove> || std::is_same_v<T, SegLine>) {
            f(s.p);
          } else if constexpr (std::is_same_v<T, SegQuad>) {
            f(s.p1);
            f(s.p2);
          } else if constexpr (std::is_same_v<T, SegCubic>) {
            f(s.p1);
            f(s.p2);
            f(s.p3);
          }
        },
        seg);
  }
}

// Uses control points rather than points on the curve. The curve lies in their convex hull, so the
// box can only be larger than the drawn shape.
DoubleBounds transformed_path_bounds(const Path& path, const Affine& m) {
  DoubleBounds b;
  for_each_point(path, [&](Point p) { b.add(m.apply(p)); });
  return b;
}

// The target size an image is drawn at under a transform: its device size, or its own size
// beyond eight-fold magnification, at most 16,000,000 pixels.
std::pair<std::uint32_t, std::uint32_t> image_target(const ImageNode& node, const Affine& m) {
  const ImageData& im = node.image;
  const double w = node.x1 - node.x0, h = node.y1 - node.y0;
  const double dw = std::hypot(m.a * w, m.b * w);
  const double dh = std::hypot(m.c * h, m.d * h);
  double tw = dw > 8.0 * im.width ? double(im.width) : dw;
  double th = dh > 8.0 * im.height ? double(im.height) : dh;
  // A NaN dw fails the > test and reaches this check as NaN. That case, zero, negative, infinite
  // sizes and an empty image all fall back to the image's own size.
  if (im.width == 0 || im.height == 0 || !(std::isfinite(tw) && tw > 0) || !(std::isfinite(th) && th > 0)) {
    return {im.width, im.height};
  }
  tw = std::max(std::round(tw), 1.0);
  th = std::max(std::round(th), 1.0);
  if (tw * th > 16000000.0) {
    const double k = std::sqrt(16000000.0 / (tw * th));
    tw = std::max(std::round(tw * k), 1.0);
    th = std::max(std::round(th * k), 1.0);
  }
  return {saturate_u32(tw), saturate_u32(th)};
}

// For each band of `rows` rows, the edges whose vertical extent may reach it.
BandLists edges_by_band(const std::vector<Edge>& edges, std::uint32_t rows, std::uint32_t bands) {
  BandLists out(bands);
  const double last = double(bands) - 1.0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const Edge& e = edges[i];
    const double lo = std::floor((std::min(e.y0, e.y1) - 1.0) / rows);
    const double hi = std::floor((std::max(e.y0, e.y1) + 1.0) / rows);
    // An edge wholly above the page or below the last band is skipped, and so is one with a NaN y,
    // since every comparison with NaN fails.
    if (!(hi >= 0.0) || !(lo <= last)) continue;  // also drops non-finite edges
    // Clamping to [0, last] keeps partly off-page edges in the first or last band.
    const auto b0 = static_cast<std::uint32_t>(std::max(lo, 0.0));
    const auto b1 = static_cast<std::uint32_t>(std::min(hi, last));
    for (std::uint32_t b = b0; b <= b1; ++b) out[b].push_back(static_cast<std::uint32_t>(i));
  }
  return out;
}

// Polylines with round joins and round caps can be stroked in pieces: the union of the
// pieces' outlines (each piece ending in a round cap on a shared vertex) covers exactly what
// the round join there covers. Long such lines are cut into pieces of a fixed number of
// vertices (so the result does not depend on the thread count) and stroked in parallel.
constexpr std::size_t kStrokePiece = 2048;

std::vector<Edge> stroke_edges_parallel(const RasterPath& path, const StrokeSettings& st, const Transform32& m) {
  bool splittable = st.dash.empty() && st.cap == CapStyle::Round && st.join == JoinStyle::Round &&
                    path.cmds.size() > 2 * kStrokePiece;
  // Only Line and Move commands qualify. A Close or any curve makes the path go through the
  // single-threaded stroker.
  for (std::size_t i = 0; splittable && i < path.cmds.size(); ++i) {
    splittable = path.cmds[i].op == Op::Line || path.cmds[i].op == Op::Move;
  }
  if (!splittable) return stroke_edges(path, st, m);
  // Piece k covers commands [starts[k], starts[k+1]); each piece but the first begins with
  // a move to the vertex the previous piece ended on.
  std::vector<std::size_t> starts;
  // With 5000 commands, starts is {0, 2048, 4096, 5000}, which gives three pieces.
  for (std::size_t i = 0; i < path.cmds.size(); i += kStrokePiece) starts.push_back(i);
  starts.push_back(path.cmds.size());
  const std::size_t pieces = starts.size() - 1;
  std::vector<std::vector<Edge>> parts(pieces);
  parallel_for(pieces, [&](std::size_t k) {
    RasterPath piece;
    piece.cmds.reserve(starts[k + 1] - starts[k] + 1);
    // The previous command is a Line or a Move, so its pts[0..1] is the vertex the previous piece
    // ended on. A piece that already starts with a Move needs nothing added.
    if (k > 0 && path.cmds[starts[k]].op != Op::Move) {
      const Cmd& prev = path.cmds[starts[k] - 1];
      piece.cmds.push_back({Op::Move, {prev.pts[0], prev.pts[1], 0, 0, 0, 0}});
    }
    piece.cmds.insert(piece.cmds.end(), path.cmds.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                      path.cmds.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]));
    // Each task writes only its own parts[k], so no locking is needed.
    parts[k] = stroke_edges(piece, st, m);
  });
  // Parts are joined in piece order, so the edge list is the same whatever order the tasks ran in.
  std::vector<Edge> edges;
  std::size_t total = 0;
  for (const auto& part : parts) total += part.size();
  edges.reserve(total);
  for (auto& part : parts) edges.insert(edges.end(), part.begin(), part.end());
  return edges;
}

// In the cached branch, `m` is not used. The cached edges are in page device space, and dy moves
// band k's first row, k * rows_per_band, up to row 0 of the target.
void render_path(Target t, const PathNode& node, const Affine& m, Mask mask, const RenderContext& ctx) {
  if (ctx.cache != nullptr) {
    const auto it = ctx.cache->paths.find(&node);
    if (it != ctx.cache->paths.end()) {
      const CachedPath& cp = it->second;
      KX_ASSERT(ctx.band < ctx.cache->bands, "a cached path is drawn only by the bands it was listed for");
      const double dy = double(ctx.band) * ctx.cache->rows_per_band;
      if (node.fill) fill_edge_subset(t, cp.fill, cp.fill_bands[ctx.band], dy, Paint::from(*node.fill), node.fill_rule, mask);
      if (node.stroke) {
        fill_edge_subset(t, cp.stroke, cp.stroke_bands[ctx.band], dy, Paint::from(node.stroke->color),
                         WindingRule::NonZero, mask);
      }
      return;
    }
  }
  // In the uncached branch, the path is cleaned and rasterised with the transform on every call. A
  // path that does not convert draws nothing.
  const auto rp = to_raster_path(node.path);
  if (!rp) return;
  const Transform32 m32 = Transform32::from(m);
  if (node.fill) fill_path(t, *rp, Paint::from(*node.fill), node.fill_rule, m32, mask);
  if (node.stroke) stroke_path(t, *rp, Paint::from(node.stroke->color), to_raster_stroke(*node.stroke), m32, mask);
}

// A band passes its own outline cache through ctx. Without one, a cache local to this call is
// used, so glyph outlines are reused only within this node.
void render_text(Target t, const TextNode& node, const Affine& m, Mask mask, const RenderContext& ctx) {
  const Paint paint = Paint::from(node.color);
  const Transform32 m32 = Transform32::from(m);
  std::optional<text::OutlineCache> own;
  text::OutlineCache& outlines = ctx.outlines != nullptr ? *ctx.outlines : own.emplace();
  for (const GlyphRun& run : node.runs) {
    for (const PositionedGlyph& g : run.glyphs) {
      // Glyph offsets are added to the node position in single precision, which is the precision
      // the rasteriser uses.
      const Point origin{static_cast<float>(node.x) + g.x, static_cast<float>(node.y) + g.y};
      const Path outline = outlines.glyph_outline(run.font, g.glyph_id, run.size, origin);
      // Glyphs without an outline (spaces) or with unusable geometry are skipped.
      const auto path = to_raster_path(outline);
      if (!path || path->cmds.size() < 2) continue;
      fill_path(t, *path, paint, WindingRule::NonZero, m32, mask);
    }
  }
}

// The lookup key uses the same image_target result that CacheBackend stored under, so a hit
// returns pixels already resampled and premultiplied for this transform. A miss builds them for
// this call only.
void render_image(Target t, const ImageNode& node, const Affine& m, Mask mask, const RenderContext& ctx) {
  const auto [tw, th] = image_target(node, m);
  const PixelBuffer* pixels = nullptr;
  std::optional<PixelBuffer> own;
  if (ctx.cache != nullptr) {
    const auto it = ctx.cache->images.find(ImageKey{node.image.rgba.get(), tw, th});
    if (it != ctx.cache->images.end()) pixels = &it->second;
  }
  if (pixels == nullptr) {
    own = image_pixmap(node.image, tw, th);
    if (!own) return;
    pixels = &*own;
  }
  // Maps the pixel grid onto the node's rectangle. For example, a node 10 units wide with 200
  // pixels scales each pixel to 0.05 units at x0, and m then carries that rectangle to the device.
  const Affine place = m.then_child(translate(node.x0, node.y0))
                           .then_child(scale_xy((node.x1 - node.x0) / pixels->width,
                                                (node.y1 - node.y0) / pixels->height));
  draw_buffer(t, *pixels, Transform32::from(place), 1.0f, mask);
}

// Tiles and the band's stamp list exist only for marker sets the cache holds. dy is the band's
// first page row, or 0 without a cache.
void render_markers_node(Target t, const MarkersNode& n, const Affine& m, Mask mask, const RenderContext& ctx) {
  const StampTiles* tiles = nullptr;
  const std::vector<BandStamp>* subset = nullptr;
  if (ctx.cache != nullptr) {
    const auto it = ctx.cache->stamps.find(&n);
    if (it != ctx.cache->stamps.end()) {
      KX_ASSERT(ctx.band < it->second.bands.size(), "cached markers are listed for every band");
      tiles = &it->second.tiles;
      subset = &it->second.bands[ctx.band];
    }
  }
  const std::int64_t dy = ctx.cache != nullptr ? std::int64_t{ctx.band} * ctx.cache->rows_per_band : 0;
  render_markers(t, n, m, mask, tiles, ctx.cache != nullptr, subset, dy);
}

// Walk backend that paints into one target (a band or a group's layer), limited by a mask.
struct PaintBackend {
  // `t` may be a band of the page or a group's layer. `mask`, when set, has one coverage byte per
  // pixel of `t`.
  Target t;
  Mask mask;
  const RenderContext* ctx;

  void draw(const PathNode& n, const Affine& m) { render_path(t, n, m, mask, *ctx); }
  void draw(const TextNode& n, const Affine& m) { render_text(t, n, m, mask, *ctx); }
  void draw(const ImageNode& n, const Affine& m) { render_image(t, n, m, mask, *ctx); }
  void draw(const MarkersNode& n, const Affine& m) { render_markers_node(t, n, m, mask, *ctx); }

  // `gm` is the transform composed with the group's matrix (by the walk).
  template <class Children>
  void group(const Group& g, const Affine& gm, Children&& children) {
    std::vector<std::uint8_t> own_mask;
    Mask use_mask = mask;
    if (g.clip) {
      if (const auto clip = to_raster_path(g.clip->path)) {
        const std::size_t n = std::size_t{t.width} * t.height;
        // The mask is zeroed first because fill_mask accumulates coverage into a cleared buffer. A
        // clip path that does not convert leaves the parent's mask in effect.
        own_mask.assign(n, 0);
        fill_mask(own_mask.data(), t.width, t.height, *clip, g.clip->rule, Transform32::from(gm));
        if (mask != nullptr) {
          for (std::size_t i = 0; i < n; ++i) {
            // Multiplies the parent and clip coverages, then divides by 255 with rounding through
            // shifts. For example, 255 * 255 + 128 = 65153, and (65153 + 254) >> 8 gives 255. 128
            // * 128 gives 64.
            const unsigned v = unsigned{mask[i]} * own_mask[i] + 128;
            own_mask[i] = static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
          }
        }
        use_mask = own_mask.data();
      }
    }
    // With an opacity, children paint into a transparent layer of the target's size through the
    // clip. The layer is then composited once with no mask. An identity transform and matching
    // size send it down draw_buffer's direct compositing path.
    if (const auto opacity = group_opacity(g.opacity, NegativeOpacity::Transparent)) {
      PixelBuffer layer{t.width, t.height, PixelBytes(std::size_t{t.width} * t.height * 4, 0)};
      PaintBackend inner{Target{layer.data.data(), t.width, t.height}, use_mask, ctx};
      children(inner);
      draw_buffer(t, layer, Transform32{}, *opacity, nullptr);
    } else {
      PaintBackend inner{t, use_mask, ctx};
      children(inner);
    }
  }
};

// Walk backend that sums the work estimate (`scene_work`); groups add the work
// of their children under the composed transform, clip and opacity ignored.
struct WorkBackend {
  std::uint64_t total = 0;

  void draw(const PathNode& n, const Affine& m) {
    if (n.path.empty()) return;
    total += std::uint64_t{n.path.size()} * saturate_u64(max1(transformed_path_bounds(n.path, m).height()));
  }
  void draw(const TextNode& n, const Affine& m) {
    std::uint64_t w = 0;
    for (const GlyphRun& r : n.runs) {
      w += std::uint64_t{r.glyphs.size()} * saturate_u64(max1(double(r.size) * std::fabs(m.d)));
    }
    total += w;
  }
  void draw(const ImageNode& n, const Affine& m) {
    DoubleBounds b;
    b.add(m.apply({n.x0, n.y0}));
    b.add(m.apply({n.x1, n.y0}));
    b.add(m.apply({n.x1, n.y1}));
    b.add(m.apply({n.x0, n.y1}));
    // The image adds its device bounding-box area divided by 32, floored.
    total += saturate_u64(std::floor(b.width() * b.height() / 32.0));
  }
  void draw(const MarkersNode& n, const Affine& m) {
    const DoubleBounds b = transformed_path_bounds(n.shape, m);
    // Markers add the shape's device width times height for each centre, with each side at least
    // 1.
    total += std::uint64_t{n.centers.size()} * saturate_u64(max1(b.width())) * saturate_u64(max1(b.height()));
  }
  template <class Children>
  void group(const Group&, const Affine&, Children&& children) {
    children(*this);
  }
};

// Walk backend that fills the render cache of a banded render: image pixels at their target
// size, stamp tiles of large marker sets, and large paths flattened (and stroked) once.
struct CacheBackend {
  // Filled once before the bands run. The bands then only look it up, so it needs no locking.
  RenderCache* cache;

  void draw(const PathNode& p, const Affine& m) {
    // Paths with fewer than kCachedPathSegments segments, and paths with neither fill nor stroke,
    // are left to the per-band path. Entries are keyed by the node's address, so the nodes must
    // outlive the render.
    if (p.path.size() < kCachedPathSegments || (!p.fill && !p.stroke)) return;
    const auto rp = to_raster_path(p.path);
    if (!rp) return;
    CachedPath cp;
    const Transform32 m32 = Transform32::from(m);
    if (p.fill) {
      // Edges are flattened once under the page transform and listed per band. render_path then
      // fills each band's subset moved up by dy.
      cp.fill = fill_edges(*rp, m32);
      cp.fill_bands = edges_by_band(cp.fill, cache->rows_per_band, cache->bands);
    }
    if (p.stroke) {
      cp.stroke = stroke_edges_parallel(*rp, to_raster_stroke(*p.stroke), m32);
      cp.stroke_bands = edges_by_band(cp.stroke, cache->rows_per_band, cache->bands);
    }
    cache->paths.insert_or_assign(&p, std::move(cp));
  }
  void draw(const TextNode&, const Affine&) {}
  // The key must match render_image's lookup exactly, including tw and th, or bands would resample
  // the image again.
  void draw(const ImageNode& im, const Affine& m) {
    const auto [tw, th] = image_target(im, m);
    if (auto px = image_pixmap(im.image, tw, th)) {
      cache->images.insert_or_assign(ImageKey{im.image.rgba.get(), tw, th}, std::move(*px));
    }
  }
  void draw(const MarkersNode& mk, const Affine& m) {
    // Marker sets below kStampThreshold are not cached and are drawn directly by each band.
    if (mk.centers.size() < kStampThreshold) return;
    if (auto tiles = stamp_tiles_for(mk, m)) {
      BandStamps bands = markers_by_band(mk, *tiles, m, cache->rows_per_band, cache->bands);
      cache->stamps.insert_or_assign(&mk, CachedMarkers{std::move(*tiles), std::move(bands)});
    }
  }
  template <class Children>
  void group(const Group&, const Affine&, Children&& children) {
    children(*this);
  }
};

void fill_page(std::uint8_t* data, std::size_t bytes, bool transparent) {
  // 255 in all four channels is opaque white in premultiplied RGBA. 0 is fully transparent.
  std::memset(data, transparent ? 0 : 255, bytes);
}

// Collects the cleaned-up commands of a path for the rasteriser.
struct RasterPathSink {
  RasterPath& out;
  void move(float x, float y) { out.cmds.push_back({Op::Move, {x, y, 0, 0, 0, 0}}); }
  void line(float x, float y) { out.cmds.push_back({Op::Line, {x, y, 0, 0, 0, 0}}); }
  void quad(float x1, float y1, float x2, float y2) { out.cmds.push_back({Op::Quad, {x1, y1, x2, y2, 0, 0}}); }
  void cubic(float x1, float y1, float x2, float y2, float x3, float y3) {
    out.cmds.push_back({Op::Cubic, {x1, y1, x2, y2, x3, y3}});
  }
  void close() { out.cmds.push_back({Op::Close, {}}); }
};

// A dash list strokes dashed only when it is a stored pattern with an
// even number of entries, none negative, and a finite positive sum; otherwise solid.
bool raster_dash_usable(const std::vector<float>& dash) {
  if (!is_dash_pattern(dash) || dash.size() % 2 != 0) return false;
  double sum = 0.0;
  bool ok = true;
  for (float v : dash) {
    if (!(v >= 0.0f)) ok = false;
    sum += v;
  }
  return ok && std::isfinite(sum) && sum > 0.0;
}

}  // namespace

// Returns nothing when cleaning fails, when nothing is left, or when only a lone move is left,
// because none of these can paint.
std::optional<RasterPath> to_raster_path(const Path& path) {
  RasterPath out;
  out.cmds.reserve(path.size());
  RasterPathSink sink{out};
  if (!emit_clean_path(path, sink) || out.cmds.empty()) return std::nullopt;
  if (out.cmds.size() == 1 && out.cmds[0].op == Op::Move) return std::nullopt;
  return out;
}

StrokeSettings to_raster_stroke(const StrokeStyle& style) {
  StrokeSettings st;
  st.width = static_cast<float>(style.width);
  // The miter limit is fixed at 4, whatever the style holds.
  st.miter_limit = 4.0f;
  st.cap = style.cap;
  st.join = style.join;
  if (style.dash && raster_dash_usable(*style.dash)) st.dash = *style.dash;
  return st;
}

// Resamples only when the target size differs from the image's own size.
std::optional<PixelBuffer> image_pixmap(const ImageData& image, std::uint32_t tw, std::uint32_t th) {
  std::optional<ImageData> resampled;
  const ImageData* src = &image;
  if (tw != image.width || th != image.height) {
    resampled = resampled_to(image, tw, th);
    src = &*resampled;
  }
  if (src->width == 0 || src->height == 0 || !src->rgba) return std::nullopt;
  // A width up to 536870911 keeps width * 4 within int, which is the stride type AGG's rendering
  // buffer is built with. The size check rejects pixel data whose length does not match width x
  // height x 4.
  if (src->width > 536870911u || src->rgba->size() != std::uint64_t{src->width} * src->height * 4) {
    return std::nullopt;
  }
  PixelBuffer out{src->width, src->height, PixelBytes(src->rgba->begin(), src->rgba->end())};
  std::uint8_t* p = out.data.data();
  // Converts to premultiplied alpha in place. For example, a = 128 and c = 200 gives (25600 + 127)
  // / 255 = 100. Opaque pixels are skipped because they are unchanged.
  for (std::size_t i = 0; i < out.data.size(); i += 4) {
    const unsigned a = p[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) p[i + c] = static_cast<std::uint8_t>((p[i + c] * a + 127) / 255);
  }
  return out;
}

std::uint64_t scene_work(const std::vector<Node>& nodes, const Affine& m) {
  WorkBackend work;
  walk_nodes(nodes, m, work);
  return work.total;
}

void build_render_cache(const std::vector<Node>& nodes, const Affine& m, RenderCache& cache) {
  CacheBackend fill{&cache};
  walk_nodes(nodes, m, fill);
}

void render_node(Target t, const Node& node, const Affine& m, Mask mask, const RenderContext& ctx) {
  PaintBackend paint{t, mask, &ctx};
  walk_node(node, m, paint);
}

// A scale that is NaN, infinite or not positive falls back to 1. A side rounding below 1, or to
// NaN, becomes 1 pixel. For example, 100.5 gives 101 and 0.3 gives 1.
PageSize pixel_size(double width, double height, double scale) {
  const double s = std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
  auto side = [&](double v) {
    double r = std::round(v * s);  // half away from zero
    if (!(r >= 1.0)) r = 1.0;
    return saturate_u32(r);
  };
  return {side(width), side(height)};
}

Banding choose_banding(const Scene& scene, double scale) {
  const double s = std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
  const PageSize px = pixel_size(scene.width(), scene.height(), s);
  const std::uint64_t pixels = std::uint64_t{px.width} * px.height;
  const std::uint64_t work = scene_work(scene.nodes(), scale_xy(s, s));
  // Small or cheap scenes render in one uncached band covering the page. Bands are used only when
  // both the pixel count and the work estimate are large.
  if (pixels >= 250000 && work >= 400000 && px.height > 32) {
    // Bands first get about 32 rows each, and then the band count is recomputed from the rounded
    // row height, so every band starts on the page. For example, a height of 100 gives 4 bands of
    // 25 rows.
    const std::uint32_t bands = (px.height + 31) / 32;
    const std::uint32_t rows = (px.height + bands - 1) / bands;
    return {rows, (px.height + rows - 1) / rows, true};
  }
  return {px.height, 1, false};
}

Result<PageSize> raster_size(const Scene& scene, double scale) {
  const double s = std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
  const PageSize px = pixel_size(scene.width(), scene.height(), s);
  const double bytes = double(px.width) * double(px.height) * 4.0;
  // Both checks run before any allocation. The first compares the estimated buffer size against
  // the allocation limit.
  if (bytes > kAllocLimitBytes) {
    return Error::value("raster would be " + std::to_string(px.width) + " x " + std::to_string(px.height) +
                        " px (" + format_fixed(bytes / 1e9, 1) + " GB, limit " +
                        format_shortest(kAllocLimitBytes / 1e9) + " GB); reduce the figure size or the dpi");
  }
  // This width bound matches image_pixmap's, which keeps the row stride within int.
  if (px.width > 536870911u) {
    return Error::value("cannot allocate a " + std::to_string(px.width) + " x " + std::to_string(px.height) +
                        " px raster");
  }
  return px;
}

Result<PixelBuffer> render_pixmap(const Scene& scene, double scale, bool transparent) {
  const double s = std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
  auto size = raster_size(scene, s);
  if (!size.ok()) return size.error();
  const PageSize px = size.value();
  const std::uint64_t n = std::uint64_t{px.width} * px.height * 4;
  // Every byte is written by the band that owns its row (page colour first).
  PixelBuffer out{px.width, px.height, {}};
  try {
    // The bytes are left uninitialised, and each band fills its own rows in fill_page before
    // drawing.
    out.data = PixelBytes(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return Error::memory("cannot allocate a " + std::to_string(px.width) + " x " + std::to_string(px.height) +
                         " px raster (" + format_fixed(double(n) / 1e9, 1) + " GB)");
  }
  const Banding banding = choose_banding(scene, s);
  const Affine root = scale_xy(s, s);
  RenderCache cache;
  // The cache is built fully before any band runs, because bands read it concurrently.
  if (banding.cached) {
    cache.rows_per_band = banding.rows_per_band;
    cache.bands = banding.bands;
    build_render_cache(scene.nodes(), root, cache);
  }
  const std::size_t row_bytes = std::size_t{px.width} * 4;
  auto band = [&](std::size_t k) {
    const std::uint32_t y0 = static_cast<std::uint32_t>(k) * banding.rows_per_band;
    KX_ASSERT(y0 < px.height, "every band starts on the page");
    // The last band can be shorter than rows_per_band.
    const std::uint32_t rows = std::min(banding.rows_per_band, px.height - y0);
    std::uint8_t* data = out.data.data() + y0 * row_bytes;
    fill_page(data, rows * row_bytes, transparent);
    const Target t{data, px.width, rows};
    // Shifts the scaled page up by y0, so that page row y0 lands on row 0 of this band's target.
    const Affine m = translate(0.0, -double(y0)).then_child(root);
    // Each band owns its outline cache, so parallel bands share no glyph state.
    text::OutlineCache outlines;
    const RenderContext ctx{banding.cached ? &cache : nullptr, static_cast<std::uint32_t>(k), &outlines};
    PaintBackend paint{t, nullptr, &ctx};
    walk_scene(scene, m, paint);
  };
  // A single band runs on the calling thread.
  if (banding.bands == 1) {
    band(0);
  } else {
    parallel_for(banding.bands, band);
  }
  return out;
}

}  // namespace kx::raster
