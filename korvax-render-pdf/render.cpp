// Scene walking for the PDF renderer: content streams, resources and the document around them.
#include "korvax-render-pdf/render.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvax-core/format.hpp"
#include "korvax-core/resample.hpp"
#include "korvax-core/vector_image.hpp"
#include "korvax-core/walk.hpp"
#include "korvax-render-pdf/fonts.hpp"
#include "korvax-render-pdf/writer.hpp"

namespace kx::pdf {

namespace {

// Digits after the point for coordinates drawn under `m`: enough for a thousandth of a
// point on the page.
int decimals_for(const Affine& m) {
  const double s = std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
  if (!std::isfinite(s) || !(s > 0.0)) return 3;
  return std::clamp(static_cast<int>(std::ceil(std::log10(s))) + 3, 1, 9);
}

void put_xy(std::string& o, float x, float y, int dec) {
  put_fixed(o, x, dec);
  o += ' ';
  put_fixed(o, y, dec);
  o += ' ';
}

// A rectangle as an array "[x0 y0 x1 y1]".
void put_box(std::string& o, float x0, float y0, float x1, float y1) {
  o += '[';
  for (const float v : {x0, y0, x1, y1}) {
    if (o.back() != '[') o += ' ';
    put_float(o, v);
  }
  o += ']';
}

void put_channel(std::string& o, std::uint8_t v) {
  put_fixed(o, v / 255.0, 4);
  o += ' ';
}

void put_rgb(std::string& o, Color c, const char* op) {
  put_channel(o, c.r);
  put_channel(o, c.g);
  put_channel(o, c.b);
  o += op;
  o += '\n';
}

float opacity_of(Color c) { return std::min(c.a / 255.0f, 1.0f); }

// A path in PDF operators, coordinates narrowed to single precision. False (and nothing
// written) when fewer than two commands remain or a coordinate is not finite.
bool put_path(std::string& o, const Path& path, int dec) {
  const std::size_t start = o.size();
  enum class Last { None, Move, Draw, Close };
  Last last = Last::None;
  std::size_t commands = 0, last_move_at = 0;
  float sx = 0, sy = 0, cx = 0, cy = 0;  // subpath start, current point
  bool finite = true;
  auto f = [&finite](double v) {
    const auto x = static_cast<float>(v);
    if (!std::isfinite(x)) finite = false;
    return x;
  };
  // A drawing command needs a current point: without one it starts at the origin (as the
  // raster renderer's lines do); after a close, at the closed subpath's start.
  auto begin_draw = [&] {
    if (last == Last::None || last == Last::Close) {
      put_xy(o, last == Last::None ? 0.0f : sx, last == Last::None ? 0.0f : sy, dec);
      o += "m\n";
    }
  };
  for (const PathSegment& seg : path) {
    if (const auto* m = std::get_if<SegMove>(&seg)) {
      if (last == Last::Move) {
        o.resize(last_move_at);  // a move directly after a move only replaces its point
        --commands;
      }
      last_move_at = o.size();
      sx = cx = f(m->p.x);
      sy = cy = f(m->p.y);
      put_xy(o, cx, cy, dec);
      o += "m\n";
      last = Last::Move;
    } else if (const auto* l = std::get_if<SegLine>(&seg)) {
      begin_draw();
      cx = f(l->p.x);
      cy = f(l->p.y);
      put_xy(o, cx, cy, dec);
      o += "l\n";
      last = Last::Draw;
    } else if (const auto* q = std::get_if<SegQuad>(&seg)) {
      begin_draw();
      const float qx = f(q->p1.x), qy = f(q->p1.y), ex = f(q->p2.x), ey = f(q->p2.y);
      // The cubic with the same curve: controls two thirds of the way to the quad's control.
      put_xy(o, static_cast<float>(cx + 2.0 / 3.0 * (qx - cx)), static_cast<float>(cy + 2.0 / 3.0 * (qy - cy)), dec);
      put_xy(o, static_cast<float>(ex + 2.0 / 3.0 * (qx - ex)), static_cast<float>(ey + 2.0 / 3.0 * (qy - ey)), dec);
      put_xy(o, ex, ey, dec);
      o += "c\n";
      cx = ex;
      cy = ey;
      last = Last::Draw;
    } else if (const auto* c = std::get_if<SegCubic>(&seg)) {
      begin_draw();
      put_xy(o, f(c->p1.x), f(c->p1.y), dec);
      put_xy(o, f(c->p2.x), f(c->p2.y), dec);
      cx = f(c->p3.x);
      cy = f(c->p3.y);
      put_xy(o, cx, cy, dec);
      o += "c\n";
      last = Last::Draw;
    } else {
      if (last == Last::None || last == Last::Close) continue;
      o += "h\n";
      cx = sx;
      cy = sy;
      last = Last::Close;
    }
    ++commands;
  }
  if (!finite || commands < 2) {
    o.resize(start);
    return false;
  }
  return true;
}

// Bounds of the points of a path in single precision (control points included).
struct Bounds {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  void add(Point p) {
    const auto x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
};

Bounds path_bounds(const Path& path) {
  Bounds b;
  for (const PathSegment& seg : path) {
    std::visit(
        [&b](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, SegMove> || std::is_same_v<T, SegLine>) {
            b.add(s.p);
          } else if constexpr (std::is_same_v<T, SegQuad>) {
            b.add(s.p1);
            b.add(s.p2);
          } else if constexpr (std::is_same_v<T, SegCubic>) {
            b.add(s.p1);
            b.add(s.p2);
            b.add(s.p3);
          }
        },
        seg);
  }
  return b;
}

// The width a stroke is drawn with, or nothing when it draws nothing: a zero or
// not-a-number width paints nothing (as on the raster page); a negative one strokes as
// its magnitude.
std::optional<float> stroke_width(const StrokeStyle& s) {
  const float w = std::fabs(static_cast<float>(s.width));
  if (!std::isfinite(w) || !(w > 0.0f)) return std::nullopt;
  return w;
}

// Stroke colour, width, caps, joins, miter limit and dash. Opacity is set separately.
void put_stroke_style(std::string& o, const StrokeStyle& s, float width) {
  put_rgb(o, s.color, "RG");
  put_float(o, width);
  o += " w\n";
  if (s.cap != CapStyle::Butt) o += s.cap == CapStyle::Round ? "1 J\n" : "2 J\n";
  if (s.join != JoinStyle::Miter) {
    o += s.join == JoinStyle::Round ? "1 j\n" : "2 j\n";
  } else {
    // Miter joins are cut at four times the half width, the miter limit every renderer uses.
    o += "4 M\n";
  }
  if (s.dash) {
    // A pattern a viewer would reject (negative, not finite, or all zero) strokes solid.
    double sum = 0.0;
    bool ok = s.dash->size() >= 2;
    for (const float v : *s.dash) {
      ok = ok && std::isfinite(v) && v >= 0.0f;
      sum += v;
    }
    if (ok && sum > 0.0 && std::isfinite(sum)) {
      o += '[';
      for (std::size_t i = 0; i < s.dash->size(); ++i) {
        if (i > 0) o += ' ';
        put_float(o, (*s.dash)[i]);
      }
      o += "] 0 d\n";
    }
  }
}

const char* paint_op(bool fill, bool stroke, WindingRule rule) {
  const bool eo = rule == WindingRule::EvenOdd;
  if (fill && stroke) return eo ? "B*\n" : "B\n";
  if (fill) return eo ? "f*\n" : "f\n";
  return "S\n";
}

// A resource name: a letter for the kind and a running number.
std::string numbered_name(char kind, std::size_t n) {
  std::string name(1, kind);
  name += std::to_string(n);
  return name;
}

struct ImageKey {
  const void* rgba;
  std::uint32_t width, height;
  friend bool operator<(const ImageKey& a, const ImageKey& b) {
    return std::tie(a.rgba, a.width, a.height) < std::tie(b.rgba, b.width, b.height);
  }
};

// Byte ranges of the run's text each glyph stands for: from its cluster to the next
// glyph's cluster. A glyph followed by one of a lower cluster (right-to-left text), and
// the last glyph, end at the next higher cluster of the run, or at the end of the text.
std::vector<std::pair<std::size_t, std::size_t>> glyph_text_ranges(const GlyphRun& run) {
  const std::size_t n = run.glyphs.size(), len = run.text.size();
  std::vector<std::uint32_t> sorted;
  sorted.reserve(n);
  for (const PositionedGlyph& g : run.glyphs) sorted.push_back(g.cluster);
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::pair<std::size_t, std::size_t>> ranges(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t start = std::min<std::size_t>(run.glyphs[i].cluster, len);
    std::size_t end = len;
    if (i + 1 < n && run.glyphs[i + 1].cluster >= run.glyphs[i].cluster) {
      end = run.glyphs[i + 1].cluster;
    } else {
      const auto next = std::upper_bound(sorted.begin(), sorted.end(), run.glyphs[i].cluster);
      if (next != sorted.end()) end = *next;
    }
    ranges[i] = {start, std::clamp(end, start, len)};
  }
  return ranges;
}

class PdfRenderer {
 public:
  PdfRenderer(Writer& w, std::uint32_t resources_id, double page_w, double page_h, double dpi)
      : w_(w), resources_id_(resources_id), page_w_(page_w), page_h_(page_h), dpi_(dpi) {}

