// The camera basis and the orthographic projection, with dot products in a fixed order.
#include "korvax-layout/projection.hpp"

#include <cmath>
#include <limits>

namespace kx::layout {

namespace {

constexpr double kDegree = 0.017453292519943295;

// Summed z-term first onto (y-term + x-term); the results are compared bit for bit
// against other implementations of the same camera, so the order is fixed.
double dot(const Vec3& p, const Vec3& q) { return p.z * q.z + (p.y * q.y + p.x * q.x); }

Vec3 normalised(const Vec3& v) {
  const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len < 1e-12) return {};
  return {v.x / len, v.y / len, v.z / len};
}

}  // namespace

Camera camera(double elev, double azim) {
  const double e = elev * kDegree;
  const double a = azim * kDegree;
  Camera c;
  c.n = normalised({std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)});
  // up (0, 0, 1) x n; looking straight up or down leaves no horizontal, so take x.
  Vec3 r{-c.n.y, c.n.x, 0.0};
  if (r.x * r.x + r.y * r.y + r.z * r.z < 1e-12) r = {1.0, 0.0, 0.0};
  c.r = normalised(r);
  c.u = {c.n.y * c.r.z - c.n.z * c.r.y, c.n.z * c.r.x - c.n.x * c.r.z,
         c.n.x * c.r.y - c.n.y * c.r.x};
  return c;
}

std::array<double, 4> cube_screen_bbox(double elev, double azim) {
  const Camera c = camera(elev, azim);
  const double inf = std::numeric_limits<double>::infinity();
  double min_x = inf, max_x = -inf, min_y = inf, max_y = -inf;
  for (double x : {-0.5, 0.5}) {
    for (double y : {-0.5, 0.5}) {
      for (double z : {-0.5, 0.5}) {
        const Vec3 p{x, y, z};
        const double sx = dot(p, c.r);
        const double sy = dot(p, c.u);
        if (sx < min_x) min_x = sx;
        if (sx > max_x) max_x = sx;
        if (sy < min_y) min_y = sy;
        if (sy > max_y) max_y = sy;
      }
    }
  }
  return {min_x, max_x, min_y, max_y};
}

void project_points(const Projection& p, const double* xs, const double* ys, const double* zs,
                    std::size_t n, double* __restrict dx, double* __restrict dy,
                    double* __restrict depth) {
  const Camera& c = p.cam;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 q{(xs[i] - p.xmin) / p.xspan - 0.5, (ys[i] - p.ymin) / p.yspan - 0.5,
                 (zs[i] - p.zmin) / p.zspan - 0.5};
    dx[i] = (dot(q, c.r) - p.scx) * p.scale + p.ccx;
    dy[i] = p.ccy - (dot(q, c.u) - p.scy) * p.scale;
    depth[i] = dot(q, c.n);
  }
}

}  // namespace kx::layout
