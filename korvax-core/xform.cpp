// Data-mapped lines, bands and markers.
#include "korvax-core/xform.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kx {

namespace {

void append_run(Path& path, const std::vector<Point>& run) {
  path.push_back(SegMove{run.front()});
  for (std::size_t i = 1; i < run.size(); ++i) path.push_back(SegLine{run[i]});
}

StrokeStyle round_stroke(Color color, double width) {
  StrokeStyle st;
  st.color = color;
  st.width = width;
  st.cap = CapStyle::Round;
  st.join = JoinStyle::Round;
  return st;
}

// Arcs beyond this count cannot be told apart at any page size; the cap keeps an absurd
// radius (1e300) from asking for astronomically many segments.
constexpr int kMaxCircleArcs = 4096;

}  // namespace

void simplify_run(std::vector<Point>& run, double tau) {
  const std::size_t m = run.size();
  if (m == 0) return;
  const double tau2 = tau * tau;
  std::size_t out = 1;  // Q is written in place over the run: it never overtakes the reader
  Point origin = run[0];
  Point last = run[0];
  bool has_dir = false;
  double dx = 0.0, dy = 0.0, len2 = 0.0;
  double dpos = 0.0, dneg = 0.0;
  const Point final_point = run[m - 1];
  for (std::size_t k = 1; k < m; ++k) {
    const Point p = run[k];
    const double vx = p.x - origin.x, vy = p.y - origin.y;
    if (!has_dir) {
      const double v2 = vx * vx + vy * vy;
      if (!(v2 <= tau2)) {
        dx = vx;
        dy = vy;
        len2 = v2;
        has_dir = true;
      }
      last = p;
      continue;
    }
    const double dot = dx * vx + dy * vy;
    const double d2 = std::max(0.0, vx * vx + vy * vy - dot * dot / len2);
    const double cross = dx * vy - dy * vx;
    if (cross >= 0.0) dpos = std::max(dpos, d2);
    bool emit = false;
    if (dot < 0.0) {
      emit = true;
    } else {
      if (!(cross >= 0.0)) dneg = std::max(dneg, d2);
      emit = std::sqrt(dpos) + std::sqrt(dneg) > tau;
    }
    if (!emit) {
      last = p;
      continue;
    }
    run[out++] = last;
    origin = last;
    const double wx = p.x - last.x, wy = p.y - last.y;
    const double w2 = wx * wx + wy * wy;
    dpos = dneg = 0.0;
    if (w2 > tau2) {
      dx = wx;
      dy = wy;
      len2 = w2;
      has_dir = true;
    } else {
      has_dir = false;
    }
    last = p;
  }
  const Point q = run[out - 1];
  if (!(q.x == final_point.x && q.y == final_point.y)) run[out++] = final_point;
  run.resize(out);
}

PathNode build_line_node(const LineRequest& req) {
  const std::size_t n = std::min(req.xs.size(), req.ys.size());
  PathNode node;
  node.path.reserve(n);
  std::vector<Point> run;
  run.reserve(std::min<std::size_t>(n, 1u << 16));
  const bool simplify = req.simplify && req.simplify_threshold > 0.0;
  auto flush = [&] {
    if (run.empty()) return;
    if (simplify && run.size() >= 3) simplify_run(run, req.simplify_threshold);
    append_run(node.path, run);
    run.clear();
  };
  for (std::size_t i = 0; i < n; ++i) {
    const double x = req.map.x(req.xs[i]);
    const double y = req.map.y(req.ys[i]);
    if (!std::isfinite(x) || !std::isfinite(y)) {
      flush();
      continue;
    }
    run.push_back({x, y});
  }
  flush();
  node.path.shrink_to_fit();
  StrokeStyle st;
  st.color = req.stroke_color;
  st.width = req.stroke_width;
  st.dash = dash_from_list(req.dash);
  st.cap = cap_from_name(req.cap);
  st.join = join_from_name(req.join);
  node.stroke = std::move(st);
  return node;
}

std::optional<PathNode> build_band_node(const BandRequest& req) {
  const std::size_t n = std::min({req.seq.size(), req.lo.size(), req.hi.size()});
  if (n < 2) return std::nullopt;
  std::vector<Point> pts;
  pts.reserve(2 * n);
  auto add = [&](double s, double v) {
    const double x = req.map.x(req.swap_axes ? v : s);
    const double y = req.map.y(req.swap_axes ? s : v);
    if (std::isfinite(x) && std::isfinite(y)) pts.push_back({x, y});
  };
  for (std::size_t i = 0; i < n; ++i) add(req.seq[i], req.lo[i]);
  for (std::size_t i = n; i-- > 0;) add(req.seq[i], req.hi[i]);
  if (pts.size() < 3) return std::nullopt;
  PathNode node;
  node.path.reserve(pts.size() + 1);
  append_run(node.path, pts);
  node.path.push_back(SegClose{});
  node.fill = req.fill_color;
  return node;
}

