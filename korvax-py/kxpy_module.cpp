// The _korvax_core module: two-phase initialisation that registers the classes and then
// the module functions, in the order of the public index.
#include "korvax-py/kxpy_functions.hpp"
#include "korvax-py/kxpy_scene.hpp"

namespace kxpy {
namespace {

// Module functions in registration order; each is added here as it is built.
PyMethodDef module_functions[] = {
    {nullptr, nullptr, 0, nullptr},
};

int add_class(PyObject* module, const char* name, PyObject* type) {
  if (type == nullptr) return -1;
  const int rc = PyModule_AddObjectRef(module, name, type);
  Py_DECREF(type);
  return rc;
}

int module_exec(PyObject* module) {
  if (add_class(module, "Scene", make_scene_type(module)) < 0) return -1;
  return PyModule_AddFunctions(module, module_functions);
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_korvax_core",
    "",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace kxpy

PyMODINIT_FUNC PyInit__korvax_core(void) { return PyModuleDef_Init(&kxpy::module_def); }
