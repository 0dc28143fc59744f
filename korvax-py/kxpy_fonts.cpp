// Module functions that configure and inspect font resolution: preferred sans-serif families,
// the math font set and the resolved body faces.
#include "fonts/registry.hpp"
#include "korvax-py/kxpy_functions.hpp"

namespace kxpy {

namespace {

// Builds a new Python list of str from items in the same order. Any allocation or decoding failure
// returns nullptr, and the partly filled list is left to its Ref. Slots not yet filled are still
// NULL, and list deallocation tolerates that.
PyObject* str_list(const std::vector<std::string>& items) {
  Ref list(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Converts with the explicit size, so embedded NUL bytes are kept. Bytes that are not valid
    // UTF-8 make the conversion fail.
    PyObject* s = PyUnicode_FromStringAndSize(items[i].data(), static_cast<Py_ssize_t>(items[i].size()));
    if (s == nullptr) return nullptr;
    // PyList_SET_ITEM steals the reference to s and writes a slot of the fresh list, so s needs no
    // decref and nothing is overwritten.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s);
  }
  // Hands the list's reference to the caller.
  return list.release();
}

// Does the same sized, strict UTF-8 conversion as str_list, for one string.
PyObject* str_of(const std::string& s) {
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

}  // namespace

constexpr auto kSetSansSerif = function(
    "set_sans_serif", {"families"},
    "Set the preferred body font families, tried in order against the installed fonts\n"
    "(embedded Liberation Sans is the last resort). An empty list restores the default.\n"
    "Applies to text drawn afterwards.");

// Uses the fastcall-with-keywords signature: positional values are in args[0..nargs) and keyword
// names are in kwnames.
PyObject* fn_set_sans_serif(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args<kSetSansSerif> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::vector<std::string> families;
    // A value that cannot be read as a list of strings ends the call before the registry is
    // touched, so the previous preference stays in force.
    if (!arg(a["families"], families)) return nullptr;
    kx::fonts::set_sans_serif(std::move(families));
    return none();
  });
}

// Built as a constexpr here and declared extern const in kxpy_functions.hpp, so the module's
// method table can list it.
constexpr Entry set_sans_serif_entry = entry<kSetSansSerif>(fn_set_sans_serif);

constexpr auto kGetSansSerif = function(
    "get_sans_serif", {},
    "The preferred body font families, or the default list when none are set.");

PyObject* fn_get_sans_serif(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // A temporary Args is enough because nothing is read from it. Parsing still runs, so any passed
  // arguments are checked against the empty declaration.
  if (!Args<kGetSansSerif>().parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* { return str_list(kx::fonts::get_sans_serif()); });
}

constexpr Entry get_sans_serif_entry = entry<kGetSansSerif>(fn_get_sans_serif);

constexpr auto kSetMathtextFontset = function(
    "set_mathtext_fontset", {"name"},
    "Select the math font set: \"sans\" (Fira Math) or \"stix\" (STIX Two Math).");

PyObject* fn_set_mathtext_fontset(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  Args<kSetMathtextFontset> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::string name;
    if (!arg(a["name"], name)) return nullptr;
    // set_mathtext_fontset reports a bad name as an optional error. When it is present, it becomes
    // the Python exception, and raise_error's result is returned.
    if (auto err = kx::fonts::set_mathtext_fontset(name)) return raise_error(*err);
    return none();
  });
}

constexpr Entry set_mathtext_fontset_entry = entry<kSetMathtextFontset>(fn_set_mathtext_fontset);

constexpr auto kGetMathtextFontset = function(
    "get_mathtext_fontset", {}, "The active math font set, \"sans\" or \"stix\".");

PyObject* fn_get_mathtext_fontset(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  if (!Args<kGetMathtextFontset>().parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    // Only two answers are possible: "stix" when mathtext_fontset_is_stix holds, and "sans" for
    // every other state.
    return PyUnicode_FromString(kx::fonts::mathtext_fontset_is_stix() ? "stix" : "sans");
  });
}

constexpr Entry get_mathtext_fontset_entry = entry<kGetMathtextFontset>(fn_get_mathtext_fontset);

constexpr auto kResolvedFontName = function(
    "resolved_font_name", {},
    "The family name of the regular body face text is currently drawn with.");

PyObject* fn_resolved_font_name(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  if (!Args<kResolvedFontName>().parse(args, nargs, kwnames)) return nullptr;
  // The flags are (bold, italic), so (false, false) is the regular face. Its family name is
  // returned, not its PostScript name.
  return guarded([&]() -> PyObject* { return str_of(kx::fonts::resolve_body(false, false).family); });
}

constexpr Entry resolved_font_name_entry = entry<kResolvedFontName>(fn_resolved_font_name);

constexpr auto kResolvedFontVariants = function(
    "resolved_font_variants", {},
    "(selector, PostScript name) for body, body-bold, body-italic and body-bolditalic.");

PyObject* fn_resolved_font_variants(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  if (!Args<kResolvedFontVariants>().parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    // selectors and styles are parallel arrays. Index i pairs a selector with its (bold, italic)
    // flags, so index 2 is "body-italic" with {false, true}.
    static const char* const selectors[4] = {"body", "body-bold", "body-italic", "body-bolditalic"};
    static const bool styles[4][2] = {{false, false}, {true, false}, {false, true}, {true, true}};
    std::string names[4];
    // All four faces are resolved into strings before any Python object is created.
    for (int i = 0; i < 4; ++i) names[i] = kx::fonts::resolve_body(styles[i][0], styles[i][1]).face_name;
    Ref list(PyList_New(4));
    if (!list) return nullptr;
    for (Py_ssize_t i = 0; i < 4; ++i) {
      // Py_BuildValue's "O" adds its own reference to name, so the tuple keeps the string while
      // the Ref keeps the original.
      Ref name(str_of(names[i]));
      if (!name) return nullptr;
      // "s" makes a new str from the selector literal.
      PyObject* pair = Py_BuildValue("(sO)", selectors[i], name.get());
      if (pair == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), i, pair);
    }
    return list.release();
  });
}

constexpr Entry resolved_font_variants_entry =
    entry<kResolvedFontVariants>(fn_resolved_font_variants);

constexpr auto kBodyFontBytes = function(
    "body_font_bytes", {},
    "The complete file bytes of the regular body face (the whole collection for a\n"
    "collection face).");

PyObject* fn_body_font_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if (!Args<kBodyFontBytes>().parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    // Only the font data of the regular face is needed; family and face names are ignored.
    const kx::FontData font = kx::fonts::resolve_body(false, false).font;
    // A resolved face without data gives empty bytes, not None or an error.
    if (!font.data) return bytes_object(std::string_view());
    return bytes_object(*font.data);
  });
}

constexpr Entry body_font_bytes_entry = entry<kBodyFontBytes>(fn_body_font_bytes);

}  // namespace kxpy
