// Host font enumeration on fontconfig, the embedded Liberation Sans records, face matching and
// loading face bytes from files.
#include "fonts/font_db.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "fonts/embedded.hpp"
#include "korvax-text/sfnt.hpp"

namespace kx::fonts {

namespace {

// ---- fontconfig patterns -------------------------------------------------------------

// A weight or width that fontconfig gives as a range (variable fonts): the preferred value
// clamped into the range, since the default instance is what gets drawn.
double number_or_range(FcPattern* pat, const char* object, double preferred) {
  double v = 0.0;
  if (FcPatternGetDouble(pat, object, 0, &v) == FcResultMatch) return v;
  int i = 0;
  if (FcPatternGetInteger(pat, object, 0, &i) == FcResultMatch) return i;
  FcRange* range = nullptr;
  double lo = 0.0, hi = 0.0;
  if (FcPatternGetRange(pat, object, 0, &range) == FcResultMatch &&
      FcRangeGetDouble(range, &lo, &hi)) {
    return std::clamp(preferred, lo, hi);
  }
  return preferred;
}

std::optional<DbFace> face_from_pattern(FcPattern* pat) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(pat, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  // Only OpenType outlines (TrueType or CFF) are shaped and drawn; bitmap formats are skipped.
  FcChar8* format = nullptr;
  if (FcPatternGetString(pat, FC_FONTFORMAT, 0, &format) != FcResultMatch) return std::nullopt;
  const std::string_view fmt(reinterpret_cast<const char*>(format));
  if (fmt != "TrueType" && fmt != "CFF") return std::nullopt;
  int index = 0;
  FcPatternGetInteger(pat, FC_INDEX, 0, &index);
  // Named instances of variable fonts share the file's face; only the face itself is listed.
  if (index < 0 || (index >> 16) != 0) return std::nullopt;

  DbFace face;
  FcChar8* s = nullptr;
  for (int k = 0; FcPatternGetString(pat, FC_FAMILY, k, &s) == FcResultMatch; ++k) {
    face.families.emplace_back(reinterpret_cast<const char*>(s));
  }
  if (FcPatternGetString(pat, FC_POSTSCRIPT_NAME, 0, &s) == FcResultMatch) {
    face.postscript_name = reinterpret_cast<const char*>(s);
  }
  const double fc_weight = number_or_range(pat, FC_WEIGHT, FC_WEIGHT_REGULAR);
  face.weight = static_cast<int>(std::lround(FcWeightToOpenTypeDouble(fc_weight)));
  face.width = static_cast<int>(std::lround(number_or_range(pat, FC_WIDTH, FC_WIDTH_NORMAL)));
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(pat, FC_SLANT, 0, &slant);
  face.slant = slant == FC_SLANT_ITALIC ? Slant::Italic
               : slant == FC_SLANT_OBLIQUE ? Slant::Oblique
                                            : Slant::Normal;
  face.index = static_cast<std::uint32_t>(index);
  face.source = std::string(reinterpret_cast<const char*>(file));
  return face;
}

void append_set(FcFontSet* set, std::vector<DbFace>& out) {
  if (set == nullptr) return;
  for (int i = 0; i < set->nfont; ++i) {
    if (auto f = face_from_pattern(set->fonts[i])) out.push_back(std::move(*f));
  }
}

// Without a font configuration: every file under the usual font directories, each queried
// for all its faces; files that are not fonts yield nothing.
void scan_directories(std::vector<DbFace>& out) {
  std::vector<std::filesystem::path> dirs = {"/usr/share/fonts/", "/usr/local/share/fonts/"};
  if (const char* home = std::getenv("HOME")) {
    dirs.emplace_back(std::filesystem::path(home) / ".fonts");
    dirs.emplace_back(std::filesystem::path(home) / ".local/share/fonts");
  }
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> set(FcFontSetCreate(), FcFontSetDestroy);
  if (!set) return;
  for (const auto& dir : dirs) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(
        dir, std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code fe;
      if (!it->is_regular_file(fe)) continue;
      int count = 0;
      const std::string path = it->path().string();
      FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(path.c_str()),
                         static_cast<unsigned int>(-1), nullptr, &count, set.get());
    }
  }
  append_set(set.get(), out);
}

// ---- embedded faces --------------------------------------------------------------------

std::string ps_name_of(hb_face_t* face) {
  char buf[256];  // PostScript names are at most 63 bytes
  unsigned int len = sizeof buf;
  hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &len, buf);
  return std::string(buf, len);
}

