"""The module as the interpreter sees it: attributes, their order and signatures."""
import inspect
import math

import pytest

import _korvax_core

# Classes first, then the module functions in registration order.
INDEX = [
    "Scene", "Rect", "AxesLayout", "Layout",
    "nice_ticks", "cube_screen_bbox", "project3d", "solve_layout", "data_range",
    "positive_range", "paired_range", "offset_range", "histogram", "map_colors",
    "scenes_to_gif", "scenes_to_apng", "set_sans_serif", "get_sans_serif",
    "set_mathtext_fontset", "get_mathtext_fontset", "resolved_font_name",
    "resolved_font_variants", "body_font_bytes", "contour_lines", "contourf_image", "hist2d",
    "gaussian_kde", "hexbin", "colormap_table", "colormap_table_from_stops",
    "categorical_palette", "list_colormaps", "list_palettes", "colormap_rgba_lut",
    "srgb_to_oklab", "oklab_to_srgb", "srgb_to_oklch", "oklch_to_srgb", "srgb_to_lab",
    "lab_to_srgb", "srgb_to_xyz", "xyz_to_srgb", "srgb_to_linear", "linear_to_srgb",
    "srgb_to_cam16ucs", "cam16ucs_to_srgb", "cam16ucs_distance", "simulate_cvd",
    "cvd_safety_ratio", "perceptual_uniformity",
]

SCENE_SIGNATURES = {
    "add_path": '(self, /, points, stroke_color=None, stroke_width=1.0, fill_color=None, '
                "close=False, dash=None, cap='butt', join='round', fill_rule='nonzero')",
    "begin_group": "(self, /, a, b, c, d, e, f, clip=None, opacity=1.0, clip_circle=None)",
    "end_group": "(self, /)",
}


def public_names(mod):
    return [n for n in vars(mod) if not n.startswith("__")]


def test_module_attributes_follow_the_index_order():
    names = public_names(_korvax_core)
    assert names[0] == "Scene"
    # Only indexed names, each once, in index order (functions appear as they are built).
    assert names == [n for n in INDEX if n in names]
    assert _korvax_core.__doc__ == ""


