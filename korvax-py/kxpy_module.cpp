// The _korvax_core module: two-phase initialisation that registers the classes and then
// the module functions, in the order of the public index.
#include "korvax-py/kxpy_functions.hpp"
#include "korvax-py/kxpy_scene.hpp"

namespace kxpy {
namespace {

// Module functions in registration order; each is added here as it is built.
PyMethodDef module_functions[] = {
    {"map_colors", KXPY_FASTCALL(fn_map_colors),
     "map_colors(values, lut, vmin, vmax, norm)\n--\n\nMap float values to (r, g, b, a) tuples through a 1024-byte RGBA LUT after normalising\nwith the scale `norm` between `vmin` and `vmax`; values that cannot be placed map to\n(0, 0, 0, 0). The interpreter lock is released for the mapping loop."},
    {"colormap_table", KXPY_FASTCALL(fn_colormap_table),
     "colormap_table(name)\n--\n\nA built-in colormap's exact 256-entry RGB table (`_r` suffix reverses it).\nReturns None for an unknown name."},
    {"colormap_table_from_stops", KXPY_FASTCALL(fn_colormap_table_from_stops),
     "colormap_table_from_stops(stops, space)\n--\n\nA 256-entry RGB table interpolated between (position, (r, g, b)) stops in \"oklab\"\n(the default for any unrecognised name), \"lab\", \"linear\" or \"srgb\"."},
    {"categorical_palette", KXPY_FASTCALL(fn_categorical_palette),
     "categorical_palette(name)\n--\n\nA built-in categorical palette's colours as (r, g, b) tuples, or None."},
    {"list_colormaps", KXPY_FASTCALL(fn_list_colormaps),
     "list_colormaps(category=None)\n--\n\nNames of built-in colormaps in byte order, optionally only one category:\n\"perceptually_uniform\", \"sequential\", \"diverging\", \"cyclic\", \"miscellaneous\"."},
    {"list_palettes", KXPY_FASTCALL(fn_list_palettes),
     "list_palettes()\n--\n\nNames of built-in categorical/qualitative palettes."},
    {"colormap_rgba_lut", KXPY_FASTCALL(fn_colormap_rgba_lut),
     "colormap_rgba_lut(table, alpha)\n--\n\nA draw-ready 1024-byte RGBA LUT from a 256-entry RGB table with one alpha in [0, 1];\nraises ValueError unless the table has exactly 256 entries."},
    {"srgb_to_oklab", KXPY_FASTCALL(fn_srgb_to_oklab),
     "srgb_to_oklab(rgb)\n--\n\nsRGB -> Oklab: `L` in `[0, 1]`, `a`/`b` roughly `[-0.4, 0.4]`."},
    {"oklab_to_srgb", KXPY_FASTCALL(fn_oklab_to_srgb),
     "oklab_to_srgb(lab)\n--\n\nOklab -> sRGB bytes (out-of-gamut input is clipped per channel)."},
    {"srgb_to_oklch", KXPY_FASTCALL(fn_srgb_to_oklch),
     "srgb_to_oklch(rgb)\n--\n\nsRGB -> Oklch: `L` in `[0, 1]`, `chroma` >= 0, `hue` in degrees `[0, 360)`."},
    {"oklch_to_srgb", KXPY_FASTCALL(fn_oklch_to_srgb),
     "oklch_to_srgb(lch)\n--\n\nOklch (`L`, `chroma`, `hue` in degrees) -> sRGB bytes, clipped per channel."},
    {"srgb_to_lab", KXPY_FASTCALL(fn_srgb_to_lab),
     "srgb_to_lab(rgb)\n--\n\nsRGB -> CIELAB (D65), `L*` in `[0, 100]`."},
    {"lab_to_srgb", KXPY_FASTCALL(fn_lab_to_srgb),
     "lab_to_srgb(lab)\n--\n\nCIELAB (D65) -> sRGB bytes, clipped per channel."},
    {"srgb_to_xyz", KXPY_FASTCALL(fn_srgb_to_xyz),
     "srgb_to_xyz(rgb)\n--\n\nsRGB -> CIE 1931 XYZ (D65 white point, `Y` in `[0, 1]`)."},
    {"xyz_to_srgb", KXPY_FASTCALL(fn_xyz_to_srgb),
     "xyz_to_srgb(xyz)\n--\n\nCIE 1931 XYZ (D65, `Y` in `[0, 1]`) -> sRGB bytes, clipped per channel."},
    {"srgb_to_linear", KXPY_FASTCALL(fn_srgb_to_linear),
     "srgb_to_linear(rgb)\n--\n\nsRGB bytes -> linear-light RGB in `[0, 1]`."},
    {"linear_to_srgb", KXPY_FASTCALL(fn_linear_to_srgb),
     "linear_to_srgb(rgb)\n--\n\nLinear-light RGB -> sRGB bytes, clipped per channel."},
    {"srgb_to_cam16ucs", KXPY_FASTCALL(fn_srgb_to_cam16ucs),
     "srgb_to_cam16ucs(rgb)\n--\n\nsRGB -> CAM16-UCS in Jmh form: lightness, colorfulness, hue-degrees."},
    {"cam16ucs_to_srgb", KXPY_FASTCALL(fn_cam16ucs_to_srgb),
     "cam16ucs_to_srgb(ucs)\n--\n\nCAM16-UCS in Jmh form: lightness, colorfulness, hue-degrees -> sRGB bytes."},
    {"cam16ucs_distance", KXPY_FASTCALL(fn_cam16ucs_distance),
     "cam16ucs_distance(a, b)\n--\n\nEuclidean distance of two sRGB colours in CAM16-UCS."},
    {"simulate_cvd", KXPY_FASTCALL(fn_simulate_cvd),
     "simulate_cvd(rgb, kind)\n--\n\nAn sRGB colour as seen with \"protanopia\", \"deuteranopia\" or \"tritanopia\"."},
    {"cvd_safety_ratio", KXPY_FASTCALL(fn_cvd_safety_ratio),
     "cvd_safety_ratio(table, kind)\n--\n\nWorst-case CAM16-UCS separation of up to 16 sampled colours under a CVD, relative to\nnormal vision, in [0, 1] (NaN for fewer than two colours)."},
    {"perceptual_uniformity", KXPY_FASTCALL(fn_perceptual_uniformity),
     "perceptual_uniformity(table)\n--\n\nCoefficient of variation of a table's CAM16-UCS step sizes (0.0 = perfectly even)."},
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
