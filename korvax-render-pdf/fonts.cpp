// Font subsetting and Type0 font objects.
#include "korvax-render-pdf/fonts.hpp"

#include "korvax-render-pdf/cff.hpp"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <climits>
#include <cmath>

namespace kx::pdf {

void HbFaceDeleter::operator()(hb_face_t* f) const { hb_face_destroy(f); }
void HbFontDeleter::operator()(hb_font_t* f) const { hb_font_destroy(f); }

namespace {

struct BlobRef {
  hb_blob_t* blob;
  explicit BlobRef(hb_blob_t* b) : blob(b) {}
  BlobRef(const BlobRef&) = delete;
  BlobRef& operator=(const BlobRef&) = delete;
  ~BlobRef() { hb_blob_destroy(blob); }
  std::string_view bytes() const {
    unsigned int n = 0;
    const char* p = hb_blob_get_data(blob, &n);
    return {p == nullptr ? "" : p, p == nullptr ? 0u : n};
  }
};

bool has_table(hb_face_t* face, hb_tag_t tag) {
  const BlobRef t(hb_face_reference_table(face, tag));
  return !t.bytes().empty();
}

int read_i16(std::string_view t, std::size_t at) {
  if (at + 2 > t.size()) return 0;
  return static_cast<std::int16_t>((static_cast<unsigned char>(t[at]) << 8) | static_cast<unsigned char>(t[at + 1]));
}

// The PostScript name restricted to characters that need no escaping in a PDF name.
std::string postscript_name(hb_face_t* face) {
  char buf[128];
  unsigned int len = sizeof buf;
  hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &len, buf);
  std::string out;
  for (unsigned int i = 0; i < len && buf[i] != '\0'; ++i) {
    const char c = buf[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      out += c;
    }
  }
  return out.empty() ? std::string("Font") : out;
}

// Six capital letters naming the subset, derived from the font and the glyphs it keeps.
std::string subset_tag(const std::string& name, const std::map<std::uint16_t, std::string>& used) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](std::uint64_t v) {
    h ^= v;
    h *= 0x100000001b3ull;
  };
  for (const char c : name) mix(static_cast<unsigned char>(c));
  for (const auto& entry : used) mix(entry.first);
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    tag += static_cast<char>('A' + h % 26);
    h /= 26;
  }
  return tag;
}

double to_thousandths(double units, unsigned upem) { return units * 1000.0 / upem; }

}  // namespace

std::optional<DocumentFont> DocumentFont::open(const FontData& font, std::string resource_name,
                                               std::uint32_t dict_id) {
  if (!font.data || font.data->empty()) return std::nullopt;
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.data->data()),
                                   static_cast<unsigned int>(font.data->size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  // A face index past the file's faces is no font (HarfBuzz would take a single face anyway).
  const unsigned faces = hb_face_count(blob);
  std::unique_ptr<hb_face_t, HbFaceDeleter> face(hb_face_create(blob, font.index));
  hb_blob_destroy(blob);
  if (font.index >= faces) return std::nullopt;
  const bool glyf = has_table(face.get(), HB_TAG('g', 'l', 'y', 'f'));
  const bool cff = has_table(face.get(), HB_TAG('C', 'F', 'F', ' '));
  if (hb_face_get_glyph_count(face.get()) == 0 || !has_table(face.get(), HB_TAG('h', 'e', 'a', 'd')) ||
      (!glyf && !cff)) {
    return std::nullopt;
  }
  DocumentFont f;
  f.font_ = font;
  f.hb_font_.reset(hb_font_create(face.get()));
  f.upem_ = hb_face_get_upem(face.get());
  f.glyph_count_ = hb_face_get_glyph_count(face.get());
  f.cff_ = !glyf;
  f.face_ = std::move(face);
  f.resource_name_ = std::move(resource_name);
  f.dict_id_ = dict_id;
  f.widths_.assign(f.glyph_count_, INT_MIN);
  if (f.cff_) {
    // A CID-keyed program is read by CID, so each glyph's CID is needed for the content
    // stream; a program whose charset cannot be read cannot be shown correctly.
    const BlobRef table(hb_face_reference_table(f.face_.get(), HB_TAG('C', 'F', 'F', ' ')));
    auto cids = cff_glyph_cids(table.bytes());
    if (!cids) return std::nullopt;
    f.cids_ = std::move(*cids);
  }
  return f;
}

