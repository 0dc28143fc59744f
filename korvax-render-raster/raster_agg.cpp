// The rasteriser interface implemented on AGG: premultiplied RGBA8, no gamma, coverage
// masks through AGG's alpha-mask scanlines, curves flattened at device resolution.
#include <agg_alpha_mask_u8.h>
#include <agg_conv_curve.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_image_accessors.h>
#include <agg_pixfmt_gray.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_converter.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include <algorithm>
#include <cmath>

#include "korvax-core/draw_rules.hpp"
#include "korvax-render-raster/raster.hpp"

namespace kx::raster {

namespace {

using PixFmt = agg::pixfmt_rgba32_pre;
using RendererBase = agg::renderer_base<PixFmt>;
// Clipping in double precision before conversion to fixed point, so far-off coordinates
// cannot overflow the rasteriser's integer cells.
using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;
using AlphaMask = agg::amask_no_clip_gray8;

// Presents a RasterPath as an AGG vertex source without copying it.
class PathSource {
 public:
  explicit PathSource(const RasterPath& p) : path_(p) {}
  void rewind(unsigned) {
    cmd_ = 0;
    sub_ = 0;
  }
  unsigned vertex(double* x, double* y) {
    while (cmd_ < path_.cmds.size()) {
      const Cmd& c = path_.cmds[cmd_];
      switch (c.op) {
        case Op::Move:
          ++cmd_;
          *x = c.pts[0];
          *y = c.pts[1];
          return agg::path_cmd_move_to;
        case Op::Line:
          ++cmd_;
          *x = c.pts[0];
          *y = c.pts[1];
          return agg::path_cmd_line_to;
        case Op::Quad:
        case Op::Cubic: {
          const unsigned n = c.op == Op::Quad ? 2 : 3;
          *x = c.pts[2 * sub_];
          *y = c.pts[2 * sub_ + 1];
          if (++sub_ == n) {
            sub_ = 0;
            ++cmd_;
          }
          return c.op == Op::Quad ? agg::path_cmd_curve3 : agg::path_cmd_curve4;
        }
        case Op::Close:
          ++cmd_;
          *x = *y = 0.0;
          return static_cast<unsigned>(agg::path_cmd_end_poly) | static_cast<unsigned>(agg::path_flags_close);
      }
    }
    return agg::path_cmd_stop;
  }