  std::string content;
  std::optional<Error> error;

  void draw(const PathNode& n, const Affine& m) {
    if (error) return;
    const std::optional<float> sw = n.stroke ? stroke_width(*n.stroke) : std::nullopt;
    if (!n.fill && !sw) return;
    std::string& o = *out_;
    const std::size_t start = o.size();
    o += "q\n";
    if (n.fill) put_rgb(o, *n.fill, "rg");
    if (sw) put_stroke_style(o, *n.stroke, *sw);
    put_alpha(o, n.fill ? opacity_of(*n.fill) : 1.0f, sw ? opacity_of(n.stroke->color) : 1.0f);
    if (!put_path(o, n.path, decimals_for(m))) {
      o.resize(start);
      return;
    }
    o += paint_op(n.fill.has_value(), sw.has_value(), n.fill_rule);
    o += "Q\n";
  }

  void draw(const TextNode& n, const Affine& m) {
    if (error) return;
    const auto x = static_cast<float>(n.x), y = static_cast<float>(n.y);
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    std::string& o = *out_;
    const std::size_t start = o.size();
    const int dec = decimals_for(m);
    o += "q\n";
    put_rgb(o, n.color, "rg");
    put_alpha(o, opacity_of(n.color), 1.0f);
    o += "BT\n";
    bool drawn = false;
    float rise = 0.0f;
    for (const GlyphRun& run : n.runs) {
      // Type under a thousandth of a point is invisible, and glyph offsets in its text space
      // (thousandths of the type size) would overflow a reader's numbers.
      if (run.glyphs.empty() || !std::isfinite(run.size) || !(std::fabs(run.size) >= 1e-3f)) continue;
      DocumentFont* font = font_for(run.font);
      if (font == nullptr) {
        error = Error::internal("invalid font data");
        return;
      }
      drawn = true;
      o += '/';
      o += font->resource_name();
      o += ' ';
      put_float(o, run.size);
      o += " Tf\n1 0 0 -1 ";
      put_xy(o, x, y, dec);
      o += "Tm\n";
      show_glyphs(o, run, *font, rise);
    }
    if (!drawn) {
      o.resize(start);
      return;
    }
    o += "ET\nQ\n";
  }

