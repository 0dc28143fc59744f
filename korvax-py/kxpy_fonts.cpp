// Module functions that configure and inspect font resolution: preferred sans-serif families,
// the math font set and the resolved body faces.
#include "fonts/registry.hpp"
#include "korvax-py/kxpy_functions.hpp"

namespace kxpy {

namespace {

PyObject* str_list(const std::vector<std::string>& items) {
  Ref list(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyObject* s = PyUnicode_FromStringAndSize(items[i].data(), static_cast<Py_ssize_t>(items[i].size()));
    if (s == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s);
  }
  return list.release();
}

PyObject* str_of(const std::string& s) {
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// Keyword values follow the positional ones in `args`, so it is passed even though no
// argument is accepted: an unexpected keyword is reported, not read through a null pointer.
bool no_args(const char* fname, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Params params{fname, nullptr, 0, 0};
  return parse_args(params, args, nargs, kwnames, nullptr);
}

}  // namespace

PyObject* fn_set_sans_serif(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const char* const names[] = {"families"};
  static const Params params{"set_sans_serif", names, 1, 1};
  PyObject* a[1];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::vector<std::string> families;
    if (!arg(a[0], "families", families)) return nullptr;
    kx::fonts::set_sans_serif(std::move(families));
    return none();
  });
}

PyObject* fn_get_sans_serif(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if (!no_args("get_sans_serif", args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* { return str_list(kx::fonts::get_sans_serif()); });
}

PyObject* fn_set_mathtext_fontset(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  static const char* const names[] = {"name"};
  static const Params params{"set_mathtext_fontset", names, 1, 1};
  PyObject* a[1];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::string name;
    if (!arg(a[0], "name", name)) return nullptr;
    if (auto err = kx::fonts::set_mathtext_fontset(name)) return raise_error(*err);
    return none();
  });
}

PyObject* fn_get_mathtext_fontset(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  if (!no_args("get_mathtext_fontset", args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    return PyUnicode_FromString(kx::fonts::mathtext_fontset_is_stix() ? "stix" : "sans");
  });
}

PyObject* fn_resolved_font_name(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  if (!no_args("resolved_font_name", args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* { return str_of(kx::fonts::resolve_body(false, false).family); });
}

PyObject* fn_resolved_font_variants(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  if (!no_args("resolved_font_variants", args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    static const char* const selectors[4] = {"body", "body-bold", "body-italic", "body-bolditalic"};
    static const bool styles[4][2] = {{false, false}, {true, false}, {false, true}, {true, true}};
    std::string names[4];
    for (int i = 0; i < 4; ++i) names[i] = kx::fonts::resolve_body(styles[i][0], styles[i][1]).face_name;
    Ref list(PyList_New(4));
    if (!list) return nullptr;
    for (Py_ssize_t i = 0; i < 4; ++i) {
      Ref name(str_of(names[i]));
      if (!name) return nullptr;
      PyObject* pair = Py_BuildValue("(sO)", selectors[i], name.get());
      if (pair == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), i, pair);
    }
    return list.release();
  });
}

PyObject* fn_body_font_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if (!no_args("body_font_bytes", args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    const kx::FontData font = kx::fonts::resolve_body(false, false).font;
    if (!font.data) return PyBytes_FromStringAndSize("", 0);
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(font.data->data()),
                                     static_cast<Py_ssize_t>(font.data->size()));
  });
}

}  // namespace kxpy
