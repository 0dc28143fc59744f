// Scene records: the display tree every drawing call builds and every renderer reads.
// Coordinates are points, x right, y down; a child's matrix is applied before its parent's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvax-core/result.hpp"

namespace kx {

using Bytes = std::vector<std::uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;
using SharedFloats = std::shared_ptr<const std::vector<float>>;

struct Point {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point&, const Point&) = default;
};

// [a b c d e f] maps (x, y) to (a*x + c*y + e, b*x + d*y + f).
struct Affine {
  double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;

  Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  // The matrix that applies `child` first and then this one.
  Affine then_child(const Affine& child) const {
    return {a * child.a + c * child.b,     b * child.a + d * child.b,
            a * child.c + c * child.d,     b * child.c + d * child.d,
            a * child.e + c * child.f + e, b * child.e + d * child.f + f};
  }
  friend bool operator==(const Affine&, const Affine&) = default;
};

// Straight (not premultiplied) alpha; 255 is opaque.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

struct FontData {
  SharedBytes data;       // the whole font file (a whole collection for collection faces)
  std::uint32_t index = 0;
};

struct SegMove { Point p; friend bool operator==(const SegMove&, const SegMove&) = default; };
struct SegLine { Point p; friend bool operator==(const SegLine&, const SegLine&) = default; };
struct SegQuad { Point p1, p2; friend bool operator==(const SegQuad&, const SegQuad&) = default; };
struct SegCubic { Point p1, p2, p3; friend bool operator==(const SegCubic&, const SegCubic&) = default; };
struct SegClose { friend bool operator==(const SegClose&, const SegClose&) = default; };

using PathSegment = std::variant<SegMove, SegLine, SegQuad, SegCubic, SegClose>;
using Path = std::vector<PathSegment>;

enum class CapStyle : std::uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class JoinStyle : std::uint8_t { Miter = 0, Round = 1, Bevel = 2 };
enum class WindingRule : std::uint8_t { NonZero, EvenOdd };

struct StrokeStyle {
  Color color;
  double width = 1.0;
  std::optional<std::vector<float>> dash;  // when present: at least 2 entries, phase 0
  CapStyle cap = CapStyle::Butt;
  JoinStyle join = JoinStyle::Round;
};

struct PathNode {
  Path path;
  std::optional<StrokeStyle> stroke;
  std::optional<Color> fill;
  WindingRule fill_rule = WindingRule::NonZero;
};

struct PositionedGlyph {
  std::uint16_t glyph_id = 0;
  float x = 0.0f;
  float y = 0.0f;
  float advance = 0.0f;
  std::uint32_t cluster = 0;
};

struct GlyphRun {
  std::vector<PositionedGlyph> glyphs;
  std::string text;
  FontData font;
  float size = 0.0f;
};

struct TextNode {
  std::vector<GlyphRun> runs;
  double x = 0.0;
  double y = 0.0;
  Color color;
};

struct ImageField {
  SharedFloats values;  // normalised colormap position per pixel, NaN where none
  SharedBytes lut;      // 256 RGBA entries
};

struct ImageData {
  SharedBytes rgba;  // width*height*4 bytes, straight alpha, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<ImageField> field;
};

struct ImageNode {
  ImageData image;
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;  // x0 <= x1, y0 <= y1
};

struct MarkersNode {
  Path shape;  // outline around (0, 0)
  std::vector<Point> centers;
  std::optional<std::vector<Color>> colors;  // parallel to centers; replaces fill
  std::optional<StrokeStyle> stroke;
  std::optional<Color> fill;
  WindingRule fill_rule = WindingRule::NonZero;
};

struct ClipPath {
  Path path;
  WindingRule rule = WindingRule::NonZero;
};

struct Node;

struct Group {
  std::vector<Node> children;
  std::optional<ClipPath> clip;
  Affine matrix;
  float opacity = 1.0f;  // stored unchanged; renderers clamp
};

// Tag order is fixed: Path, Text, Image, Markers, Group.
struct Node {
  std::variant<PathNode, TextNode, ImageNode, MarkersNode, Group> kind;
};

// Groups nest at most this deep. Every renderer walks the tree recursively (and the tree is
// freed recursively), so a tree nested hundreds of thousands deep would overflow the stack.
inline constexpr std::size_t kMaxGroupDepth = 1000;

class Scene {
 public:
  Scene(double width, double height) : width_(width), height_(height) {}

  double width() const { return width_; }
  double height() const { return height_; }
  // The finished tree; groups still open are not part of it.
  const std::vector<Node>& nodes() const { return nodes_; }
  std::size_t open_groups() const { return stack_.size(); }

  // Appends a finished node to the current group, or to the root when none is open.
  void push_node(Node node);
  // Opens a group inside the current one; fails when kMaxGroupDepth groups are open.
  [[nodiscard]] std::optional<Error> begin_group(Group group);
  // Closes the innermost open group; does nothing when none is open.
  void end_group();

 private:
  double width_;
  double height_;
  std::vector<Node> nodes_;
  std::vector<Group> stack_;
};

// Clip outlines used by begin_group.
Path rect_clip_path(double x, double y, double w, double h);
Path circle_clip_path(double cx, double cy, double r);

// What add_path builds from its arguments; the name strings select styles by exact match.
struct PathRequest {
  std::vector<Point> points;
  std::optional<Color> stroke_color;
  double stroke_width = 1.0;
  std::optional<Color> fill_color;
  bool close = false;
  std::optional<std::vector<float>> dash;
  std::string_view cap = "butt";
  std::string_view join = "round";
  std::string_view fill_rule = "nonzero";
};

CapStyle cap_from_name(std::string_view name);
JoinStyle join_from_name(std::string_view name);
WindingRule winding_from_name(std::string_view name);
// Solid unless the pattern has at least two entries.
std::optional<std::vector<float>> dash_from_list(std::optional<std::vector<float>> dash);
PathNode build_path_node(const PathRequest& req);

// The group begin_group opens: a circle clip wins over a rectangle clip.
Group make_group(const Affine& m, const std::optional<std::array<double, 4>>& clip_rect,
                 float opacity, const std::optional<std::array<double, 3>>& clip_circle);

}  // namespace kx
