// The layout result classes and the solve_layout and nice_ticks functions. Results are stored
// by value and every property access hands out fresh copies, so callers can never change a
// solved layout through what they were given.
#include "korvax-py/kxpy_layout.hpp"

#include "korvax-layout/layout.hpp"
#include "korvax-layout/ticks.hpp"
#include "korvax-py/kxpy_functions.hpp"

namespace kxpy {

using kx::layout::AxesBands;
using kx::layout::AxesRects;
using kx::layout::FigureLayout;
using kx::layout::FigureSpec;
using kx::layout::Rect;

namespace {

// These are the three classes created by the make_*_type functions during module execution. They
// stay null until then, and new_rect and new_object dereference them, so no result can be built
// before the module has run.
PyTypeObject* g_rect_type = nullptr;
PyTypeObject* g_axes_layout_type = nullptr;
PyTypeObject* g_layout_type = nullptr;

// Holds its Rect by value, so each Python Rect is an independent copy that cannot alias a layout.
struct RectObject {
  PyObject_HEAD
  Rect rect;
};

struct AxesLayoutObject {
  PyObject_HEAD
  AxesRects rects;
};

// Owns a heap FigureLayout through a raw pointer. fn_solve_layout allocates it and layout_dealloc
// deletes it.
struct LayoutObject {
  PyObject_HEAD
  FigureLayout* layout;
};

template <class Obj>
Obj* as(PyObject* o) {
  // Valid only when o was allocated as an instance of the class whose struct is Obj.
  return reinterpret_cast<Obj*>(o);
}

// Allocates an instance through the class's tp_alloc and moves value into the member named by
// field. On failure it returns nullptr and value is dropped, so a raw pointer passed in must be
// freed by the caller.
template <class Obj, class Value>
PyObject* new_object(PyTypeObject* type, Value Obj::*field, Value value) {
  PyObject* o = type->tp_alloc(type, 0);
  if (o != nullptr) as<Obj>(o)->*field = std::move(value);
  return o;
}

PyObject* new_rect(const Rect& r) { return new_object(g_rect_type, &RectObject::rect, r); }

// Instances of heap classes hold a reference to their class. Py_TYPE is read before tp_free
// because self is invalid afterwards, and the class reference is dropped last so the class
// outlives its final instance.
void value_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

void layout_dealloc(PyObject* self) {
  // Frees the owned layout before the object memory goes. A null pointer here is harmless because
  // deleting null does nothing.
  delete as<LayoutObject>(self)->layout;
  as<LayoutObject>(self)->layout = nullptr;
  value_dealloc(self);
}

// Records the class in slot only on success. The new reference is returned to add_class, which
// consumes it, so slot stays a borrowed pointer kept alive by the module attribute.
PyObject* make_type(PyObject* module, PyType_Spec& type_spec, PyTypeObject*& slot) {
  PyObject* type = PyType_FromModuleAndSpec(module, &type_spec, nullptr);
  if (type != nullptr) slot = reinterpret_cast<PyTypeObject*>(type);
  return type;
}

// ---- Rect -------------------------------------------------------------------------

template <double Rect::*F>
PyObject* rect_field(PyObject* self, void*) {
  // One getter per double member of Rect, chosen by the pointer-to-member template argument.
  return PyFloat_FromDouble(as<RectObject>(self)->rect.*F);
}

PyObject* rect_x1(PyObject* self, void*) {
  const Rect& r = as<RectObject>(self)->rect;
  // Derived rather than stored: with x = 10 and w = 30, x1 is 40.
  return PyFloat_FromDouble(r.x + r.w);
}

PyObject* rect_y1(PyObject* self, void*) {
  const Rect& r = as<RectObject>(self)->rect;
  return PyFloat_FromDouble(r.y + r.h);
}

PyObject* rect_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    const Rect& r = as<RectObject>(self)->rect;
    // Each field is written with format_fixed to two places.
    const std::string s = "Rect(x=" + kx::format_fixed(r.x, 2) + ", y=" + kx::format_fixed(r.y, 2) +
                          ", w=" + kx::format_fixed(r.w, 2) + ", h=" + kx::format_fixed(r.h, 2) + ")";
    return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
  });
}

