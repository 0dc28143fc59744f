// SVG writer internals Python cannot reach: glyph runs with chosen positions and fonts,
// marker nodes whose colour list is shorter than their centres, every path segment kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "korvax-render-svg/base64.hpp"
#include "korvax-render-svg/svg.hpp"

namespace {

using kx::Node;

// Document prologue for a 100 × 50 scene: width and height are written in points and the view box
// uses the same numbers.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "width=\"100pt\" height=\"50pt\" viewBox=\"0 0 100 50\">\n";

// Renders at 200 dpi. A failed export is recorded as a test failure and yields an empty string, so
// the following comparison fails visibly instead of reading an error value.
std::string render(const kx::Scene& scene) {
  auto doc = kx::svg::render_svg(scene, 200.0);
  EXPECT_TRUE(doc.ok());
  return doc.ok() ? doc.value() : std::string();
}

// Wraps bytes in a fresh shared buffer with face index 0; every call makes a distinct buffer, even
// for equal bytes.
kx::FontData font_of(kx::Bytes bytes) { return {std::make_shared<const kx::Bytes>(std::move(bytes)), 0}; }

// Builds a run at size 12.5 with one glyph per entry of `xs`, each placed at that x offset; every
// other glyph field is fixed.
kx::GlyphRun run(std::string text, const kx::FontData& font, std::vector<float> xs) {
  kx::GlyphRun r;
  r.text = std::move(text);
  r.font = font;
  r.size = 12.5f;
  for (float x : xs) r.glyphs.push_back({1, x, 0.0f, 5.0f, 0});
  return r;
}

// Fonts are numbered in order of first use and keyed by buffer, so a second buffer with equal
// bytes becomes KorvaxFont1 and gets its own rule even though its empty run emits no text element.
// Glyph x offsets are added to the node's position: 0, 5 and 10 become 10, 15 and 20, and "c" at
// 15 lands at 25. Alpha 128 is written as opacity 128/255 ≈ 0.502. The apostrophe stays unescaped.
TEST(Svg, TextRunsAndTheirFonts) {
  const kx::FontData a = font_of({1, 2, 3});
  const kx::FontData same_bytes = font_of({1, 2, 3});  // another buffer: another font
  kx::TextNode text;
  text.x = 10;
  text.y = 20;
  text.color = {0x1f, 0x77, 0xb4, 255};
  text.runs = {run("a<b", a, {0, 5, 10}), run("", same_bytes, {}), run("c", a, {15})};
  kx::TextNode faint;
  faint.color = {0, 0, 0, 128};
  faint.runs = {run("'", a, {0})};
  kx::Scene scene(100, 50);
  scene.push_node({text});
  scene.push_node({faint});
  EXPECT_EQ(render(scene),
            kHead +
                "<defs><style>\n"
                "@font-face{font-family:'KorvaxFont0';src:url(data:font/ttf;base64,AQID) format('truetype');}\n"
                "@font-face{font-family:'KorvaxFont1';src:url(data:font/ttf;base64,AQID) format('truetype');}\n"
                "</style></defs>\n"
                "<text x=\"10.000 15.000 20.000\" y=\"20.000 20.000 20.000\" font-family=\"'KorvaxFont0', "
                "sans-serif\" font-size=\"12.5\" fill=\"#1f77b4\" xml:space=\"preserve\">a&lt;b</text>\n"
                "<text x=\"25.000\" y=\"20.000\" font-family=\"'KorvaxFont0', sans-serif\" font-size=\"12.5\" "
                "fill=\"#1f77b4\" xml:space=\"preserve\">c</text>\n"
                "<text x=\"0.000\" y=\"0.000\" font-family=\"'KorvaxFont0', sans-serif\" font-size=\"12.5\" "
                "fill=\"#000000\" opacity=\"0.502\" xml:space=\"preserve\">'</text>\n"
                "</svg>\n");
}

// A font file of the given faces, each a list of (tag, bytes) tables, as a collection when
// there is more than one face; tables are laid out after all directories, unpadded.
struct Table {
  // Four tag characters, copied as they are into the table record.
  const char* tag;
  kx::Bytes bytes;
};

// Writes `v` big-endian into four bytes that must already exist at `at`; the buffer is not grown.
void put32(kx::Bytes& out, std::size_t at, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) out[at + b] = static_cast<std::uint8_t>(v >> (24 - 8 * b));
}