  void draw(const ImageNode& n, const Affine& m) {
    if (error) return;
    const ImageRect r = image_rect(n);
    const auto w = static_cast<float>(r.w), h = static_cast<float>(r.h);
    if (!(std::isfinite(w) && w > 0.0f && std::isfinite(h) && h > 0.0f)) return;
    if (!image_is_drawable(n.image)) return;
    const EmbedSize size = vector_embed_size(n, m, dpi_);
    const ImageKey key{n.image.rgba.get(), size.width, size.height};
    auto it = images_.find(key);
    if (it == images_.end()) {
      std::optional<ImageData> resampled;
      if (size.resample) resampled = resampled_to(n.image, size.width, size.height);
      const ImageData& im = resampled ? *resampled : n.image;
      if (!image_is_drawable(im)) return;
      it = images_.emplace(key, add_xobject(write_image(im))).first;
    }
    std::string& o = *out_;
    const int dec = decimals_for(m);
    o += "q\n";
    put_float(o, w);
    o += " 0 0 ";
    put_float(o, -h);
    o += ' ';
    // Image space has its first row at the top of the unit square: flip it onto y-down.
    put_xy(o, static_cast<float>(r.x), static_cast<float>(r.y + double(h)), dec);
    o += "cm\n/";
    o += it->second;
    o += " Do\nQ\n";
  }

