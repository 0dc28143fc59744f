// Deflate for nearly blank data (filtered rows of white or transparent pages): runs of a byte
// become matches one byte back, the rest greedy hash matches or literals, in one block.
#pragma once

#include <cstdint>
#include <span>

#include "korvax-core/uninit.hpp"

namespace kx::zstream {

// `in` as one raw deflate block with its own Huffman codes, written over `out`. A last
// block has its final bit set and is padded to the byte; any other is followed by an empty
// stored block (a sync flush), so the next piece starts byte-aligned and needs no history
// from this one. Throws std::bad_alloc only.
void deflate_runs(std::span<const std::uint8_t> in, bool last, UninitBytes& out);

// Code lengths for `freq`: a Huffman code no longer than `max_bits`, and complete (at least
// two symbols get a code, even when fewer occur). Exposed for the tests.
void huffman_lengths(std::span<const std::uint32_t> freq, int max_bits, std::span<std::uint8_t> lengths);

}  // namespace kx::zstream
