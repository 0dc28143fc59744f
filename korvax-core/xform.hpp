// Drawing nodes built straight from data arrays: polylines with non-finite breaks and
// simplification, filled bands, and marker sets, all mapped through a DeviceMap.
#pragma once

#include <span>
#include <string_view>

#include "korvax-core/scale.hpp"
#include "korvax-core/scene.hpp"

namespace kx {

// Replaces a run of device points by its simplification with tolerance tau (device units).
// Keeps the first and last points and every vertex where the deviation on either side of
// the current direction would exceed tau. Linear in the number of points.
void simplify_run(std::vector<Point>& run, double tau);

struct LineRequest {
  std::span<const double> xs, ys;  // truncated to the shorter
  DeviceMap map;
  Color stroke_color;
  double stroke_width = 1.0;
  std::optional<std::vector<float>> dash;
  std::string_view cap = "round";
  std::string_view join = "round";
  bool simplify = true;
  double simplify_threshold = 0.1;
};

// One stroked path; subpaths break where a mapped point is not finite. Always a node,
// even when the path is empty.
PathNode build_line_node(const LineRequest& req);

struct BandRequest {
  std::span<const double> seq, lo, hi;  // truncated to the shortest
  DeviceMap map;
  Color fill_color;
  bool swap_axes = false;
};

// The filled polygon between the lo and hi edges, or nothing when fewer than two samples
// or fewer than three finite mapped points remain.
std::optional<PathNode> build_band_node(const BandRequest& req);

// Appends the outline of marker `code` with radius r around the origin.
void append_marker(Path& path, std::string_view code, double r);

// Appends a closed circle of cubic arcs; more arcs for larger radii at this tolerance.
void append_circle(Path& path, double cx, double cy, double r, double tolerance);

struct MarkersRequest {
  std::span<const double> xs, ys;
  DeviceMap map;
  std::string_view marker;
  double diameter = 0.0;
  std::optional<Color> edge_color;
  double edge_width = 1.0;
};

// Uniform fill; "+" and "x" are stroked in the edge colour (else the fill colour).
MarkersNode build_markers_node(const MarkersRequest& req, Color fill_color);
// Per-marker fills, parallel to the surviving centres.
MarkersNode build_markers_node_colored(const MarkersRequest& req, std::span<const Color> colors);

}  // namespace kx