// Layout for two faces: the collection header takes 12 + 4·2 = 20 bytes, the first directory takes
// 12 + 16·2 = 44 bytes (offsets 20 to 63), and a one-table directory takes 28 more bytes, giving
// 92 bytes. Each table's offset is the buffer size at the moment its bytes are appended, so table
// data follows all directories with no padding.
kx::Bytes font_file(const std::vector<std::vector<Table>>& faces) {
  const bool collection = faces.size() > 1;
  std::size_t at = collection ? 12 + 4 * faces.size() : 0;
  std::vector<std::size_t> dirs;
  for (const auto& face : faces) {
    dirs.push_back(at);
    at += 12 + 16 * face.size();
  }
  kx::Bytes out(at, 0);
  if (collection) {
    // Collection header: tag, version, face count, then one directory offset per face from byte
    // 12.
    out[0] = 't', out[1] = 't', out[2] = 'c', out[3] = 'f';
    put32(out, 4, 0x00010000);
    put32(out, 8, static_cast<std::uint32_t>(faces.size()));
  }
  for (std::size_t f = 0; f < faces.size(); ++f) {
    if (collection) put32(out, 12 + 4 * f, static_cast<std::uint32_t>(dirs[f]));
    put32(out, dirs[f], 0x00010000);
    // Only the low byte of the table count is set; byte 4 stays zero.
    out[dirs[f] + 5] = static_cast<std::uint8_t>(faces[f].size());
    out[dirs[f] + 7] = 0xAB;  // search fields are copied as they are
    for (std::size_t t = 0; t < faces[f].size(); ++t) {
      const std::size_t rec = dirs[f] + 12 + 16 * t;
      std::copy_n(faces[f][t].tag, 4, out.begin() + rec);
      // The checksum slot receives a distinct value for each table, so the test can tell whether
      // the slot is copied.
      put32(out, rec + 4, 0xC0FFEE00u + static_cast<std::uint32_t>(t));
      put32(out, rec + 8, static_cast<std::uint32_t>(out.size()));
      put32(out, rec + 12, static_cast<std::uint32_t>(faces[f][t].bytes.size()));
      out.insert(out.end(), faces[f][t].bytes.begin(), faces[f][t].bytes.end());
    }
  }
  return out;
}

std::string font_face_rule(const std::string& name, const kx::Bytes& file) {
  std::string rule = "@font-face{font-family:'" + name + "';src:url(data:font/ttf;base64,";
  kx::svg::append_base64(rule, file);
  return rule + ") format('truetype');}\n";
}

// Faces are numbered by first use. The first run uses face 1 of the collection, so face b becomes
// KorvaxFont0 and face a KorvaxFont1; the third run reuses KorvaxFont0.
TEST(Svg, FacesOfACollectionAreEmbeddedEachAsAFileOfItsOwn) {
  const std::vector<Table> a = {{"head", {1, 2, 3, 4, 5}}, {"name", {6}}};
  const std::vector<Table> b = {{"cmap", {7, 8, 9, 10, 11, 12, 13, 14}}};
  kx::FontData collection = font_of(font_file({a, b}));
  kx::FontData second = collection;
  second.index = 1;
  kx::TextNode text;
  text.runs = {run("x", second, {0}), run("y", collection, {5}), run("z", second, {9})};
  kx::Scene scene(100, 50);
  scene.push_node({text});
  const std::string doc = render(scene);
  // Each face alone, its tables 4-byte aligned after its own directory; one rule per face.
  kx::Bytes face_b = font_file({b});
  kx::Bytes face_a = font_file({a});
  // Keeps only face a's 44-byte directory, drops the unpadded table data and rewrites the offsets:
  // "head" at 44, padded from 5 to 8 bytes, and "name" at 52, padded from 1 to 4 bytes.
  face_a = {face_a.begin(), face_a.begin() + 44};  // directory of two tables
  // Offset field of the first table record (record start 12, field at +8); the next line sets the
  // second record's field (record start 28).
  put32(face_a, 12 + 8, 44);
  put32(face_a, 28 + 8, 52);
  face_a.insert(face_a.end(), {1, 2, 3, 4, 5, 0, 0, 0, 6, 0, 0, 0});
  const std::string style = "<style>\n" + font_face_rule("KorvaxFont0", face_b) + font_face_rule("KorvaxFont1", face_a) + "</style>";
  EXPECT_NE(doc.find(style), std::string::npos) << doc;
  EXPECT_NE(doc.find(">x</text>"), std::string::npos);
  const auto families = std::vector<std::string>{"'KorvaxFont0'", "'KorvaxFont1'", "'KorvaxFont0'"};
  std::size_t at = 0;
  for (const auto& family : families) {
    at = doc.find("font-family=\"" + family, at);
    ASSERT_NE(at, std::string::npos) << family;
    ++at;
  }

  // A collection whose face directory lies outside the file is embedded whole.
  kx::Bytes broken = font_file({a, b});
  // Byte 16 holds the directory offset of face 1 (12 + 4·1); 1 << 30 lies far past the end of the
  // file.
  put32(broken, 16, 1u << 30);
  kx::FontData bad = font_of(broken);
  bad.index = 1;
  kx::TextNode t2;
  t2.runs = {run("w", bad, {0})};
  kx::Scene scene2(100, 50);
  scene2.push_node({t2});
  EXPECT_NE(render(scene2).find(font_face_rule("KorvaxFont0", broken)), std::string::npos);
}

