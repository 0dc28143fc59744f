// Animation frames: every scene's pixel size checked before any is drawn, then frames
// rendered and encoded in bounded batches on the pool and handed on in scene order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "korvax-core/pool.hpp"
#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"
#include "korvax-render-raster/render.hpp"

namespace kx::raster {

// The pixel size of every scene at `scale`, or the renderer's size-limit error of the first
// scene (in order) that has one. Sizes are known before rendering, so every error a render
// would give for its size comes out first, whatever the batch the scene falls in.
[[nodiscard]] Result<std::vector<PageSize>> frame_sizes(std::span<const Scene* const> scenes, double scale);

// Frames encoded together: enough to keep the pool busy, few enough that their full-size
// RGBA buffers stay within a fixed budget (one frame when a single frame passes it; the
// renderer and the encoders then parallelise inside the frame).
std::size_t frames_per_batch(std::uint32_t width, std::uint32_t height);

// Runs encode(k) -> Result<T> for k in [0, count) in batches of `batch`, each batch in
// parallel on the pool, and hands every result to emit(k, T&) in order of k once its batch
// is done. Stops at the first error, in order, of a batch and returns it.
template <class T, class Encode, class Emit>
std::optional<Error> for_each_frame(std::size_t count, std::size_t batch, Encode&& encode, Emit&& emit) {
  batch = std::max<std::size_t>(1, batch);
  std::vector<std::optional<Result<T>>> done;
  for (std::size_t first = 0; first < count; first += batch) {
    const std::size_t n = std::min(batch, count - first);
    done.clear();
    done.resize(n);
    parallel_for(n, [&](std::size_t i) { done[i].emplace(encode(first + i)); });
    for (std::size_t i = 0; i < n; ++i) {
      if (!done[i]->ok()) return done[i]->error();
      emit(first + i, done[i]->value());
      done[i].reset();
    }
  }
  return std::nullopt;
}

}  // namespace kx::raster
