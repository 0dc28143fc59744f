// Scene tree building: the group stack, clip outlines and path nodes.
#include "korvax-core/scene.hpp"

#include "korvax-core/draw_rules.hpp"
#include "korvax-core/xform.hpp"

namespace kx {

// Nodes go into the innermost open group, so everything added between begin_group and end_group
// becomes that group's children.
void Scene::push_node(Node node) {
  if (stack_.empty()) {
    nodes_.push_back(std::move(node));
  } else {
    stack_.back().children.push_back(std::move(node));
  }
}

// The depth is checked before pushing, so a refused group leaves the stack unchanged.
std::optional<Error> Scene::begin_group(Group group) {
  if (stack_.size() >= kMaxGroupDepth) {
    return Error::value("groups cannot be nested more than " + std::to_string(kMaxGroupDepth) + " deep");
  }
  stack_.push_back(std::move(group));
  return std::nullopt;
}

// The group is popped before push_node, so it lands in its parent or the root rather than in
// itself, and it enters the tree only when closed.
void Scene::end_group() {
  if (stack_.empty()) return;
  Group done = std::move(stack_.back());
  stack_.pop_back();
  push_node(Node{std::move(done)});
}

// Corners are visited in order from (x, y), and the outline is closed; a single contour fills
// under the nonzero rule whichever way it winds.
Path rect_clip_path(double x, double y, double w, double h) {
  return {SegMove{{x, y}}, SegLine{{x + w, y}}, SegLine{{x + w, y + h}}, SegLine{{x, y + h}},
          SegClose{}};
}

Path circle_clip_path(double cx, double cy, double r) {
  Path path;
  append_circle(path, cx, cy, r, 0.05);
  return path;
}

// Names must match exactly, case included; anything else falls back to the default butt cap, round
// join and nonzero rule below.
CapStyle cap_from_name(std::string_view name) {
  if (name == "square") return CapStyle::Square;
  if (name == "round") return CapStyle::Round;
  return CapStyle::Butt;
}

JoinStyle join_from_name(std::string_view name) {
  if (name == "miter") return JoinStyle::Miter;
  if (name == "bevel") return JoinStyle::Bevel;
  return JoinStyle::Round;
}

WindingRule winding_from_name(std::string_view name) {
  return name == "evenodd" ? WindingRule::EvenOdd : WindingRule::NonZero;
}

std::optional<std::vector<float>> dash_from_list(std::optional<std::vector<float>> dash) {
  if (dash && is_dash_pattern(*dash)) return dash;
  return std::nullopt;
}

PathNode build_path_node(const PathRequest& req) {
  PathNode node;
  // No points gives an empty path; one point gives a lone move with no lines.
  if (!req.points.empty()) {
    node.path.reserve(req.points.size() + 1);
    node.path.push_back(SegMove{req.points.front()});
    for (std::size_t i = 1; i < req.points.size(); ++i) node.path.push_back(SegLine{req.points[i]});
    if (req.close) node.path.push_back(SegClose{});
  }
  // A stroke exists only when a colour is given; width, cap and join are otherwise taken from the
  // request.
  if (req.stroke_color) {
    StrokeStyle st;
    st.color = *req.stroke_color;
    st.width = req.stroke_width;
    st.dash = dash_from_list(req.dash);
    st.cap = cap_from_name(req.cap);
    st.join = join_from_name(req.join);
    node.stroke = std::move(st);
  }
  // The fill rule is set even without a fill colour.
  node.fill = req.fill_color;
  node.fill_rule = winding_from_name(req.fill_rule);
  return node;
}

Group make_group(const Affine& m, const std::optional<std::array<double, 4>>& clip_rect,
                 float opacity, const std::optional<std::array<double, 3>>& clip_circle) {
  Group g;
  g.matrix = m;
  g.opacity = opacity;
  // A circle clip is checked first, so when both are given the rectangle is ignored; with neither,
  // the group has no clip.
  if (clip_circle) {
    const auto& c = *clip_circle;
    g.clip = ClipPath{circle_clip_path(c[0], c[1], c[2]), WindingRule::NonZero};
  } else if (clip_rect) {
    const auto& r = *clip_rect;
    g.clip = ClipPath{rect_clip_path(r[0], r[1], r[2], r[3]), WindingRule::NonZero};
  }
  return g;
}

}  // namespace kx
