// Animation exports: sequences of scenes as animated GIF and APNG, every scene under a
// shared borrow and the interpreter lock released from the first render to the end of writing.
#include <vector>

#include "korvax-py/kxpy_functions.hpp"
#include "korvax-py/kxpy_scene.hpp"
#include "korvax-render-raster/apng.hpp"
#include "korvax-render-raster/gif.hpp"

namespace kxpy {

namespace {

// The scenes of one export, each held by a reference so that the caller's sequence may
// change while the lock is released.
struct BorrowedScenes {
  std::vector<Ref> objects;
  std::vector<SharedBorrow> borrows;
  std::vector<const kx::Scene*> scenes;
};

bool convert_scenes(PyObject* o, std::vector<Ref>& out) {
  return for_each_in_sequence(o, [&](PyObject* item) {
    if (!PyObject_TypeCheck(item, scene_type())) {
      PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'Scene'", Py_TYPE(item)->tp_name);
      return false;
    }
    Py_INCREF(item);
    out.emplace_back(item);
    return true;
  });
}

// Borrows every scene for reading, in order. A scene held by a drawing call fails the call
// with the internal error.
bool borrow_scenes(BorrowedScenes& b) {
  b.borrows = std::vector<SharedBorrow>(b.objects.size());
  for (std::size_t i = 0; i < b.objects.size(); ++i) {
    auto* obj = reinterpret_cast<SceneObject*>(b.objects[i].get());
    if (!b.borrows[i].acquire(obj->borrow)) {
      PyErr_Clear();
      raise_internal("Already mutably borrowed");
      return false;
    }
    b.scenes.push_back(obj->scene);
  }
  return true;
}

PyObject* to_bytes(const kx::Result<kx::Bytes>& r) {
  return r.ok() ? bytes_object(r.value()) : raise_error(r.error());
}

PyObject* empty_animation() {
  PyErr_SetString(PyExc_ValueError, "animation needs at least one frame");
  return nullptr;
}

}  // namespace

constexpr auto kScenesToGif = function(
    "scenes_to_gif", {"scenes", "scale", "delay_cs", {"infinite", "True"}},
    "Render equally sized scenes at scale px per point and return an animated GIF (bytes):\n"
    "each frame with its own palette of at most 256 colours, delay_cs hundredths of a second\n"
    "per frame, looping forever when infinite.");

PyObject* scenes_to_gif(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args<kScenesToGif> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    BorrowedScenes b;
    double scale = 0.0;
    std::uint16_t delay_cs = 0;
    bool infinite = true;
    if (!arg(a["scenes"], b.objects, convert_scenes) || !arg(a["scale"], scale) ||
        !arg(a["delay_cs"], delay_cs) || !arg(a["infinite"], infinite)) {
      return nullptr;
    }
    if (b.objects.empty()) return empty_animation();
    if (!borrow_scenes(b)) return nullptr;
    auto gif = [&] {
      AllowThreads nogil;
      return kx::gif::export_gif(b.scenes, scale, delay_cs, infinite);
    }();
    return to_bytes(gif);
  });
}

constexpr Entry scenes_to_gif_entry = entry<kScenesToGif>(scenes_to_gif);

constexpr auto kScenesToApng = function(
    "scenes_to_apng", {"scenes", "dpi", "delay_num", "delay_den", {"infinite", "True"}},
    "Render equally sized scenes at dpi (72 when not finite and positive) and return an\n"
    "animated PNG (bytes) of full-colour RGBA frames, each shown delay_num / delay_den\n"
    "seconds, looping forever when infinite.");

PyObject* scenes_to_apng(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args<kScenesToApng> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    BorrowedScenes b;
    double dpi = 0.0;
    std::uint16_t delay_num = 0, delay_den = 0;
    bool infinite = true;
    if (!arg(a["scenes"], b.objects, convert_scenes) || !arg(a["dpi"], dpi) ||
        !arg(a["delay_num"], delay_num) || !arg(a["delay_den"], delay_den) || !arg(a["infinite"], infinite)) {
      return nullptr;
    }
    if (b.objects.empty()) return empty_animation();
    if (!borrow_scenes(b)) return nullptr;
    auto apng = [&] {
      AllowThreads nogil;
      return kx::apng::export_apng(b.scenes, dpi, delay_num, delay_den, infinite);
    }();
    return to_bytes(apng);
  });
}

constexpr Entry scenes_to_apng_entry = entry<kScenesToApng>(scenes_to_apng);

}  // namespace kxpy
