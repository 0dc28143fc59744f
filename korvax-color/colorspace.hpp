// Colour spaces: encoded sRGB bytes to and from linear light, XYZ, CIELAB, Oklab, Oklch
// and CAM16-UCS under one fixed set of viewing conditions, with D65 white everywhere.
#pragma once

#include <array>
#include <cstdint>

namespace kx::color {

using Rgb8 = std::array<std::uint8_t, 3>;  // encoded (gamma) sRGB
using Vec3 = std::array<double, 3>;

// D65 white, Y normalised to 1.
inline constexpr Vec3 kWhiteD65 = {0.95047, 1.0, 1.08883};

// One encoded byte to linear light (not clamped; a byte always decodes into [0, 1]).
double srgb_decode(std::uint8_t byte);
// One linear channel to encoded sRGB, without clamping.
double srgb_encode(double linear);
// An encoded channel to a byte: clamp to [0, 1], x255, round half away from zero; NaN is 0.
std::uint8_t quantize_channel(double encoded);
// Encodes and quantises three linear channels, each clipped independently.
Rgb8 linear_to_bytes(const Vec3& linear);

Vec3 srgb_to_linear(const Rgb8& rgb);  // decoded and clamped to [0, 1]
Rgb8 linear_to_srgb(const Vec3& rgb);
Vec3 srgb_to_xyz(const Rgb8& rgb);  // clamped to [0, white]
Rgb8 xyz_to_srgb(const Vec3& xyz);
Vec3 srgb_to_lab(const Rgb8& rgb);  // L* in [0, 100], a* and b* in [-128, 127]
Rgb8 lab_to_srgb(const Vec3& lab);
Vec3 srgb_to_oklab(const Rgb8& rgb);  // L clamped to [0, 1], a and b unclamped
Rgb8 oklab_to_srgb(const Vec3& lab);
Vec3 srgb_to_oklch(const Rgb8& rgb);  // (L, chroma >= 0, hue degrees in [0, 360))
Rgb8 oklch_to_srgb(const Vec3& lch);
Vec3 srgb_to_cam16ucs(const Rgb8& rgb);  // (J', M', hue degrees in [0, 360))
Rgb8 cam16ucs_to_srgb(const Vec3& ucs);
// Euclidean distance of two CAM16-UCS colours given in (J', M', h) form.
double cam16ucs_distance(const Vec3& a, const Vec3& b);
double cam16ucs_distance(const Rgb8& a, const Rgb8& b);

}  // namespace kx::color