int DocumentFont::width(std::uint16_t gid) {
  if (gid >= glyph_count_) return 0;
  int& w = widths_[gid];
  if (w == INT_MIN) {
    const double units = hb_font_get_glyph_h_advance(hb_font_.get(), gid);
    w = static_cast<int>(std::lround(to_thousandths(units, upem_)));
  }
  return w;
}

void DocumentFont::use(std::uint16_t gid, std::string_view text) {
  auto [it, fresh] = used_.try_emplace(gid, text);
  if (!fresh && it->second.empty()) it->second = text;
}

std::uint16_t DocumentFont::code(std::uint16_t gid) const {
  if (cids_.empty()) return gid;
  return gid < cids_.size() ? cids_[gid] : 0;
}

bool DocumentFont::codes_select_used_glyphs(const std::vector<std::uint16_t>& subset_cids) const {
  std::vector<unsigned char> seen(0x10000, 0);
  for (const std::uint16_t cid : subset_cids) {
    if (seen[cid] < 2) ++seen[cid];
  }
  for (const auto& entry : used_) {
    const std::uint16_t gid = entry.first < cids_.size() ? entry.first : 0;
    const std::uint16_t want = code(entry.first);
    if (gid >= subset_cids.size() || subset_cids[gid] != want || seen[want] != 1) return false;
  }
  return true;
}

