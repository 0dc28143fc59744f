// Data-mapped lines, bands and markers.
#include "korvax-core/xform.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kx {

namespace {

// Builds path and marker nodes from data arrays, mapping each sample through the request's
// DeviceMap and dropping or breaking at points whose mapped coordinates are not finite. Lines
// stream their points through RunSimplifier, which writes kept vertices straight into the node's
// path, and simplify_run reuses it on a point vector by reading each segment's point back. Bands
// trace the lo edge forward and the hi edge backward into one closed polygon. Markers share one
// shape drawn around the origin plus a list of centres; the coloured variant keeps colours
// parallel to those centres.
void append_polyline(Path& path, const std::vector<Point>& run) {
  // run.front() needs a non-empty run; build_band_node only calls this with at least three points.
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

namespace {

// The simplifier as a stream: points of one run go in one at a time and the kept vertices
// come out as path segments, so a run of any length needs no buffer of its own.
class RunSimplifier {
 public:
  // tau2_ lets distances be compared squared, without a square root per point.
  RunSimplifier(Path& out, double tau) : out_(out), tau_(tau), tau2_(tau * tau) {}

  void add(Point p) {
    // The post-increment makes the first point of a run see 0: it opens a subpath and resets all
    // per-segment state.
    if (count_++ == 0) {
      out_.push_back(SegMove{p});
      origin_ = last_ = emitted_ = p;
      has_dir_ = false;
      dpos_ = dneg_ = 0.0;
      return;
    }
    final_ = p;
    const double vx = p.x - origin_.x, vy = p.y - origin_.y;
    // Points within tau of the origin are absorbed until one lies farther out and fixes the
    // direction; written as a negation, a not-a-number distance also fixes it.
    if (!has_dir_) {
      const double v2 = vx * vx + vy * vy;
      if (!(v2 <= tau2_)) set_direction(vx, vy, v2);
      last_ = p;
      return;
    }
    // dot is the projection scaled by the direction's length, so d2 is the squared perpendicular
    // distance, clamped at zero against rounding; direction (1,0) and point (2,1) give dot 2 and
    // d2 5 - 4 = 1.
    const double dot = dx_ * vx + dy_ * vy;
    const double d2 = std::max(0.0, vx * vx + vy * vy - dot * dot / len2_);
    // The sign of cross picks the side, and dpos_ and dneg_ keep the widest squared deviation seen
    // on each side.
    const double cross = dx_ * vy - dy_ * vx;
    if (cross >= 0.0) dpos_ = std::max(dpos_, d2);
    bool emit = false;
    // A point behind the origin always ends the segment; otherwise it ends when the band spanned
    // by both sides is wider than tau, e.g. 0.2 + 0 > 0.1.
    if (dot < 0.0) {
      emit = true;
    } else {
      if (!(cross >= 0.0)) dneg_ = std::max(dneg_, d2);
      emit = std::sqrt(dpos_) + std::sqrt(dneg_) > tau_;
    }
    if (!emit) {
      last_ = p;
      return;
    }
    // The vertex written is last_, the last point that still fitted, not p; it becomes the new
    // origin and the direction restarts toward p only if p is more than tau away.
    out_.push_back(SegLine{last_});
    emitted_ = origin_ = last_;
    const double wx = p.x - last_.x, wy = p.y - last_.y;
    const double w2 = wx * wx + wy * wy;
    dpos_ = dneg_ = 0.0;
    has_dir_ = false;
    if (w2 > tau2_) set_direction(wx, wy, w2);
    last_ = p;
  }

  // Ends the run: the last point is kept unless it equals the last vertex kept. Runs of
  // fewer than three points are not simplified, so a two-point run keeps both points.
  void finish() {
    // A one-point run leaves only its move; a two-point run always gets its second point.
    // Resetting count_ makes the next add start a new subpath.
    if (count_ >= 2 && (count_ == 2 || !(emitted_.x == final_.x && emitted_.y == final_.y))) {
      out_.push_back(SegLine{final_});
    }
    count_ = 0;
  }

 private:
  void set_direction(double x, double y, double l2) {
    dx_ = x;
    dy_ = y;
    len2_ = l2;
    has_dir_ = true;
  }

  // The simplifier writes through this reference, so the path must outlive it.
  Path& out_;
  const double tau_, tau2_;
  std::size_t count_ = 0;
  // origin_ starts the current segment, last_ is the newest absorbed point, emitted_ the last
  // vertex written, final_ the latest point added.
  Point origin_, last_, emitted_, final_;
  bool has_dir_ = false;
  double dx_ = 0.0, dy_ = 0.0, len2_ = 0.0, dpos_ = 0.0, dneg_ = 0.0;
};

}  // namespace

void simplify_run(std::vector<Point>& run, double tau) {
  if (run.size() < 3) return;
  Path path;
  RunSimplifier simplifier(path, tau);
  for (const Point& p : run) simplifier.add(p);
  simplifier.finish();
  run.clear();
  for (const auto& seg : path) {
    // The first segment is the move, every later one a line, so each holds exactly one kept point.
    run.push_back(std::holds_alternative<SegMove>(seg) ? std::get<SegMove>(seg).p : std::get<SegLine>(seg).p);
  }
}

PathNode build_line_node(const LineRequest& req) {
  const std::size_t n = std::min(req.xs.size(), req.ys.size());
  PathNode node;
  // A threshold not above zero turns simplification off, and points go into the path directly.
  const bool simplify = req.simplify && req.simplify_threshold > 0.0;
  RunSimplifier simplifier(node.path, simplify ? req.simplify_threshold : 0.0);
  bool in_run = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = req.map.x(req.xs[i]);
    const double y = req.map.y(req.ys[i]);
    // A non-finite point ends the subpath; the next finite one starts a new one with a move.
    if (!std::isfinite(x) || !std::isfinite(y)) {
      if (in_run && simplify) simplifier.finish();
      in_run = false;
      continue;
    }
    if (simplify) {
      simplifier.add({x, y});
    } else if (in_run) {
      node.path.push_back(SegLine{{x, y}});
    } else {
      node.path.push_back(SegMove{{x, y}});
    }
    in_run = true;
  }
  if (in_run && simplify) simplifier.finish();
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

// The polygon needs at least two samples before any point is mapped.
std::optional<PathNode> build_band_node(const BandRequest& req) {
  const std::size_t n = std::min({req.seq.size(), req.lo.size(), req.hi.size()});
  if (n < 2) return std::nullopt;
  std::vector<Point> pts;
  pts.reserve(2 * n);
  auto add = [&](double s, double v) {
    const double x = req.map.x(req.swap_axes ? v : s);
    const double y = req.map.y(req.swap_axes ? s : v);
    // Unlike a line, a band skips non-finite points and keeps one polygon.
    if (std::isfinite(x) && std::isfinite(y)) pts.push_back({x, y});
  };
  for (std::size_t i = 0; i < n; ++i) add(req.seq[i], req.lo[i]);
  // i-- > 0 walks n-1 down to 0 without wrapping the unsigned index: n = 3 gives 2, 1, 0.
  for (std::size_t i = n; i-- > 0;) add(req.seq[i], req.hi[i]);
  if (pts.size() < 3) return std::nullopt;
  PathNode node;
  node.path.reserve(pts.size() + 1);
  append_polyline(node.path, pts);
  // The close joins the end of the hi edge back to the first lo point.
  node.path.push_back(SegClose{});
  node.fill = req.fill_color;
  return node;
}

void append_circle(Path& path, double cx, double cy, double r, double tolerance) {
  // s is the radius measured in tolerances; a zero tolerance makes s infinite or not-a-number, and
  // both keep four arcs.
  const double s = std::fabs(r) / tolerance;
  int n = 4;
  double k = 0.551915024494;
  if (!(s < 5099.959200326397) && std::isfinite(s)) {
    // r = 2000 at tolerance 0.2 gives s = 10000, 11163^(1/6) ≈ 4.73, so five arcs.
    const double want = std::ceil(std::pow(1.1163 * s, 1.0 / 6.0));
    n = want < kMaxCircleArcs ? static_cast<int>(want) : kMaxCircleArcs;
    // Handle length for a cubic spanning 2π/n of a circle.
    k = (4.0 / 3.0) * std::tan(std::numbers::pi / (2.0 * n));
  }
  // n cubics, one move and one close.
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
    // Each control point is its arc end pushed along the tangent by k times the radius.
    path.push_back(SegCubic{{cx + r * (c0 - k * s0), cy + r * (s0 + k * c0)},
                            {cx + r * (c1 + k * s1), cy + r * (s1 - k * c1)},
                            {cx + r * c1, cy + r * s1}});
  }
  path.push_back(SegClose{});
}

void append_marker(Path& path, std::string_view code, double r) {
  // Any code that is not exactly one character draws a circle.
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
      // "+" and "x" are two open strokes with no close, so they carry no area to fill.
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
  // The shape's radius is half the requested diameter.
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
    // Open shapes are only stroked, at least one unit wide so they stay visible.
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
      // A colour is kept only with its centre, so the two lists stay parallel.
      kept.push_back(colors[i]);
    }
  }
  node.centers.shrink_to_fit();
  kept.shrink_to_fit();
  // With no surviving centres the fill stays unset.
  if (!kept.empty()) node.fill = kept.front();
  node.colors = std::move(kept);
  if (req.edge_color) node.stroke = round_stroke(*req.edge_color, req.edge_width);
  return node;
}

}  // namespace kx
