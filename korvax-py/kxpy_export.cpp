// Export methods of Scene: rendering with the interpreter lock released under a shared borrow.
#include "korvax-py/kxpy_scene.hpp"

#include "korvax-render-raster/export.hpp"

namespace kxpy {

KXPY_SCENE_METHOD(scene_to_png) {
  static const char* const names[] = {"dpi", "transparent"};
  static const Params params{"Scene.to_png", names, 2, 0};
  PyObject* a[2];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  auto* obj = reinterpret_cast<SceneObject*>(self);
  SharedBorrow borrow;
  if (!borrow.acquire(obj->borrow)) return nullptr;
  return guarded([&]() -> PyObject* {
    double dpi = 200.0;
    bool transparent = false;
    if (!arg(a[0], "dpi", dpi) || !arg(a[1], "transparent", transparent)) return nullptr;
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

}  // namespace kxpy