// Every setter is null, so the attributes are read-only and assigning one raises AttributeError.
PyGetSetDef rect_getset[] = {
    {"x", rect_field<&Rect::x>, nullptr, "Left edge.", nullptr},
    {"y", rect_field<&Rect::y>, nullptr, "Top edge.", nullptr},
    {"w", rect_field<&Rect::w>, nullptr, "Width.", nullptr},
    {"h", rect_field<&Rect::h>, nullptr, "Height.", nullptr},
    {"x1", rect_x1, nullptr, "Right edge, x + w.", nullptr},
    {"y1", rect_y1, nullptr, "Bottom edge, y + h.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot rect_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(rect_repr)},
    {Py_tp_getset, rect_getset},
    {Py_tp_doc, const_cast<char*>(
                    "An axis-aligned rectangle `(x, y, w, h)` returned by [`solve_layout`].")},
    {0, nullptr},
};

// Disallowing instantiation means Python code cannot call Rect(). Instances come only from
// new_rect.
PyType_Spec rect_spec = {"_korvax_core.Rect", sizeof(RectObject), 0,
                         Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, rect_slots};

// ---- AxesLayout -------------------------------------------------------------------

template <Rect AxesRects::*F>
PyObject* axes_rect(PyObject* self, void*) {
  // Each read makes a new Rect object holding a copy, so two reads give distinct objects.
  return new_rect(as<AxesLayoutObject>(self)->rects.*F);
}

PyGetSetDef axes_layout_getset[] = {
    {"cell", axes_rect<&AxesRects::cell>, nullptr, "The grid area given to the axes.", nullptr},
    {"plot", axes_rect<&AxesRects::plot>, nullptr, "The data area.", nullptr},
    {"title", axes_rect<&AxesRects::title>, nullptr, "The title strip.", nullptr},
    {"xlabel", axes_rect<&AxesRects::xlabel>, nullptr, "The x-axis label strip.", nullptr},
    {"ylabel", axes_rect<&AxesRects::ylabel>, nullptr, "The y-axis label strip.", nullptr},
    {"x_tick", axes_rect<&AxesRects::x_tick>, nullptr, "The x tick-label strip.", nullptr},
    {"y_tick", axes_rect<&AxesRects::y_tick>, nullptr, "The y tick-label strip.", nullptr},
    {"cbar", axes_rect<&AxesRects::cbar>, nullptr, "The colorbar strip.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot axes_layout_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc)},
    {Py_tp_getset, axes_layout_getset},
    {Py_tp_doc, const_cast<char*>("Computed rectangles for one axes.")},
    {0, nullptr},
};

PyType_Spec axes_layout_spec = {"_korvax_core.AxesLayout", sizeof(AxesLayoutObject), 0,
                                Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                axes_layout_slots};

// ---- Layout -----------------------------------------------------------------------

PyObject* layout_axes(PyObject* self, void*) {
  // Builds a fresh list of new AxesLayout copies on every access, in the order of layout->axes. An
  // empty layout gives an empty list.
  const std::vector<AxesRects>& axes = as<LayoutObject>(self)->layout->axes;
  Ref list(PyList_New(static_cast<Py_ssize_t>(axes.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < axes.size(); ++i) {
    PyObject* item = new_object(g_axes_layout_type, &AxesLayoutObject::rects, axes[i]);
    // Items already placed were stolen by the list and go with it when the Ref drops the list.
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

template <Rect FigureLayout::*F>
PyObject* layout_rect(PyObject* self, void*) {
  // Like axes_rect, this returns a new Rect copied from the owned FigureLayout.
  return new_rect(as<LayoutObject>(self)->layout->*F);
}

PyGetSetDef layout_getset[] = {
    {"axes", layout_axes, nullptr, "One AxesLayout per placed axes, in placement order.", nullptr},
    {"suptitle", layout_rect<&FigureLayout::suptitle>, nullptr, "The figure-title strip.",
     nullptr},
    {"legend", layout_rect<&FigureLayout::legend>, nullptr, "The figure-legend strip.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot layout_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(layout_dealloc)},
    {Py_tp_getset, layout_getset},
    {Py_tp_doc, const_cast<char*>("The full solved figure layout.")},
    {0, nullptr},
};

PyType_Spec layout_spec = {"_korvax_core.Layout", sizeof(LayoutObject), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, layout_slots};

AxesBands bands_from(const std::array<double, 9>& t) {
  // Aggregate-initialises AxesBands from the nine values in position order: t[0] goes to its first
  // member and t[8] to its ninth. What each position means is fixed by AxesBands' member order.
  return {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]};
}

}  // namespace

// Each maker stores its class in the matching global before module_exec adds it to the module.
PyObject* make_rect_type(PyObject* module) { return make_type(module, rect_spec, g_rect_type); }
PyObject* make_axes_layout_type(PyObject* module) {
  return make_type(module, axes_layout_spec, g_axes_layout_type);
}
PyObject* make_layout_type(PyObject* module) {
  return make_type(module, layout_spec, g_layout_type);
}

// Defaults are given as Python source text. For example, outer_margin defaults to 5.0 and spans to
// None.
constexpr auto kSolveLayout = function(
    "solve_layout",
    {"width", "height", "nrows", "ncols", "cells", {"outer_margin", "5.0"}, {"hspace", "0.0"},
     {"wspace", "0.0"}, {"suptitle_h", "0.0"}, {"legend_w", "0.0"}, {"spans", "None"},
     {"width_ratios", "None"}, {"height_ratios", "None"}},
    "Place every axes of a width x height figure on an nrows x ncols grid and return a\n"
    "Layout. `cells` is a row-major list of band sizes in points, one tuple per axes:\n"
    "(title_h, xlabel_h, ylabel_w, x_tick_h, y_tick_w, cbar_w, cbar_h, y_tick_min_w,\n"
    "right_w). `spans` optionally places axes as (row, col, rowspan, colspan) tuples.");

PyObject* fn_solve_layout(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args<kSolveLayout> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    FigureSpec fig;
    std::vector<std::array<double, 9>> cells;
    std::optional<std::vector<std::array<std::uint64_t, 4>>> spans;
    // The || chain stops at the first argument that fails to read, so later arguments are not read
    // at all.
    if (!arg(a["width"], fig.width) || !arg(a["height"], fig.height) ||
        !arg(a["nrows"], fig.nrows) || !arg(a["ncols"], fig.ncols) ||
        !arg(a["cells"], cells) || !arg(a["outer_margin"], fig.outer_margin) ||
        !arg(a["hspace"], fig.hspace) || !arg(a["wspace"], fig.wspace) ||
        !arg(a["suptitle_h"], fig.suptitle_h) || !arg(a["legend_w"], fig.legend_w) ||
        !arg(a["spans"], spans) || !arg(a["width_ratios"], fig.width_ratios) ||
        !arg(a["height_ratios"], fig.height_ratios)) {
      return nullptr;
    }
    fig.cells.reserve(cells.size());
    // Each nine-tuple of cells becomes one AxesBands, in row-major order.
    for (const auto& t : cells) fig.cells.push_back(bands_from(t));
    if (spans) {
      // fig.spans is engaged only when spans was given. An empty list is therefore kept distinct
      // from None.
      fig.spans.emplace();
      fig.spans->reserve(spans->size());
      // Tuple positions map to (row, col, rowspan, colspan).
      for (const auto& s : *spans) fig.spans->push_back({s[0], s[1], s[2], s[3]});
    }
    auto solved = kx::layout::solve_layout(fig);
    // A solver error becomes the Python exception, and no Layout is created.
    if (!solved.ok()) return raise_error(solved.error());
    // Moved to the heap so the Python object can own it through its pointer member.
    auto* layout = new FigureLayout(std::move(solved.value()));
    PyObject* o = new_object(g_layout_type, &LayoutObject::layout, layout);
    // The object never took ownership when allocation fails, so the layout is deleted here.
    if (o == nullptr) delete layout;
    return o;
  });
}

constexpr Entry solve_layout_entry = entry<kSolveLayout>(fn_solve_layout);

constexpr auto kNiceTicks = function(
    "nice_ticks", {"vmin", "vmax", {"max_ticks", "7"}},
    "Nice tick positions in [min(vmin, vmax), max(vmin, vmax)] (about max_ticks of them,\n"
    "at multiples of 1, 2, 2.5 or 5 times a power of ten) as a list of (value, label);\n"
    "labels are plain fixed-point text with as many decimals as the step needs.");

PyObject* fn_nice_ticks(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args<kNiceTicks> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    double vmin = 0.0, vmax = 0.0;
    // The default of 7 matches the declaration's default. arg overwrites it when a value is
    // present.
    std::uint64_t max_ticks = 7;
    if (!arg(a["vmin"], vmin) || !arg(a["vmax"], vmax) || !arg(a["max_ticks"], max_ticks)) {
      return nullptr;
    }
    auto ticks = kx::layout::nice_ticks(vmin, vmax, max_ticks);
    // An error from nice_ticks is raised, so no partial list is returned.
    if (!ticks.ok()) return raise_error(ticks.error());
    const auto& list = ticks.value();
    Ref out(PyList_New(static_cast<Py_ssize_t>(list.size())));
    if (!out) return nullptr;
    for (std::size_t i = 0; i < list.size(); ++i) {
      Ref value(PyFloat_FromDouble(list[i].value));
      if (!value) return nullptr;
      Ref label(PyUnicode_FromStringAndSize(list[i].label.data(),
                                            static_cast<Py_ssize_t>(list[i].label.size())));
      if (!label) return nullptr;
      // PyTuple_Pack takes its own references to value and label, and their Refs still hold the
      // originals.
      PyObject* pair = PyTuple_Pack(2, value.get(), label.get());
      if (pair == nullptr) return nullptr;
      // The list steals pair's reference.
      PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), pair);
    }
    return out.release();
  });
}

constexpr Entry nice_ticks_entry = entry<kNiceTicks>(fn_nice_ticks);

}  // namespace kxpy
