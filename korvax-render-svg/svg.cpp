// SVG document writer: a backend of the scene walk that formats every element as text.
#include "korvax-render-svg/svg.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "korvax-core/format.hpp"
#include "korvax-core/resample.hpp"
#include "korvax-core/vector_image.hpp"
#include "korvax-core/walk.hpp"
#include "korvax-render-raster/png.hpp"
#include "korvax-render-svg/base64.hpp"
#include "korvax-text/sfnt.hpp"

namespace kx::svg {

namespace {

void append_fixed3(std::string& out, double v) { append_fixed(out, v, 3); }

// Writes only red, green and blue as lowercase hex, so (255, 128, 0) becomes "#ff8000"; alpha is
// written separately through append_alpha_attr.
void append_hex(std::string& out, Color c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::uint8_t ch[3] = {c.r, c.g, c.b};
  out += '#';
  for (std::uint8_t v : ch) {
    out += kDigits[v >> 4];
    out += kDigits[v & 15];
  }
}

// ` name="alpha/255"` when the colour is not opaque.
void append_alpha_attr(std::string& out, const char* name, std::uint8_t alpha) {
  // Opaque writes nothing; alpha 128 writes 128 / 255 to three decimals.
  if (alpha >= 255) return;
  out += ' ';
  out += name;
  out += "=\"";
  append_fixed3(out, alpha / 255.0);
  out += '"';
}

// The fill attributes after the fill colour itself: its opacity, then the even-odd rule
// (written whether or not there is a fill).
void append_fill_rest(std::string& out, const std::optional<Color>& fill, WindingRule rule) {
  if (fill) append_alpha_attr(out, "fill-opacity", fill->a);
  // The nonzero rule writes nothing, since it is the SVG default.
  if (rule == WindingRule::EvenOdd) out += " fill-rule=\"evenodd\"";
}

void append_stroke_attrs(std::string& out, const std::optional<StrokeStyle>& stroke) {
  // An absent stroke is stated explicitly rather than left to inheritance from an enclosing group.
  if (!stroke) {
    out += " stroke=\"none\"";
    return;
  }
  out += " stroke=\"";
  append_hex(out, stroke->color);
  out += "\" stroke-width=\"";
  append_fixed3(out, stroke->width);
  out += '"';
  append_alpha_attr(out, "stroke-opacity", stroke->color.a);
  // Any other cap or join writes no attribute and leaves the viewer's default.
  if (stroke->cap == CapStyle::Round) out += " stroke-linecap=\"round\"";
  if (stroke->cap == CapStyle::Square) out += " stroke-linecap=\"square\"";
  if (stroke->join == JoinStyle::Round) out += " stroke-linejoin=\"round\"";
  if (stroke->join == JoinStyle::Bevel) out += " stroke-linejoin=\"bevel\"";
}

// The command letter is followed directly by x, and a trailing space separates it from whatever
// comes next.
void append_point(std::string& out, char command, Point p) {
  out += command;
  append_fixed3(out, p.x);
  out += ' ';
  append_fixed3(out, p.y);
  out += ' ';
}

void append_coord(std::string& out, Point p) {
  append_fixed3(out, p.x);
  out += ' ';
  append_fixed3(out, p.y);
  out += ' ';
}

// Every command is absolute: Q takes control and end point, C two controls and end point, and any
// segment that is not a move, line, quad or cubic closes with Z.
void append_path_data(std::string& out, const Path& path) {
  const std::size_t start = out.size();
  for (const PathSegment& seg : path) {
    if (const auto* m = std::get_if<SegMove>(&seg)) {
      append_point(out, 'M', m->p);
    } else if (const auto* l = std::get_if<SegLine>(&seg)) {
      append_point(out, 'L', l->p);
    } else if (const auto* q = std::get_if<SegQuad>(&seg)) {
      append_point(out, 'Q', q->p1);
      append_coord(out, q->p2);
    } else if (const auto* c = std::get_if<SegCubic>(&seg)) {
      append_point(out, 'C', c->p1);
      append_coord(out, c->p2);
      append_coord(out, c->p3);
    } else {
      out += "Z ";
    }
  }
  // Checking against `start` keeps an empty path from removing a character that was already in
  // `out`.
  if (out.size() > start) out.pop_back();  // every segment ends with one space
}

// The comparison is exact, so a matrix that is only nearly the identity is still written.
bool is_identity(const Affine& m) {
  return m.a == 1.0 && m.b == 0.0 && m.c == 0.0 && m.d == 1.0 && m.e == 0.0 && m.f == 0.0;
}

// The family name of a font, or the generic family for one that was not collected.
std::string_view family_of(const FontTable& fonts, const FontData& font) {
  // The table is filled by collect_fonts before writing, keyed by buffer pointer and face index;
  // runs without font data were skipped there and fall back here, giving "'sans-serif',
  // sans-serif".
  const FontKey key{font.data.get(), font.index};
  for (const auto& [k, name] : fonts) {
    if (k == key) return name;
  }
  return "sans-serif";
}

// A collection's face as a file of its own. Nothing for a single-face file, or when the face
// cannot be cut out: the whole buffer is embedded then.
std::optional<std::vector<std::uint8_t>> collection_face(const FontData& font) {
  const Bytes& bytes = *font.data;
  // Only a buffer that starts with the collection tag is cut; any other buffer is embedded whole.
  if (text::read_u32(bytes, 0) != text::tag("ttcf")) return std::nullopt;
  const auto face = text::FaceTables::parse(bytes, font.index);
  if (!face) return std::nullopt;
  return face->standalone();
}

// Names the fonts of every glyph run; other nodes hold no fonts.
struct FontCollector {
  FontTable& fonts;
  std::string& style;

