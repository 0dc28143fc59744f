// Shaping with HarfBuzz (design units, scaled afterwards), the fallback split, coverage and
// the raw metrics cache.
#include "korvax-text/text.hpp"

#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "korvax-text/hb_font.hpp"
#include "korvax-text/sfnt.hpp"

namespace kx::text {

namespace {

// A FontData without a buffer reads as an empty span, so callers never test the pointer themselves
// and the parse simply sees no bytes.
ByteSpan bytes_of(const FontData& f) { return f.data ? ByteSpan(*f.data) : ByteSpan(); }

Error invalid_font() { return Error::internal("invalid font data"); }

// A face that parses but lacks head, hhea or maxp is treated like bytes that do not parse. Callers
// may therefore dereference table(tag("head")) on the result without a check.
std::optional<FaceTables> usable_face(const FontData& font) {
  auto face = FaceTables::parse(bytes_of(font), font.index);
  if (!face || !is_usable_face(*face)) return std::nullopt;
  return face;
}

}  // namespace

float run_advance(const GlyphRun& run) {
  float total = 0.0f;
  for (const auto& g : run.glyphs) total += g.advance;
  return total;
}

// Covers C0 controls, space, DEL and C1, then the no-break, ogham, line and paragraph separator,
// narrow no-break, medium mathematical and ideographic spaces, and U+2000 to U+200A. U+200B (zero
// width space) is not in the list.
bool is_skippable(char32_t cp) {
  if (cp <= 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;  // C0, space, DEL, C1
  switch (cp) {
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The lead byte decides the sequence length, and only the continuation bits of the following bytes
// are checked. A bad lead byte, a truncated sequence or a bad continuation yields U+FFFD and
// advances one byte, so the next byte is tried as a lead.
std::vector<CodePoint> decode_utf8(std::string_view text) {
  std::vector<CodePoint> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // A continuation byte (10xxxxxx) or a byte of F8 or above gets length 0 and decodes as U+FFFD.
    const std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    char32_t cp = 0xFFFD;
    std::size_t used = 1;
    if (len == 1) {
      cp = b0;
    } else if (len > 1 && i + len <= text.size()) {
      // Keeps the lead byte's payload bits. For "é" (C3 A9): len 2 gives mask 0x1F and v = 0x03,
      // and the loop then gives (0x03 << 6) | 0x29 = 0xE9.
      char32_t v = b0 & (0x7Fu >> len);
      bool ok = true;
      for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        ok = ok && (b & 0xC0) == 0x80;
        v = (v << 6) | (b & 0x3Fu);
      }
      if (ok) {
        cp = v;
        used = len;
      }
    }
    // The offset is the byte index of the sequence's first byte, even when the sequence decoded as
    // U+FFFD.
    out.push_back({cp, static_cast<std::uint32_t>(i)});
    i += used;
  }
  return out;
}

namespace {

// Unicode's default-ignorable code points (invisible format controls, variation selectors,
// the soft hyphen...).
bool is_default_ignorable(char32_t cp) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},
      {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},
      {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0000, 0xE0FFF}};
  // The ranges are ascending and disjoint, so the scan stops at the first range that begins above
  // cp. For example, 0x2065 passes 0x200B and 0x202A and then lands in 0x2060 to 0x206F.
  for (const auto& [lo, hi] : kRanges) {
    if (cp < lo) return false;
    if (cp <= hi) return true;
  }
  return false;
}

// Positioning skips default-ignorable glyphs while it looks for the next glyph, so a face
// with pair or mark lookups spends time quadratic in the length of a run of them. Runs are
// therefore shaped in pieces holding at most this many of them in a row; only kerning
// across such a run (which no text needs) is lost.
constexpr std::size_t kIgnorableRun = 128;

// Byte offsets at which the text is cut: every kIgnorableRun-th character of a run of
// default-ignorable characters starts a new piece. Empty for ordinary text.
std::vector<std::size_t> ignorable_cuts(std::string_view text) {
  std::vector<std::size_t> cuts;
  std::size_t run = 0;
  for (const CodePoint& c : decode_utf8(text)) {
    if (!is_default_ignorable(c.cp)) {
      run = 0;
      continue;
    }
    // The 129th ignorable in a row triggers a cut at its own offset, and run restarts at 1 because
    // that character opens the next piece. 300 ignorables in a row give cuts before the 129th and
    // the 257th, making pieces of 128, 128 and 44.
    if (++run > kIgnorableRun) {
      cuts.push_back(c.offset);
      run = 1;
    }
  }
  return cuts;
}

}  // namespace