  void draw(const MarkersNode& n, const Affine& m) {
    if (error) return;
    const std::optional<float> sw = n.stroke ? stroke_width(*n.stroke) : std::nullopt;
    const bool per_marker = n.colors.has_value();
    const bool fill = per_marker || n.fill.has_value();
    if (!fill && !sw) return;
    if (per_marker && n.colors->empty()) return;
    // The marker as a form: drawn once, referenced per centre. Per-marker colours are set
    // before each reference; the form leaves the fill colour to the caller then.
    std::string form;
    if (!put_path(form, n.shape, decimals_for(m))) return;
    std::string head;
    if (n.fill && !per_marker) put_rgb(head, *n.fill, "rg");
    if (sw) put_stroke_style(head, *n.stroke, *sw);
    if (per_marker) {
      if (sw) put_alpha(head, -1.0f, opacity_of(n.stroke->color));
    } else {
      put_alpha(head, n.fill ? opacity_of(*n.fill) : 1.0f, sw ? opacity_of(n.stroke->color) : 1.0f);
    }
    form = head + form + paint_op(fill, sw.has_value(), n.fill_rule);
    Bounds b = path_bounds(n.shape);
    // Strokes reach past the outline by at most twice their width (miter joins at limit 4).
    const float pad = (sw ? 2.0f * *sw : 0.0f) + 1.0f;
    std::string dict = " /Type /XObject /Subtype /Form /BBox ";
    put_box(dict, b.x0 - pad, b.y0 - pad, b.x1 + pad, b.y1 + pad);
    dict += " /Resources " + Writer::ref(resources_id_);
    const std::uint32_t id = w_.reserve();
    w_.stream(id, dict, form);
    const std::string name = add_xobject(id);

    std::string& o = *out_;
    const int dec = decimals_for(m);
    o += "q\n";
    const std::size_t count = per_marker ? std::min(n.centers.size(), n.colors->size()) : n.centers.size();
    Color last{0, 0, 0, 0};
    bool have_colour = false;
    float last_alpha = 1.0f;  // the node starts at full opacity
    for (std::size_t i = 0; i < count; ++i) {
      const auto x = static_cast<float>(n.centers[i].x), y = static_cast<float>(n.centers[i].y);
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      if (per_marker) {
        const Color c = (*n.colors)[i];
        if (!have_colour || c.r != last.r || c.g != last.g || c.b != last.b) put_rgb(o, c, "rg");
        const float a = opacity_of(c);
        if (a != last_alpha) put_alpha(o, a, -1.0f, true);
        last = c;
        last_alpha = a;
        have_colour = true;
      }
      o += "q 1 0 0 1 ";
      put_xy(o, x, y, dec);
      o += "cm /";
      o += name;
      o += " Do Q\n";
    }
    o += "Q\n";
  }

