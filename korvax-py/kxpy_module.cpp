// The _korvax_core module: two-phase initialisation that registers the classes and then
// the module functions, in the order of the public index.
#include "korvax-py/kxpy_functions.hpp"
#include "korvax-py/kxpy_layout.hpp"
#include "korvax-py/kxpy_scene.hpp"

namespace kxpy {
namespace {

// Module functions in registration order; each is added here as it is built.
auto module_functions = method_table(
    nice_ticks_entry,
    cube_screen_bbox_entry,
    project3d_entry,
    solve_layout_entry,
    data_range_entry,
    positive_range_entry,
    paired_range_entry,
    offset_range_entry,
    histogram_entry,
    map_colors_entry,
    scenes_to_gif_entry,
    scenes_to_apng_entry,
    set_sans_serif_entry,
    get_sans_serif_entry,
    set_mathtext_fontset_entry,
    get_mathtext_fontset_entry,
    resolved_font_name_entry,
    resolved_font_variants_entry,
    body_font_bytes_entry,
    contour_lines_entry,
    contourf_image_entry,
    hist2d_entry,
    gaussian_kde_entry,
    hexbin_entry,
    colormap_table_entry,
    colormap_table_from_stops_entry,
    categorical_palette_entry,
    list_colormaps_entry,
    list_palettes_entry,
    colormap_rgba_lut_entry,
    srgb_to_oklab_entry,
    oklab_to_srgb_entry,
    srgb_to_oklch_entry,
    oklch_to_srgb_entry,
    srgb_to_lab_entry,
    lab_to_srgb_entry,
    srgb_to_xyz_entry,
    xyz_to_srgb_entry,
    srgb_to_linear_entry,
    linear_to_srgb_entry,
    srgb_to_cam16ucs_entry,
    cam16ucs_to_srgb_entry,
    cam16ucs_distance_entry,
    simulate_cvd_entry,
    cvd_safety_ratio_entry,
    perceptual_uniformity_entry);

// Consumes the maker's new reference. PyModule_AddObjectRef adds the module's own reference, and
// the decref drops the maker's, so the class lives as a module attribute. A null type means the
// maker failed, and the step returns -1.
int add_class(PyObject* module, const char* name, PyObject* type) {
  if (type == nullptr) return -1;
  const int rc = PyModule_AddObjectRef(module, name, type);
  Py_DECREF(type);
  return rc;
}

// Classes come first, because functions such as solve_layout build instances of them. The first
// step that fails returns -1, skips the rest and makes the import fail.
int module_exec(PyObject* module) {
  if (add_class(module, "Scene", make_scene_type(module)) < 0) return -1;
  if (add_class(module, "Rect", make_rect_type(module)) < 0) return -1;
  if (add_class(module, "AxesLayout", make_axes_layout_type(module)) < 0) return -1;
  if (add_class(module, "Layout", make_layout_type(module)) < 0) return -1;
  // The functions are added from the table in the order listed above.
  return PyModule_AddFunctions(module, module_functions.data());
}

// Giving an exec slot selects multi-phase initialisation, so module_exec runs on a module object
// Python has already created.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

// m_size is 0, so there is no per-module state. The class pointers live in file-level globals
// instead.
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

// Returns the initialised definition rather than a module, which tells Python to build the module
// through module_slots.
PyMODINIT_FUNC PyInit__korvax_core(void) { return PyModuleDef_Init(&kxpy::module_def); }
