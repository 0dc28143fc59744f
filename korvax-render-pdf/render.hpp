// The PDF renderer: a finished scene as a one-page PDF 1.7 document with vector paths, text
// in embedded subset fonts, images at the requested resolution and, optionally, tags.
#pragma once

#include <optional>
#include <string>

#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"

namespace kx::pdf {

struct PdfOptions {
  // With `alt` present the page is tagged as one Figure with that alternative text, and the
  // document gets a producer, a language and `title` (when given). Without it, no metadata.
  std::optional<std::string> alt;
  std::optional<std::string> title;
  double dpi = 200.0;  // image resolution; not finite or not above 0 means 200
};

// The document's bytes. Errors: the figure-size message (a value error), "invalid font
// data" (internal) and "PDF serialization failed: ..." (a value error).
Result<std::string> render_pdf(const Scene& scene, const PdfOptions& options);

}  // namespace kx::pdf