  void draw(const PathNode&, const Affine&) {}
  void draw(const ImageNode&, const Affine&) {}
  void draw(const MarkersNode&, const Affine&) {}
  // Each distinct font is embedded once; names come from the table size, so they are KorvaxFont0,
  // KorvaxFont1 and so on in order of first use.
  void draw(const TextNode& node, const Affine&) {
    for (const GlyphRun& run : node.runs) {
      if (!run.font.data) continue;
      const FontKey key{run.font.data.get(), run.font.index};
      const bool known = std::any_of(fonts.begin(), fonts.end(), [&](const auto& f) { return f.first == key; });
      if (known) continue;
      std::string name = "KorvaxFont";
      append_uint(name, fonts.size());
      style += "@font-face{font-family:'";
      style += name;
      style += "';src:url(data:font/ttf;base64,";
      const auto face = collection_face(run.font);
      append_base64(style, face ? std::span<const std::uint8_t>(*face) : std::span<const std::uint8_t>(*run.font.data));
      style += ") format('truetype');}\n";
      fonts.emplace_back(key, std::move(name));
    }
  }
  // Groups only recurse, so fonts are found in every subtree whatever its clip or opacity.
  template <class Children>
  void group(const Group&, const Affine&, Children&& children) {
    children(*this);
  }
};

// The PNG file of an image's pixels, or the reason it cannot be encoded.
Result<Bytes> image_png(const ImageData& im) {
  // An image with zero size or no pixel buffer is refused before any PNG work.
  if (im.width == 0 || im.height == 0 || !im.rgba) {
    return Error::internal("png header: image of " + format_uint(im.width) + " x " + format_uint(im.height) +
                           " px has no pixels");
  }
  const std::size_t row_bytes = std::size_t{im.width} * 4;
  if (auto bad = png::check_frame_len(im.rgba->size(), row_bytes, im.width, im.height, std::nullopt)) {
    return Error::internal("png data: " + bad->message);
  }
  // The chunks follow PNG order: signature, IHDR, a single IDAT holding the compressed rows, then
  // an empty IEND.
  const Bytes z = png::frame_zlib(*im.rgba, row_bytes, im.height);
  Bytes out;
  out.reserve(z.size() + 64);
  png::write_signature(out);
  png::write_ihdr(out, im.width, im.height);
  png::write_chunk(out, "IDAT", z);
  png::write_chunk(out, "IEND", {});
  return out;
}

// The state of one export: the drawing elements and the definitions they refer to.
class SvgWriter {
 public:
  // `fonts` is held by reference and must outlive the writer.
  SvgWriter(const FontTable& fonts, double dpi) : fonts_(fonts), dpi_(dpi) {}

  std::string body;
  std::string defs;
  std::optional<Error> error;  // the first image that could not be encoded

  // fill="none" is always stated for an unfilled path, since SVG otherwise fills with black.
  void draw(const PathNode& node, const Affine&) {
    body += "<path d=\"";
    append_path_data(body, node.path);
    body += "\" fill=\"";
    if (node.fill) {
      append_hex(body, *node.fill);
    } else {
      body += "none";
    }
    body += '"';
    append_fill_rest(body, node.fill, node.fill_rule);
    append_stroke_attrs(body, node.stroke);
    // Dash lengths are written comma-separated, so {3, 2} gives two three-decimal numbers with a
    // comma between them.
    if (node.stroke && node.stroke->dash) {
      body += " stroke-dasharray=\"";
      bool first = true;
      for (float v : *node.stroke->dash) {
        if (!first) body += ',';
        first = false;
        append_fixed3(body, v);
      }
      body += '"';
    }
    body += "/>\n";
  }

