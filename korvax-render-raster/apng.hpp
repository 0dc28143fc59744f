// Animated PNG: equally sized scenes as full-colour RGBA frames, each filtered and deflated
// by the PNG encoder, with a common delay and an optional endless loop.
#pragma once

#include <cstdint>
#include <span>

#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"

namespace kx::apng {

// One fcTL chunk: sequence number, canvas size, offsets 0, the delay num/den seconds,
// dispose none, blend source.
void write_fctl(Bytes& out, std::uint32_t sequence, std::uint32_t width, std::uint32_t height,
                std::uint16_t delay_num, std::uint16_t delay_den);

// The whole file. Errors: none given ("animation needs at least one frame"), the renderer's
// size-limit messages, a frame whose size differs from the first.
[[nodiscard]] Result<Bytes> export_apng(std::span<const Scene* const> scenes, double dpi, std::uint16_t delay_num,
                                        std::uint16_t delay_den, bool infinite);

}  // namespace kx::apng