// A run with no font bytes produces no style definitions and names the generic family in quotes,
// followed by the same generic fallback.
TEST(Svg, RunWithoutFontBytesFallsBackToTheGenericFamily) {
  kx::TextNode text;
  text.runs = {run("x", kx::FontData{}, {0})};
  kx::Scene scene(100, 50);
  scene.push_node({text});
  const std::string doc = render(scene);
  EXPECT_EQ(doc.find("<defs>"), std::string::npos);
  EXPECT_NE(doc.find("font-family=\"'sans-serif', sans-serif\""), std::string::npos);
}

// Three centres share one two-point shape. `colours` > 0 gives a per-marker list resized to that
// length, which truncates the two given colours or pads with default-constructed colours.
kx::MarkersNode markers(std::size_t colours) {
  kx::MarkersNode m;
  m.shape = {kx::SegMove{{-1, 0}}, kx::SegLine{{1, 0}}};
  m.centers = {{1, 2}, {3, 4}, {5.5, 6}};
  m.fill = kx::Color{0, 0, 255, 255};
  if (colours > 0) {
    m.colors = std::vector<kx::Color>{{255, 0, 0, 255}, {0, 255, 0, 64}};
    m.colors->resize(colours);
  }
  return m;
}

// Each non-empty markers node gets its own shape definition, numbered m0, m1, and the node with no
// centres consumes no id. With two colours for three centres, only two uses are written. An opaque
// colour writes only `fill`, while alpha 64 adds fill-opacity 64/255 ≈ 0.251.
TEST(Svg, MarkersShareOneDefinition) {
  kx::Scene scene(100, 50);
  scene.push_node({markers(0)});
  scene.push_node({markers(2)});
  kx::MarkersNode none = markers(0);
  none.centers.clear();
  scene.push_node({none});  // no centres: nothing, and no id used
  EXPECT_EQ(render(scene), kHead +
                               "<defs><path id=\"m0\" d=\"M-1.000 0.000 L1.000 0.000\"/>\n"
                               "<path id=\"m1\" d=\"M-1.000 0.000 L1.000 0.000\"/>\n"
                               "</defs>\n"
                               "<g fill=\"#0000ff\" stroke=\"none\">\n"
                               "<use xlink:href=\"#m0\" x=\"1.000\" y=\"2.000\"/>\n"
                               "<use xlink:href=\"#m0\" x=\"3.000\" y=\"4.000\"/>\n"
                               "<use xlink:href=\"#m0\" x=\"5.500\" y=\"6.000\"/>\n"
                               "</g>\n"
                               "<g fill=\"#0000ff\" stroke=\"none\">\n"
                               "<use xlink:href=\"#m1\" x=\"1.000\" y=\"2.000\" fill=\"#ff0000\"/>\n"
                               "<use xlink:href=\"#m1\" x=\"3.000\" y=\"4.000\" fill=\"#00ff00\" fill-opacity=\"0.251\"/>\n"
                               "</g>\n"
                               "</svg>\n");
}