std::optional<std::string> DocumentFont::embed(Writer& w) const {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input == nullptr) return std::string("cannot subset font ") + resource_name_;
  hb_set_t* glyphs = hb_subset_input_glyph_set(input);
  for (const auto& entry : used_) {
    if (entry.first < glyph_count_) hb_set_add(glyphs, entry.first);
  }
  // Glyph ids stay as they are, so the content stream shows the scene's ids unchanged.
  // Hints are dropped: outlines are drawn unhinted, as the raster renderer draws them.
  unsigned flags = HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING;
  if (used_.count(0) != 0) flags |= HB_SUBSET_FLAGS_NOTDEF_OUTLINE;
  hb_subset_input_set_flags(input, flags);
  // Layout, math and colour tables mean nothing to a PDF viewer.
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* t : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "COLR", "CPAL", "SVG ",
                        "sbix", "CBDT", "CBLC", "EBDT", "EBLC", "EBSC", "vhea", "vmtx", "VORG", "STAT",
                        "DSIG", "hdmx", "LTSH", "VDMX", "gasp", "meta"}) {
    hb_set_add(drop, HB_TAG(t[0], t[1], t[2], t[3]));
  }
  std::unique_ptr<hb_face_t, HbFaceDeleter> subset(hb_subset_or_fail(face_.get(), input));
  hb_subset_input_destroy(input);
  if (!subset) return std::string("cannot subset font ") + resource_name_;

  const std::string base = subset_tag(postscript_name(face_.get()), used_) + "+" + postscript_name(face_.get());
  const std::uint32_t file_id = w.reserve(), descriptor_id = w.reserve(), cid_id = w.reserve(),
                      cmap_id = w.reserve();

  // The font program: the whole TrueType file, or the bare CFF table of a CFF font.
  if (cff_) {
    const BlobRef table(hb_face_reference_table(subset.get(), HB_TAG('C', 'F', 'F', ' ')));
    if (table.bytes().empty()) return std::string("cannot subset font ") + resource_name_;
    // The content stream shows the CIDs of the full font; a reader looks them up in the
    // subset's charset, which must give each the same glyph (the subsetter keeps CIDs).
    if (!cids_.empty()) {
      const auto subset_cids = cff_glyph_cids(table.bytes());
      if (!subset_cids || !codes_select_used_glyphs(*subset_cids)) {
        return "the glyphs of CID-keyed font " + postscript_name(face_.get()) + " do not each have their own CID";
      }
    }
    w.stream(file_id, " /Subtype /CIDFontType0C", table.bytes());
  } else {
    const BlobRef file(hb_face_reference_blob(subset.get()));
    if (file.bytes().empty()) return std::string("cannot subset font ") + resource_name_;
    w.stream(file_id, " /Length1 " + std::to_string(file.bytes().size()), file.bytes());
  }

  // Descriptor metrics in thousandths of the em, from the full face.
  hb_font_t* font = hb_font_.get();
  auto metric = [&](hb_ot_metrics_tag_t tag, double fallback) {
    hb_position_t v = 0;
    return hb_ot_metrics_get_position(font, tag, &v) ? to_thousandths(v, upem_) : fallback;
  };
  const double ascent = metric(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, 800.0);
  const double descent = metric(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, -200.0);
  const double cap = metric(HB_OT_METRICS_TAG_CAP_HEIGHT, ascent);
  const double italic = hb_style_get_value(font, HB_STYLE_TAG_SLANT_ANGLE);
  const BlobRef head(hb_face_reference_table(face_.get(), HB_TAG('h', 'e', 'a', 'd')));
  std::string d = "<< /Type /FontDescriptor /FontName /" + base + " /Flags " + (italic != 0.0 ? "68" : "4") +
                  " /FontBBox [";
  for (int k = 0; k < 4; ++k) {
    if (k > 0) d += ' ';
    put_fixed(d, to_thousandths(read_i16(head.bytes(), 36 + 2 * std::size_t(k)), upem_), 0);
  }
  d += "] /ItalicAngle ";
  put_fixed(d, std::isfinite(italic) ? italic : 0.0, 2);
  d += " /Ascent ";
  put_fixed(d, ascent, 0);
  d += " /Descent ";
  put_fixed(d, descent, 0);
  d += " /CapHeight ";
  put_fixed(d, cap, 0);
  d += " /StemV 80 ";
  d += cff_ ? "/FontFile3 " : "/FontFile2 ";
  d += Writer::ref(file_id) + " >>";
  w.object(descriptor_id, d);

  // The used glyphs by the code the content stream shows for them, in code order, with
  // their width and text.
  std::map<std::uint16_t, std::pair<int, std::string_view>> by_code;
  for (const auto& [gid, text] : used_) {
    const int wd = gid < glyph_count_ ? widths_[gid] : 0;
    by_code.try_emplace(code(gid), wd == INT_MIN ? 0 : wd, text);
  }

  // Widths of the used codes, consecutive codes grouped: "first [w w ...]".
  std::string widths;
  int prev = -2;
  for (const auto& [c, glyph] : by_code) {
    if (c != prev + 1) {
      if (prev >= 0) widths += "] ";
      widths += std::to_string(c) + " [";
    } else {
      widths += ' ';
    }
    widths += std::to_string(glyph.first);
    prev = c;
  }
  if (prev >= 0) widths += ']';
  w.object(cid_id, std::string("<< /Type /Font /Subtype ") + (cff_ ? "/CIDFontType0" : "/CIDFontType2") +
                       " /BaseFont /" + base +
                       " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                       " /FontDescriptor " + Writer::ref(descriptor_id) + " /DW 0 /W [" + widths + "]" +
                       (cff_ ? "" : " /CIDToGIDMap /Identity") + " >>");

  // The Unicode map: each code to the text its glyph was first drawn for.
  std::vector<std::string> pairs;
  for (const auto& [c, glyph] : by_code) {
    const std::string_view text = glyph.second;
    if (text.empty()) continue;
    std::u16string units = utf16_of(text);
    if (units.size() > 256) units.resize(256);  // the map's limit is 512 bytes per entry
    std::string p = "<";
    put_utf16_hex(p, std::u16string(1, char16_t(c)));
    p += "> <";
    put_utf16_hex(p, units);
    p += ">\n";
    pairs.push_back(std::move(p));
  }
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  for (std::size_t i = 0; i < pairs.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, pairs.size() - i);
    cmap += std::to_string(n) + " beginbfchar\n";
    for (std::size_t k = i; k < i + n; ++k) cmap += pairs[k];
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  w.stream(cmap_id, "", cmap);

  w.object(dict_id_, "<< /Type /Font /Subtype /Type0 /BaseFont /" + base +
                         " /Encoding /Identity-H /DescendantFonts [" + Writer::ref(cid_id) +
                         "] /ToUnicode " + Writer::ref(cmap_id) + " >>");
  return std::nullopt;
}

}  // namespace kx::pdf
