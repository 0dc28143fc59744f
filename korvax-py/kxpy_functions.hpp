// Method table entries of the module-level host functions, each made beside its function's
// declaration and body, declared here so the module table can list them in order.
#pragma once

#include "korvax-py/kxpy_bind.hpp"

namespace kxpy {

// Layout, ticks and data ranges, 3D projection (kxpy_layout.cpp, kxpy_ranges.cpp,
// kxpy_project.cpp).
extern const Entry nice_ticks_entry;
extern const Entry cube_screen_bbox_entry;
extern const Entry project3d_entry;
extern const Entry solve_layout_entry;
extern const Entry data_range_entry;
extern const Entry positive_range_entry;
extern const Entry paired_range_entry;
extern const Entry offset_range_entry;

// Animation exports (kxpy_animation.cpp).
extern const Entry scenes_to_gif_entry;
extern const Entry scenes_to_apng_entry;

// Font registry settings (kxpy_fonts.cpp).
extern const Entry set_sans_serif_entry;
extern const Entry get_sans_serif_entry;
extern const Entry set_mathtext_fontset_entry;
extern const Entry get_mathtext_fontset_entry;
extern const Entry resolved_font_name_entry;
extern const Entry resolved_font_variants_entry;
extern const Entry body_font_bytes_entry;

// Colour (kxpy_color.cpp).
extern const Entry map_colors_entry;
extern const Entry colormap_table_entry;
extern const Entry colormap_table_from_stops_entry;
extern const Entry categorical_palette_entry;
extern const Entry list_colormaps_entry;
extern const Entry list_palettes_entry;
extern const Entry colormap_rgba_lut_entry;
extern const Entry srgb_to_oklab_entry;
extern const Entry oklab_to_srgb_entry;
extern const Entry srgb_to_oklch_entry;
extern const Entry oklch_to_srgb_entry;
extern const Entry srgb_to_lab_entry;
extern const Entry lab_to_srgb_entry;
extern const Entry srgb_to_xyz_entry;
extern const Entry xyz_to_srgb_entry;
extern const Entry srgb_to_linear_entry;
extern const Entry linear_to_srgb_entry;
extern const Entry srgb_to_cam16ucs_entry;
extern const Entry cam16ucs_to_srgb_entry;
extern const Entry cam16ucs_distance_entry;
extern const Entry simulate_cvd_entry;
extern const Entry cvd_safety_ratio_entry;
extern const Entry perceptual_uniformity_entry;

// Data summaries (kxpy_stats.cpp).
extern const Entry histogram_entry;
extern const Entry contour_lines_entry;
extern const Entry contourf_image_entry;
extern const Entry hist2d_entry;
extern const Entry gaussian_kde_entry;
extern const Entry hexbin_entry;

}  // namespace kxpy
