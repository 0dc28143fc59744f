// Export methods of Scene: rendering with the interpreter lock released under a shared borrow.
#include "korvax-py/kxpy_scene.hpp"

#include "korvax-render-pdf/render.hpp"
#include "korvax-render-raster/export.hpp"
#include "korvax-render-svg/svg.hpp"

namespace kxpy {

namespace {

// The shape every export shares: borrow the scene for reading, convert the arguments
// (`convert` returns false once it has raised), run `work` on the scene without the
// interpreter lock, then raise its error or box its value.
template <class Convert, class Work, class Box>
PyObject* export_scene(PyObject* self, Convert&& convert, Work&& work, Box&& box) {
  // Takes a shared borrow because exporting only reads the scene.
  auto* obj = reinterpret_cast<SceneObject*>(self);
  SharedBorrow borrow;
  // The borrow is acquired before the arguments are converted and held until this function
  // returns, which covers the unlocked render.
  if (!borrow.acquire(obj->borrow)) return nullptr;
  return guarded([&]() -> PyObject* {
    if (!convert()) return nullptr;
    // The immediately invoked lambda limits AllowThreads to `work`, so the lock is held again
    // before the result is inspected or boxed.
    auto result = [&] {
      AllowThreads nogil;
      return work(*obj->scene);
    }();
    // Render errors are raised with the lock held; otherwise `box` builds the Python object from
    // the value.
    if (!result.ok()) return raise_error(result.error());
    return box(result.value());
  });
}

}  // namespace

constexpr auto kToPng = method(
    "Scene.to_png", {{"dpi", "200.0"}, {"transparent", "False"}},
    "Render the scene at dpi (72 when not finite and positive) and return PNG bytes\n"
    "(RGBA, with the resolution recorded). transparent=True leaves the page clear.");

KXPY_SCENE_METHOD(scene_to_png) {
  Args<kToPng> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  // A default only; the convert lambda overwrites it before the render reads it.
  double dpi = 200.0;
  bool transparent = false;
  return export_scene(
      self, [&] { return arg(a["dpi"], dpi) && arg(a["transparent"], transparent); },
      [&](const kx::Scene& scene) { return kx::raster::export_png(scene, dpi, transparent); },
      [](const kx::Bytes& png) { return bytes_object(png); });
}

constexpr Entry scene_to_png_entry = entry<kToPng>(scene_to_png);

constexpr auto kToPdf = method(
    "Scene.to_pdf", {{"tagged", "False"}, {"title", "None"}, {"alt", "None"}, {"dpi", "..."}},
    "Return a one-page PDF 1.7 of the scene: paths as vectors, text as real text in\n"
    "embedded subset fonts, images resampled for dpi (default 200.0). tagged=True marks\n"
    "the page as one Figure with alternative text alt (\"figure\" when None) and records\n"
    "the title, producer and language; title is ignored otherwise.");

KXPY_SCENE_METHOD(scene_to_pdf) {
  Args<kToPdf> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  kx::pdf::PdfOptions options;
  // The lambda fills `options` by reference, and export_scene calls it before `work` reads them.
  auto convert = [&] {
    bool tagged = false;
    std::optional<std::string> title, alt;
    if (!arg(a["tagged"], tagged) || !arg(a["title"], title) || !arg(a["alt"], alt) ||
        !arg(a["dpi"], options.dpi)) {
      return false;
    }
    // Alt text and title are set only for a tagged document; otherwise both keep their defaults
    // and the title argument is dropped.
    if (tagged) {
      // A missing alt falls back to "figure".
      options.alt = alt ? std::move(*alt) : std::string("figure");
      options.title = std::move(title);
    }
    return true;
  };
  return export_scene(
      self, convert, [&](const kx::Scene& scene) { return kx::pdf::render_pdf(scene, options); },
      [](const std::string& pdf) { return bytes_object(pdf); });
}

constexpr Entry scene_to_pdf_entry = entry<kToPdf>(scene_to_pdf);

constexpr auto kToSvg = method(
    "Scene.to_svg", {{"dpi", "..."}},
    "Return the scene as an SVG document (str): text in its own fonts, embedded whole as\n"
    "web fonts; images embedded as PNG at dpi (default 200.0; 200 when not finite and\n"
    "positive).");

// The dpi is converted like to_png's, but the document is returned as str rather than bytes.
KXPY_SCENE_METHOD(scene_to_svg) {
  Args<kToSvg> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  double dpi = 200.0;
  return export_scene(
      self, [&] { return arg(a["dpi"], dpi); },
      [&](const kx::Scene& scene) { return kx::svg::render_svg(scene, dpi); },
      [](const std::string& doc) { return PyUnicode_FromStringAndSize(doc.data(), static_cast<Py_ssize_t>(doc.size())); });
}

constexpr Entry scene_to_svg_entry = entry<kToSvg>(scene_to_svg);

}  // namespace kxpy