Result<GlyphRun> shape_text(const FontData& font, std::string_view text, float size) {
  const auto face = usable_face(font);
  if (!face) return invalid_font();
  // HarfBuzz takes the text length as an int, so longer text could not be passed.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return Error::value("text is too long to shape");
  }
  // unitsPerEm sits at byte 18 of head. At size 12 and 1000 units per em, the scale is 0.012
  // points per design unit.
  const float upem = static_cast<float>(read_u16(*face->table(tag("head")), 18));
  const float scale = size / upem;

  HbFont hb(font);
  hb_buffer_t* buf = hb_buffer_create();
  const int len = static_cast<int>(text.size());
  // Script, direction and language come from the whole text, also when it is shaped in pieces.
  hb_buffer_add_utf8(buf, text.data(), len, 0, len);
  // The properties are guessed once here and then set again on every piece. Without that, a piece
  // made only of ignorables could be guessed differently from the rest of the text.
  hb_buffer_guess_segment_properties(buf);
  hb_segment_properties_t props;
  hb_buffer_get_segment_properties(buf, &props);
  std::vector<std::size_t> cuts = ignorable_cuts(text);
  // The end of the text closes the last piece, so text with no cuts is shaped in one pass.
  cuts.push_back(text.size());

  GlyphRun run;
  try {
    float pen_x = 0.0f, pen_y = 0.0f;
    std::size_t from = 0;
    for (const std::size_t to : cuts) {
      hb_buffer_clear_contents(buf);
      hb_buffer_set_segment_properties(buf, &props);
      // Cluster values are the UTF-8 byte offsets of the characters in the whole text.
      hb_buffer_add_utf8(buf, text.data(), len, static_cast<unsigned int>(from), static_cast<int>(to - from));
      hb_shape(hb.get(), buf, nullptr, 0);
      unsigned int n = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
      run.glyphs.reserve(run.glyphs.size() + n);
      for (unsigned int i = 0; i < n; ++i) {
        PositionedGlyph g;
        g.glyph_id = static_cast<std::uint16_t>(info[i].codepoint);
        // The pen is carried across pieces so their glyphs follow on from one another. y is
        // negated because HarfBuzz offsets are y-up and glyph positions are y-down.
        g.x = static_cast<float>(pos[i].x_offset) * scale + pen_x;
        g.y = -(static_cast<float>(pos[i].y_offset) * scale + pen_y);
        g.advance = static_cast<float>(pos[i].x_advance) * scale;
        g.cluster = info[i].cluster;
        run.glyphs.push_back(g);
        pen_x += static_cast<float>(pos[i].x_advance) * scale;
        pen_y += static_cast<float>(pos[i].y_advance) * scale;
      }
      from = to;
    }
    run.text.assign(text);
  } catch (...) {
    hb_buffer_destroy(buf);
    throw;
  }
  hb_buffer_destroy(buf);
  run.font = font;
  run.size = size;
  return run;
}

