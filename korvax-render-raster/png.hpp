// PNG encoding: chunks, per-row filter choice by minimum sum of absolute differences, and a
// zlib stream deflated in parallel 256 KiB pieces joined by sync flushes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"
#include "korvax-core/uninit.hpp"

namespace kx::png {

inline constexpr std::size_t kPieceBytes = 262144;

enum class Filter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// Appends length, type, data and CRC-32; returns the CRC.
std::uint32_t write_chunk(Bytes& out, std::string_view type, std::span<const std::uint8_t> data);
void write_ihdr(Bytes& out, std::uint32_t width, std::uint32_t height);
void write_phys(Bytes& out, std::uint32_t pixels_per_metre);
void write_signature(Bytes& out);

// Writes `row` filtered against `prev` (4 bytes per pixel) into `out`.
void apply_filter(Filter kind, std::span<const std::uint8_t> row, std::span<const std::uint8_t> prev,
                  std::uint8_t* out);

// The filtered stream: per row a filter byte and the row filtered with the cheapest filter.
UninitBytes filter_rows(std::span<const std::uint8_t> rgba, std::size_t row_bytes, std::uint32_t height);
// The zlib stream of the filtered rows.
Bytes frame_zlib(std::span<const std::uint8_t> rgba, std::size_t row_bytes, std::uint32_t height);
// Deflates an already filtered stream in pieces (exposed for the piece-layout tests).
Bytes deflate_pieces(std::span<const std::uint8_t> filtered);

// Bytes that turning a final block into a sync flush adds at most: the empty stored block's
// header bits with their padding, and its length and complement.
inline constexpr std::size_t kSyncFlushBytes = 5;
// Rewrites the raw deflate stream buf[0, size), which must end with its final block and
// inflate to exactly `in`, so that it ends with a sync flush instead: that block's final bit
// cleared and an empty stored block appended, byte-aligned. `buf` needs kSyncFlushBytes of
// room past `size`. Returns the new size, or nothing (buf untouched) for any other stream.
// Used on every libdeflate piece but the last; exposed for the tests.
std::optional<std::size_t> end_with_sync_flush(std::span<std::uint8_t> buf, std::size_t size,
                                               std::span<const std::uint8_t> in);

// "pixel buffer" (no frame) or "frame {n}" in the message.
[[nodiscard]] std::optional<Error> check_frame_len(std::size_t len, std::size_t row_bytes, std::uint32_t width,
                                     std::uint32_t height, std::optional<std::size_t> frame);

// Adler-32 of `len` bytes continuing from `adler` (1 for a fresh checksum).
std::uint32_t adler32_fast(std::uint32_t adler, const std::uint8_t* data, std::size_t len);

// Pixels per metre recorded for a resolution in dots per inch.
std::uint32_t pixels_per_metre(double dpi);

// Premultiplied to straight alpha in place.
void unpremultiply(std::span<std::uint8_t> rgba);

// A whole RGBA8 PNG file.
Bytes encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, double dpi);

}  // namespace kx::png
