// Shaping, the fallback split, character map lookup, raw metrics and its cache, and glyph
// outlines, on the embedded fonts and on hand-built character maps.
#include <gtest/gtest.h>

#include <cmath>
#include <hb.h>

#include "fonts/registry.hpp"
#include "fonts/shape.hpp"
#include "korvax-text/outline.hpp"
#include "korvax-text/sfnt.hpp"
#include "korvax-text/text.hpp"

namespace {

using kx::FontData;
using kx::GlyphRun;

// Returns only the font of the resolved result; the tests compare faces by their shared data
// pointer.
FontData liberation() {
  // Through the direct fallback: no host fonts involved.
  return kx::fonts::resolve_from_host({}, false, false).font;
}

// Sum of glyph advances, which is the pen movement across the run.
float advances(const GlyphRun& r) {
  float t = 0.0f;
  for (const auto& g : r.glyphs) t += g.advance;
  return t;
}

const char* const kCircledDot = "\xE2\xA8\x80";  // U+2A00: STIX Two Math has it, Liberation not
const char* const kUnassigned = "\xCD\xB8";      // U+0378: no face has it

// In "a ⊕ b" each run starts its glyph x where the previous runs' advances end. The fallback run's
// last cluster is 3 because the character before its space takes three UTF-8 bytes.
TEST(ShapeWithFallback, RunsFollowCoverageAndContinueAlongTheBaseline) {
  const FontData primary = liberation();
  const std::vector<FontData> chain = {kx::fonts::stix_math_font()};
  const std::string text = std::string("a ") + kCircledDot + " b";
  auto res = kx::text::shape_with_fallback(primary, chain, text, 12.0f);
  ASSERT_TRUE(res.ok());
  const auto& runs = res.value();
  ASSERT_EQ(runs.size(), 3u);
  // The first space ends the primary run; the second stays with the fallback character.
  EXPECT_EQ(runs[0].text, "a ");
  EXPECT_EQ(runs[1].text, std::string(kCircledDot) + " ");
  EXPECT_EQ(runs[2].text, "b");
  EXPECT_EQ(runs[0].font.data, primary.data);
  EXPECT_EQ(runs[1].font.data, chain[0].data);
  EXPECT_EQ(runs[2].font.data, primary.data);
  EXPECT_FLOAT_EQ(runs[1].glyphs.front().x, advances(runs[0]));
  EXPECT_FLOAT_EQ(runs[2].glyphs.front().x, advances(runs[0]) + advances(runs[1]));
  // Clusters are byte offsets inside each run's own text.
  EXPECT_EQ(runs[1].glyphs.front().cluster, 0u);
  EXPECT_EQ(runs[1].glyphs.back().cluster, 3u);
  for (const auto& r : runs) EXPECT_EQ(r.size, 12.0f);
}

// None of these splits the text: an empty string still gives one run, a tab does not leave the
// primary face, and a character no face covers stays in the primary face as glyph 0.
TEST(ShapeWithFallback, SingleRunCases) {
  const FontData primary = liberation();
  const std::vector<FontData> chain = {kx::fonts::stix_math_font()};
  struct Case {
    std::string text;
    std::size_t glyphs;
  } cases[] = {
      {"", 0},                                        // empty: one run without glyphs
      {"a\tb", 3},                                    // only a control character uncovered
      {std::string("x") + kUnassigned + "y", 3},     // uncovered everywhere: .notdef in primary
  };
  for (const auto& c : cases) {
    auto res = kx::text::shape_with_fallback(primary, chain, c.text, 10.0f);
    ASSERT_TRUE(res.ok());
    ASSERT_EQ(res.value().size(), 1u) << c.text;
    EXPECT_EQ(res.value()[0].text, c.text);
    EXPECT_EQ(res.value()[0].glyphs.size(), c.glyphs);
    EXPECT_EQ(res.value()[0].font.data, primary.data);
  }
  auto res = kx::text::shape_with_fallback(primary, chain, std::string("x") + kUnassigned, 10.0f);
  EXPECT_EQ(res.value()[0].glyphs[1].glyph_id, 0);
}

// A space before a fallback character is kept in a primary run of its own instead of joining the
// fallback run.
TEST(ShapeWithFallback, LeadingSpaceBelongsToThePrimaryFace) {
  const FontData primary = liberation();
  const std::vector<FontData> chain = {kx::fonts::stix_math_font()};
  auto res = kx::text::shape_with_fallback(primary, chain, std::string(" ") + kCircledDot, 10.0f);
  ASSERT_TRUE(res.ok());
  ASSERT_EQ(res.value().size(), 2u);
  EXPECT_EQ(res.value()[0].text, " ");
  EXPECT_EQ(res.value()[0].font.data, primary.data);
  EXPECT_EQ(res.value()[1].font.data, chain[0].data);
}

// `shape_for_kind` is checked against `shape_with_fallback` on the kind's face with the global
// fallback chain, run by run. Its width must equal the pen position after all runs, while
// `measure_for_kind` must equal the advance sum of `shape_text` on the selected face alone.
TEST(ShapeForKind, SelectedFaceThenChainWithTheWidthOfAllRuns) {
  const std::string texts[] = {"", "Tick 1.0", std::string("a ") + kCircledDot + " b",
                               std::string("x") + kUnassigned};
  for (const char* kind : {"body", "bold italic", "math"}) {
    const FontData face = kx::fonts::font_for_kind(kind);
    for (const auto& text : texts) {
      SCOPED_TRACE(std::string(kind) + ": " + text);
      auto shaped = kx::fonts::shape_for_kind(kind, text, 11.0f);
      ASSERT_TRUE(shaped.ok());
      auto runs = kx::text::shape_with_fallback(face, kx::fonts::fallback_faces(), text, 11.0f);
      ASSERT_TRUE(runs.ok());
      ASSERT_EQ(shaped.value().runs.size(), runs.value().size());
      EXPECT_EQ(shaped.value().runs[0].font.data, runs.value()[0].font.data);
      // The width is where the pen stands after the last run, each run starting where the
      // previous one ended.
      float pen = 0.0f;
      for (std::size_t i = 0; i < runs.value().size(); ++i) {
        const GlyphRun& r = shaped.value().runs[i];
        EXPECT_EQ(r.text, runs.value()[i].text);
        if (!r.glyphs.empty()) {
          // Exact equality is required, so each run's start must be the same float sum of
          // advances, accumulated in the same order.
          EXPECT_EQ(r.glyphs.front().x, pen);
        }
        pen += advances(r);
      }
      EXPECT_EQ(shaped.value().width, pen);
      // Measuring ignores the chain: the selected face alone, .notdef where it lacks a glyph.
      auto alone = kx::text::shape_text(face, text, 11.0f);
      ASSERT_TRUE(alone.ok());
      const auto width = kx::fonts::measure_for_kind(kind, text, 11.0f);
      ASSERT_TRUE(width.ok());
      EXPECT_EQ(width.value(), advances(alone.value()));
    }
  }
}

// At size 2048 each design unit scales to one point; the second glyph sits exactly one advance to
// the right, and its cluster is byte 1.
TEST(ShapeText, ScalesDesignUnitsAndRejectsBadFonts) {
  const FontData font = liberation();
  auto run = kx::text::shape_text(font, "AV", 2048.0f);  // one unit per point
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.value().glyphs.size(), 2u);
  EXPECT_EQ(run.value().glyphs[0].x, 0.0f);
  EXPECT_EQ(run.value().glyphs[1].x, run.value().glyphs[0].advance);
  EXPECT_EQ(run.value().glyphs[1].cluster, 1u);

