// Module-level host functions, declared here so the module table can list them in order.
#pragma once

#include "korvax-py/kxpy_bind.hpp"

namespace kxpy {

using FastFn = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

}  // namespace kxpy
