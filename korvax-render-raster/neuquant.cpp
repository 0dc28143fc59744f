// NeuQuant: learning with biased competition and a shrinking neighbourhood, then a search
// index on green.
#include "korvax-render-raster/neuquant.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kx::gif {

namespace {

constexpr int kNetSize = NeuQuant::kNetSize;
constexpr int kCycles = 100;           // learning cycles
constexpr int kNetBiasShift = 4;       // colour values are learnt at 4 extra bits
constexpr int kIntBiasShift = 16;      // frequency and bias fixed point
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift;                      // 1/1024 of the frequency
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusBias = 1 << kRadiusBiasShift;
constexpr int kInitRadius = (kNetSize >> 3) * kRadiusBias;  // 32 neurons
constexpr int kRadiusDec = 30;                              // radius shrinks by 1/30 a cycle
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);
// Sampling steps through the image by a prime number of pixels that does not divide its
// byte count, so the sample covers the whole frame.
constexpr int kPrimes[4] = {499, 491, 487, 503};
constexpr long long kMinPictureBytes = 3LL * 503;

}  // namespace

NeuQuant::NeuQuant(std::span<const std::uint8_t> rgba, int sample_factor) {
  for (int i = 0; i < kNetSize; ++i) {
    const int v = (i << (kNetBiasShift + 8)) / kNetSize;
    net_[i] = {v, v, v, 0};
  }
  learn(rgba, sample_factor);
  // Unbias with rounding; the colour number records the neuron's place before sorting.
  for (int i = 0; i < kNetSize; ++i) {
    for (int c = 0; c < 3; ++c) {
      net_[i][c] = std::clamp((net_[i][c] + (1 << (kNetBiasShift - 1))) >> kNetBiasShift, 0, 255);
    }
    net_[i][3] = i;
  }
  build_index();
}

void NeuQuant::learn(std::span<const std::uint8_t> rgba, int sample_factor) {
  const long long pixels = static_cast<long long>(rgba.size() / 4);
  if (pixels == 0) return;
  const long long length = 3 * pixels;  // the byte count of the frame's RGB
  if (length < kMinPictureBytes) sample_factor = 1;
  std::array<int, kNetSize> freq, bias;
  freq.fill(kIntBias / kNetSize);
  bias.fill(0);
  std::array<int, (kNetSize >> 3)> radpower{};

  const int alphadec = 30 + (sample_factor - 1) / 3;
  const long long samples = length / (3LL * sample_factor);
  long long delta = samples / kCycles;
  if (delta == 0) delta = 1;
  int alpha = kInitAlpha;
  int radius = kInitRadius;
  int rad = radius >> kRadiusBiasShift;
  if (rad <= 1) rad = 0;
  auto set_radpower = [&] {
    for (int j = 0; j < rad; ++j) radpower[j] = alpha * (((rad * rad - j * j) * kRadBias) / (rad * rad));
  };
  set_radpower();

  long long step = 1;  // in pixels
  if (length >= kMinPictureBytes) {
    step = kPrimes[3];
    for (int k = 0; k < 3; ++k) {
      if (length % kPrimes[k] != 0) {
        step = kPrimes[k];
        break;
      }
    }
  }

  long long pos = 0;
  for (long long i = 0; i < samples;) {
    const std::uint8_t* px = rgba.data() + 4 * pos;
    const int r = px[0] << kNetBiasShift, g = px[1] << kNetBiasShift, b = px[2] << kNetBiasShift;

    // Competition: the closest neuron gains frequency; the winner returned is the closest
    // after subtracting each neuron's bias, so rarely winning neurons get a chance.
    int best_d = 0x7FFFFFFF, best_bias_d = 0x7FFFFFFF, best = 0, best_bias = 0;
    for (int n = 0; n < kNetSize; ++n) {
      const auto& q = net_[n];
      const int d = std::abs(q[0] - r) + std::abs(q[1] - g) + std::abs(q[2] - b);
      if (d < best_d) {
        best_d = d;
        best = n;
      }
      const int bd = d - (bias[n] >> (kIntBiasShift - kNetBiasShift));
      if (bd < best_bias_d) {
        best_bias_d = bd;
        best_bias = n;
      }
      const int beta_freq = freq[n] >> kBetaShift;
      freq[n] -= beta_freq;
      bias[n] += beta_freq << kGammaShift;
    }
    freq[best] += kBeta;
    bias[best] -= kBetaGamma;

    // Move the winner towards the colour by alpha, and its neighbours within rad by the
    // neighbourhood's falling weights.
    auto& w = net_[best_bias];
    w[0] -= (alpha * (w[0] - r)) / kInitAlpha;
    w[1] -= (alpha * (w[1] - g)) / kInitAlpha;
    w[2] -= (alpha * (w[2] - b)) / kInitAlpha;
    if (rad > 0) {
      const int lo = std::max(best_bias - rad, -1);
      const int hi = std::min(best_bias + rad, kNetSize);
      int j = best_bias + 1, k = best_bias - 1, m = 1;
      while (j < hi || k > lo) {
        const int a = radpower[m++];
        if (j < hi) {
          auto& q = net_[j++];
          q[0] -= (a * (q[0] - r)) / kAlphaRadBias;
          q[1] -= (a * (q[1] - g)) / kAlphaRadBias;
          q[2] -= (a * (q[2] - b)) / kAlphaRadBias;
        }
        if (k > lo) {
          auto& q = net_[k--];
          q[0] -= (a * (q[0] - r)) / kAlphaRadBias;
          q[1] -= (a * (q[1] - g)) / kAlphaRadBias;
          q[2] -= (a * (q[2] - b)) / kAlphaRadBias;
        }
      }
    }

    pos += step;
    if (pos >= pixels) pos -= pixels;
    ++i;
    if (i % delta == 0) {
      alpha -= alpha / alphadec;
      radius -= radius / kRadiusDec;
      rad = radius >> kRadiusBiasShift;
      if (rad <= 1) rad = 0;
      set_radpower();
    }
  }
}

