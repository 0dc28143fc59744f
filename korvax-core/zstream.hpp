// zlib streams deflated in parallel 256 KiB pieces joined by sync flushes: the PNG
// encoder's image data and the PDF writer's streams.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "korvax-core/scene.hpp"

namespace kx::zstream {

inline constexpr std::size_t kPieceBytes = 262144;

// What is deflated. In PNG-filtered rows blank areas are runs of zero bytes, and mostly
// blank pieces go to the run coder; other data (PDF streams) always to the match finder.
enum class Content { FilteredRows, Any };

// The zlib stream (header, deflate data, Adler-32) of `data`, its pieces deflated on the
// worker pool. Throws std::bad_alloc when memory runs out.
Bytes deflate_pieces(std::span<const std::uint8_t> data, Content content = Content::FilteredRows);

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

// Adler-32 of `len` bytes continuing from `adler` (1 for a fresh checksum).
std::uint32_t adler32_fast(std::uint32_t adler, const std::uint8_t* data, std::size_t len);

}  // namespace kx::zstream
