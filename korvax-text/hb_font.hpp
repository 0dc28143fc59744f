// A HarfBuzz font over a FontData's bytes, without copying them; the caller keeps the
// bytes alive for the font's lifetime.
#pragma once

#include <hb.h>

#include "korvax-core/scene.hpp"

namespace kx::text {

class HbFont {
 public:
  explicit HbFont(const FontData& font) {
    const char* p = font.data ? reinterpret_cast<const char*>(font.data->data()) : "";
    const auto n = font.data ? static_cast<unsigned int>(font.data->size()) : 0u;
    hb_blob_t* blob = hb_blob_create(p, n, HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, font.index);
    font_ = hb_font_create(face);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  HbFont(const HbFont&) = delete;
  HbFont& operator=(const HbFont&) = delete;
  HbFont(HbFont&& o) noexcept : font_(o.font_) { o.font_ = nullptr; }
  HbFont& operator=(HbFont&& o) noexcept {
    std::swap(font_, o.font_);
    return *this;
  }
  ~HbFont() {
    if (font_ != nullptr) hb_font_destroy(font_);
  }
  hb_font_t* get() const { return font_; }

 private:
  hb_font_t* font_ = nullptr;
};

}  // namespace kx::text