  // One hundred repeated bytes fail both shaping, with a fixed message, and vertical metrics.
  const FontData garbage{std::make_shared<const kx::Bytes>(kx::Bytes(100, 7)), 0};
  auto bad = kx::text::shape_text(garbage, "a", 10.0f);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "invalid font data");
  EXPECT_FALSE(kx::text::font_vmetrics(garbage, 10.0f).ok());
  // Unparsable bytes lack every non-skippable character.
  const auto missing = kx::text::missing_glyphs(*garbage.data, 0, "a b\ta");
  EXPECT_EQ(missing, std::vector<char32_t>({U'a', U'b'}));
}

// The x and y characters are covered by the face, and space and newline are skipped, so only the
// two uncovered code points remain, each reported once, in first-seen order.
TEST(MissingGlyphs, OnceEachInOrderOfFirstAppearance) {
  const FontData font = liberation();
  const std::string text = std::string("x") + kUnassigned + "y" + kUnassigned + kCircledDot + " \n";
  EXPECT_EQ(kx::text::missing_glyphs(*font.data, 0, text), std::vector<char32_t>({0x378, 0x2A00}));
}

// ---- character map subtables ------------------------------------------------------------

void put16(kx::Bytes& b, unsigned v) {
  // Big-endian, high byte first, appended to the end of the buffer.
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void put32(kx::Bytes& b, std::uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}

// One character map subtable to build: its platform and encoding IDs, its format (6, 12 or 13),
// and the character it maps first.
struct Sub {
  unsigned platform, encoding, format;
  char32_t first;
  std::uint32_t glyph;  // glyph of `first` (format 6: one entry; 12/13: one group of 2 chars)
};

// Format 6 writes format, length 12, language, first code, an entry count of 1 and the glyph.
// Formats 12 and 13 write format, a reserved word, length 28, language, one group and the group's
// start char, end char (first + 1) and glyph.
kx::Bytes subtable(const Sub& s) {
  kx::Bytes b;
  if (s.format == 6) {
    put16(b, 6);
    put16(b, 12);
    put16(b, 0);
    put16(b, static_cast<unsigned>(s.first));
    put16(b, 1);
    put16(b, s.glyph);
  } else {
    put16(b, s.format);
    put16(b, 0);
    put32(b, 28);
    put32(b, 0);
    put32(b, 1);
    put32(b, static_cast<std::uint32_t>(s.first));
    put32(b, static_cast<std::uint32_t>(s.first + 1));
    put32(b, s.glyph);
  }
  return b;
}

// A font file holding only a character map with the given subtables, in that order.
kx::Bytes cmap_font(const std::vector<Sub>& subs) {
  kx::Bytes cmap;
  put16(cmap, 0);
  put16(cmap, static_cast<unsigned>(subs.size()));
  std::vector<kx::Bytes> bodies;
  std::uint32_t off = 4 + 8 * static_cast<std::uint32_t>(subs.size());
  for (const auto& s : subs) {
    bodies.push_back(subtable(s));
    put16(cmap, s.platform);
    put16(cmap, s.encoding);
    put32(cmap, off);
    off += static_cast<std::uint32_t>(bodies.back().size());
  }
  for (const auto& b : bodies) cmap.insert(cmap.end(), b.begin(), b.end());
  kx::Bytes font;
  put32(font, 0x00010000);
  put16(font, 1);
  put16(font, 0);
  put16(font, 0);
  put16(font, 0);
  put32(font, 0x636D6170);  // 'cmap'
  put32(font, 0);
  put32(font, 28);
  put32(font, static_cast<std::uint32_t>(cmap.size()));
  font.insert(font.end(), cmap.begin(), cmap.end());
  return font;
}

// Subtables count only on the Unicode platform (any encoding), on Windows encoding 1, or on
// Windows encoding 10 with format 12 or 13. A subtable mapping a character to glyph 0 hands the
// lookup to the next subtable in listed order.
TEST(MissingGlyphs, OnlyUnicodeSubtablesInListedOrder) {
  struct Case {
    const char* what;
    std::vector<Sub> subs;
    char32_t cp;
    bool missing;
  } cases[] = {
      {"Macintosh platform ignored", {{1, 0, 6, U'A', 5}}, U'A', true},
      {"Unicode platform, any encoding", {{0, 6, 6, U'A', 5}}, U'A', false},
      {"Windows BMP", {{3, 1, 6, U'A', 5}}, U'A', false},
      {"Windows symbol encoding ignored", {{3, 0, 6, U'A', 5}}, U'A', true},
      {"Windows full repertoire needs format 12 or 13", {{3, 10, 6, U'A', 5}}, U'A', true},
      {"Windows full repertoire, format 12", {{3, 10, 12, U'\U0001F600', 5}}, U'\U0001F601', false},
      {"Windows full repertoire, format 13", {{3, 10, 13, U'\U0001F600', 5}}, U'\U0001F601', false},
      {"glyph 0 defers to the next subtable", {{0, 3, 6, U'A', 0}, {3, 1, 6, U'A', 9}}, U'A', false},
      {"outside every subtable", {{0, 3, 6, U'A', 3}, {0, 4, 12, U'B', 4}}, U'Z', true},
  };
  for (const auto& c : cases) {
    const auto font = cmap_font(c.subs);
    std::string utf8;
    // Encode the one code point as UTF-8.
    const char32_t cp = c.cp;
    // The cases use only ASCII or code points above U+FFFF, so the two- and three-byte UTF-8 forms
    // are not needed here.
    if (cp < 0x80) {
      utf8 += static_cast<char>(cp);
    } else {
      utf8 += static_cast<char>(0xF0 | (cp >> 18));
      utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    }
    EXPECT_EQ(kx::text::missing_glyphs(font, 0, utf8).size(), c.missing ? 1u : 0u) << c.what;
  }
  // The first subtable that maps the character decides which glyph it gets.
  const auto both = cmap_font({{0, 3, 6, U'A', 7}, {3, 1, 6, U'A', 9}});
  // Both subtables map 'A'; the earlier one's glyph 7 must win over 9.
  const auto face = kx::text::FaceTables::parse(both, 0);
  ASSERT_TRUE(face.has_value());
  EXPECT_EQ(kx::text::CharMap(*face).glyph(U'A'), 7u);
}

// ---- metrics ------------------------------------------------------------------------

TEST(FontVMetrics, SixtyFifthBufferClearsTheCacheAndValuesStay) {
  // The raw metrics cache is keyed by buffer, so each `fresh()` copy is a new entry. Adding a 65th
  // distinct buffer empties the cache and then stores that buffer alone, and the recomputed values
  // must equal the first ones. `held` owns shared buffers, so reallocation of the vector does not
  // move or free them.
  const FontData source = liberation();
  const auto fresh = [&] { return FontData{std::make_shared<const kx::Bytes>(*source.data), 0}; };
  std::vector<FontData> held;  // distinct buffers, kept alive so addresses stay distinct
  const auto first = kx::text::font_vmetrics(held.emplace_back(fresh()), 12.0f);
  ASSERT_TRUE(first.ok());
  // Fill the cache (other tests may have left entries in it) until it holds 64.
  for (int i = 0; i < 128 && kx::text::raw_vmetrics_cache_size() < 64; ++i) {
    ASSERT_TRUE(kx::text::font_vmetrics(held.emplace_back(fresh()), 12.0f).ok());
  }
  ASSERT_EQ(kx::text::raw_vmetrics_cache_size(), 64u);
  // A buffer already held is answered without clearing.
  ASSERT_TRUE(kx::text::font_vmetrics(held.back(), 12.0f).ok());
  EXPECT_EQ(kx::text::raw_vmetrics_cache_size(), 64u);
  const auto after = kx::text::font_vmetrics(held.emplace_back(fresh()), 12.0f);
  EXPECT_EQ(kx::text::raw_vmetrics_cache_size(), 1u);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after.value().ascent, first.value().ascent);
  EXPECT_EQ(after.value().descent, first.value().descent);
  EXPECT_EQ(after.value().line_gap, first.value().line_gap);
  EXPECT_EQ(after.value().underline_offset, first.value().underline_offset);
  EXPECT_EQ(after.value().strikeout_thickness, first.value().strikeout_thickness);
}

