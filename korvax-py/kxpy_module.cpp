// The _korvax_core module: two-phase initialisation that registers the classes and then
// the module functions, in the order of the public index.
#include "korvax-py/kxpy_functions.hpp"
#include "korvax-py/kxpy_scene.hpp"

namespace kxpy {
namespace {

// Module functions in registration order; each is added here as it is built.
PyMethodDef module_functions[] = {
    {"set_sans_serif", KXPY_FASTCALL(fn_set_sans_serif),
     "set_sans_serif(families)\n--\n\n"
     "Set the preferred body font families, tried in order against the installed fonts\n"
     "(embedded Liberation Sans is the last resort). An empty list restores the default.\n"
     "Applies to text drawn afterwards."},
    {"get_sans_serif", KXPY_FASTCALL(fn_get_sans_serif),
     "get_sans_serif()\n--\n\n"
     "The preferred body font families, or the default list when none are set."},
    {"set_mathtext_fontset", KXPY_FASTCALL(fn_set_mathtext_fontset),
     "set_mathtext_fontset(name)\n--\n\n"
     "Select the math font set: \"sans\" (Fira Math) or \"stix\" (STIX Two Math)."},
    {"get_mathtext_fontset", KXPY_FASTCALL(fn_get_mathtext_fontset),
     "get_mathtext_fontset()\n--\n\n"
     "The active math font set, \"sans\" or \"stix\"."},
    {"resolved_font_name", KXPY_FASTCALL(fn_resolved_font_name),
     "resolved_font_name()\n--\n\n"
     "The family name of the regular body face text is currently drawn with."},
    {"resolved_font_variants", KXPY_FASTCALL(fn_resolved_font_variants),
     "resolved_font_variants()\n--\n\n"
     "(selector, PostScript name) for body, body-bold, body-italic and body-bolditalic."},
    {"body_font_bytes", KXPY_FASTCALL(fn_body_font_bytes),
     "body_font_bytes()\n--\n\n"
     "The complete file bytes of the regular body face (the whole collection for a\n"
     "collection face)."},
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
