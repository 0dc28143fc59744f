// Start and end symbols of the font files placed by embedded_fonts.S.
#include "fonts/embedded.hpp"

// For each name, declares a start and an end byte array with C linkage, so the unmangled symbols
// match the labels that embedded_fonts.S places around each font file.
#define KX_FONT_SYMBOLS(name)                     \
  extern "C" const std::uint8_t kx_font_##name##_start[]; \
  extern "C" const std::uint8_t kx_font_##name##_end[];

KX_FONT_SYMBOLS(fira_math)
KX_FONT_SYMBOLS(stix_math)
KX_FONT_SYMBOLS(dejavu_subset)
KX_FONT_SYMBOLS(liberation_regular)
KX_FONT_SYMBOLS(liberation_bold)
KX_FONT_SYMBOLS(liberation_italic)
KX_FONT_SYMBOLS(liberation_bold_italic)

namespace kx::fonts {

namespace {
// The length is the byte distance end - start, so end must not come before start.
std::span<const std::uint8_t> between(const std::uint8_t* start, const std::uint8_t* end) {
  return {start, static_cast<std::size_t>(end - start)};
}
}  // namespace

std::span<const std::uint8_t> embedded_bytes(Embedded which) {
  switch (which) {
    case Embedded::FiraMath:
      return between(kx_font_fira_math_start, kx_font_fira_math_end);
    case Embedded::StixMath:
      return between(kx_font_stix_math_start, kx_font_stix_math_end);
    case Embedded::DejaVuSubset:
      return between(kx_font_dejavu_subset_start, kx_font_dejavu_subset_end);
    case Embedded::LiberationRegular:
      return between(kx_font_liberation_regular_start, kx_font_liberation_regular_end);
    case Embedded::LiberationBold:
      return between(kx_font_liberation_bold_start, kx_font_liberation_bold_end);
    case Embedded::LiberationItalic:
      return between(kx_font_liberation_italic_start, kx_font_liberation_italic_end);
    case Embedded::LiberationBoldItalic:
      return between(kx_font_liberation_bold_italic_start, kx_font_liberation_bold_italic_end);
  }
  // Reached only for a value outside the seven enumerators, such as an integer cast to Embedded;
  // it yields an empty span.
  return {};
}

}  // namespace kx::fonts
