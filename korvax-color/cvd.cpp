// CVD simulation with the severity-1.0 matrices of Machado, Oliveira and Fernandes (2009).
#include "korvax-color/cvd.hpp"

#include "korvax-core/quote.hpp"

namespace kx::color {

namespace {

using Mat3 = std::array<Vec3, 3>;

// Simulates colour-vision deficiency by applying one fixed 3x3 matrix to clamped linear sRGB and
// re-encoding the result to bytes. parse_cvd_kind turns a kind name into the enum, and matrix
// selects the coefficients for that kind.
constexpr Mat3 kProtanopia = {{{0.152286, 1.052583, -0.204868},
                               {0.114503, 0.786281, 0.099216},
                               {-0.003882, -0.048116, 1.051998}}};
constexpr Mat3 kDeuteranopia = {{{0.367322, 0.860646, -0.227968},
                                 {0.280085, 0.672501, 0.047413},
                                 {-0.01182, 0.04294, 0.968881}}};
constexpr Mat3 kTritanopia = {{{1.255528, -0.076749, -0.178779},
                               {-0.078411, 0.930809, 0.147602},
                               {0.004733, 0.691367, 0.3039}}};

// Tritanopia and any other enum value fall through to the tritanopia matrix, so every path returns
// a reference.
const Mat3& matrix(CvdKind kind) {
  switch (kind) {
    case CvdKind::Protanopia:
      return kProtanopia;
    case CvdKind::Deuteranopia:
      return kDeuteranopia;
    case CvdKind::Tritanopia:
      break;
  }
  return kTritanopia;
}

}  // namespace

Result<CvdKind> parse_cvd_kind(std::string_view name) {
  if (name == "protanopia") return CvdKind::Protanopia;
  if (name == "deuteranopia") return CvdKind::Deuteranopia;
  if (name == "tritanopia") return CvdKind::Tritanopia;
  // The rejected name is quoted and escaped, so the text of the error stays printable.
  return Error::value("unknown CVD kind " + quoted_debug(name));
}

Rgb8 simulate_cvd(const Rgb8& rgb, CvdKind kind) {
  const Vec3 c = srgb_to_linear(rgb);
  const Mat3& m = matrix(kind);
  Vec3 out{};
  for (std::size_t r = 0; r < 3; ++r) out[r] = m[r][0] * c[0] + m[r][1] * c[1] + m[r][2] * c[2];
  // Results outside [0, 1] come from the matrix and are clipped per channel during encoding.
  return linear_to_bytes(out);
}

}  // namespace kx::color