  template <class Children>
  void group(const Group& g, const Affine& m, Children&& children) {
    if (error) return;
    const Affine& gm = g.matrix;
    // NaN compares unequal, so a matrix holding one counts as different from the identity.
    const bool identity = gm.a == 1.0 && gm.b == 0.0 && gm.c == 0.0 && gm.d == 1.0 && gm.e == 0.0 && gm.f == 0.0;
    const float fm[6] = {static_cast<float>(gm.a), static_cast<float>(gm.b), static_cast<float>(gm.c),
                         static_cast<float>(gm.d), static_cast<float>(gm.e), static_cast<float>(gm.f)};
    if (!identity) {
      // A matrix a viewer cannot apply (not finite, or collapsing the plane) shows nothing.
      for (const float v : fm) {
        if (!std::isfinite(v)) return;
      }
      if (double(fm[0]) * fm[3] - double(fm[1]) * fm[2] == 0.0) return;
    }
    std::string& o = *out_;
    const std::size_t start = o.size();
    o += "q\n";
    if (!identity) {
      for (const float v : fm) {
        put_float(o, v);
        o += ' ';
      }
      o += "cm\n";
    }
    if (g.clip) {
      const std::size_t at = o.size();
      if (put_path(o, g.clip->path, decimals_for(m))) {
        o += g.clip->rule == WindingRule::EvenOdd ? "W* n\n" : "W n\n";
      } else {
        o.resize(at);
      }
    }
    const float alpha = g.opacity < 1.0f ? (g.opacity >= 0.0f ? g.opacity : 1.0f) : 1.0f;
    if (alpha < 1.0f) {
      // The children composite together in a transparency group, blended once with alpha.
      const auto bbox = page_in(m);
      if (!bbox) {
        o.resize(start);
        return;
      }
      std::string inner;
      std::string* outer = out_;
      out_ = &inner;
      children(*this);
      out_ = outer;
      if (error) return;
      std::string dict = " /Type /XObject /Subtype /Form /BBox " + *bbox +
                         " /Group << /S /Transparency /CS /DeviceRGB >> /Resources " +
                         Writer::ref(resources_id_);
      const std::uint32_t id = w_.reserve();
      w_.stream(id, dict, inner);
      const std::string name = add_xobject(id);
      put_alpha(o, alpha, alpha);
      o += '/';
      o += name;
      o += " Do\n";
    } else {
      children(*this);
      if (error) return;
    }
    o += "Q\n";
  }

  // Embeds every font and writes the shared resource dictionary.
  std::optional<std::string> finish(Writer& w) {
    std::string res = "<< /ProcSet [/PDF /Text /ImageB /ImageC]";
    if (!alphas_.empty()) {
      res += " /ExtGState <<";
      for (const auto& [key, name] : alphas_) {
        res += " /" + name + " <<";
        if (key.first >= 0.0f) {
          res += " /ca ";
          put_fixed(res, key.first, 4);
        }
        if (key.second >= 0.0f) {
          res += " /CA ";
          put_fixed(res, key.second, 4);
        }
        res += " >>";
      }
      res += " >>";
    }
    if (!xobjects_.empty()) {
      res += " /XObject <<";
      for (const auto& [name, id] : xobjects_) res += " /" + name + ' ' + Writer::ref(id);
      res += " >>";
    }
    if (!fonts_.empty()) {
      res += " /Font <<";
      for (const DocumentFont& f : fonts_) res += " /" + f.resource_name() + ' ' + Writer::ref(f.dict_id());
      res += " >>";
      for (const DocumentFont& f : fonts_) {
        if (auto e = f.embed(w)) return e;
      }
    }
    res += " >>";
    w.object(resources_id_, res);
    return std::nullopt;
  }

 private:
  // Sets the fill (ca) and stroke (CA) opacities through a shared ExtGState; an opacity of
  // 1 is the default and needs none. A negative value leaves that opacity as it is.
  void put_alpha(std::string& o, float fill, float stroke, bool force = false) {
    const bool translucent = (fill >= 0.0f && fill < 1.0f) || (stroke >= 0.0f && stroke < 1.0f);
    if (!force && !translucent) return;
    const std::pair<float, float> key{fill, stroke};
    auto it = alphas_.find(key);
    if (it == alphas_.end()) it = alphas_.emplace(key, numbered_name('G', alphas_.size())).first;
    o += '/';
    o += it->second;
    o += " gs\n";
  }

  std::string add_xobject(std::uint32_t id) {
    std::string name = numbered_name('X', xobjects_.size());
    xobjects_.emplace_back(name, id);
    return name;
  }

  DocumentFont* font_for(const FontData& font) {
    const void* key = font.data.get();
    const auto it = font_index_.find(key);
    if (it != font_index_.end()) return &fonts_[it->second];
    auto opened = DocumentFont::open(font, numbered_name('F', fonts_.size()), w_.reserve());
    if (!opened) return nullptr;
    font_index_.emplace(key, fonts_.size());
    fonts_.push_back(std::move(*opened));
    return &fonts_.back();
  }

