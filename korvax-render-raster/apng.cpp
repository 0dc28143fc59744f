// Animated PNG encoder.
#include "korvax-render-raster/apng.hpp"

#include <cstring>
#include <string>

#include "korvax-core/byte_order.hpp"
#include "korvax-render-raster/export.hpp"
#include "korvax-render-raster/frames.hpp"
#include "korvax-render-raster/png.hpp"

namespace kx::apng {

namespace {

// acTL: frame count, then play count. 0 means loop forever; `export_apng` passes 1 otherwise.
void write_actl(Bytes& out, std::uint32_t frames, std::uint32_t plays) {
  std::uint8_t d[8];
  store_u32_be(d, frames);
  store_u32_be(d + 4, plays);
  png::write_chunk(out, "acTL", d);
}

}  // namespace

void write_fctl(Bytes& out, std::uint32_t sequence, std::uint32_t width, std::uint32_t height,
                std::uint16_t delay_num, std::uint16_t delay_den) {
  std::uint8_t d[26] = {};
  store_u32_be(d, sequence);
  store_u32_be(d + 4, width);
  store_u32_be(d + 8, height);
  // d[12..19]: x and y offsets 0
  store_u16_be(d + 20, delay_num);
  store_u16_be(d + 22, delay_den);
  // d[24], d[25]: dispose none, blend source
  png::write_chunk(out, "fcTL", d);
}

Result<Bytes> export_apng(std::span<const Scene* const> scenes, double dpi, std::uint16_t delay_num,
                          std::uint16_t delay_den, bool infinite) {
  if (scenes.empty()) return Error::value("animation needs at least one frame");
  // A dpi that is not finite or not above 0 becomes 72. `scale` is pixels per point.
  const double resolution = raster::export_dpi(dpi);
  const double scale = resolution / 72.0;
  // Every frame's size is computed before any rendering, so a mismatch fails without rendering a
  // frame. The first frame's size becomes the canvas.
  auto sized = raster::frame_sizes(scenes, scale);
  if (!sized.ok()) return sized.error();
  const std::vector<raster::PageSize>& sizes = sized.value();
  const raster::PageSize canvas = sizes.front();
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    if (sizes[k].width != canvas.width || sizes[k].height != canvas.height) {
      return Error::value("every animation frame must be " + std::to_string(canvas.width) + " x " +
                          std::to_string(canvas.height) + " px, got " + std::to_string(sizes[k].width) + " x " +
                          std::to_string(sizes[k].height) + " at frame " + std::to_string(k));
    }
  }

  Bytes out;
  png::write_signature(out);
  png::write_ihdr(out, canvas.width, canvas.height);
  png::write_phys(out, png::pixels_per_metre(resolution));
  write_actl(out, static_cast<std::uint32_t>(scenes.size()), infinite ? 0 : 1);

  // Each task renders and compresses one frame, so only the compressed frames of a batch
  // wait for writing; the sequence numbers are fcTL 0, IDAT, then fcTL 2k - 1, fdAT 2k.
  auto encode = [&](std::size_t k) -> Result<Bytes> {
    // Frames are rendered opaque, so no alpha conversion happens. `k` is passed as the frame
    // index.
    auto frame = raster::render_frame(*scenes[k], scale, false, k);
    if (!frame.ok()) return frame.error();
    raster::RgbaFrame& f = frame.value();
    return png::frame_zlib(f.rgba, std::size_t{f.width} * 4, f.height);
  };
  Bytes fdat;
  auto emit = [&](std::size_t k, Bytes& z) {
    // Example: frame 0 gets fcTL 0 and an IDAT with no sequence number. Frame 1 gets fcTL 1 and
    // fdAT 2, and frame 2 gets fcTL 3 and fdAT 4.
    const auto seq = static_cast<std::uint32_t>(k == 0 ? 0 : 2 * k - 1);
    write_fctl(out, seq, canvas.width, canvas.height, delay_num, delay_den);
    if (k == 0) {
      png::write_chunk(out, "IDAT", z);
      return;
    }
    // `fdat` is reused across frames: a 4-byte big-endian sequence number followed by the frame's
    // zlib data.
    fdat.resize(4 + z.size());
    store_u32_be(fdat.data(), seq + 1);
    std::memcpy(fdat.data() + 4, z.data(), z.size());
    png::write_chunk(out, "fdAT", fdat);
  };
  // `emit` derives sequence numbers from `k`, so the chunks are in order only when frames are
  // emitted by index. The first error is returned.
  if (auto error = raster::for_each_frame<Bytes>(scenes.size(),
                                                 raster::frames_per_batch(canvas.width, canvas.height),
                                                 encode, emit)) {
    return std::move(*error);
  }
  png::write_chunk(out, "IEND", {});
  return out;
}

}  // namespace kx::apng