// ---- outlines -------------------------------------------------------------------------

struct Bounds {
  // Starts inverted so the first added point sets all four bounds.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  int cubics = 0, quads = 0, closes = 0;
};

// Only segment end points are measured; control points of curves are ignored.
Bounds bounds_of(const kx::Path& path) {
  Bounds b;
  const auto add = [&](kx::Point p) {
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
  };
  for (const auto& seg : path) {
    if (const auto* m = std::get_if<kx::SegMove>(&seg)) add(m->p);
    if (const auto* l = std::get_if<kx::SegLine>(&seg)) add(l->p);
    if (const auto* q = std::get_if<kx::SegQuad>(&seg)) {
      add(q->p2);
      ++b.quads;
    }
    if (const auto* c = std::get_if<kx::SegCubic>(&seg)) {
      add(c->p3);
      ++b.cubics;
    }
    if (std::holds_alternative<kx::SegClose>(seg)) ++b.closes;
  }
  return b;
}

// Reads glyph extents through the shaping library on the same bytes without copying them, then
// releases font, face and blob in reverse order of creation. The extents are y-up, with a negative
// height for glyphs above the baseline.
hb_glyph_extents_t extents(const FontData& f, std::uint16_t glyph) {
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(f.data->data()),
                                   static_cast<unsigned>(f.data->size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, f.index);
  hb_font_t* font = hb_font_create(face);
  hb_glyph_extents_t e{};
  hb_font_get_glyph_extents(font, glyph, &e);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return e;
}

