// Colour-space conversions. Constants, clamps and the order of the sums are part of the
// results (byte colours must round-trip exactly through Lab and Oklab), so each formula is
// written out in the order it is evaluated.
#include "korvax-color/colorspace.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace kx::color {

namespace {

using Mat3 = std::array<Vec3, 3>;

// Converts between encoded sRGB bytes and linear light, XYZ, CIELAB, Oklab, Oklch and CAM16-UCS.
// Every path passes through decode3 or linear_to_bytes, so all conversions use the same transfer
// curve and the same per-channel clipping. The CAM16 viewing parameters are computed once into a
// function-local static and then reused by both directions. The UCS form adds a nonlinear squeeze
// of J and M on top of the JMh pair. The Oklch and CAM16-UCS routines chain onto the Oklab and XYZ
// ones rather than repeating their steps.
constexpr Mat3 kSrgbToXyz = {{{0.4124564, 0.3575761, 0.1804375},
                              {0.2126729, 0.7151522, 0.072175},
                              {0.0193339, 0.119192, 0.9503041}}};
// Used only by xyz_to_srgb; out-of-gamut results are not clipped here but later, per channel, in
// linear_to_bytes.
constexpr Mat3 kXyzToSrgb = {{{3.2404542, -1.5371385, -0.4985314},
                              {-0.969266, 1.8760108, 0.041556},
                              {0.0556434, -0.2040259, 1.0572252}}};

constexpr double kDegPerRad = 57.29577951308232;
constexpr double kRadPerDeg = 0.017453292519943295;

// Each row summed as (first + second) + third.
Vec3 mul(const Mat3& m, const Vec3& v) {
  Vec3 out{};
  for (std::size_t r = 0; r < 3; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
  return out;
}

Vec3 decode3(const Rgb8& rgb) {
  return {srgb_decode(rgb[0]), srgb_decode(rgb[1]), srgb_decode(rgb[2])};
}

// Degrees reduced into [0, 360); a result of 360 (from rounding) or a subnormal is 0.
double hue_0_360(double h) {
  // Subtracting whole turns maps any finite angle into [0, 360); for example, -30 gives
  // floor(-30/360) = -1, so the result is -30 + 360 = 330.
  h -= 360.0 * std::floor(h / 360.0);
  // A tiny negative input can round up to exactly 360 after the subtraction, and this test folds
  // that case to 0 so the range stays half-open.
  if (h >= 360.0 || (h != 0.0 && std::fabs(h) < DBL_MIN)) return 0.0;
  return h;
}

// A NaN fails the comparison, so NaN maps to 0 as well as negative values.
double positive_or_zero(double v) { return v > 0.0 ? v : 0.0; }

double lab_f(double t) {
  // These are the cube-root branch and the linear branch of CIELAB's forward function, and the
  // switch between them depends on the size of t.
  return t > 0.008856451679035631 ? std::cbrt(t) : t * 7.787037037037037 + 0.13793103448275862;
}

double lab_g(double t) {
  // Inverts lab_f branch by branch; the threshold is tested on lab_f's output side, so it is
  // compared against f values rather than against XYZ ratios.
  return t > 0.20689655172413793 ? t * t * t
                                 : (t - 0.13793103448275862) * 0.12841854934601665;
}

Vec3 linear_to_oklab(const Vec3& c) {
  const double l = 0.4122214708 * c[0] + 0.5363325363 * c[1] + 0.0514459929 * c[2];
  const double m = 0.2119034982 * c[0] + 0.6806995451 * c[1] + 0.1073969566 * c[2];
  const double s = 0.0883024619 * c[0] + 0.2817188376 * c[1] + 0.6299787005 * c[2];
  // std::cbrt accepts negative arguments, which out-of-range linear input can produce, whereas pow
  // with a fractional exponent would give NaN.
  const double l_ = std::cbrt(l), m_ = std::cbrt(m), s_ = std::cbrt(s);
  return {0.2104542553 * l_ + 0.7936177850 * m_ - 0.0040720468 * s_,
          1.9779984951 * l_ - 2.4285922050 * m_ + 0.4505937099 * s_,
          0.0259040371 * l_ + 0.7827717662 * m_ - 0.8086757660 * s_};
}

Vec3 oklab_to_linear(const Vec3& lab) {
  const double l_ = lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2];
  const double m_ = lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2];
  const double s_ = lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2];
  // Cubing undoes the cube roots of linear_to_oklab before the second matrix brings the values
  // back to linear sRGB.
  const double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
          -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
          -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

