// NeuQuant: learning with biased competition and a shrinking neighbourhood, then a search
// index on green.
#include "korvax-render-raster/neuquant.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

#include "korvax-core/target_clones.hpp"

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

// The first index of `v` in an array known to hold it; four lanes at a time.
inline int first_equal(const int* a, int v) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi32(v);
  for (;; i += 4) {
    const int hits = _mm_movemask_ps(_mm_castsi128_ps(
        _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(a + i)), want)));
    if (hits != 0) return i + __builtin_ctz(static_cast<unsigned>(hits));
  }
#endif
  while (a[i] != v) ++i;
  return i;
}

struct Contest {
  int best;       // the closest neuron
  int best_bias;  // the closest after each neuron's bias is taken off
};

// One round of the competition over all neurons: distances, both winners (the first of
// equals), and every neuron's frequency decay. Distances go to arrays first and the winners
// are found afterwards, so the loop has no branches and runs in vectors.
KX_TARGET_CLONES("default", "avx2")
Contest compete(const int* red, const int* green, const int* blue, int* freq, int* bias, int r, int g, int b) {
  alignas(32) int d[kNetSize], bd[kNetSize];
  int d_min = INT_MAX, bd_min = INT_MAX;
  for (int n = 0; n < kNetSize; ++n) {
    const int dn = std::abs(red[n] - r) + std::abs(green[n] - g) + std::abs(blue[n] - b);
    const int bdn = dn - (bias[n] >> (kIntBiasShift - kNetBiasShift));
    d[n] = dn;
    bd[n] = bdn;
    d_min = std::min(d_min, dn);
    bd_min = std::min(bd_min, bdn);
    const int beta_freq = freq[n] >> kBetaShift;
    freq[n] -= beta_freq;
    bias[n] += beta_freq << kGammaShift;
  }
  return {first_equal(d, d_min), first_equal(bd, bd_min)};
}

// Moves neuron n towards the colour by a / 2^18 of the difference.
inline void move_towards(const std::array<int*, 3>& channel, int n, const int (&colour)[3], int a) {
  for (int c = 0; c < 3; ++c) {
    int& q = channel[c][n];
    q -= (a * (q - colour[c])) / kAlphaRadBias;
  }
}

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

  // Neurons' channels as separate arrays while learning, so the contest runs in vectors.
  alignas(32) std::array<int, kNetSize> red, green, blue;
  for (int n = 0; n < kNetSize; ++n) {
    red[n] = net_[n][0];
    green[n] = net_[n][1];
    blue[n] = net_[n][2];
  }
  const std::array<int*, 3> channel = {red.data(), green.data(), blue.data()};

  long long pos = 0;
  for (long long i = 0; i < samples;) {
    const std::uint8_t* px = rgba.data() + 4 * pos;
    const int r = px[0] << kNetBiasShift, g = px[1] << kNetBiasShift, b = px[2] << kNetBiasShift;
    const Contest won = compete(red.data(), green.data(), blue.data(), freq.data(), bias.data(), r, g, b);
    const int best_bias = won.best_bias;
    freq[won.best] += kBeta;
    bias[won.best] -= kBetaGamma;

    // Move the winner towards the colour by alpha, and its neighbours within rad by the
    // neighbourhood's falling weights.
    const int colour[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
      int& w = channel[c][best_bias];
      w -= (alpha * (w - colour[c])) / kInitAlpha;
    }
    if (rad > 0) {
      const int lo = std::max(best_bias - rad, -1);
      const int hi = std::min(best_bias + rad, kNetSize);
      int j = best_bias + 1, k = best_bias - 1, m = 1;
      while (j < hi || k > lo) {
        const int a = radpower[m++];
        if (j < hi) move_towards(channel, j++, colour, a);
        if (k > lo) move_towards(channel, k--, colour, a);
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
  for (int n = 0; n < kNetSize; ++n) net_[n] = {red[n], green[n], blue[n], 0};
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