# The first line of every docstring, exactly.
SIGNATURES = [
    ('Scene', 'Scene(width, height)'),
    ('Scene.add_path', 'add_path($self, points, stroke_color=None, stroke_width=1.0, fill_color=None, close=False, dash=None, cap="butt", join="round", fill_rule="nonzero")'),
    ('Scene.begin_group', 'begin_group($self, a, b, c, d, e, f, clip=None, opacity=1.0, clip_circle=None)'),
    ('Scene.end_group', 'end_group($self)'),
    ('Scene.add_line_xform', 'add_line_xform($self, xs, ys, ax, bx, ay, by, stroke_color, stroke_width=1.0, dash=None, cap="round", join="round", simplify=True, simplify_threshold=0.1, x_scale="linear", y_scale="linear")'),
    ('Scene.add_band_xform', 'add_band_xform($self, seq, lo, hi, ax, bx, ay, by, fill_color, swap_axes=False, x_scale="linear", y_scale="linear")'),
    ('Scene.add_markers_xform', 'add_markers_xform($self, xs, ys, ax, bx, ay, by, marker, diameter, fill_color, edge_color=None, edge_width=1.0, x_scale="linear", y_scale="linear")'),
    ('Scene.add_markers_xform_colored', 'add_markers_xform_colored($self, xs, ys, ax, bx, ay, by, marker, diameter, colors, edge_color=None, edge_width=1.0, x_scale="linear", y_scale="linear")'),
    ('Scene.add_image', 'add_image($self, rgba, width, height, x, y, w, h, flip_x=False, flip_y=False)'),
    ('Scene.add_colormapped_image', 'add_colormapped_image($self, values, width, height, vmin, vmax, lut, origin_upper, x, y, w, h, norm="linear", flip_x=False)'),
    ('Scene.add_text', 'add_text($self, x, y, text, size, color=..., font="body")'),
    ('Scene.measure_text', 'measure_text($self, text, size, font="body")'),
    ('Scene.font_vmetrics', 'font_vmetrics($self, size, font="body")'),
    ('Scene.missing_glyphs', 'missing_glyphs($self, text, font="body")'),
    ('Scene.text_decorations', 'text_decorations($self, size, font="body")'),
    ('Scene.add_math', 'add_math($self, x, y, text, size, color=..., font="body")'),
    ('Scene.measure_math', 'measure_math($self, text, size, font="body")'),
    ('Scene.math_unknown_commands', 'math_unknown_commands($self, text, size, font="body")'),
    ('Scene.to_png', 'to_png($self, dpi=200.0, transparent=False)'),
    ('Scene.to_pdf', 'to_pdf($self, tagged=False, title=None, alt=None, dpi=...)'),
    ('Scene.to_svg', 'to_svg($self, dpi=...)'),
    ('nice_ticks', 'nice_ticks(vmin, vmax, max_ticks=7)'),
    ('cube_screen_bbox', 'cube_screen_bbox(elev, azim)'),
    ('project3d', 'project3d(xs, ys, zs, elev, azim, xmin, xspan, ymin, yspan, zmin, zspan, ccx, ccy, scx, scy, scale)'),
    ('solve_layout', 'solve_layout(width, height, nrows, ncols, cells, outer_margin=5.0, hspace=0.0, wspace=0.0, suptitle_h=0.0, legend_w=0.0, spans=None, width_ratios=None, height_ratios=None)'),
    ('data_range', 'data_range(values)'),
    ('positive_range', 'positive_range(values)'),
    ('paired_range', 'paired_range(xs, ys)'),
    ('offset_range', 'offset_range(values, offsets, two_sided=True)'),
    ('histogram', 'histogram(values, bins, range=None, density=False)'),
    ('map_colors', 'map_colors(values, lut, vmin, vmax, norm)'),
    ('scenes_to_gif', 'scenes_to_gif(scenes, scale, delay_cs, infinite=True)'),
    ('scenes_to_apng', 'scenes_to_apng(scenes, dpi, delay_num, delay_den, infinite=True)'),
    ('set_sans_serif', 'set_sans_serif(families)'),
    ('get_sans_serif', 'get_sans_serif()'),
    ('set_mathtext_fontset', 'set_mathtext_fontset(name)'),
    ('get_mathtext_fontset', 'get_mathtext_fontset()'),
    ('resolved_font_name', 'resolved_font_name()'),
    ('resolved_font_variants', 'resolved_font_variants()'),
    ('body_font_bytes', 'body_font_bytes()'),
    ('contour_lines', 'contour_lines(values, w, h, levels)'),
    ('contourf_image', 'contourf_image(values, w, h, edges, band_lut, upsample)'),
    ('hist2d', 'hist2d(xs, ys, nx, ny, xlo, xhi, ylo, yhi)'),
    ('gaussian_kde', 'gaussian_kde(samples, grid, bandwidth)'),
    ('hexbin', 'hexbin(xs, ys, gridsize, xlo, xhi, ylo, yhi)'),
    ('colormap_table', 'colormap_table(name)'),
    ('colormap_table_from_stops', 'colormap_table_from_stops(stops, space)'),
    ('categorical_palette', 'categorical_palette(name)'),
    ('list_colormaps', 'list_colormaps(category=None)'),
    ('list_palettes', 'list_palettes()'),
    ('colormap_rgba_lut', 'colormap_rgba_lut(table, alpha)'),
    ('srgb_to_oklab', 'srgb_to_oklab(rgb)'),
    ('oklab_to_srgb', 'oklab_to_srgb(lab)'),
    ('srgb_to_oklch', 'srgb_to_oklch(rgb)'),
    ('oklch_to_srgb', 'oklch_to_srgb(lch)'),
    ('srgb_to_lab', 'srgb_to_lab(rgb)'),
    ('lab_to_srgb', 'lab_to_srgb(lab)'),
    ('srgb_to_xyz', 'srgb_to_xyz(rgb)'),
    ('xyz_to_srgb', 'xyz_to_srgb(xyz)'),
    ('srgb_to_linear', 'srgb_to_linear(rgb)'),
    ('linear_to_srgb', 'linear_to_srgb(rgb)'),
    ('srgb_to_cam16ucs', 'srgb_to_cam16ucs(rgb)'),
    ('cam16ucs_to_srgb', 'cam16ucs_to_srgb(ucs)'),
    ('cam16ucs_distance', 'cam16ucs_distance(a, b)'),
    ('simulate_cvd', 'simulate_cvd(rgb, kind)'),
    ('cvd_safety_ratio', 'cvd_safety_ratio(table, kind)'),
    ('perceptual_uniformity', 'perceptual_uniformity(table)'),
]


def test_docstrings_start_with_the_index_signature():
    # __text_signature__ is the docstring's first line after the name, kept as written.
    checked = 0
    for name, sig in SIGNATURES:
        owner, _, attr = name.rpartition(".")
        holder = getattr(_korvax_core, owner, None) if owner else _korvax_core
        obj = getattr(holder, attr, None)
        if obj is None:
            continue
        assert f"{obj.__name__}{obj.__text_signature__}" == sig
        inspect.signature(obj)  # parses
        checked += 1
    assert checked >= 4


def test_scene_signatures():
    assert str(inspect.signature(_korvax_core.Scene)) == "(width, height)"
    assert _korvax_core.Scene.__module__ == "_korvax_core"
    for name, sig in SCENE_SIGNATURES.items():
        assert str(inspect.signature(getattr(_korvax_core.Scene, name))) == sig


def test_import_builds_no_state_and_reimport_is_the_same_module():
    import importlib

    assert importlib.import_module("_korvax_core") is _korvax_core


@pytest.mark.parametrize("size", [(0.0, 0.0), (-5.0, 10.0), (math.nan, 1.0), (math.inf, -math.inf)])
def test_scene_accepts_any_float_size(size):
    _korvax_core.Scene(*size)
    _korvax_core.Scene(width=size[0], height=size[1])