  // One text-showing array per run: glyph codes (DocumentFont::code) with adjustments that
  // move each glyph from where the font's advance leaves the pen to where the scene puts it.
  // A vertical offset changes the text rise, which starts a new array.
  void show_glyphs(std::string& o, const GlyphRun& run, DocumentFont& font, float& rise) {
    static const char* const hex = "0123456789ABCDEF";
    const auto ranges = glyph_text_ranges(run);
    const double size = run.size;
    double pen = 0.0;  // points from the node origin, as the viewer will compute it
    bool open = false;
    for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
      const PositionedGlyph& g = run.glyphs[i];
      if (!std::isfinite(g.x) || !std::isfinite(g.y)) continue;
      font.use(g.glyph_id, std::string_view(run.text).substr(ranges[i].first, ranges[i].second - ranges[i].first));
      const float want_rise = -g.y;
      if (want_rise != rise) {
        if (open) o += "] TJ\n";
        open = false;
        put_float(o, want_rise);
        o += " Ts\n";
        rise = want_rise;
      }
      if (!open) {
        o += '[';
        open = true;
      }
      // Adjustments are in thousandths of the type size, written to two decimals; the pen
      // follows the written value so rounding never accumulates.
      const double adjust = std::round(-(double(g.x) - pen) * 1000.0 / size * 100.0) / 100.0;
      if (adjust != 0.0 && std::isfinite(adjust)) {
        put_fixed(o, adjust, 2);
        pen -= adjust * size / 1000.0;
      }
      o += '<';
      const std::uint16_t code = font.code(g.glyph_id);
      for (int shift = 12; shift >= 0; shift -= 4) o += hex[(code >> shift) & 0xF];
      o += '>';
      pen += font.width(g.glyph_id) * size / 1000.0;
    }
    if (open) o += "] TJ\n";
  }

  // The page rectangle in the coordinates `m` maps to the page, as a form's bounding box;
  // nothing when `m` cannot be inverted.
  std::optional<std::string> page_in(const Affine& m) const {
    const double det = m.a * m.d - m.b * m.c;
    if (!std::isfinite(det) || det == 0.0) return std::nullopt;
    Bounds b;
    for (const Point p : {Point{0, 0}, Point{page_w_, 0}, Point{0, page_h_}, Point{page_w_, page_h_}}) {
      const double x = p.x - m.e, y = p.y - m.f;
      b.add({(m.d * x - m.c * y) / det, (-m.b * x + m.a * y) / det});
    }
    if (!std::isfinite(b.x0) || !std::isfinite(b.y0) || !std::isfinite(b.x1) || !std::isfinite(b.y1)) {
      return std::nullopt;
    }
    const float padx = (b.x1 - b.x0) * 0.01f + 1.0f, pady = (b.y1 - b.y0) * 0.01f + 1.0f;
    std::string s;
    put_box(s, b.x0 - padx, b.y0 - pady, b.x1 + padx, b.y1 + pady);
    return s;
  }