Result<ShapedText> shape_split(const FontData& primary, std::span<const FontData> fallbacks,
                               std::string_view text, float size) {
  const auto whole = [&]() -> Result<ShapedText> {
    auto run = shape_text(primary, text, size);
    if (!run.ok()) return run.error();
    ShapedText out;
    out.width = run_advance(run.value());
    out.runs.push_back(std::move(run.value()));
    return out;
  };
  if (text.empty()) return whole();

  // Coverage per face, each parsed when first needed: 0 is the primary, k the k-th fallback.
  std::vector<std::optional<CharMap>> maps(1 + fallbacks.size());
  const auto face_at = [&](std::size_t k) -> const FontData& { return k == 0 ? primary : fallbacks[k - 1]; };
  const auto covers = [&](std::size_t k, char32_t cp) {
    if (!maps[k]) maps[k] = CharMap::of(bytes_of(face_at(k)), face_at(k).index);
    return maps[k]->glyph(cp) != 0;
  };

  // Fast path: when the primary covers every non-skippable character, the text is shaped as one
  // run and no fallback is parsed.
  const auto chars = decode_utf8(text);
  bool all_covered = true;
  for (const auto& c : chars) {
    if (!is_skippable(c.cp) && !covers(0, c.cp)) {
      all_covered = false;
      break;
    }
  }
  if (all_covered) return whole();

  ShapedText out;
  // Each run starts where the previous one ended: out.width is the running pen position.
  const auto close = [&](std::size_t k, std::size_t from, std::size_t to) -> std::optional<Error> {
    if (to <= from) return std::nullopt;
    auto run = shape_text(face_at(k), text.substr(from, to - from), size);
    if (!run.ok()) return run.error();
    // Each run is shaped from x = 0, so its glyphs are shifted by the pen position reached so far.
    for (auto& g : run.value().glyphs) g.x += out.width;
    out.width += run_advance(run.value());
    out.runs.push_back(std::move(run.value()));
    return std::nullopt;
  };

  std::size_t current = 0, start = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t cp = chars[i].cp;
    std::size_t face = 0;
    if (is_skippable(cp)) {
      // A skippable character at the start goes to the primary; later ones join the current run,
      // so spaces never split a run.
      face = i == 0 ? 0 : current;
    } else {
      // The first covering face wins. A character that no face covers keeps face 0 and is shaped
      // by the primary. For "aβc" with β only in fallback 1, the runs are bytes [0,1) primary,
      // [1,3) fallback and [3,4) primary.
      for (std::size_t k = 0; k < maps.size(); ++k) {
        if (covers(k, cp)) {
          face = k;
          break;
        }
      }
    }
    if (i == 0) {
      current = face;
    } else if (face != current) {
      if (auto err = close(current, start, chars[i].offset)) return *err;
      current = face;
      start = chars[i].offset;
    }
  }
  if (auto err = close(current, start, text.size())) return *err;
  if (out.runs.empty()) return whole();
  return out;
}

Result<std::vector<GlyphRun>> shape_with_fallback(const FontData& primary,
                                                  std::span<const FontData> fallbacks,
                                                  std::string_view text, float size) {
  // The width is dropped and only the runs are kept.
  auto shaped = shape_split(primary, fallbacks, text, size);
  if (!shaped.ok()) return shaped.error();
  return std::move(shaped.value().runs);
}

std::vector<char32_t> missing_glyphs(std::span<const std::uint8_t> data, std::uint32_t index,
                                     std::string_view text) {
  const CharMap map = CharMap::of(data, index);
  std::vector<char32_t> out;
  // The set removes repeats while out keeps the order of first appearance. Bytes that do not parse
  // give an empty map, so every non-skippable character is reported.
  std::unordered_set<char32_t> seen;
  for (const auto& c : decode_utf8(text)) {
    if (is_skippable(c.cp) || map.glyph(c.cp) != 0) continue;
    if (seen.insert(c.cp).second) out.push_back(c.cp);
  }
  return out;
}

std::vector<char32_t> missing_from_chain(const FontData& primary,
                                         std::span<const FontData> fallbacks,
                                         std::string_view text) {
  std::vector<char32_t> missing = missing_glyphs(bytes_of(primary), primary.index, text);
  for (const FontData& f : fallbacks) {
    if (missing.empty()) break;
    const CharMap map = CharMap::of(bytes_of(f), f.index);
    // Each fallback removes the characters it covers, and the loop stops early once nothing is
    // left.
    std::erase_if(missing, [&](char32_t cp) { return map.glyph(cp) != 0; });
  }
  return missing;
}