DbFace embedded_face(Embedded which) {
  const auto bytes = embedded_bytes(which);
  auto copy = std::make_shared<const Bytes>(bytes.begin(), bytes.end());
  DbFace face;
  face.families = {"Liberation Sans"};
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(copy->data()),
                                   static_cast<unsigned int>(copy->size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* hf = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(hf);
  face.postscript_name = ps_name_of(hf);
  face.weight = static_cast<int>(std::lround(hb_style_get_value(font, HB_STYLE_TAG_WEIGHT)));
  face.width = static_cast<int>(std::lround(hb_style_get_value(font, HB_STYLE_TAG_WIDTH)));
  face.slant = hb_style_get_value(font, HB_STYLE_TAG_ITALIC) != 0.0f ? Slant::Italic : Slant::Normal;
  hb_font_destroy(font);
  hb_face_destroy(hf);
  hb_blob_destroy(blob);
  face.index = 0;
  face.source = std::move(copy);
  return face;
}

// ---- matching --------------------------------------------------------------------------

// Keeps only the candidates whose key is best by the given preference: `rank` maps a key to
// a tuple that sorts best first.
template <class Rank>
void keep_best(std::vector<std::size_t>& cand, Rank rank) {
  auto best = rank(cand.front());
  for (std::size_t i : cand) best = std::min(best, rank(i));
  std::erase_if(cand, [&](std::size_t i) { return rank(i) != best; });
}

}  // namespace

std::vector<DbFace> enumerate_host_faces() {
  std::vector<DbFace> out;
  std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcConfigCreate(), FcConfigDestroy);
  if (!config) return out;
  // Asking a fresh configuration for its file name finds the host's configuration (or the
  // one FONTCONFIG_FILE names) without loading or complaining about anything.
  FcChar8* conf = FcConfigGetFilename(config.get(), nullptr);
  const bool have_conf = conf != nullptr;
  if (conf != nullptr) FcStrFree(conf);
  if (have_conf && FcConfigParseAndLoad(config.get(), nullptr, FcTrue) &&
      FcConfigBuildFonts(config.get())) {
    append_set(FcConfigGetFonts(config.get(), FcSetSystem), out);
  } else {
    scan_directories(out);
  }
  return out;
}

std::vector<DbFace> embedded_liberation_faces() {
  return {embedded_face(Embedded::LiberationRegular), embedded_face(Embedded::LiberationBold),
          embedded_face(Embedded::LiberationItalic), embedded_face(Embedded::LiberationBoldItalic)};
}

const FontDb& font_db() {
  static std::once_flag once;
  static FontDb db;
  std::call_once(once, [] {
    FontDb built;
    built.faces = enumerate_host_faces();
    for (auto& f : embedded_liberation_faces()) built.faces.push_back(std::move(f));
    db = std::move(built);
  });
  return db;
}

std::optional<std::size_t> best_face(std::span<const DbFace> faces, std::string_view family,
                                     int weight, Slant slant) {
  std::vector<std::size_t> cand;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const auto& fams = faces[i].families;
    if (std::find(fams.begin(), fams.end(), family) != fams.end()) cand.push_back(i);
  }
  if (cand.empty()) return std::nullopt;

  // Width: normal, then narrower (closest first), then wider (closest first).
  keep_best(cand, [&](std::size_t i) {
    const int w = faces[i].width;
    if (w == 100) return std::pair{0, 0};
    if (w < 100) return std::pair{1, 100 - w};
    return std::pair{2, w - 100};
  });
  // Style: italic falls back to oblique, then normal; normal to oblique, then italic.
  keep_best(cand, [&](std::size_t i) {
    const Slant s = faces[i].slant;
    if (s == slant) return 0;
    if (s == Slant::Oblique) return 1;
    return 2;
  });
  // Weight: the requested weight; for 400..500 then up to 500, lighter descending, heavier
  // ascending; below 400 lighter descending then heavier ascending; above 500 heavier
  // ascending then lighter descending.
  keep_best(cand, [&](std::size_t i) {
    const int w = faces[i].weight;
    if (w == weight) return std::pair{0, 0};
    if (weight >= 400 && weight <= 500) {
      if (w > weight && w <= 500) return std::pair{1, w - weight};
      if (w < weight) return std::pair{2, weight - w};
      return std::pair{3, w - weight};
    }
    if (weight < 400) {
      if (w < weight) return std::pair{1, weight - w};
      return std::pair{2, w - weight};
    }
    if (w > weight) return std::pair{1, w - weight};
    return std::pair{2, weight - w};
  });
  return cand.front();
}

namespace {

// The face as the shaper and the metrics reader will see it. A file the font configuration
// lists can still be unreadable to them (a compressed web font, a damaged file); such a face
// counts as not found, so resolution moves on instead of failing on every later text call.
std::optional<FontData> if_usable(FontData font) {
  const auto tables = text::FaceTables::parse(*font.data, font.index);
  if (!tables || !text::is_usable_face(*tables)) return std::nullopt;
  return font;
}

}  // namespace

std::optional<FontData> load_face(const DbFace& face) {
  if (const auto* mem = std::get_if<SharedBytes>(&face.source)) {
    if (!*mem) return std::nullopt;
    return if_usable(FontData{std::make_shared<const Bytes>(**mem), face.index});
  }
  const std::string& path = std::get<std::string>(face.source);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
    ::close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return std::nullopt;
  std::shared_ptr<const Bytes> bytes;
  try {
    const auto* p = static_cast<const std::uint8_t*>(map);
    bytes = std::make_shared<const Bytes>(p, p + size);
  } catch (...) {
    ::munmap(map, size);
    throw;
  }
  ::munmap(map, size);
  return if_usable(FontData{std::move(bytes), face.index});
}

}  // namespace kx::fonts
