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
  const float o = std::clamp(std::isnan(opacity) ? 1.0f : opacity, 0.0f, 1.0f);
  return static_cast<unsigned>(std::lround(o * 255.0f));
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
    stroke.approximation_scale(scale);
    stroke.line_cap(st.cap == CapStyle::Round    ? agg::round_cap
                    : st.cap == CapStyle::Square ? agg::square_cap
                                                 : agg::butt_cap);
    stroke.line_join(st.join == JoinStyle::Round   ? agg::round_join
                     : st.join == JoinStyle::Bevel ? agg::bevel_join
                                                   : agg::miter_join);
  };
  if (st.dash.empty()) {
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

void fill_path(Target t, const RasterPath& path, const Paint& paint, WindingRule rule,
               const Transform32& m, Mask mask) {
  Rasterizer ras;
  prepare(ras, t, rule);
  PathSource src(path);
  agg::trans_affine mtx = to_agg(m);
  agg::conv_transform<PathSource> tr(src, mtx);
  agg::conv_curve<agg::conv_transform<PathSource>> curve(tr);
  ras.add_path(curve);
  render_solid(t, ras, premultiplied(paint), mask);
}

void stroke_path(Target t, const RasterPath& path, const Paint& paint, const StrokeSettings& st,
                 const Transform32& m, Mask mask) {
  Rasterizer ras;
  prepare(ras, t, WindingRule::NonZero);
  with_stroker(path, st, m, [&](auto& outline) { ras.add_path(outline); });
  render_solid(t, ras, premultiplied(paint), mask);
}

std::vector<Edge> fill_edges(const RasterPath& path, const Transform32& m) {
  PathSource src(path);
  agg::trans_affine mtx = to_agg(m);
  agg::conv_transform<PathSource> tr(src, mtx);
  agg::conv_curve<agg::conv_transform<PathSource>> curve(tr);
  return collect_edges(curve);
}

std::vector<Edge> stroke_edges(const RasterPath& path, const StrokeSettings& st, const Transform32& m) {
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
               const RasterPath& path, WindingRule rule, const Transform32& m) {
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
  if (src.width == 0 || src.height == 0) return;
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