 private:
  const RasterPath& path_;
  std::size_t cmd_ = 0;
  unsigned sub_ = 0;
};

agg::trans_affine to_agg(const Transform32& m) { return agg::trans_affine(m.a, m.b, m.c, m.d, m.e, m.f); }

// A transform with an entry that is not finite maps every point to infinity or
// not-a-number: such geometry cannot be drawn, and the curve flattener would subdivide it
// to its recursion limit (billions of points), so it is skipped.
bool finite_transform(const Transform32& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

// Curves whose device extent is beyond this are split before flattening: the flattener's
// point count grows with the square root of a curve's size and is bounded only by its
// recursion limit (2^32 points), so an astronomically large curve (a huge radius or type
// size) would never finish. Ordinary curves are far below it and pass through untouched.
constexpr double kHugeCurve = 1e6;
// Beyond this depth a piece is passed on as it is (coordinates are finite doubles, so
// halving reaches kHugeCurve long before).
constexpr int kMaxSplitDepth = 1100;

// Splits the huge curves of a path, in local space, into pieces of at most kHugeCurve
// device units near the visible box; a piece whose control points all lie outside the box
// (grown by `margin` device units) is replaced by the polyline through its control points.
// The curve and that polyline both lie in the control points' convex hull, so the change
// is invisible inside the box: a fill keeps every winding number there, and a stroke whose
// device reach is within `margin` keeps its coverage there.
class CurveTamer {
 public:
  CurveTamer(const Transform32& m, double x0, double y0, double x1, double y1, double margin)
      : m_(m), x0_(x0 - margin), y0_(y0 - margin), x1_(x1 + margin), y1_(y1 + margin) {}

  // The tamed path, or nothing when no curve of `path` is huge.
  std::optional<RasterPath> run(const RasterPath& path) {
    if (!has_huge_curve(path)) return std::nullopt;
    out_.cmds.reserve(path.cmds.size());
    double cx = 0, cy = 0, sx = 0, sy = 0;
    for (const Cmd& c : path.cmds) {
      switch (c.op) {
        case Op::Move:
          sx = cx = c.pts[0];
          sy = cy = c.pts[1];
          out_.cmds.push_back(c);
          break;
        case Op::Line:
          cx = c.pts[0];
          cy = c.pts[1];
          out_.cmds.push_back(c);
          break;
        case Op::Quad:
        case Op::Cubic: {
          double p[8];
          const int n = control_points(c, cx, cy, p);
          curve(p, n, 0);
          cx = p[2 * n - 2];
          cy = p[2 * n - 1];
          break;
        }
        case Op::Close:
          cx = sx;
          cy = sy;
          out_.cmds.push_back(c);
          break;
      }
    }
    return std::move(out_);
  }

 private:
  struct Box {
    double x0, y0, x1, y1;
  };

  Box device_box(const double* p, int n) const {
    Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int i = 0; i < n; ++i) {
      const double x = double(m_.a) * p[2 * i] + double(m_.c) * p[2 * i + 1] + m_.e;
      const double y = double(m_.b) * p[2 * i] + double(m_.d) * p[2 * i + 1] + m_.f;
      b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    }
    return b;
  }

  // The control points of a curve command that starts at (cx, cy), start point first;
  // returns their count.
  static int control_points(const Cmd& c, double cx, double cy, double* p) {
    const int n = c.op == Op::Quad ? 3 : 4;
    p[0] = cx;
    p[1] = cy;
    for (int i = 1; i < n; ++i) {
      p[2 * i] = c.pts[2 * i - 2];
      p[2 * i + 1] = c.pts[2 * i - 1];
    }
    return n;
  }

  bool has_huge_curve(const RasterPath& path) const {
    double cx = 0, cy = 0, sx = 0, sy = 0;
    for (const Cmd& c : path.cmds) {
      if (c.op == Op::Quad || c.op == Op::Cubic) {
        double p[8];
        const int n = control_points(c, cx, cy, p);
        const Box b = device_box(p, n);
        if (b.x1 - b.x0 > kHugeCurve || b.y1 - b.y0 > kHugeCurve) return true;
        cx = p[2 * n - 2];
        cy = p[2 * n - 1];
      } else if (c.op == Op::Close) {
        cx = sx;
        cy = sy;
      } else {
        cx = c.pts[0];
        cy = c.pts[1];
        if (c.op == Op::Move) {
          sx = cx;
          sy = cy;
        }
      }
    }
    return false;
  }

  void emit(Op op, const double* p, int n) {
    Cmd c{op, {0, 0, 0, 0, 0, 0}};
    for (int i = 1; i < n; ++i) {
      c.pts[2 * i - 2] = static_cast<float>(p[2 * i]);
      c.pts[2 * i - 1] = static_cast<float>(p[2 * i + 1]);
    }
    out_.cmds.push_back(c);
  }

  // p holds the n control points (start point first) in local coordinates.
  void curve(const double* p, int n, int depth) {
    const Box b = device_box(p, n);
    if (b.x1 < x0_ || b.x0 > x1_ || b.y1 < y0_ || b.y0 > y1_) {
      for (int i = 1; i < n; ++i) out_.cmds.push_back({Op::Line, {static_cast<float>(p[2 * i]),
                                                                   static_cast<float>(p[2 * i + 1]), 0, 0, 0, 0}});
      return;
    }
    if ((b.x1 - b.x0 <= kHugeCurve && b.y1 - b.y0 <= kHugeCurve) || depth >= kMaxSplitDepth) {
      emit(n == 3 ? Op::Quad : Op::Cubic, p, n);
      return;
    }
    // De Casteljau at t = 1/2: the left half is q[0..n), the right half q[n-1..2n-1).
    double q[14];
    double work[8];
    std::copy(p, p + 2 * n, work);
    for (int k = 0; k < n; ++k) {
      q[2 * k] = work[0];
      q[2 * k + 1] = work[1];
      q[2 * (2 * n - 2 - k)] = work[2 * (n - 1 - k)];
      q[2 * (2 * n - 2 - k) + 1] = work[2 * (n - 1 - k) + 1];
      for (int i = 0; i + 1 < n - k; ++i) {
        work[2 * i] = 0.5 * (work[2 * i] + work[2 * i + 2]);
        work[2 * i + 1] = 0.5 * (work[2 * i + 1] + work[2 * i + 3]);
      }
    }
    curve(q, n, depth + 1);
    curve(q + 2 * (n - 1), n, depth + 1);
  }

  Transform32 m_;
  double x0_, y0_, x1_, y1_;
  RasterPath out_;
};

// The device half-width of a stroke is at most width / 2 times the transform's largest
// stretch, itself at most the root of the sum of squares of the linear part; miter joins
// reach up to the miter limit times that. Beyond that reach (plus anti-aliasing) a stroke
// adds no coverage.
double stroke_reach(const StrokeSettings& st, const Transform32& m) {
  const double stretch = std::sqrt(double(m.a) * m.a + double(m.b) * m.b + double(m.c) * m.c + double(m.d) * m.d);
  const double reach = 0.5 * std::fabs(double(st.width)) * stretch * std::max(4.0, double(st.miter_limit)) + 2.0;
  return std::isfinite(reach) ? std::min(reach, 4294967296.0) : 4294967296.0;
}

// The box geometry for cached edge lists may land in: any page a raster can have.
constexpr double kAnyPage = 4294967296.0;

double device_scale(const Transform32& m) {
  const double det = std::fabs(double(m.a) * m.d - double(m.b) * m.c);
  const double s = std::sqrt(det);
  return std::isfinite(s) && s > 1e-6 ? s : 1.0;
}

agg::rgba8 premultiplied(const Paint& p) {
  agg::rgba8 c(agg::rgba(p.r, p.g, p.b, p.a));
  c.premultiply();
  return c;
}

void prepare(Rasterizer& ras, Target t, WindingRule rule) {
  ras.clip_box(0, 0, t.width, t.height);
  ras.filling_rule(rule == WindingRule::EvenOdd ? agg::fill_even_odd : agg::fill_non_zero);
}

// Runs `draw(base, scanline)` on the target, with the coverage mask folded into the
// scanline when there is one. Unmasked solid fills use packed scanlines (long solid spans).
template <class Unmasked = agg::scanline_u8, class Draw>
void with_scanline(Target t, Mask mask, Draw&& draw) {
  agg::rendering_buffer rb(t.data, t.width, t.height, static_cast<int>(t.width * 4));
  PixFmt pf(rb);
  RendererBase base(pf);
  if (mask != nullptr) {
    agg::rendering_buffer mrb(const_cast<std::uint8_t*>(mask), t.width, t.height, static_cast<int>(t.width));
    AlphaMask am(mrb);
    agg::scanline_u8_am<AlphaMask> sl(am);
    draw(base, sl);
  } else {
    Unmasked sl;
    draw(base, sl);
  }
}

void render_solid(Target t, Rasterizer& ras, const agg::rgba8& color, Mask mask) {
  with_scanline<agg::scanline_p8>(t, mask,
                                  [&](RendererBase& base, auto& sl) { agg::render_scanlines_aa_solid(ras, sl, base, color); });
}

// Scales every span colour by a constant opacity (premultiplied, so all four channels).
struct OpacitySpan {
  unsigned k;  // 0..255
  void prepare() {}
  void generate(agg::rgba8* span, int, int, unsigned len) const {
    for (unsigned i = 0; i < len; ++i) {
      span[i].r = static_cast<agg::int8u>((span[i].r * k + 127) / 255);
      span[i].g = static_cast<agg::int8u>((span[i].g * k + 127) / 255);
      span[i].b = static_cast<agg::int8u>((span[i].b * k + 127) / 255);
      span[i].a = static_cast<agg::int8u>((span[i].a * k + 127) / 255);
    }
  }
};

unsigned opacity_byte(float opacity) {
  return static_cast<unsigned>(std::lround(clamp_opacity(opacity) * 255.0f));
}

// Source-over of a same-sized buffer at (0, 0), scaled by opacity: the common case of
// compositing a group layer.
void composite_layer(Target t, const PixelBuffer& src, unsigned k) {
  const std::size_t n = std::size_t{t.width} * t.height * 4;
  std::uint8_t* d = t.data;
  const std::uint8_t* s = src.data.data();
  for (std::size_t i = 0; i < n; i += 4) {
    unsigned sa = s[i + 3];
    if (sa == 0) continue;
    unsigned sc[4] = {s[i], s[i + 1], s[i + 2], sa};
    if (k != 255) {
      for (unsigned& v : sc) v = (v * k + 127) / 255;
      sa = sc[3];
    }
    const unsigned inv = 255 - sa;
    for (int c = 0; c < 4; ++c) d[i + c] = static_cast<std::uint8_t>(sc[c] + (d[i + c] * inv + 127) / 255);
  }
}

// Collects the polygons an AGG vertex source produces as edges, each polygon closed.
template <class Source>
std::vector<Edge> collect_edges(Source& src) {
  std::vector<Edge> edges;
  double sx = 0, sy = 0, px = 0, py = 0, x = 0, y = 0;
  bool open = false;
  auto close = [&] {
    if (open && (px != sx || py != sy)) edges.push_back({px, py, sx, sy});
    open = false;
  };
  src.rewind(0);
  for (unsigned cmd = src.vertex(&x, &y); !agg::is_stop(cmd); cmd = src.vertex(&x, &y)) {
    if (agg::is_move_to(cmd)) {
      close();
      sx = px = x;
      sy = py = y;
      open = true;
    } else if (agg::is_vertex(cmd)) {
      if (!open) {
        sx = px;
        sy = py;
        open = true;
      }
      edges.push_back({px, py, x, y});
      px = x;
      py = y;
    } else if (agg::is_end_poly(cmd)) {
      close();
      px = sx;
      py = sy;
    }
  }
  close();
  return edges;
}

constexpr double kMaxArcStrokeWidth = 1e5;

// Dashing emits every dash along the whole path, visible or not, so a pattern that is tiny
// against the path's length would run for hours; past this many dashes the stroke is drawn
// solid (at that density the dashes are far finer than the pixels they cover, or almost
// all of them lie off the page).
constexpr double kMaxDashes = 1e7;

// Length of the path's control polygon in local units: at least the length of the path.
double control_length(const RasterPath& path) {
  double len = 0, cx = 0, cy = 0, sx = 0, sy = 0;
  for (const Cmd& c : path.cmds) {
    const int n = c.op == Op::Close ? 1 : c.op == Op::Quad ? 2 : c.op == Op::Cubic ? 3 : 1;
    for (int i = 0; i < n; ++i) {
      const double x = c.op == Op::Close ? sx : c.pts[2 * i], y = c.op == Op::Close ? sy : c.pts[2 * i + 1];
      if (c.op != Op::Move) len += std::hypot(x - cx, y - cy);
      cx = x;
      cy = y;
    }
    if (c.op == Op::Move) {
      sx = cx;
      sy = cy;
    }
  }
  return len;
}

bool dash_too_dense(const RasterPath& path, const std::vector<float>& dash) {
  double period = 0;
  for (float v : dash) period += v;
  const double dashes = control_length(path) / period * (double(dash.size()) / 2.0);
  return !(dashes <= kMaxDashes);
}

template <class F>
void with_stroker(const RasterPath& path, const StrokeSettings& st, const Transform32& m, F&& use) {
  PathSource src(path);
  agg::trans_affine mtx = to_agg(m);
  const double scale = device_scale(m);
  using Curve = agg::conv_curve<PathSource>;
  Curve curve(src);
  curve.approximation_scale(scale);
  auto configure = [&](auto& stroke) {
    stroke.width(st.width);
    stroke.miter_limit(st.miter_limit);
    // Round joins and caps get more points the wider the stroke is on the device; past a
    // device width far beyond any page, more points change nothing visible but could run
    // to billions, so the arc precision stops growing there.
    stroke.approximation_scale(std::min(scale, kMaxArcStrokeWidth / std::max(double(st.width), 1e-300)));
    stroke.line_cap(st.cap == CapStyle::Round    ? agg::round_cap
                    : st.cap == CapStyle::Square ? agg::square_cap
                                                 : agg::butt_cap);
    // A miter past the limit becomes a bevel, as in every vector format; AGG's plain
    // miter_join would clip the spike at the limit distance instead.
    stroke.line_join(st.join == JoinStyle::Round   ? agg::round_join
                     : st.join == JoinStyle::Bevel ? agg::bevel_join
                                                   : agg::miter_join_revert);
  };
  if (st.dash.empty() || dash_too_dense(path, st.dash)) {
    agg::conv_stroke<Curve> stroke(curve);
    configure(stroke);
    agg::conv_transform<agg::conv_stroke<Curve>> tr(stroke, mtx);
    use(tr);
  } else {
    agg::conv_dash<Curve> dash(curve);
    for (std::size_t i = 0; i + 1 < st.dash.size(); i += 2) dash.add_dash(st.dash[i], st.dash[i + 1]);
    dash.dash_start(0.0);
    agg::conv_stroke<agg::conv_dash<Curve>> stroke(dash);
    configure(stroke);
    agg::conv_transform<agg::conv_stroke<agg::conv_dash<Curve>>> tr(stroke, mtx);
    use(tr);
  }
}

}  // namespace

void fill_path(Target t, const RasterPath& path_in, const Paint& paint, WindingRule rule,
               const Transform32& m, Mask mask) {
  if (!finite_transform(m)) return;
  const auto tamed = CurveTamer(m, 0, 0, t.width, t.height, 2.0).run(path_in);
  const RasterPath& path = tamed ? *tamed : path_in;
  Rasterizer ras;
  prepare(ras, t, rule);
  PathSource src(path);
  agg::trans_affine mtx = to_agg(m);
  agg::conv_transform<PathSource> tr(src, mtx);
  agg::conv_curve<agg::conv_transform<PathSource>> curve(tr);
  ras.add_path(curve);
  render_solid(t, ras, premultiplied(paint), mask);
}

void stroke_path(Target t, const RasterPath& path_in, const Paint& paint, const StrokeSettings& st,
                 const Transform32& m, Mask mask) {
  if (!finite_transform(m)) return;
  const auto tamed = CurveTamer(m, 0, 0, t.width, t.height, stroke_reach(st, m)).run(path_in);
  const RasterPath& path = tamed ? *tamed : path_in;
  Rasterizer ras;
  prepare(ras, t, WindingRule::NonZero);
  with_stroker(path, st, m, [&](auto& outline) { ras.add_path(outline); });
  render_solid(t, ras, premultiplied(paint), mask);
}

std::vector<Edge> fill_edges(const RasterPath& path_in, const Transform32& m) {
  if (!finite_transform(m)) return {};
  const auto tamed = CurveTamer(m, -kAnyPage, -kAnyPage, kAnyPage, kAnyPage, 2.0).run(path_in);
  const RasterPath& path = tamed ? *tamed : path_in;
  PathSource src(path);
  agg::trans_affine mtx = to_agg(m);
  agg::conv_transform<PathSource> tr(src, mtx);
  agg::conv_curve<agg::conv_transform<PathSource>> curve(tr);
  return collect_edges(curve);
}

std::vector<Edge> stroke_edges(const RasterPath& path_in, const StrokeSettings& st, const Transform32& m) {
  if (!finite_transform(m)) return {};
  const auto tamed = CurveTamer(m, -kAnyPage, -kAnyPage, kAnyPage, kAnyPage, stroke_reach(st, m)).run(path_in);
  const RasterPath& path = tamed ? *tamed : path_in;
  std::vector<Edge> edges;
  with_stroker(path, st, m, [&](auto& outline) { edges = collect_edges(outline); });
  return edges;
}

void fill_edge_subset(Target t, const std::vector<Edge>& edges, const std::vector<std::uint32_t>& subset,
                      double dy, const Paint& paint, WindingRule rule, Mask mask) {
  if (subset.empty()) return;
  Rasterizer ras;
  prepare(ras, t, rule);
  ras.auto_close(false);
  for (const std::uint32_t i : subset) {
    const Edge& e = edges[i];
    ras.move_to_d(e.x0, e.y0 - dy);
    ras.line_to_d(e.x1, e.y1 - dy);
  }
  render_solid(t, ras, premultiplied(paint), mask);
}

void fill_mask(std::uint8_t* mask, std::uint32_t width, std::uint32_t height,
               const RasterPath& path_in, WindingRule rule, const Transform32& m) {
  if (!finite_transform(m)) return;
  const auto tamed = CurveTamer(m, 0, 0, width, height, 2.0).run(path_in);
  const RasterPath& path = tamed ? *tamed : path_in;
  Rasterizer ras;
  prepare(ras, Target{mask, width, height}, rule);
  PathSource src(path);
  agg::trans_affine mtx = to_agg(m);
  agg::conv_transform<PathSource> tr(src, mtx);
  agg::conv_curve<agg::conv_transform<PathSource>> curve(tr);
  ras.add_path(curve);
  agg::rendering_buffer rb(mask, width, height, static_cast<int>(width));
  agg::pixfmt_gray8 pf(rb);
  agg::renderer_base<agg::pixfmt_gray8> base(pf);
  agg::scanline_p8 sl;
  agg::render_scanlines_aa_solid(ras, sl, base, agg::gray8(255));
}

void draw_buffer(Target t, const PixelBuffer& src, const Transform32& m, float opacity, Mask mask) {
  if (src.width == 0 || src.height == 0 || !finite_transform(m)) return;
  const unsigned k = opacity_byte(opacity);
  if (k == 0) return;
  const bool identity = m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0;
  if (identity && mask == nullptr && src.width == t.width && src.height == t.height) {
    composite_layer(t, src, k);
    return;
  }
  Rasterizer ras;
  prepare(ras, t, WindingRule::NonZero);
  agg::trans_affine mtx = to_agg(m);
  double x[4] = {0, double(src.width), double(src.width), 0};
  double y[4] = {0, 0, double(src.height), double(src.height)};
  for (int i = 0; i < 4; ++i) mtx.transform(&x[i], &y[i]);
  ras.move_to_d(x[0], y[0]);
  for (int i = 1; i < 4; ++i) ras.line_to_d(x[i], y[i]);
  ras.close_polygon();

  agg::trans_affine inv = mtx;
  inv.invert();
  agg::span_interpolator_linear<> interp(inv);
  agg::rendering_buffer srb(const_cast<std::uint8_t*>(src.data.data()), src.width, src.height,
                            static_cast<int>(src.width * 4));
  PixFmt spf(srb);
  using Accessor = agg::image_accessor_clone<PixFmt>;
  Accessor acc(spf);
  using Filter = agg::span_image_filter_rgba_nn<Accessor, agg::span_interpolator_linear<>>;
  Filter filter(acc, interp);
  OpacitySpan op{k};
  agg::span_converter<Filter, OpacitySpan> gen(filter, op);
  agg::span_allocator<agg::rgba8> alloc;

  with_scanline(t, mask, [&](RendererBase& base, auto& sl) { agg::render_scanlines_aa(ras, sl, base, alloc, gen); });
}

std::optional<Bounds> transformed_bounds(const RasterPath& path, const Transform32& m) {
  bool any = false;
  Bounds b{0, 0, 0, 0};
  for (const Cmd& c : path.cmds) {
    const int n = c.op == Op::Close ? 0 : c.op == Op::Quad ? 2 : c.op == Op::Cubic ? 3 : 1;
    for (int i = 0; i < n; ++i) {
      const double px = c.pts[2 * i], py = c.pts[2 * i + 1];
      const double x = double(m.a) * px + double(m.c) * py + m.e;
      const double y = double(m.b) * px + double(m.d) * py + m.f;
      if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
      if (!any) {
        b = {x, y, x, y};
        any = true;
      } else {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
      }
    }
  }
  if (!any) return std::nullopt;
  return b;
}

}  // namespace kx::raster
