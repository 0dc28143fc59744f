// The _korvax_core module: two-phase initialisation that registers the classes and then
// the module functions, in the order of the public index.
#include "korvax-py/kxpy_functions.hpp"
#include "korvax-py/kxpy_layout.hpp"
#include "korvax-py/kxpy_scene.hpp"

namespace kxpy {
namespace {

// Module functions in registration order; each is added here as it is built.
PyMethodDef module_functions[] = {
    {"nice_ticks", KXPY_FASTCALL(fn_nice_ticks),
     "nice_ticks(vmin, vmax, max_ticks=7)\n--\n\n"
     "Nice tick positions in [min(vmin, vmax), max(vmin, vmax)] (about max_ticks of them,\n"
     "at multiples of 1, 2, 2.5 or 5 times a power of ten) as a list of (value, label);\n"
     "labels are plain fixed-point text with as many decimals as the step needs."},
    {"cube_screen_bbox", KXPY_FASTCALL(fn_cube_screen_bbox),
     "cube_screen_bbox(elev, azim)\n--\n\n"
     "Screen extent (min_x, max_x, min_y, max_y) of the unit data cube seen by the\n"
     "orthographic camera at elevation `elev` and azimuth `azim` (degrees)."},
    {"project3d", KXPY_FASTCALL(fn_project3d),
     "project3d(xs, ys, zs, elev, azim, xmin, xspan, ymin, yspan, zmin, zspan, ccx, ccy, scx, "
     "scy, scale)\n--\n\n"
     "Project 3D data through the camera at (elev, azim): each axis is normalised by its\n"
     "min and span into the centred unit cube, then mapped to device coordinates around\n"
     "(ccx, ccy) with the projected-cube centre (scx, scy) and `scale`. Returns the lists\n"
     "(device_x, device_y, depth); larger depth is nearer the viewer."},
    {"solve_layout", KXPY_FASTCALL(fn_solve_layout),
     "solve_layout(width, height, nrows, ncols, cells, outer_margin=5.0, hspace=0.0, "
     "wspace=0.0, suptitle_h=0.0, legend_w=0.0, spans=None, width_ratios=None, "
     "height_ratios=None)\n--\n\n"
     "Place every axes of a width x height figure on an nrows x ncols grid and return a\n"
     "Layout. `cells` is a row-major list of band sizes in points, one tuple per axes:\n"
     "(title_h, xlabel_h, ylabel_w, x_tick_h, y_tick_w, cbar_w, cbar_h, y_tick_min_w,\n"
     "right_w). `spans` optionally places axes as (row, col, rowspan, colspan) tuples."},
    {"data_range", KXPY_FASTCALL(fn_data_range),
     "data_range(values)\n--\n\n"
     "(min, max) of the finite values, or None when there is none."},
    {"positive_range", KXPY_FASTCALL(fn_positive_range),
     "positive_range(values)\n--\n\n"
     "(min, max) of the finite values greater than 0, or None when there is none."},
    {"paired_range", KXPY_FASTCALL(fn_paired_range),
     "paired_range(xs, ys)\n--\n\n"
     "((xmin, xmax), (ymin, ymax)) over the points whose x and y are both finite, or None."},
    {"offset_range", KXPY_FASTCALL(fn_offset_range),
     "offset_range(values, offsets, two_sided=True)\n--\n\n"
     "(min, max) of the finite values + offsets and, when two_sided, values - offsets;\n"
     "None when none is finite."},
    {"histogram", KXPY_FASTCALL(fn_histogram),
     "histogram(values, bins, range=None, density=False)\n--\n\n"
     "Equal-width histogram of the finite values: (edges, counts), len(edges) = len(counts) + 1."},
    {"map_colors", KXPY_FASTCALL(fn_map_colors),
     "map_colors(values, lut, vmin, vmax, norm)\n--\n\n"
     "Map float values to (r, g, b, a) tuples through a 1024-byte RGBA LUT after normalising\n"
     "with the scale `norm` between `vmin` and `vmax`; values that cannot be placed map to\n"
     "(0, 0, 0, 0). The interpreter lock is released for the mapping loop."},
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
    {"contour_lines", KXPY_FASTCALL(fn_contour_lines),
     "contour_lines(values, w, h, levels)\n--\n\n"
     "Iso-lines of a row-major w x h grid: a list of (level index, closed, points) in grid "
     "index coordinates."},
    {"contourf_image", KXPY_FASTCALL(fn_contourf_image),
     "contourf_image(values, w, h, edges, band_lut, upsample)\n--\n\n"
     "Filled contour bands of a row-major w x h grid as (rgba bytes, width, height), data row 0 "
     "at the bottom."},
    {"hist2d", KXPY_FASTCALL(fn_hist2d),
     "hist2d(xs, ys, nx, ny, xlo, xhi, ylo, yhi)\n--\n\n"
     "2D histogram: a flat list of nx * ny counts, index ix + nx * iy."},
    {"gaussian_kde", KXPY_FASTCALL(fn_gaussian_kde),
     "gaussian_kde(samples, grid, bandwidth)\n--\n\n"
     "Gaussian kernel density at each grid point; a bandwidth <= 0 selects Scott's rule."},
    {"hexbin", KXPY_FASTCALL(fn_hexbin),
     "hexbin(xs, ys, gridsize, xlo, xhi, ylo, yhi)\n--\n\n"
     "Hexagonal binning: (cells, sx, sy) with cells a list of (x, y, count)."},
    {"colormap_table", KXPY_FASTCALL(fn_colormap_table),
     "colormap_table(name)\n--\n\n"
     "A built-in colormap's exact 256-entry RGB table (`_r` suffix reverses it).\n"
     "Returns None for an unknown name."},
    {"colormap_table_from_stops", KXPY_FASTCALL(fn_colormap_table_from_stops),
     "colormap_table_from_stops(stops, space)\n--\n\n"
     "A 256-entry RGB table interpolated between (position, (r, g, b)) stops in \"oklab\"\n"
     "(the default for any unrecognised name), \"lab\", \"linear\" or \"srgb\"."},
    {"categorical_palette", KXPY_FASTCALL(fn_categorical_palette),
     "categorical_palette(name)\n--\n\n"
     "A built-in categorical palette's colours as (r, g, b) tuples, or None."},
    {"list_colormaps", KXPY_FASTCALL(fn_list_colormaps),
     "list_colormaps(category=None)\n--\n\n"
     "Names of built-in colormaps in byte order, optionally only one category:\n"
     "\"perceptually_uniform\", \"sequential\", \"diverging\", \"cyclic\", \"miscellaneous\"."},
    {"list_palettes", KXPY_FASTCALL(fn_list_palettes),
     "list_palettes()\n--\n\n"
     "Names of built-in categorical/qualitative palettes."},
    {"colormap_rgba_lut", KXPY_FASTCALL(fn_colormap_rgba_lut),
     "colormap_rgba_lut(table, alpha)\n--\n\n"
     "A draw-ready 1024-byte RGBA LUT from a 256-entry RGB table with one alpha in [0, 1];\n"
     "raises ValueError unless the table has exactly 256 entries."},
    {"srgb_to_oklab", KXPY_FASTCALL(fn_srgb_to_oklab),
     "srgb_to_oklab(rgb)\n--\n\n"
     "sRGB -> Oklab: `L` in `[0, 1]`, `a`/`b` roughly `[-0.4, 0.4]`."},
    {"oklab_to_srgb", KXPY_FASTCALL(fn_oklab_to_srgb),
     "oklab_to_srgb(lab)\n--\n\n"
     "Oklab -> sRGB bytes (out-of-gamut input is clipped per channel)."},
    {"srgb_to_oklch", KXPY_FASTCALL(fn_srgb_to_oklch),
     "srgb_to_oklch(rgb)\n--\n\n"
     "sRGB -> Oklch: `L` in `[0, 1]`, `chroma` >= 0, `hue` in degrees `[0, 360)`."},
    {"oklch_to_srgb", KXPY_FASTCALL(fn_oklch_to_srgb),
     "oklch_to_srgb(lch)\n--\n\n"
     "Oklch (`L`, `chroma`, `hue` in degrees) -> sRGB bytes, clipped per channel."},
    {"srgb_to_lab", KXPY_FASTCALL(fn_srgb_to_lab),
     "srgb_to_lab(rgb)\n--\n\n"
     "sRGB -> CIELAB (D65), `L*` in `[0, 100]`."},
    {"lab_to_srgb", KXPY_FASTCALL(fn_lab_to_srgb),
     "lab_to_srgb(lab)\n--\n\n"
     "CIELAB (D65) -> sRGB bytes, clipped per channel."},
    {"srgb_to_xyz", KXPY_FASTCALL(fn_srgb_to_xyz),
     "srgb_to_xyz(rgb)\n--\n\n"
     "sRGB -> CIE 1931 XYZ (D65 white point, `Y` in `[0, 1]`)."},
    {"xyz_to_srgb", KXPY_FASTCALL(fn_xyz_to_srgb),
     "xyz_to_srgb(xyz)\n--\n\n"
     "CIE 1931 XYZ (D65, `Y` in `[0, 1]`) -> sRGB bytes, clipped per channel."},
    {"srgb_to_linear", KXPY_FASTCALL(fn_srgb_to_linear),
     "srgb_to_linear(rgb)\n--\n\n"
     "sRGB bytes -> linear-light RGB in `[0, 1]`."},
    {"linear_to_srgb", KXPY_FASTCALL(fn_linear_to_srgb),
     "linear_to_srgb(rgb)\n--\n\n"
     "Linear-light RGB -> sRGB bytes, clipped per channel."},
    {"srgb_to_cam16ucs", KXPY_FASTCALL(fn_srgb_to_cam16ucs),
     "srgb_to_cam16ucs(rgb)\n--\n\n"
     "sRGB -> CAM16-UCS in Jmh form: lightness, colorfulness, hue-degrees."},
    {"cam16ucs_to_srgb", KXPY_FASTCALL(fn_cam16ucs_to_srgb),
     "cam16ucs_to_srgb(ucs)\n--\n\n"
     "CAM16-UCS in Jmh form: lightness, colorfulness, hue-degrees -> sRGB bytes."},
    {"cam16ucs_distance", KXPY_FASTCALL(fn_cam16ucs_distance),
     "cam16ucs_distance(a, b)\n--\n\n"
     "Euclidean distance of two sRGB colours in CAM16-UCS."},
    {"simulate_cvd", KXPY_FASTCALL(fn_simulate_cvd),
     "simulate_cvd(rgb, kind)\n--\n\n"
     "An sRGB colour as seen with \"protanopia\", \"deuteranopia\" or \"tritanopia\"."},
    {"cvd_safety_ratio", KXPY_FASTCALL(fn_cvd_safety_ratio),
     "cvd_safety_ratio(table, kind)\n--\n\n"
     "Worst-case CAM16-UCS separation of up to 16 sampled colours under a CVD, relative to\n"
     "normal vision, in [0, 1] (NaN for fewer than two colours)."},
    {"perceptual_uniformity", KXPY_FASTCALL(fn_perceptual_uniformity),
     "perceptual_uniformity(table)\n--\n\n"
     "Coefficient of variation of a table's CAM16-UCS step sizes (0.0 = perfectly even)."},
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
  if (add_class(module, "Rect", make_rect_type(module)) < 0) return -1;
  if (add_class(module, "AxesLayout", make_axes_layout_type(module)) < 0) return -1;
  if (add_class(module, "Layout", make_layout_type(module)) < 0) return -1;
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
