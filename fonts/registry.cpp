// Process-wide font state and the resolution rules for body, math and fallback faces.
// Lock order: BODY_CACHE before SANS_SERIF; MATH_FONTSET is always taken alone.
#include "fonts/registry.hpp"

#include <cstdio>
#include <memory>
#include <mutex>

#include "fonts/embedded.hpp"
#include "fonts/font_db.hpp"
#include "korvax-core/quote.hpp"

namespace kx::fonts {

namespace {

// A reset families list means callers get default_sans_serif().
struct SansSerifState {
  std::mutex mutex;
  std::optional<std::vector<std::string>> families;  // absent: the default list
};

// faces is reset by set_sans_serif and recreated, with four empty slots, on the next body lookup.
struct BodyCacheState {
  std::mutex mutex;
  // Indexed by style: regular, bold, italic, bold italic. Absent means empty.
  std::optional<std::array<std::optional<ResolvedFace>, 4>> faces;
};

// false selects the "sans" set, true the "stix" set.
struct MathFontsetState {
  std::mutex mutex;
  bool stix = false;
};

struct FallbackFacesState {
  std::once_flag once;
  std::vector<FontData> faces;  // fixed once built
};

SansSerifState SANS_SERIF;
BodyCacheState BODY_CACHE;
MathFontsetState MATH_FONTSET;
FallbackFacesState FALLBACK_FACES;

// Bold adds 1 and italic adds 2: regular 0, bold 1, italic 2, bold italic 3, the order of kStyles,
// kFallback and kNames.
std::size_t style_slot(bool bold, bool italic) { return (bold ? 1u : 0u) + (italic ? 2u : 0u); }
constexpr std::array<FaceStyle, 4> kStyles = {FaceStyle{false, false}, FaceStyle{true, false},
                                              FaceStyle{false, true}, FaceStyle{true, true}};

FontData copy_embedded(Embedded which) {
  const auto bytes = embedded_bytes(which);
  return FontData{std::make_shared<const Bytes>(bytes.begin(), bytes.end()), 0};
}

// Concurrent first callers wait until the copy is done; every caller then gets a FontData that
// shares the one buffer.
FontData embedded_once(Embedded which, std::once_flag& once, FontData& slot) {
  std::call_once(once, [&] { slot = copy_embedded(which); });
  return slot;
}

// Returns a copy, so callers iterate without holding SANS_SERIF; inside resolve_body it is taken
// under BODY_CACHE, the documented lock order.
std::vector<std::string> preferred_families() {
  std::lock_guard lock(SANS_SERIF.mutex);
  return SANS_SERIF.families ? *SANS_SERIF.families : default_sans_serif();
}

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }


}  // namespace

std::vector<std::string> default_sans_serif() { return {"Arial", "Helvetica", "Liberation Sans"}; }

FontData fira_math_font() {
  static std::once_flag once;
  static FontData font;
  return embedded_once(Embedded::FiraMath, once, font);
}

FontData stix_math_font() {
  static std::once_flag once;
  static FontData font;
  return embedded_once(Embedded::StixMath, once, font);
}

FontData math_symbol_font() {
  static std::once_flag once;
  static FontData font;
  return embedded_once(Embedded::DejaVuSubset, once, font);
}

// Reads the setting on each call, so a later set_mathtext_fontset changes the result here but not
// the fallback chain built earlier.
FontData math_font() { return mathtext_fontset_is_stix() ? stix_math_font() : fira_math_font(); }

const std::vector<FontData>& fallback_faces() {
  // Never entered with BODY_CACHE held: building takes MATH_FONTSET and may build font_db.
  std::call_once(FALLBACK_FACES.once, [] {
    static const char* const families[] = {
        "DejaVu Sans", "Noto Sans Symbols 2", "Noto Sans Symbols", "Noto Sans Math",
        "Segoe UI Symbol", "Symbola", "FreeSerif", "Noto Sans CJK JP", "Noto Sans",
        "Arial Unicode MS"};
    std::vector<FontData> built;
    // The math font heads the chain whether or not any host family is found.
    built.push_back(math_font());
    const auto& db = font_db();
    for (const char* family : families) {
      // Each family is asked for at weight 400, normal slant; absent or unloadable families are
      // skipped, so the chain may hold the math font alone.
      const auto i = best_face(db.faces, family, 400, Slant::Normal);
      if (!i) continue;
      if (auto font = load_face(db.faces[*i])) built.push_back(std::move(*font));
    }
    FALLBACK_FACES.faces = std::move(built);
  });
  return FALLBACK_FACES.faces;
}

