// Separable box-filter resampling: colormapped images by value and coverage, RGBA images
// by premultiplied colour, each in two passes over precomputed tap lists.
#include "korvax-core/resample.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korvax-core/pool.hpp"
#include "korvax-core/saturate.hpp"

namespace kx {

namespace {

// Picks the nearest of the 256 colormap entries: t = 0.5 gives round(127.5) = 128; negative or NaN
// t fails the `> 0` test and gives 0.
std::uint8_t lut_index(float t) {
  const float scaled = std::round(t * 255.0f);
  if (!(scaled > 0.0f)) return 0;
  return scaled >= 255.0f ? std::uint8_t{255} : static_cast<std::uint8_t>(scaled);
}

// Truncates after clamping, so callers add 0.5 first to round to nearest.
std::uint8_t to_byte(float v) {
  const float c = std::clamp(v, 0.0f, 255.0f);
  return static_cast<std::uint8_t>(c);
}

// Averages colormap positions rather than colours, then looks each average up in the lut, so a
// shrunken image shows colours that exist in the map; non-finite values are left out of both the
// sum and the weight.
ImageData resample_field(const ImageData& src, std::uint32_t tw, std::uint32_t th) {
  const std::uint32_t w = src.width, h = src.height;
  const AxisTaps hx = AxisTaps::box_filter(w, tw);
  const AxisTaps vy = AxisTaps::box_filter(h, th);
  const float* values = src.field->values->data();
  const std::uint8_t* lut = src.field->lut->data();
  // Horizontal pass: tw x h (sum of weighted positions, sum of weights of finite positions).
  std::vector<float> mid(std::size_t{tw} * h * 2);
  parallel_for(h, [&](std::size_t y) {
    const float* row = values + y * w;
    float* out = mid.data() + y * tw * 2;
    for (std::uint32_t x = 0; x < tw; ++x) {
      float s = 0.0f, c = 0.0f;
      for (std::uint32_t k = hx.offsets[x]; k < hx.offsets[x + 1]; ++k) {
        const float v = row[hx.taps[k].index];
        if (std::isfinite(v)) {
          s += hx.taps[k].weight * v;
          c += hx.taps[k].weight;
        }
      }
      out[2 * x] = s;
      out[2 * x + 1] = c;
    }
  });
  auto pixels = std::make_shared<Bytes>(std::size_t{tw} * th * 4, std::uint8_t{0});
  std::vector<float> positions(std::size_t{tw} * th, std::numeric_limits<float>::quiet_NaN());
  parallel_for(th, [&](std::size_t y) {
    for (std::uint32_t x = 0; x < tw; ++x) {
      float s = 0.0f, c = 0.0f;
      for (std::uint32_t k = vy.offsets[y]; k < vy.offsets[y + 1]; ++k) {
        const float* cell = mid.data() + (std::size_t{vy.taps[k].index} * tw + x) * 2;
        s += vy.taps[k].weight * cell[0];
        c += vy.taps[k].weight * cell[1];
      }
      // Zero weight means no finite value lies under this pixel: it stays transparent black and
      // its position stays NaN.
      if (!(c > 0.0f)) continue;
      // Dividing by c averages over finite values only: taps 0.5 and 0.5 over values 0.2 and NaN
      // give s = 0.1 and c = 0.5, so t = 0.2.
      const float t = std::clamp(s / c, 0.0f, 1.0f);
      const std::uint8_t* entry = lut + 4 * std::size_t{lut_index(t)};
      std::uint8_t* px = pixels->data() + (y * tw + x) * 4;
      px[0] = entry[0];
      px[1] = entry[1];
      px[2] = entry[2];
      // Scaling alpha by coverage c fades pixels that are partly NaN; in the example above the
      // entry's alpha is halved.
      px[3] = to_byte(c * static_cast<float>(entry[3]) + 0.5f);
      positions[y * tw + x] = t;
    }
  });
  ImageData out;
  out.rgba = std::move(pixels);
  out.width = tw;
  out.height = th;
  // The lut is copied into the new field, so the result carries its own colormap.
  return with_field(std::move(out), std::move(positions), Bytes(*src.field->lut));
}

// Sources of 4-float vectors for the RGBA passes: the image's bytes premultiplied on the
// fly (so no full-size float copy of the source is made), or an intermediate grid.
struct BytesSource {
  const std::uint8_t* px;
  std::size_t stride;  // pixels per row
  // Colour is scaled by a/255 while alpha stays in 0 to 255, so averaging weights each colour by
  // its opacity and transparent pixels add no colour.
  void get(std::size_t x, std::size_t y, float* v) const {
    constexpr float inv255 = 1.0f / 255.0f;
    const std::uint8_t* p = px + (y * stride + x) * 4;
    const float a = p[3];
    const float m = a * inv255;
    v[0] = p[0] * m;
    v[1] = p[1] * m;
    v[2] = p[2] * m;
    v[3] = a;
  }
};

struct GridSource {
  const float* data;
  std::size_t stride;
  void get(std::size_t x, std::size_t y, float* v) const {
    const float* p = data + (y * stride + x) * 4;
    v[0] = p[0];
    v[1] = p[1];
    v[2] = p[2];
    v[3] = p[3];
  }
};

// Horizontal pass: out (out_cols x rows) sums the source over each column's taps.
template <class Src>
void pass_rows(const Src& src, std::uint32_t rows, const AxisTaps& taps, std::uint32_t out_cols,
               std::vector<float>& out) {
  out.assign(std::size_t{out_cols} * rows * 4, 0.0f);
  // Each task writes only its own output row, so the rows run in parallel without sharing writes.
  parallel_for(rows, [&](std::size_t y) {
    float* dst = out.data() + y * out_cols * 4;
    float v[4];
    for (std::uint32_t x = 0; x < out_cols; ++x) {
      float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      for (std::uint32_t k = taps.offsets[x]; k < taps.offsets[x + 1]; ++k) {
        const float wgt = taps.taps[k].weight;
        src.get(taps.taps[k].index, y, v);
        for (int ch = 0; ch < 4; ++ch) acc[ch] += wgt * v[ch];
      }
      for (int ch = 0; ch < 4; ++ch) dst[4 * x + ch] = acc[ch];
    }
  });
}

// Vertical pass: out (cols x out_rows) sums the source over each row's taps.
template <class Src>
void pass_cols(const Src& src, std::uint32_t cols, const AxisTaps& taps, std::uint32_t out_rows,
               std::vector<float>& out) {
  out.assign(std::size_t{cols} * out_rows * 4, 0.0f);
  // out was zero-filled by assign, so += accumulates each tap's row into the one output row this
  // task owns.
  parallel_for(out_rows, [&](std::size_t y) {
    float* dst = out.data() + y * cols * 4;
    float v[4];
    for (std::uint32_t k = taps.offsets[y]; k < taps.offsets[y + 1]; ++k) {
      const float wgt = taps.taps[k].weight;
      const std::size_t sy = taps.taps[k].index;
      for (std::uint32_t x = 0; x < cols; ++x) {
        src.get(x, sy, v);
        for (int ch = 0; ch < 4; ++ch) dst[4 * x + ch] += wgt * v[ch];
      }
    }
  });
}

ImageData resample_rgba(const ImageData& src, std::uint32_t tw, std::uint32_t th) {
  const std::uint32_t w = src.width, h = src.height;
  const AxisTaps hx = AxisTaps::box_filter(w, tw);
  const AxisTaps vy = AxisTaps::box_filter(h, th);
  const BytesSource bytes{src.rgba->data(), w};
  std::vector<float> mid, fin;
  // Runs first the pass whose intermediate grid is smaller: for 1000 x 10 to 10 x 1000, w*th is
  // 1,000,000 and h*tw is 100, so the horizontal pass runs first on 100 cells.
  if (std::uint64_t{w} * th < std::uint64_t{h} * tw) {
    pass_cols(bytes, w, vy, th, mid);                    // w x th
    pass_rows(GridSource{mid.data(), w}, th, hx, tw, fin);  // tw x th
  } else {
    pass_rows(bytes, h, hx, tw, mid);                     // tw x h
    pass_cols(GridSource{mid.data(), tw}, tw, vy, th, fin);  // tw x th
  }
  auto pixels = std::make_shared<Bytes>(std::size_t{tw} * th * 4, std::uint8_t{0});
  for (std::size_t i = 0; i < std::size_t{tw} * th; ++i) {
    const float a = fin[4 * i + 3];
    if (!(a > 0.0f)) continue;
    // Undoes the premultiplication: half opaque red and half transparent average to red 127.5 and
    // alpha 127.5, so k = 2 restores red 255 and alpha rounds to 128.
    const float k = 255.0f / a;
    std::uint8_t* o = pixels->data() + 4 * i;
    for (int ch = 0; ch < 3; ++ch) o[ch] = to_byte(fin[4 * i + ch] * k + 0.5f);
    o[3] = to_byte(a + 0.5f);
  }
  ImageData out;
  out.rgba = std::move(pixels);
  out.width = tw;
  out.height = th;
  return out;
}

}  // namespace

// Destination e covers the source interval [e*scale, (e+1)*scale), and each tap's weight is its
// overlap with that interval, normalised to sum 1: a = 3, b = 2 gives weights 2/3 and 1/3 on
// pixels 0 and 1, then 1/3 and 2/3 on pixels 1 and 2.
AxisTaps AxisTaps::box_filter(std::uint32_t a, std::uint32_t b) {
  AxisTaps t;
  t.offsets.reserve(std::size_t{b} + 1);
  t.offsets.push_back(0);
  const double scale = static_cast<double>(a) / static_cast<double>(b);
  t.taps.reserve(std::size_t{b} * (static_cast<std::size_t>(scale) + 2));
  for (std::uint32_t e = 0; e < b; ++e) {
    const double left = e * scale;
    const double right = scale + left;
    // Clamping to a - 1 keeps rounding in left from indexing past the source.
    const std::uint32_t f = std::min(saturate_u32(std::floor(left)), a - 1);
    std::uint32_t end = saturate_u32(std::ceil(right));
    // end is capped at a, and raised to f + 1 so at least one source pixel is examined.
    end = end > f ? std::min(end, a) : f + 1;
    const std::size_t first = t.taps.size();
    double sum = 0.0;
    for (std::uint32_t k = f; k < end; ++k) {
      const double wgt = std::min(right, k + 1.0) - std::max(left, static_cast<double>(k));
      if (wgt > 0.0) {
        t.taps.push_back({k, static_cast<float>(wgt)});
        sum += wgt;
      }
    }
    if (sum > 0.0) {
      const float inv = static_cast<float>(1.0 / sum);
      for (std::size_t i = first; i < t.taps.size(); ++i) t.taps[i].weight *= inv;
    } else {
      // When no overlap is positive, the nearest source pixel takes full weight, so every
      // destination has at least one tap.
      t.taps.push_back({f, 1.0f});
    }
    // offsets ends with b + 1 entries, so offsets[e + 1] is valid for every e.
    t.offsets.push_back(static_cast<std::uint32_t>(t.taps.size()));
  }
  return t;
}

ImageData with_field(ImageData image, std::vector<float> values, Bytes lut) {
  image.field = ImageField{std::make_shared<const std::vector<float>>(std::move(values)),
                           std::make_shared<const Bytes>(std::move(lut))};
  return image;
}

ImageData resampled_to(const ImageData& image, std::uint32_t tw, std::uint32_t th) {
  const std::uint32_t w = image.width, h = image.height;
  const bool sized = tw != 0 && th != 0 && w != 0 && h != 0;
  const std::uint64_t count = std::uint64_t{w} * h;
  // A field is used only when it has one value per pixel and exactly 1024 lut bytes (256 RGBA
  // entries); otherwise the image is resampled by its pixels.
  if (sized && image.field && image.field->values && image.field->lut &&
      image.field->values->size() == count && image.field->lut->size() == 1024) {
    return resample_field(image, tw, th);
  }
  // rgba_byte_count is empty on overflow, so an oversized size never compares equal to the buffer
  // length.
  if (sized && image.rgba && rgba_byte_count(w, h) == image.rgba->size()) return resample_rgba(image, tw, th);
  // What cannot be resampled comes back unusable: the bytes as given, or none at all when
  // they happen to fit the target size (a 2 x 2 image given 8 bytes must not become a
  // drawable 2 x 1 one).
  ImageData copy;
  const bool fits_target = image.rgba && rgba_byte_count(tw, th) == image.rgba->size();
  copy.rgba = std::make_shared<const Bytes>(image.rgba && !fits_target ? *image.rgba : Bytes{});
  copy.width = tw;
  copy.height = th;
  return copy;
}

}  // namespace kx
