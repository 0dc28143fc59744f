// PDF writer number and string forms, the CFF charset reader on hand-made tables, and
// renderer cases the host module cannot build: fewer colours than marker centres, font
// buffers with equal bytes, unreadable font bytes and right-to-left glyph clusters.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "fonts/embedded.hpp"
#include "korvax-render-pdf/cff.hpp"
#include "korvax-render-pdf/render.hpp"
#include "korvax-render-pdf/writer.hpp"

namespace {

std::string fixed(double v, int dec) {
  std::string s;
  kx::pdf::put_fixed(s, v, dec);
  return s;
}

TEST(PdfWriter, NumberForms) {
  struct Case {
    double v;
    int dec;
    const char* want;
  } cases[] = {
      {0.0, 3, "0"},        {-0.0001, 3, "0"},   {12.5, 3, "12.5"},  {-0.25, 3, "-.25"},
      {3.0, 3, "3"},        {0.05, 3, ".05"},    {1.0006, 3, "1.001"}, {-7.9996, 3, "-8"},
      {123456.0, 0, "123456"}, {1e20, 2, "100000000000000000000."}, {NAN, 3, "0"},
      {-2.5e9, 1, "-2500000000."}, {999999999.0, 3, "999999999"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(c.v, c.dec), c.want) << c.v;
  std::string f;
  kx::pdf::put_float(f, 0.1f);
  f += ' ';
  kx::pdf::put_float(f, -1e-8f);
  EXPECT_EQ(f, ".1 -.00000001");
}

TEST(PdfWriter, TextStrings) {
  EXPECT_EQ(kx::pdf::text_string("a (b) \\c"), "(a \\(b\\) \\\\c)");
  EXPECT_EQ(kx::pdf::text_string("\xCE\xA9x"), "<FEFF03A90078>");              // Omega x
  EXPECT_EQ(kx::pdf::text_string("\xF0\x9F\x98\x80"), "<FEFFD83DDE00>");       // surrogate pair
  EXPECT_EQ(kx::pdf::text_string("\xFF"), "<FEFFFFFD>");                       // malformed
}

// A DICT operand as a five-byte integer, so a table's layout does not depend on its values.
std::string int32_operand(std::uint32_t v) {
  return std::string{char(29), char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A bare CFF table: one font named "F" whose Top DICT is the charset and CharStrings offsets
// (`charset_operand` replaces the charset's when given) followed by `dict`, a CharStrings
// INDEX of `glyphs` empty entries, and `charset` last, so a short charset meets the end.
std::string cff_table(const std::string& dict, const std::string& charset, unsigned glyphs,
                      const std::string& charset_operand = {}) {
  const std::string charstrings = std::string{char(glyphs >> 8), char(glyphs), char(1)} + std::string(glyphs + 1, char(1));
  const std::size_t dict_size = dict.size() + (charset_operand.empty() ? 5 : charset_operand.size()) + 1 + 5 + 1;
  const std::size_t charstrings_at = 4 + 6 + 5 + dict_size, charset_at = charstrings_at + charstrings.size();
  const std::string top = (charset_operand.empty() ? int32_operand(std::uint32_t(charset_at)) : charset_operand) +
                          char(15) + int32_operand(std::uint32_t(charstrings_at)) + char(17) + dict;
  std::string t = std::string("\x01\x00\x04\x01", 4) + std::string("\x00\x01\x01\x01\x02" "F", 6);
  t += std::string{char(0), char(1), char(1), char(1), char(1 + top.size())} + top;
  return t + charstrings + charset;
}

using Cids = std::optional<std::vector<std::uint16_t>>;

TEST(PdfCff, GlyphCidsFromTheCharset) {
  // ROS "Adobe" "Identity" 0 by string ids, as a CID-keyed table starts.
  const std::string ros = int32_operand(391) + int32_operand(392) + int32_operand(0) + "\x0c\x1e";
  const std::string ranges_past_65535("\x02\xff\xfe\x00\x02", 5);
  struct Case {
    const char* what;
    std::string dict, charset;
    unsigned glyphs;
    std::string charset_operand;
    Cids want;
  } cases[] = {
      {"name-keyed: no CIDs", "", std::string("\x00\x00\x05\x00\x06", 5), 3, {}, std::vector<std::uint16_t>{}},
      {"format 0", ros, std::string("\x00\x00\x64\x02\x00\x00\x65", 7), 4, {},
       std::vector<std::uint16_t>{0, 100, 512, 101}},
      {"format 1, last range cut at the glyph count", ros, std::string("\x01\x03\xe8\x01\x00\x07\x05", 7), 5, {},
       std::vector<std::uint16_t>{0, 1000, 1001, 7, 8}},
      {"format 2 up to the largest CID", ros, std::string("\x02\xff\xfd\x00\x02", 5), 4, {},
       std::vector<std::uint16_t>{0, 65533, 65534, 65535}},
      {"only .notdef", ros, std::string("\x00", 1), 1, {}, std::vector<std::uint16_t>{0}},
      {"range past CID 65535", ros, ranges_past_65535, 4, {}, std::nullopt},
      {"unknown charset format", ros, std::string("\x03\x00\x01", 3), 2, {}, std::nullopt},
      {"format 0 shorter than the glyphs", ros, std::string("\x00\x00\x64", 3), 3, {}, std::nullopt},
      {"format 1 ranges end early", ros, std::string("\x01\x00\x64\x00", 4), 3, {}, std::nullopt},
      {"predefined charset", ros, "", 2, std::string(1, char(139)), std::nullopt},
      {"charset offset a real", ros, "", 2, std::string("\x1e\x1f", 2), std::nullopt},
      {"no CharStrings glyphs", ros, std::string("\x00", 1), 0, {}, std::nullopt},
      {"reserved byte in the Top DICT", ros + std::string(1, char(31)), std::string("\x00\x00\x64", 3), 2, {},
       std::nullopt},
      {"operand cut short", ros + std::string(1, char(28)), std::string("\x00\x00\x64", 3), 2, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string table = cff_table(c.dict, c.charset, c.glyphs, c.charset_operand);
    EXPECT_EQ(kx::pdf::cff_glyph_cids(table), c.want) << c.what;
  }
}

TEST(PdfCff, CutTablesGiveNothing) {
  const std::string ros = int32_operand(391) + int32_operand(392) + int32_operand(0) + "\x0c\x1e";
  const std::string table = cff_table(ros, std::string("\x01\x00\x64\x02", 4), 3);
  ASSERT_EQ(kx::pdf::cff_glyph_cids(table), (std::vector<std::uint16_t>{0, 100, 101}));
  // Every shorter prefix ends inside a part the reader needs.
  for (std::size_t n = 0; n < table.size(); ++n) {
    EXPECT_EQ(kx::pdf::cff_glyph_cids(std::string_view(table).substr(0, n)), std::nullopt) << n;
  }
}

// Every stream of the file, inflated when compressed, joined.
std::string streams_of(const std::string& pdf) {
  std::string all;
  std::size_t at = 0;
  while ((at = pdf.find(">>\nstream\n", at)) != std::string::npos) {
    const std::size_t begin = at + 10;
    const std::size_t end = pdf.find("\nendstream", begin);
    const std::string body = pdf.substr(begin, end - begin);
    const std::size_t dict = pdf.rfind("obj", at);
    if (pdf.substr(dict, at - dict).find("/FlateDecode") != std::string::npos) {
      z_stream zs{};
      inflateInit(&zs);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
      zs.avail_in = static_cast<uInt>(body.size());
      char buf[65536];
      int rc = Z_OK;
      while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        all.append(buf, sizeof buf - zs.avail_out);
      }
      inflateEnd(&zs);
    } else {
      all += body;
    }
    all += '\n';
    at = end;
  }
  return all;
}

std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

kx::FontData liberation() {
  const auto bytes = kx::fonts::embedded_bytes(kx::fonts::Embedded::LiberationRegular);
  return {std::make_shared<const kx::Bytes>(bytes.begin(), bytes.end()), 0};
}

kx::TextNode text_node(const kx::FontData& font, std::vector<std::uint32_t> clusters, std::string text) {
  kx::GlyphRun run;
  run.font = font;
  run.size = 12.0f;
  run.text = std::move(text);
  float x = 0.0f;
  std::uint16_t gid = 10;
  for (const std::uint32_t c : clusters) {
    run.glyphs.push_back({gid++, x, 0.0f, 6.0f, c});
    x += 6.0f;
  }
  kx::TextNode n;
  n.x = 10;
  n.y = 20;
  n.runs.push_back(std::move(run));
  return n;
}

std::string render(const kx::Scene& scene) {
  auto r = kx::pdf::render_pdf(scene, {});
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? r.value() : std::string();
}

TEST(PdfRender, MarkersDrawOnlyWhereCentreAndColourMeet) {
  kx::Scene scene(100, 100);
  kx::MarkersNode m;
  m.shape = kx::rect_clip_path(-2, -2, 4, 4);
  for (int i = 0; i < 5; ++i) m.centers.push_back({10.0 + 10 * i, 50.0});
  m.colors = std::vector<kx::Color>{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  scene.push_node({m});
  EXPECT_EQ(count(streams_of(render(scene)), " Do Q"), 3u);
}

TEST(PdfRender, FontsAreKeyedByBufferIdentity) {
  const kx::FontData a = liberation();
  const kx::FontData a_again = a;
  const kx::FontData b = liberation();  // equal bytes, another buffer
  kx::Scene shared(100, 100);
  shared.push_node({text_node(a, {0, 1}, "ab")});
  shared.push_node({text_node(a_again, {0, 1}, "ab")});
  EXPECT_EQ(count(render(shared), "/Subtype /Type0"), 1u);
  kx::Scene separate(100, 100);
  separate.push_node({text_node(a, {0, 1}, "ab")});
  separate.push_node({text_node(b, {0, 1}, "ab")});
  EXPECT_EQ(count(render(separate), "/Subtype /Type0"), 2u);
}

TEST(PdfRender, UnreadableFontBytesAbortWithAnInternalError) {
  // Bytes that are no font, no bytes, and a face index the file does not have.
  for (const kx::FontData& bad : {kx::FontData{std::make_shared<const kx::Bytes>(64, 7), 0},
                                  kx::FontData{nullptr, 0}, kx::FontData{liberation().data, 3}}) {
    kx::Scene scene(100, 100);
    scene.push_node({text_node(bad, {0}, "a")});
    const auto r = kx::pdf::render_pdf(scene, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, kx::Error::Kind::Internal);
    EXPECT_EQ(r.error().message, "invalid font data");
  }
}

TEST(PdfRender, UnicodeMapFollowsClustersInBothDirections) {
  kx::Scene scene(100, 100);
  // Left to right with a two-glyph cluster and a ligature; then right to left.
  scene.push_node({text_node(liberation(), {0, 1, 1, 2}, "xyfi")});
  const std::string ltr = streams_of(render(scene));
  EXPECT_NE(ltr.find("<000A> <0078>"), std::string::npos);      // x
  EXPECT_EQ(ltr.find("<000B> <"), std::string::npos);           // first glyph of the cluster: nothing
  EXPECT_NE(ltr.find("<000C> <0079>"), std::string::npos);      // y
  EXPECT_NE(ltr.find("<000D> <00660069>"), std::string::npos);  // fi to the end of the text

  kx::Scene rtl(100, 100);
  rtl.push_node({text_node(liberation(), {4, 2, 0}, "\xD7\x90\xD7\x91\xD7\x92")});  // alef bet gimel
  const std::string s = streams_of(render(rtl));
  EXPECT_NE(s.find("<000A> <05D2>"), std::string::npos);
  EXPECT_NE(s.find("<000B> <05D1>"), std::string::npos);
  EXPECT_NE(s.find("<000C> <05D0>"), std::string::npos);
}

}  // namespace