  // Each non-empty run becomes its own text element, and every glyph gets an absolute x and y, so
  // the viewer does no layout of its own; xml:space keeps spaces.
  void draw(const TextNode& node, const Affine&) {
    for (const GlyphRun& run : node.runs) {
      if (run.glyphs.empty()) continue;
      body += "<text x=\"";
      // Each position is the node origin plus that glyph's offset on the chosen axis.
      append_glyph_positions(node.x, run, &PositionedGlyph::x);
      body += "\" y=\"";
      append_glyph_positions(node.y, run, &PositionedGlyph::y);
      body += "\" font-family=\"'";
      body += family_of(fonts_, run.font);
      body += "', sans-serif\" font-size=\"";
      append_shortest(body, run.size);
      body += "\" fill=\"";
      append_hex(body, node.color);
      body += '"';
      // Text takes its alpha as element opacity, not as fill opacity.
      append_alpha_attr(body, "opacity", node.color.a);
      body += " xml:space=\"preserve\">";
      append_escaped(body, run.text);
      body += "</text>\n";
    }
  }

  void draw(const ImageNode& node, const Affine& m) {
    // After the first failure, later images are skipped, but the walk still finishes.
    if (error) return;
    const ImageRect r = image_rect(node);
    // When the embed size asks for resampling, the PNG holds the resampled pixels; the element
    // still spans the node's rectangle, stretched without keeping aspect.
    const EmbedSize size = vector_embed_size(node, m, dpi_);
    std::optional<ImageData> resampled;
    if (size.resample) resampled = resampled_to(node.image, size.width, size.height);
    Result<Bytes> png = image_png(resampled ? *resampled : node.image);
    if (!png.ok()) {
      error = png.error();
      return;
    }
    body += "<image x=\"";
    append_fixed3(body, r.x);
    body += "\" y=\"";
    append_fixed3(body, r.y);
    body += "\" width=\"";
    append_fixed3(body, r.w);
    body += "\" height=\"";
    append_fixed3(body, r.h);
    body += "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,";
    append_base64(body, png.value());
    body += "\"/>\n";
  }

  void draw(const MarkersNode& node, const Affine&) {
    // An empty marker node writes neither a definition nor a group.
    if (node.centers.empty()) return;
    std::string id = "m";
    append_uint(id, markers_++);
    // The shape is defined once under m0, m1 and so on; each marker is a use at its center, so the
    // shape's coordinates are taken relative to that center.
    defs += "<path id=\"";
    defs += id;
    defs += "\" d=\"";
    append_path_data(defs, node.shape);
    defs += "\"/>\n";

    body += "<g";
    if (node.fill) {
      body += " fill=\"";
      append_hex(body, *node.fill);
      body += '"';
    } else {
      body += " fill=\"none\"";
    }
    // With per-marker colours the node's fill is not used: its opacity must not reach the
    // markers through inheritance, so only each use states an opacity.
    append_fill_rest(body, node.colors ? std::optional<Color>{} : node.fill, node.fill_rule);
    append_stroke_attrs(body, node.stroke);
    body += ">\n";

    // Everything up to the x value is the same for every marker.
    const std::string use = "<use xlink:href=\"#" + id + "\" x=\"";
    if (!node.colors) {
      for (const Point& p : node.centers) {
        append_use(use, p);
        body += "\"/>\n";
      }
    } else {
      const std::vector<Color>& colors = *node.colors;
      // Only the shorter list decides the count: 5 centers with 3 colours draw 3 markers.
      const std::size_t n = std::min(node.centers.size(), colors.size());
      for (std::size_t i = 0; i < n; ++i) {
        append_use(use, node.centers[i]);
        body += "\" fill=\"";
        append_hex(body, colors[i]);
        body += '"';
        append_alpha_attr(body, "fill-opacity", colors[i].a);
        body += "/>\n";
      }
    }
    body += "</g>\n";
  }

