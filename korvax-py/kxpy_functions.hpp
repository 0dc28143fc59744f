// Module-level host functions, declared here so the module table can list them in order.
#pragma once

#include "korvax-py/kxpy_bind.hpp"

namespace kxpy {

using FastFn = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// Layout, ticks and data ranges, 3D projection.
PyObject* fn_nice_ticks(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* fn_cube_screen_bbox(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* fn_project3d(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* fn_solve_layout(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* fn_data_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* fn_positive_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* fn_paired_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* fn_offset_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Font registry settings (kxpy_fonts.cpp).
PyObject* fn_set_sans_serif(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_get_sans_serif(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_set_mathtext_fontset(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_get_mathtext_fontset(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_resolved_font_name(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_resolved_font_variants(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_body_font_bytes(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// Colour (kxpy_color.cpp).
PyObject* fn_map_colors(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_colormap_table(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_colormap_table_from_stops(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_categorical_palette(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_list_colormaps(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_list_palettes(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_colormap_rgba_lut(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_srgb_to_oklab(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_oklab_to_srgb(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_srgb_to_oklch(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_oklch_to_srgb(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_srgb_to_lab(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_lab_to_srgb(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_srgb_to_xyz(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_xyz_to_srgb(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_srgb_to_linear(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_linear_to_srgb(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_srgb_to_cam16ucs(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_cam16ucs_to_srgb(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_cam16ucs_distance(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_simulate_cvd(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_cvd_safety_ratio(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* fn_perceptual_uniformity(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// Data summaries (kxpy_stats.cpp).
PyObject* fn_histogram(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* fn_contour_lines(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* fn_contourf_image(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* fn_hist2d(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* fn_gaussian_kde(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* fn_hexbin(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace kxpy
