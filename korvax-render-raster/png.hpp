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
// "pixel buffer" (no frame) or "frame {n}" in the message.
[[nodiscard]] std::optional<Error> check_frame_len(std::size_t len, std::size_t row_bytes, std::uint32_t width,
                                     std::uint32_t height, std::optional<std::size_t> frame);

// Pixels per metre recorded for a resolution in dots per inch.
std::uint32_t pixels_per_metre(double dpi);

// Premultiplied to straight alpha in place.
void unpremultiply(std::span<std::uint8_t> rgba);

// A whole RGBA8 PNG file.
Bytes encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, double dpi);

}  // namespace kx::png