  template <class Children>
  void group(const Group& g, const Affine&, Children&& children) {
    body += "<g";
    if (!is_identity(g.matrix)) {
      const Affine& t = g.matrix;
      body += " transform=\"matrix(";
      // The six fields go out in SVG's matrix(a,b,c,d,e,f) order.
      const double v[6] = {t.a, t.b, t.c, t.d, t.e, t.f};
      for (int i = 0; i < 6; ++i) {
        if (i > 0) body += ',';
        append_fixed3(body, v[i]);
      }
      body += ")\"";
    }
    // Stored unclamped: the viewer clamps; not-a-number is not below 1 and writes nothing.
    if (g.opacity < 1.0f) {
      body += " opacity=\"";
      append_fixed3(body, g.opacity);
      body += '"';
    }
    // userSpaceOnUse puts the clip path in the group's own coordinates, after its transform; ids
    // count up per writer as clip0, clip1 and so on.
    if (g.clip) {
      std::string id = "clip";
      append_uint(id, clips_++);
      defs += "<clipPath id=\"";
      defs += id;
      defs += "\" clipPathUnits=\"userSpaceOnUse\"><path d=\"";
      append_path_data(defs, g.clip->path);
      defs += '"';
      if (g.clip->rule == WindingRule::EvenOdd) defs += " clip-rule=\"evenodd\"";
      defs += "/></clipPath>\n";
      body += " clip-path=\"url(#";
      body += id;
      body += ")\"";
    }
    body += ">\n";
    // Children are written between the open and close tags, so nesting in the output follows the
    // scene tree.
    children(*this);
    body += "</g>\n";
  }

 private:
  // `axis` selects the x or y member, so one loop serves both attributes.
  void append_glyph_positions(double origin, const GlyphRun& run, float PositionedGlyph::*axis) {
    bool first = true;
    for (const PositionedGlyph& g : run.glyphs) {
      if (!first) body += ' ';
      first = false;
      append_fixed3(body, origin + double(g.*axis));
    }
  }

  // `head` ends just after x=", and the caller closes the y value and the element.
  void append_use(const std::string& head, Point p) {
    body += head;
    append_fixed3(body, p.x);
    body += "\" y=\"";
    append_fixed3(body, p.y);
  }

  const FontTable& fonts_;
  double dpi_;
  std::uint64_t clips_ = 0;
  std::uint64_t markers_ = 0;
};

}  // namespace

void collect_fonts(const std::vector<Node>& nodes, FontTable& fonts, std::string& style) {
  FontCollector collector{fonts, style};
  // The walk starts from the identity; transforms do not affect which fonts are found.
  walk_nodes(nodes, Affine{}, collector);
}

std::string path_data(const Path& path) {
  std::string out;
  append_path_data(out, path);
  return out;
}

// Unchanged stretches are copied in one append each; `done` marks the first byte not yet copied.
// For "a<b", "a" and "&lt;" are appended at i = 1 and done becomes 2, then the tail "b" follows.
void append_escaped(std::string& out, std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t done = 0;  // bytes of `text` already copied or replaced
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = s[i];
    std::string_view replacement;
    std::size_t len = 1;
    switch (c) {
      case '"': replacement = "&quot;"; break;
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      // Tab, newline and carriage return pass unchanged; every other byte below 0x20 becomes
      // U+FFFD.
      case '\t': case '\n': case '\r': break;
      case 0xEF:  // U+FFFE and U+FFFF are EF BF BE and EF BF BF
        if (i + 2 < n && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF)) {
          replacement = "\xEF\xBF\xBD";
          len = 3;
        }
        break;
      default:
        if (c < 0x20) replacement = "\xEF\xBF\xBD";
        break;
    }
    if (replacement.empty()) continue;
    out.append(text.data() + done, i - done);
    out += replacement;
    // Skips the rest of a three-byte sequence that was replaced, so the loop resumes after it.
    i += len - 1;
    done = i + 1;
  }
  out.append(text.data() + done, n - done);
}

Result<std::string> render_svg(const Scene& scene, double dpi) {
  FontTable fonts;
  std::string style;
  // Fonts are collected first, so the writer can name each run's family; an image error returns
  // before any document text is built.
  collect_fonts(scene.nodes(), fonts, style);

  SvgWriter writer(fonts, dpi);
  walk_scene(scene, Affine{}, writer);
  if (writer.error) return *writer.error;

  std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"";
  append_shortest(head, scene.width());
  head += "pt\" height=\"";
  append_shortest(head, scene.height());
  // The same numbers set the size in points and the viewBox, so one user unit is one point.
  head += "pt\" viewBox=\"0 0 ";
  append_shortest(head, scene.width());
  head += ' ';
  append_shortest(head, scene.height());
  head += "\">\n";

  std::string doc;
  doc.reserve(head.size() + style.size() + writer.defs.size() + writer.body.size() + 64);
  doc += head;
  // A defs element is written only when there are embedded fonts or clip and marker definitions.
  if (!style.empty() || !writer.defs.empty()) {
    doc += "<defs>";
    if (!style.empty()) {
      doc += "<style>\n";
      doc += style;
      doc += "</style>";
    }
    doc += writer.defs;
    doc += "</defs>\n";
  }
  doc += writer.body;
  doc += "</svg>\n";
  return doc;
}

}  // namespace kx::svg
