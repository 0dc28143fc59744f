// NeuQuant colour quantisation: a one-dimensional self-organising map of 256 neurons learns
// a frame's colours from a sample of its pixels; pixels then map to their nearest neuron.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kx::gif {

class NeuQuant {
 public:
  static constexpr int kNetSize = 256;

  // Learns from `rgba` (4 bytes per pixel, alpha ignored), one pixel in `sample_factor`
  // (1 to 30; every pixel when the frame is too small to sample).
  NeuQuant(std::span<const std::uint8_t> rgba, int sample_factor);

  // The colour map: 256 RGB triples in neuron order.
  std::array<std::uint8_t, 3 * kNetSize> palette() const;
  // The nearest neuron (sum of absolute channel differences) to a colour.
  std::uint8_t nearest(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;

 private:
  // Channels 0..2 (red, green, blue; biased while learning), 3 the neuron's colour number.
  std::array<std::array<int, 4>, kNetSize> net_{};
  std::array<int, 256> green_index_{};  // first neuron, in green order, for each green value

  void learn(std::span<const std::uint8_t> rgba, int sample_factor);
  void build_index();
};

}  // namespace kx::gif