TEST(Svg, TranslucentNodeFillDoesNotReachColouredMarkers) {
  // Per-marker colours replace the node's fill: an opaque marker must not inherit the
  // opacity of the node's (unused) fill from the group.
  kx::MarkersNode m = markers(2);
  // Alpha 128 on the node fill: the group still takes its colour, but no opacity attribute may
  // appear on the group.
  m.fill = kx::Color{255, 0, 0, 128};
  kx::Scene scene(100, 50);
  scene.push_node({m});
  const std::string doc = render(scene);
  EXPECT_NE(doc.find("<g fill=\"#ff0000\" stroke=\"none\">\n"), std::string::npos);
  EXPECT_NE(doc.find("y=\"2.000\" fill=\"#ff0000\"/>"), std::string::npos);
}

// Coordinates are written with three decimals: −0.0001 keeps its sign as "-0.000", and 1e-9
// becomes "0.000". An empty path gives an empty string.
TEST(Svg, PathDataOfEverySegmentKind) {
  const kx::Path path = {kx::SegMove{{0, 0}},          kx::SegLine{{10.5, 2}},
                         kx::SegQuad{{1, 2}, {3, 4}},  kx::SegCubic{{1, 2}, {3, 4}, {-0.0001, 1e-9}},
                         kx::SegClose{}};
  EXPECT_EQ(kx::svg::path_data(path),
            "M0.000 0.000 L10.500 2.000 Q1.000 2.000 3.000 4.000 C1.000 2.000 3.000 4.000 -0.000 0.000 Z");
  EXPECT_EQ(kx::svg::path_data({}), "");
  // Ties on the exact binary value round to even: 0.0625 is exact, 0.0005 is not.
  EXPECT_EQ(kx::svg::path_data({kx::SegMove{{0.0625, 2.0005}}}), "M0.062 2.001");
}

// Markup characters `<`, `>`, `&` and `"` become entities while the apostrophe stays. Tab, newline
// and carriage return pass through. NUL and the other control bytes below 0x20 are each replaced
// by the same three-byte sequence. In the sixth case the first two sequences are replaced and the
// third is that same sequence, kept. Ordinary multibyte UTF-8 is copied unchanged.
TEST(Svg, EscapesMarkupAndCharactersXmlCannotHold) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a<b", "a&lt;b"},
      {"\"&'>", "&quot;&amp;'&gt;"},
      {"tab\tnl\ncr\r", "tab\tnl\ncr\r"},
      {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx"},
      {"\x01\x1f", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    std::string out;
    kx::svg::append_escaped(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// Encoded text is appended after the existing "<", and input lengths not divisible by three are
// padded with "=".
TEST(Svg, Base64OfTheStandardVectors) {
  const struct {
    const char *in, *out;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const auto& c : cases) {
    const std::string in = c.in;
    std::string out = "<";
    kx::svg::append_base64(out, {reinterpret_cast<const std::uint8_t*>(in.data()), in.size()});
    EXPECT_EQ(out, std::string("<") + c.out);
  }
}

// A zero-sized image fails at the PNG header. A 2 × 2 image needs 2·2·4 = 16 RGBA bytes, so both
// 15 and 17 bytes fail at the PNG data. In every case the whole export fails with an internal
// error whose message begins with the given prefix.
TEST(Svg, ImagesThatCannotBeEncodedFailTheExport) {
  const struct {
    std::uint32_t w, h;
    std::size_t bytes;
    const char* prefix;
  } cases[] = {{0, 3, 0, "png header: "}, {2, 2, 15, "png data: "}, {2, 2, 17, "png data: "}};
  for (const auto& c : cases) {
    kx::ImageNode im;
    im.image.width = c.w;
    im.image.height = c.h;
    im.image.rgba = std::make_shared<const kx::Bytes>(c.bytes, 0);
    im.x1 = 2;  // at dpi 200 a 2 px side in 2 pt is kept: no resampling
    im.y1 = 2;
    kx::Scene scene(100, 50);
    scene.push_node({im});
    auto doc = kx::svg::render_svg(scene, 200.0);
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error().kind, kx::Error::Kind::Internal);
    EXPECT_EQ(doc.error().message.rfind(c.prefix, 0), 0u) << doc.error().message;
  }
}

}  // namespace
