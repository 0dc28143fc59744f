// Fonts of a PDF document: the glyphs used from each font buffer with the text they stand
// for, subset with HarfBuzz (glyph ids kept) and written as Type0 fonts with a Unicode map.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"
#include "korvax-render-pdf/writer.hpp"

struct hb_face_t;
struct hb_font_t;

namespace kx::pdf {

struct HbFaceDeleter {
  void operator()(hb_face_t* f) const;
};
struct HbFontDeleter {
  void operator()(hb_font_t* f) const;
};

// One font buffer met in a document and what the document uses of it.
class DocumentFont {
 public:
  // Nothing when the bytes are not a font the subsetter can read.
  static std::optional<DocumentFont> open(const FontData& font, std::string resource_name,
                                          std::uint32_t dict_id);

  const std::string& resource_name() const { return resource_name_; }
  std::uint32_t dict_id() const { return dict_id_; }
  // Advance of `gid` in thousandths of the em, rounded; 0 for glyphs the face lacks. This
  // is the width the font's /W array states, so the content stream can rely on it.
  int width(std::uint16_t gid);
  // Records that `gid` is drawn for `text` (UTF-8). The first non-empty text a glyph is met
  // with is its Unicode mapping.
  void use(std::uint16_t gid, std::string_view text);
  // The character code the content stream shows for `gid`: the glyph id itself, or for a
  // CID-keyed CFF font the glyph's CID (0, the .notdef glyph, for ids the font lacks).
  std::uint16_t code(std::uint16_t gid) const;

  // Writes the subset font program, descriptor, CID font, Unicode map and the Type0
  // dictionary under dict_id(). The error is a message for "PDF serialization failed".
  std::optional<std::string> embed(Writer& w) const;

 private:
  DocumentFont() = default;
  // Whether every used glyph's code names that glyph, and only it, in the charset of the
  // subset CID-keyed program (`subset_cids`, its CID per glyph).
  bool codes_select_used_glyphs(const std::vector<std::uint16_t>& subset_cids) const;

  FontData font_;  // keeps the bytes alive while the face reads them
  std::unique_ptr<hb_face_t, HbFaceDeleter> face_;
  std::unique_ptr<hb_font_t, HbFontDeleter> hb_font_;
  unsigned upem_ = 1000;
  unsigned glyph_count_ = 0;
  bool cff_ = false;
  std::string resource_name_;
  std::uint32_t dict_id_ = 0;
  std::vector<int> widths_;                      // per glyph; INT32_MIN until asked
  std::vector<std::uint16_t> cids_;              // per glyph of a CID-keyed CFF; else empty
  std::map<std::uint16_t, std::string> used_;    // glyph -> its text (possibly empty)
};

}  // namespace kx::pdf