// The outline is scaled by 100/2048 and placed with its baseline at y = 200, with y pointing down,
// so the top edge is 200 − y_bearing·s and the bottom edge is 200 − (y_bearing + height)·s.
TEST(GlyphOutline, TrueTypeGlyphMatchesItsExtentsYDown) {
  const FontData font = liberation();
  auto run = kx::text::shape_text(font, "H ", 100.0f);
  ASSERT_TRUE(run.ok());
  const std::uint16_t h = run.value().glyphs[0].glyph_id;
  const kx::Path path = kx::text::glyph_outline(font, h, 100.0f, {10.0, 200.0});
  const Bounds b = bounds_of(path);
  const auto e = extents(font, h);
  const double s = 100.0 / 2048.0;
  EXPECT_NEAR(b.x0, 10.0 + e.x_bearing * s, 1e-3);
  EXPECT_NEAR(b.x1, 10.0 + (e.x_bearing + e.width) * s, 1e-3);
  EXPECT_NEAR(b.y0, 200.0 - e.y_bearing * s, 1e-3);  // top of the glyph, above the baseline
  EXPECT_NEAR(b.y1, 200.0 - (e.y_bearing + e.height) * s, 1e-3);
  EXPECT_GE(b.closes, 1);
  EXPECT_TRUE(std::holds_alternative<kx::SegMove>(path.front()));
  EXPECT_TRUE(std::holds_alternative<kx::SegClose>(path.back()));
  // A space has no outline.
  EXPECT_TRUE(kx::text::glyph_outline(font, run.value().glyphs[1].glyph_id, 100.0f).empty());
}