// ---- CAM16 under the fixed viewing conditions ---------------------------------------

constexpr Mat3 kM16 = {{{0.401288, 0.650173, -0.051461},
                        {-0.250268, 1.204414, 0.045854},
                        {-0.002079, 0.048952, 0.953127}}};

Mat3 inverse(const Mat3& m) {
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  // Cofactor expansion along row 0; the result is the adjugate divided by this determinant, and it
  // is only applied to kM16.
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  return {{{c00 / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
            (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
           {c01 / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
            (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
           {c02 / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
            (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det}}};
}

// Post-adaptation response compression (exponent 0.42, constant 27.13) and its inverse.
// The model's +0.1 offset is left out of every response and its sum (0.305) out of the
// achromatic response: the two cancel exactly, so black gives exact zeros.
double compress(double c, double fl) {
  // The fabs and copysign pair keeps a negative adapted response from reaching pow with a negative
  // base, and it mirrors the curve onto negative input.
  const double p = std::pow(fl * std::fabs(c) / 100.0, 0.42);
  return 400.0 * std::copysign(1.0, c) * p / (27.13 + p);
}

double decompress(double ca, double fl) {
  const double ad = std::fabs(ca);
  // Solves compress for its input, using the same sign handling, so decompress(compress(c, fl),
  // fl) returns c up to rounding.
  return std::copysign(1.0, ca) * (100.0 / fl) * std::pow(27.13 * ad / (400.0 - ad), 1.0 / 0.42);
}

// Average surround: F = 1.0, c = 0.69, N_c = 1.0; L_A = 40; Y_b = 20; D65 scaled by 100.
struct Cam16Conditions {
  Mat3 m16_inv{};
  Vec3 d_rgb{};
  double fl = 0, fl_4 = 0, n = 0, z = 0, nbb = 0, ncb = 0, aw = 0;
  double c = 0.69, nc = 1.0;
  double chroma_scale = 0;  // (1.64 - 0.29^n)^0.73
};

Cam16Conditions make_conditions() {
  Cam16Conditions v;
  const double F = 1.0, la = 40.0, yb = 20.0;
  const Vec3 white = {95.047, 100.0, 108.883};
  v.m16_inv = inverse(kM16);
  const Vec3 rgb_w = mul(kM16, white);
  // This is the degree of adaptation; with F = 1 and L_A = 40 it works out to about 1 - 0.2778 *
  // exp(-0.891), which is roughly 0.886.
  const double d = std::clamp(F * (1.0 - (1.0 / 3.6) * std::exp((-la - 42.0) / 92.0)), 0.0, 1.0);
  const double k = 1.0 / (5.0 * la + 1.0);
  const double k4 = k * k * k * k;
  v.fl = 0.2 * k4 * (5.0 * la) + 0.1 * (1.0 - k4) * (1.0 - k4) * std::cbrt(5.0 * la);
  v.fl_4 = std::pow(v.fl, 0.25);
  // With Y_b = 20 and white Y = 100, n is 0.2, and z, nbb and chroma_scale all derive from it.
  v.n = yb / white[1];
  v.z = 1.48 + std::sqrt(v.n);
  v.nbb = 0.725 * std::pow(1.0 / v.n, 0.2);
  v.ncb = v.nbb;
  Vec3 rgb_aw{};
  for (std::size_t i = 0; i < 3; ++i) {
    // Per-channel von Kries gains scale the white's cone responses partway, by d, towards Y.
    v.d_rgb[i] = d * white[1] / rgb_w[i] + 1.0 - d;
    rgb_aw[i] = compress(v.d_rgb[i] * rgb_w[i], v.fl);
  }
  // The achromatic response of white; J is measured as a power of A relative to this value.
  v.aw = (2.0 * rgb_aw[0] + rgb_aw[1] + 0.05 * rgb_aw[2]) * v.nbb;
  v.chroma_scale = std::pow(1.64 - std::pow(0.29, v.n), 0.73);
  return v;
}

const Cam16Conditions& conditions() {
  // The static is initialised once, thread-safely, on first use, so every CAM16 call after that
  // shares the same parameters.
  static const Cam16Conditions v = make_conditions();
  return v;
}

// XYZ scaled to [0, 100] -> (J, M, h degrees in [0, 360)).
Vec3 xyz_to_cam16_jmh(const Vec3& xyz) {
  const Cam16Conditions& v = conditions();
  const Vec3 rgb = mul(kM16, xyz);
  Vec3 ra{};
  for (std::size_t i = 0; i < 3; ++i) ra[i] = compress(v.d_rgb[i] * rgb[i], v.fl);
  const double a = ra[0] - 12.0 * ra[1] / 11.0 + ra[2] / 11.0;
  const double b = (ra[0] + ra[1] - 2.0 * ra[2]) / 9.0;
  const double h = hue_0_360(std::atan2(b, a) * kDegPerRad);
  const double et = (std::cos(h * kRadPerDeg + 2.0) + 3.8) / 4.0;
  const double A = (2.0 * ra[0] + ra[1] + 0.05 * ra[2]) * v.nbb;
  // A colour whose achromatic response equals white's gives pow(1, ...) = 1, and therefore J =
  // 100.
  const double J = 100.0 * std::pow(A / v.aw, v.c * v.z);
  const double t = (50000.0 / 13.0 * v.nc * v.ncb * et * std::sqrt(a * a + b * b)) /
                   (ra[0] + ra[1] + 21.0 / 20.0 * ra[2] + 0.305);
  const double C = std::pow(t, 0.9) * std::sqrt(J / 100.0) * v.chroma_scale;
  return {J, C * v.fl_4, h};
}

// (J > 0, M >= 0, h radians) -> XYZ scaled to [0, 100].
Vec3 cam16_jmh_to_xyz(double J, double M, double h) {
  const Cam16Conditions& v = conditions();
  const double C = M / v.fl_4;
  // Undoes the chroma formula of xyz_to_cam16_jmh, which is why J must be positive: sqrt(J / 100)
  // is a divisor here.
  const double t = std::pow(C / (std::sqrt(J / 100.0) * v.chroma_scale), 1.0 / 0.9);
  const double et = (std::cos(h + 2.0) + 3.8) / 4.0;
  const double A = v.aw * std::pow(J / 100.0, 1.0 / (v.c * v.z));
  const double p2 = A / v.nbb + 0.305;  // the model's p2, offsets included
  double a = 0.0, b = 0.0;
  // Zero chroma leaves a = b = 0, which is a grey, and skips p1, where t is a divisor.
  if (t != 0.0) {
    const double p1 = (50000.0 / 13.0 * v.nc * v.ncb * et) / t;
    const double p3 = 21.0 / 20.0;
    const double sh = std::sin(h), ch = std::cos(h);
    const double num = p2 * (2.0 + p3) * (460.0 / 1403.0);
    // Dividing by whichever of sin h and cos h has the larger magnitude keeps the divisor at least
    // about 0.707 for every hue.
    if (std::fabs(sh) >= std::fabs(ch)) {
      const double p4 = p1 / sh;
      b = num / (p4 + (2.0 + p3) * (220.0 / 1403.0) * (ch / sh) - 27.0 / 1403.0 +
                 p3 * (6300.0 / 1403.0));
      a = b * (ch / sh);
    } else {
      const double p5 = p1 / ch;
      a = num / (p5 + (2.0 + p3) * (220.0 / 1403.0) -
                 (27.0 / 1403.0 - p3 * (6300.0 / 1403.0)) * (sh / ch));
      b = a * (sh / ch);
    }
  }
  // Responses without their 0.1 offsets: 460 * 0.305 / 1403 is exactly that offset.
  const double q = A / v.nbb;
  const Vec3 ra = {(460.0 * q + 451.0 * a + 288.0 * b) / 1403.0,
                   (460.0 * q - 891.0 * a - 261.0 * b) / 1403.0,
                   (460.0 * q - 220.0 * a - 6300.0 * b) / 1403.0};
  Vec3 rgb{};
  // Each response is decompressed and then divided by its adaptation gain before the inverse cone
  // matrix gives XYZ.
  for (std::size_t i = 0; i < 3; ++i) rgb[i] = decompress(ra[i], v.fl) / v.d_rgb[i];
  return mul(v.m16_inv, rgb);
}

}  // namespace

double srgb_decode(std::uint8_t byte) {
  const double c = byte / 255.0;
  // The linear segment serves the darkest codes; above the threshold the power curve takes its
  // base from a single fma.
  if (c <= 0.04045) return c * 0.07739938080495357;
  return std::pow(std::fma(c, 0.9478672985781991, 0.05213270142180095), 2.4);
}

double srgb_encode(double c) {
  if (c <= 0.0031308) return 12.92 * c;
  return 1.055 * std::pow(c, 0.4166666666666667) - 0.055;
}

std::uint8_t quantize_channel(double x) {
  // std::clamp passes NaN through, and converting NaN to an integer is undefined, so NaN is mapped
  // to 0 first.
  if (std::isnan(x)) return 0;
  // std::round rounds halves away from zero; for example, 0.5 * 255 = 127.5 gives 128.
  const double r = std::round(std::clamp(x, 0.0, 1.0) * 255.0);
  return static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
}

Rgb8 linear_to_bytes(const Vec3& c) {
  return {quantize_channel(srgb_encode(c[0])), quantize_channel(srgb_encode(c[1])),
          quantize_channel(srgb_encode(c[2]))};
}

Vec3 srgb_to_linear(const Rgb8& rgb) {
  Vec3 c = decode3(rgb);
  for (double& x : c) x = std::clamp(x, 0.0, 1.0);
  return c;
}

Rgb8 linear_to_srgb(const Vec3& rgb) { return linear_to_bytes(rgb); }

Vec3 srgb_to_xyz(const Rgb8& rgb) {
  Vec3 xyz = mul(kSrgbToXyz, decode3(rgb));
  // The upper bound per component is the matching D65 white value, so XYZ never exceeds white.
  for (std::size_t i = 0; i < 3; ++i) xyz[i] = std::clamp(xyz[i], 0.0, kWhiteD65[i]);
  return xyz;
}

Rgb8 xyz_to_srgb(const Vec3& xyz) { return linear_to_bytes(mul(kXyzToSrgb, xyz)); }

Vec3 srgb_to_lab(const Rgb8& rgb) {
  // XYZ is not clamped here, unlike srgb_to_xyz; the L*, a* and b* results are clamped instead.
  // White Y is 1, so fy needs no divisor.
  const Vec3 xyz = mul(kSrgbToXyz, decode3(rgb));
  const double fx = lab_f(xyz[0] / 0.95047);
  const double fy = lab_f(xyz[1]);
  const double fz = lab_f(xyz[2] / 1.08883);
  return {std::clamp(116.0 * fy - 16.0, 0.0, 100.0),
          std::clamp(500.0 * (fx - fy), -128.0, 127.0),
          std::clamp(200.0 * (fy - fz), -128.0, 127.0)};
}

Rgb8 lab_to_srgb(const Vec3& lab) {
  // Inverts 116 * fy - 16 from srgb_to_lab; fx and fz then undo the a* and b* differences around
  // fy.
  const double fy = (lab[0] + 16.0) * 0.008620689655172414;
  const double fx = fy + lab[1] * 0.002;
  const double fz = fy - lab[2] * 0.005;
  return xyz_to_srgb({lab_g(fx) * 0.95047, lab_g(fy), lab_g(fz) * 1.08883});
}

Vec3 srgb_to_oklab(const Rgb8& rgb) {
  Vec3 lab = linear_to_oklab(decode3(rgb));
  lab[0] = std::clamp(lab[0], 0.0, 1.0);
  return lab;
}

Rgb8 oklab_to_srgb(const Vec3& lab) { return linear_to_bytes(oklab_to_linear(lab)); }

Vec3 srgb_to_oklch(const Rgb8& rgb) {
  const Vec3 lab = srgb_to_oklab(rgb);
  const double chroma = positive_or_zero(std::hypot(lab[1], lab[2]));
  // Negating both arguments and adding pi gives the same angle as atan2(b, a) but in [0, 2pi]: a =
  // 0 and b = 1 gives -pi/2 + pi, which is 90 degrees.
  const double hue = (std::atan2(-lab[2], -lab[1]) + std::numbers::pi) * kDegPerRad;
  return {lab[0], chroma, hue_0_360(hue)};
}

Rgb8 oklch_to_srgb(const Vec3& lch) {
  const double c = positive_or_zero(lch[1]);
  const double h = lch[2] * kRadPerDeg;
  return oklab_to_srgb({lch[0], c * std::cos(h), c * std::sin(h)});
}

Vec3 srgb_to_cam16ucs(const Rgb8& rgb) {
  const Vec3 xyz = srgb_to_xyz(rgb);
  // The CAM16 code works on XYZ scaled so that white Y is 100.
  const Vec3 jmh = xyz_to_cam16_jmh({xyz[0] * 100.0, xyz[1] * 100.0, xyz[2] * 100.0});
  const double J = jmh[0], M = jmh[1];
  // Compresses J into J' and logarithmically compresses M into M'. Because a NaN M fails the test
  // in positive_or_zero, M' becomes 0.
  const double jp = std::clamp(1.7 * J / (1.0 + 0.007 * J), 0.0, 100.0);
  const double mp = positive_or_zero(std::log(1.0 + 0.0228 * M) / 0.0228);
  return {jp, mp, jmh[2]};
}

Rgb8 cam16ucs_to_srgb(const Vec3& ucs) {
  const double J = positive_or_zero(ucs[0] / (1.7 - 0.007 * ucs[0]));
  const double M = positive_or_zero((std::exp(0.0228 * ucs[1]) - 1.0) / 0.0228);
  // Wraps the hue into (-180, 180]; 270 gives ceil(0.25) = 1 and therefore -90, while 180 gives
  // ceil(0) = 0 and stays 180.
  const double h = ucs[2] - 360.0 * std::ceil((ucs[2] + 180.0) / 360.0 - 1.0);
  // A zero or negative J' means black, and cam16_jmh_to_xyz would divide by sqrt(J / 100) = 0.
  if (J == 0.0) return {0, 0, 0};
  const Vec3 xyz = cam16_jmh_to_xyz(J, M, h * kRadPerDeg);
  return xyz_to_srgb({xyz[0] / 100.0, xyz[1] / 100.0, xyz[2] / 100.0});
}

double cam16ucs_distance(const Vec3& a, const Vec3& b) {
  const double ha = a[2] * kRadPerDeg, hb = b[2] * kRadPerDeg;
  const double dj = a[0] - b[0];
  // M' and h are treated as polar coordinates; for example, two colours with equal J' and M' at
  // hues 0 and 180 lie 2 * M' apart.
  const double da = a[1] * std::cos(ha) - b[1] * std::cos(hb);
  const double db = a[1] * std::sin(ha) - b[1] * std::sin(hb);
  return std::sqrt(dj * dj + da * da + db * db);
}

double cam16ucs_distance(const Rgb8& a, const Rgb8& b) {
  return cam16ucs_distance(srgb_to_cam16ucs(a), srgb_to_cam16ucs(b));
}

}  // namespace kx::color
