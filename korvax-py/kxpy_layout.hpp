// The read-only result classes of the layout solver (Rect, AxesLayout, Layout), made by the
// module's execution step and produced only by solve_layout.
#pragma once

#include "korvax-py/kxpy_bind.hpp"

namespace kxpy {

// Each creates its class for `module`; returns a new reference or nullptr.
PyObject* make_rect_type(PyObject* module);
PyObject* make_axes_layout_type(PyObject* module);
PyObject* make_layout_type(PyObject* module);

}  // namespace kxpy