void NeuQuant::build_index() {
  // Selection sort on green, recording where each green value's run starts (the middle of
  // the run, so searches start near their colour).
  int previous = 0, start = 0;
  constexpr int kMaxPos = kNetSize - 1;
  for (int i = 0; i < kNetSize; ++i) {
    int small_pos = i, small_val = net_[i][1];
    for (int j = i + 1; j < kNetSize; ++j) {
      if (net_[j][1] < small_val) {
        small_pos = j;
        small_val = net_[j][1];
      }
    }
    if (small_pos != i) std::swap(net_[i], net_[small_pos]);
    if (small_val != previous) {
      green_index_[previous] = (start + i) >> 1;
      for (int j = previous + 1; j < small_val; ++j) green_index_[j] = i;
      previous = small_val;
      start = i;
    }
  }
  green_index_[previous] = (start + kMaxPos) >> 1;
  for (int j = previous + 1; j < 256; ++j) green_index_[j] = kMaxPos;
}

std::array<std::uint8_t, 3 * NeuQuant::kNetSize> NeuQuant::palette() const {
  std::array<std::uint8_t, 3 * kNetSize> out{};
  for (const auto& q : net_) {
    for (int c = 0; c < 3; ++c) out[3 * q[3] + c] = static_cast<std::uint8_t>(q[c]);
  }
  return out;
}

std::uint8_t NeuQuant::nearest(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
  // Outwards from the colour's green in both directions; a direction stops once the green
  // difference alone reaches the best distance.
  int best_d = 1000, best = 0;
  int i = green_index_[g], j = i - 1;
  auto consider = [&](const std::array<int, 4>& q, int green_d) {
    int d = green_d + std::abs(q[0] - r);
    if (d >= best_d) return;
    d += std::abs(q[2] - b);
    if (d < best_d) {
      best_d = d;
      best = q[3];
    }
  };
  while (i < kNetSize || j >= 0) {
    if (i < kNetSize) {
      const auto& q = net_[i];
      const int d = q[1] - g;
      if (d >= best_d) {
        i = kNetSize;
      } else {
        ++i;
        consider(q, std::abs(d));
      }
    }
    if (j >= 0) {
      const auto& q = net_[j];
      const int d = g - q[1];
      if (d >= best_d) {
        j = -1;
      } else {
        --j;
        consider(q, std::abs(d));
      }
    }
  }
  return static_cast<std::uint8_t>(best);
}

}  // namespace kx::gif