void append_circle(Path& path, double cx, double cy, double r, double tolerance) {
  const double s = std::fabs(r) / tolerance;
  int n = 4;
  double k = 0.551915024494;
  if (!(s < 5099.959200326397) && std::isfinite(s)) {
    const double want = std::ceil(std::pow(1.1163 * s, 1.0 / 6.0));
    n = want < kMaxCircleArcs ? static_cast<int>(want) : kMaxCircleArcs;
    k = (4.0 / 3.0) * std::tan(std::numbers::pi / (2.0 * n));
  }
  path.reserve(path.size() + static_cast<std::size_t>(n) + 2);
  path.push_back(SegMove{{cx + r, cy}});
  const double full = 2.0 * std::numbers::pi;
  for (int i = 1; i <= n; ++i) {
    const double t0 = (i - 1) * full / n;
    const double t1 = i * full / n;
    const double c0 = std::cos(t0), s0 = std::sin(t0);
    // The last arc ends exactly on the start point.
    const double c1 = i == n ? 1.0 : std::cos(t1);
    const double s1 = i == n ? 0.0 : std::sin(t1);
    path.push_back(SegCubic{{cx + r * (c0 - k * s0), cy + r * (s0 + k * c0)},
                            {cx + r * (c1 + k * s1), cy + r * (s1 - k * c1)},
                            {cx + r * c1, cy + r * s1}});
  }
  path.push_back(SegClose{});
}

void append_marker(Path& path, std::string_view code, double r) {
  const char c = code.size() == 1 ? code[0] : 'o';
  switch (c) {
    case '^':
      path.insert(path.end(), {SegMove{{0, -r}}, SegLine{{0.95 * r, 0.8 * r}},
                               SegLine{{-0.95 * r, 0.8 * r}}, SegClose{}});
      return;
    case 'v':
      path.insert(path.end(), {SegMove{{0, r}}, SegLine{{-0.95 * r, -0.8 * r}},
                               SegLine{{0.95 * r, -0.8 * r}}, SegClose{}});
      return;
    case 's':
      path.insert(path.end(), {SegMove{{-r, -r}}, SegLine{{r, -r}}, SegLine{{r, r}},
                               SegLine{{-r, r}}, SegClose{}});
      return;
    case 'D':
      path.insert(path.end(), {SegMove{{0, -r}}, SegLine{{0.8 * r, 0}}, SegLine{{0, r}},
                               SegLine{{-0.8 * r, 0}}, SegClose{}});
      return;
    case '+':
      path.insert(path.end(), {SegMove{{-r, 0}}, SegLine{{r, 0}}, SegMove{{0, -r}}, SegLine{{0, r}}});
      return;
    case 'x':
      path.insert(path.end(), {SegMove{{-r, -r}}, SegLine{{r, r}}, SegMove{{-r, r}}, SegLine{{r, -r}}});
      return;
    default:
      append_circle(path, 0.0, 0.0, r, 0.2);
      return;
  }
}

namespace {

MarkersNode markers_shape(const MarkersRequest& req) {
  MarkersNode node;
  append_marker(node.shape, req.marker, req.diameter * 0.5);
  return node;
}

}  // namespace

MarkersNode build_markers_node(const MarkersRequest& req, Color fill_color) {
  MarkersNode node = markers_shape(req);
  const std::size_t n = std::min(req.xs.size(), req.ys.size());
  node.centers.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = req.map.x(req.xs[i]);
    const double y = req.map.y(req.ys[i]);
    if (std::isfinite(x) && std::isfinite(y)) node.centers.push_back({x, y});
  }
  node.centers.shrink_to_fit();
  if (req.marker == "+" || req.marker == "x") {
    node.stroke = round_stroke(req.edge_color.value_or(fill_color), std::max(req.edge_width, 1.0));
  } else {
    node.fill = fill_color;
    if (req.edge_color) node.stroke = round_stroke(*req.edge_color, req.edge_width);
  }
  return node;
}

MarkersNode build_markers_node_colored(const MarkersRequest& req, std::span<const Color> colors) {
  MarkersNode node = markers_shape(req);
  const std::size_t n = std::min({req.xs.size(), req.ys.size(), colors.size()});
  node.centers.reserve(n);
  std::vector<Color> kept;
  kept.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = req.map.x(req.xs[i]);
    const double y = req.map.y(req.ys[i]);
    if (std::isfinite(x) && std::isfinite(y)) {
      node.centers.push_back({x, y});
      kept.push_back(colors[i]);
    }
  }
  node.centers.shrink_to_fit();
  kept.shrink_to_fit();
  if (!kept.empty()) node.fill = kept.front();
  node.colors = std::move(kept);
  if (req.edge_color) node.stroke = round_stroke(*req.edge_color, req.edge_width);
  return node;
}

}  // namespace kx