// This face's outlines come out as cubics with no quadratics. The cache must return the direct
// result both on the first call, which fills it, and on the second, which reads it; unparsable
// bytes give an empty path instead of an error.
TEST(GlyphOutline, CffGlyphsDrawWithCubicsAndTheCacheAgrees) {
  const FontData fira = kx::fonts::fira_math_font();
  auto run = kx::text::shape_text(fira, "S", 50.0f);
  ASSERT_TRUE(run.ok());
  const std::uint16_t g = run.value().glyphs[0].glyph_id;
  const kx::Path direct = kx::text::glyph_outline(fira, g, 50.0f, {1.0, 2.0});
  const Bounds b = bounds_of(direct);
  EXPECT_GT(b.cubics, 0);
  EXPECT_EQ(b.quads, 0);
  EXPECT_GT(b.x1 - b.x0, 5.0);
  kx::text::OutlineCache cache;
  EXPECT_EQ(cache.glyph_outline(fira, g, 50.0f, {1.0, 2.0}), direct);
  EXPECT_EQ(cache.glyph_outline(fira, g, 50.0f, {1.0, 2.0}), direct);
  const FontData garbage{std::make_shared<const kx::Bytes>(kx::Bytes(64, 1)), 0};
  EXPECT_TRUE(cache.glyph_outline(garbage, 1, 10.0f).empty());
}

}  // namespace