// A family that matches but fails to load does not stop the search; the next family is tried.
ResolvedFace resolve_from_host(const std::vector<std::string>& families, bool bold, bool italic) {
  const auto& db = font_db();
  for (const auto& family : families) {
    const auto i = best_face(db.faces, family, bold ? 700 : 400, italic ? Slant::Italic : Slant::Normal);
    if (!i) continue;
    const DbFace& face = db.faces[*i];
    auto font = load_face(face);
    if (!font) continue;
    // The family reported is the face's first listed family, or the requested name if the face
    // lists none.
    return {face.families.empty() ? family : face.families.front(), face.postscript_name,
            std::move(*font)};
  }
  static constexpr Embedded kFallback[4] = {Embedded::LiberationRegular, Embedded::LiberationBold,
                                            Embedded::LiberationItalic,
                                            Embedded::LiberationBoldItalic};
  static const char* const kNames[4] = {"LiberationSans-Regular", "LiberationSans-Bold",
                                        "LiberationSans-Italic", "LiberationSans-BoldItalic"};
  // For example, bold and italic give slot 3, the embedded LiberationSans-BoldItalic.
  const std::size_t slot = style_slot(bold, italic);
  return {"Liberation Sans", kNames[slot], copy_embedded(kFallback[slot])};
}

ResolvedFace resolve_body(bool bold, bool italic) {
  // The cache stays locked through resolution so each style is resolved at most once
  // between invalidations, however many callers race.
  std::lock_guard lock(BODY_CACHE.mutex);
  if (!BODY_CACHE.faces) BODY_CACHE.faces.emplace();
  auto& entry = (*BODY_CACHE.faces)[style_slot(bold, italic)];
  if (entry) return *entry;
  // Resolution may read font_db and load files while the lock is held, so racing callers wait
  // rather than resolve twice.
  ResolvedFace face = resolve_from_host(preferred_families(), bold, italic);
  entry = face;
  return face;
}

std::array<FontData, 4> body_faces() {
  std::lock_guard lock(BODY_CACHE.mutex);
  if (!BODY_CACHE.faces) BODY_CACHE.faces.emplace();
  auto& faces = *BODY_CACHE.faces;
  bool complete = true;
  for (const auto& f : faces) complete = complete && f.has_value();
  if (!complete) {
    // The family list is read once for all missing slots, so they are resolved from the same list.
    const auto families = preferred_families();
    for (const FaceStyle& st : kStyles) {
      auto& entry = faces[style_slot(st.bold, st.italic)];
      if (!entry) entry = resolve_from_host(families, st.bold, st.italic);
    }
  }
  // Every slot is filled by now, because resolve_from_host always returns a face.
  return {faces[0]->font, faces[1]->font, faces[2]->font, faces[3]->font};
}

FontData font_for_kind(std::string_view kind) {
  if (kind == "math") return math_font();
  // Matching is case-sensitive: "bold oblique" gives slot 3, while "Bold" gives regular; only the
  // exact string "math" selects the math font.
  return resolve_body(has(kind, "bold"), has(kind, "italic") || has(kind, "oblique")).font;
}

MathFontSet math_fonts(const FontData& math, const std::array<FontData, 4>& body,
                       std::string_view kind) {
  const bool stix = mathtext_fontset_is_stix();
  MathFontSet set;
  set.regular = body[0];
  set.bold = body[1];
  set.italic = body[2];
  set.bold_italic = body[3];
  set.symbol = math_symbol_font();
  // The span points into FALLBACK_FACES.faces, which is never rebuilt, so it stays valid.
  set.fallback = fallback_faces();
  // Left empty under the "stix" set.
  if (!stix) set.stix = stix_math_font();
  set.math = math;
  set.want_bold = has(kind, "bold");
  set.want_italic = has(kind, "italic") || has(kind, "oblique");
  set.stix_mode = stix;
  return set;
}

std::vector<std::string> get_sans_serif() { return preferred_families(); }

void set_sans_serif(std::vector<std::string> families) {
  {
    std::lock_guard lock(SANS_SERIF.mutex);
    if (families.empty()) {
      SANS_SERIF.families.reset();
    } else {
      SANS_SERIF.families = std::move(families);
    }
  }
  // The inner block has already released SANS_SERIF, so the two locks are never held in reverse
  // order; the reset makes the next body lookup resolve again from the new list.
  std::lock_guard lock(BODY_CACHE.mutex);
  BODY_CACHE.faces.reset();
}

bool mathtext_fontset_is_stix() {
  std::lock_guard lock(MATH_FONTSET.mutex);
  return MATH_FONTSET.stix;
}

std::optional<Error> set_mathtext_fontset(std::string_view name) {
  // The comparison is exact and case-sensitive; the early return leaves the setting unchanged.
  if (name != "sans" && name != "stix") {
    return Error::value("unknown mathtext fontset " + quoted_debug(name) +
                        "; expected 'sans' or 'stix'");
  }
  std::lock_guard lock(MATH_FONTSET.mutex);
  MATH_FONTSET.stix = name == "stix";
  return std::nullopt;
}

}  // namespace kx::fonts
