// The Scene host object: one scene record and its borrow state, shared by every file
// that adds Scene methods.
#pragma once

#include "korvax-py/kxpy_bind.hpp"

namespace kxpy {

struct SceneObject {
  PyObject_HEAD
  kx::Scene* scene;
  BorrowState borrow;
};

// Creates the Scene class for `module`; returns a new reference or nullptr.
PyObject* make_scene_type(PyObject* module);
// The class made by the last import (for type checks in functions taking scenes).
PyTypeObject* scene_type();

// Methods defined beside their drawing code, in the order the class lists them.
PyObject* scene_add_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* scene_begin_group(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames);
PyObject* scene_end_group(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// Text (kxpy_text.cpp).
PyObject* scene_add_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* scene_measure_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames);
PyObject* scene_font_vmetrics(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames);
PyObject* scene_missing_glyphs(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames);
PyObject* scene_text_decorations(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames);

#define KXPY_SCENE_METHOD(fn) \
  PyObject* fn(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)

KXPY_SCENE_METHOD(scene_add_line_xform);
KXPY_SCENE_METHOD(scene_add_band_xform);
KXPY_SCENE_METHOD(scene_add_markers_xform);
KXPY_SCENE_METHOD(scene_add_markers_xform_colored);
KXPY_SCENE_METHOD(scene_add_image);
KXPY_SCENE_METHOD(scene_add_colormapped_image);
KXPY_SCENE_METHOD(scene_to_png);

// Appends a node to the scene under an exclusive borrow; nullptr with RuntimeError when
// the scene is being exported.
PyObject* push_to_scene(PyObject* self, kx::Node node);

}  // namespace kxpy