Result<RawVMetrics> raw_vmetrics(std::span<const std::uint8_t> data, std::uint32_t index) {
  const auto face = FaceTables::parse(data, index);
  if (!face || !is_usable_face(*face)) return invalid_font();
  // Dereferencing is fine because is_usable_face has confirmed that head and hhea exist.
  const ByteSpan head = *face->table(tag("head"));
  const ByteSpan hhea = *face->table(tag("hhea"));
  const auto os2 = face->table(tag("OS/2"));
  const auto post = face->table(tag("post"));

  RawVMetrics m;
  m.units_per_em = read_u16(head, 18);
  const float upem = m.units_per_em;
  const std::int16_t h_asc = read_i16(hhea, 4), h_desc = read_i16(hhea, 6), h_gap = read_i16(hhea, 8);
  std::int16_t t_asc = 0, t_desc = 0, t_gap = 0;
  std::uint16_t win_asc = 0, win_desc = 0;
  bool typo = false;
  if (os2) {
    // OS/2 fields: the typo ascender, descender and line gap at 68, 70 and 72, and the win ascent
    // and descent at 74 and 76. A short table reads them as 0.
    t_asc = read_i16(*os2, 68);
    t_desc = read_i16(*os2, 70);
    t_gap = read_i16(*os2, 72);
    win_asc = read_u16(*os2, 74);
    win_desc = read_u16(*os2, 76);
    // USE_TYPO_METRICS (fsSelection bit 7, at byte 62) is honoured only from OS/2 version 4 and
    // when the table actually reaches that field.
    typo = read_u16(*os2, 0) >= 4 && os2->size() >= 64 && (read_u16(*os2, 62) & 0x80) != 0;
  }
  if (typo) {
    m.ascender = t_asc;
    m.descender = t_desc;
    m.line_gap = t_gap;
  } else {
    m.ascender = h_asc;
    // A zero hhea value is replaced by the typo value when that is nonzero, otherwise by the win
    // value. winDescent is positive downward, so it is negated to become y-up. For example, hhea
    // ascender 0 with typo 800 gives 800.
    if (h_asc == 0 && os2) m.ascender = t_asc != 0 ? static_cast<float>(t_asc) : static_cast<float>(win_asc);
    m.descender = h_desc;
    if (h_desc == 0 && os2) m.descender = t_desc != 0 ? static_cast<float>(t_desc) : -static_cast<float>(win_desc);
    m.line_gap = h_gap;
    // When either hhea value was replaced, the line gap follows the typo metrics if any typo value
    // is set, and is 0 otherwise.
    if ((h_asc == 0 || h_desc == 0) && os2) m.line_gap = (t_asc != 0 || t_desc != 0) ? t_gap : 0.0f;
  }
  if (post) {
    m.underline_position = read_i16(*post, 8);
    m.underline_thickness = read_i16(*post, 10);
  } else {
    // Without post, the underline sits 0.1 em below the baseline and is 0.05 em thick. At 1000
    // units that is -100 and 50.
    m.underline_position = -0.1f * upem;
    m.underline_thickness = 0.05f * upem;
  }
  if (os2) {
    m.strikeout_position = read_i16(*os2, 28);
    m.strikeout_thickness = read_i16(*os2, 26);
  } else {
    m.strikeout_position = 0.25f * upem;
    m.strikeout_thickness = 0.05f * upem;
  }
  return m;
}

namespace {

// Keyed on the buffer's address; holding the buffer keeps the address from being reused
// while its entry exists.
struct RawVMetricsCache {
  std::mutex mutex;
  // Each entry holds the shared buffer alongside its metrics, which keeps the keyed address alive.
  std::map<std::uintptr_t, std::pair<SharedBytes, RawVMetrics>> entries;
};

RawVMetricsCache& raw_vmetrics_cache() {
  static RawVMetricsCache cache;
  return cache;
}

}  // namespace

Result<VMetrics> font_vmetrics(const FontData& font, float size) {
  auto& cache = raw_vmetrics_cache();
  // The lock stays held while missing metrics are parsed, so two threads never parse and insert
  // the same key at once.
  std::lock_guard lock(cache.mutex);
  const auto key = reinterpret_cast<std::uintptr_t>(font.data.get());
  auto it = cache.entries.find(key);
  if (it == cache.entries.end()) {
    // Bounded by clearing whole rather than tracking use.
    if (cache.entries.size() >= 64) cache.entries.clear();
    auto raw = raw_vmetrics(bytes_of(font), font.index);
    // Failures are not cached, so bytes that do not parse are read again on every call.
    if (!raw.ok()) return raw.error();
    it = cache.entries.emplace(key, std::pair{font.data, raw.value()}).first;
  }
  const RawVMetrics& r = it->second.second;
  const float s = size / r.units_per_em;
  VMetrics v;
  v.ascent = r.ascender * s;
  // Conversion to y-down flips the signs. With upem 1000 at size 10, a descender of -200 gives
  // descent 2, and an underline position of -100 gives offset 1 below the baseline.
  v.descent = -r.descender * s;
  v.line_gap = r.line_gap * s;
  v.underline_offset = -r.underline_position * s;
  v.underline_thickness = r.underline_thickness * s;
  v.strikeout_offset = -r.strikeout_position * s;
  v.strikeout_thickness = r.strikeout_thickness * s;
  return v;
}

std::size_t raw_vmetrics_cache_size() {
  auto& cache = raw_vmetrics_cache();
  std::lock_guard lock(cache.mutex);
  return cache.entries.size();
}

}  // namespace kx::text
