// Export methods of Scene: rendering with the interpreter lock released under a shared borrow.
#include "korvax-py/kxpy_scene.hpp"

#include "korvax-render-pdf/render.hpp"
#include "korvax-render-raster/export.hpp"
#include "korvax-render-svg/svg.hpp"

namespace kxpy {

constexpr auto kToPng = method(
    "Scene.to_png", {{"dpi", "200.0"}, {"transparent", "False"}},
    "Render the scene at dpi (72 when not finite and positive) and return PNG bytes\n"
    "(RGBA, with the resolution recorded). transparent=True leaves the page clear.");

KXPY_SCENE_METHOD(scene_to_png) {
  Args<kToPng> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  auto* obj = reinterpret_cast<SceneObject*>(self);
  SharedBorrow borrow;
  if (!borrow.acquire(obj->borrow)) return nullptr;
  return guarded([&]() -> PyObject* {
    double dpi = 200.0;
    bool transparent = false;
    if (!arg(a["dpi"], dpi) || !arg(a["transparent"], transparent)) return nullptr;
    auto png = [&] {
      AllowThreads nogil;
      return kx::raster::export_png(*obj->scene, dpi, transparent);
    }();
    if (!png.ok()) return raise_error(png.error());
    const kx::Bytes& bytes = png.value();
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<Py_ssize_t>(bytes.size()));
  });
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
  auto* obj = reinterpret_cast<SceneObject*>(self);
  SharedBorrow borrow;
  if (!borrow.acquire(obj->borrow)) return nullptr;
  return guarded([&]() -> PyObject* {
    bool tagged = false;
    std::optional<std::string> title, alt;
    kx::pdf::PdfOptions options;
    if (!arg(a["tagged"], tagged) || !arg(a["title"], title) || !arg(a["alt"], alt) ||
        !arg(a["dpi"], options.dpi)) {
      return nullptr;
    }
    if (tagged) {
      options.alt = alt ? std::move(*alt) : std::string("figure");
      options.title = std::move(title);
    }
    auto pdf = [&] {
      AllowThreads nogil;
      return kx::pdf::render_pdf(*obj->scene, options);
    }();
    if (!pdf.ok()) return raise_error(pdf.error());
    return PyBytes_FromStringAndSize(pdf.value().data(), static_cast<Py_ssize_t>(pdf.value().size()));
  });
}

constexpr Entry scene_to_pdf_entry = entry<kToPdf>(scene_to_pdf);

constexpr auto kToSvg = method(
    "Scene.to_svg", {{"dpi", "..."}},
    "Return the scene as an SVG document (str): text in its own fonts, embedded whole as\n"
    "web fonts; images embedded as PNG at dpi (default 200.0; 200 when not finite and\n"
    "positive).");

KXPY_SCENE_METHOD(scene_to_svg) {
  Args<kToSvg> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  auto* obj = reinterpret_cast<SceneObject*>(self);
  SharedBorrow borrow;
  if (!borrow.acquire(obj->borrow)) return nullptr;
  return guarded([&]() -> PyObject* {
    double dpi = 200.0;
    if (!arg(a["dpi"], dpi)) return nullptr;
    std::optional<kx::Result<std::string>> doc;
    {
      AllowThreads nogil;
      doc.emplace(kx::svg::render_svg(*obj->scene, dpi));
    }
    if (!doc->ok()) return raise_error(doc->error());
    const std::string& text = doc->value();
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  });
}

constexpr Entry scene_to_svg_entry = entry<kToSvg>(scene_to_svg);

}  // namespace kxpy
