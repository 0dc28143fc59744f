// 3D projection for 3D axes: a fixed orthographic camera from elevation and azimuth, the
// screen extent of the unit data cube, and data points mapped to device coordinates.
#pragma once

#include <array>
#include <cstddef>

namespace kx::layout {

struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

struct Camera {
  Vec3 n;  // towards the viewer: larger depth is nearer
  Vec3 r;  // screen right
  Vec3 u;  // screen up
};

// The camera looking from elevation `elev` and azimuth `azim`, in degrees.
Camera camera(double elev, double azim);

// (min_x, max_x, min_y, max_y) of the cube [-0.5, 0.5]^3 on the screen of the camera at
// (elev, azim), in projection units.
std::array<double, 4> cube_screen_bbox(double elev, double azim);

// Data bounds (each axis's minimum and span) and the device mapping: (scx, scy) is the
// projected cube's centre, (ccx, ccy) the drawing area's centre, `scale` device units per
// projection unit.
struct Projection {
  Camera cam;
  double xmin = 0.0, xspan = 1.0;
  double ymin = 0.0, yspan = 1.0;
  double zmin = 0.0, zspan = 1.0;
  double ccx = 0.0, ccy = 0.0;
  double scx = 0.0, scy = 0.0;
  double scale = 1.0;
};

// Device x, device y (growing downwards) and depth of n points; non-finite inputs and zero
// spans propagate into the outputs.
void project_points(const Projection& p, const double* xs, const double* ys, const double* zs,
                    std::size_t n, double* dx, double* dy, double* depth);

}  // namespace kx::layout