  // An image XObject of the RGB pixels, with the alpha channel as its soft mask when any
  // pixel is not opaque.
  std::uint32_t write_image(const ImageData& im) {
    const Bytes& px = *im.rgba;
    const std::size_t n = std::size_t{im.width} * im.height;
    std::string rgb(n * 3, '\0'), alpha(n, '\0');
    bool opaque = true;
    for (std::size_t i = 0; i < n; ++i) {
      rgb[3 * i] = static_cast<char>(px[4 * i]);
      rgb[3 * i + 1] = static_cast<char>(px[4 * i + 1]);
      rgb[3 * i + 2] = static_cast<char>(px[4 * i + 2]);
      alpha[i] = static_cast<char>(px[4 * i + 3]);
      opaque = opaque && px[4 * i + 3] == 255;
    }
    const std::string size = " /Width " + std::to_string(im.width) + " /Height " + std::to_string(im.height);
    std::string dict = " /Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceRGB /BitsPerComponent 8";
    if (!opaque) {
      const std::uint32_t mask = w_.reserve();
      w_.stream(mask, " /Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                alpha);
      dict += " /SMask " + Writer::ref(mask);
    }
    const std::uint32_t id = w_.reserve();
    w_.stream(id, dict, rgb);
    return id;
  }

  Writer& w_;
  std::uint32_t resources_id_;
  double page_w_, page_h_;
  double dpi_;
  std::string* out_ = &content;
  std::map<std::pair<float, float>, std::string> alphas_;
  std::vector<std::pair<std::string, std::uint32_t>> xobjects_;
  std::map<ImageKey, std::string> images_;
  std::vector<DocumentFont> fonts_;
  std::unordered_map<const void*, std::size_t> font_index_;
};

std::string xmp_escape(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string xmp_packet(const PdfOptions& opt) {
  std::string x =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
      "<dc:format>application/pdf</dc:format>\n";
  if (opt.alt) {
    if (opt.title) {
      x += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xmp_escape(*opt.title) +
           "</rdf:li></rdf:Alt></dc:title>\n";
    }
    x += "<dc:language><rdf:Bag><rdf:li>en</rdf:li></rdf:Bag></dc:language>\n"
         "<pdf:Producer>korvax</pdf:Producer>\n";
  }
  x += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
  return x;
}

}  // namespace

Result<std::string> render_pdf(const Scene& scene, const PdfOptions& opt) {
  const auto fw = static_cast<float>(scene.width()), fh = static_cast<float>(scene.height());
  if (!(std::isfinite(fw) && fw > 0.0f && std::isfinite(fh) && fh > 0.0f)) {
    return Error::value("figure size must be positive, got " + format_shortest(scene.width()) + " x " +
                        format_shortest(scene.height()) + " pt");
  }
  const bool tagged = opt.alt.has_value();
  Writer w;
  const std::uint32_t catalog = w.reserve(), pages = w.reserve(), page = w.reserve(), resources = w.reserve(),
                      contents = w.reserve();
  const double dpi = std::isfinite(opt.dpi) && opt.dpi > 0.0 ? opt.dpi : 200.0;
  PdfRenderer r(w, resources, fw, fh, dpi);
  if (tagged) r.content += "/Figure <</MCID 0>> BDC\n";
  // Scene coordinates are y-down from the top-left corner; PDF's are y-up.
  r.content += "1 0 0 -1 0 ";
  put_float(r.content, fh);
  r.content += " cm\n";
  walk_scene(scene, Affine{}, r);
  if (r.error) return *r.error;
  if (tagged) r.content += "EMC\n";
  if (auto e = r.finish(w)) return Error::value("PDF serialization failed: " + *e);
  w.stream(contents, "", r.content);

  std::string box;
  put_box(box, 0.0f, 0.0f, fw, fh);
  std::string pg = "<< /Type /Page /Parent " + Writer::ref(pages) + " /MediaBox " + box + " /Resources " +
                   Writer::ref(resources) + " /Contents " + Writer::ref(contents) +
                   " /Group << /S /Transparency /CS /DeviceRGB >>";
  if (tagged) pg += " /StructParents 0 /Tabs /S";
  w.object(page, pg + " >>");
  w.object(pages, "<< /Type /Pages /Kids [" + Writer::ref(page) + "] /Count 1 >>");

  const std::uint32_t metadata = w.reserve();
  w.stream(metadata, " /Type /Metadata /Subtype /XML", xmp_packet(opt), false);

  std::string cat = "<< /Type /Catalog /Pages " + Writer::ref(pages) + " /Metadata " + Writer::ref(metadata);
  std::uint32_t info = 0;
  if (tagged) {
    const std::uint32_t root = w.reserve(), figure = w.reserve(), parents = w.reserve();
    w.object(figure, "<< /Type /StructElem /S /Figure /P " + Writer::ref(root) + " /Pg " + Writer::ref(page) +
                         " /K 0 /Alt " + text_string(*opt.alt) + " /A << /O /Layout /BBox " + box + " >> >>");
    w.object(parents, "<< /Nums [0 [" + Writer::ref(figure) + "]] >>");
    w.object(root, "<< /Type /StructTreeRoot /K [" + Writer::ref(figure) + "] /ParentTree " + Writer::ref(parents) +
                       " /ParentTreeNextKey 1 >>");
    cat += " /MarkInfo << /Marked true >> /Lang (en) /StructTreeRoot " + Writer::ref(root);
    if (opt.title) cat += " /ViewerPreferences << /DisplayDocTitle true >>";
    info = w.reserve();
    std::string inf = "<< /Producer (korvax)";
    if (opt.title) inf += " /Title " + text_string(*opt.title);
    w.object(info, inf + " >>");
  }
  w.object(catalog, cat + " >>");
  return w.finish(catalog, info);
}

}  // namespace kx::pdf
