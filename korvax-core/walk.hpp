// One walk over a finished scene tree for every renderer and estimator: it composes group
// matrices and hands a backend each node with its full transform, by static dispatch.
#pragma once

#include <type_traits>
#include <variant>
#include <vector>

#include "korvax-core/scene.hpp"

namespace kx {

// A backend is any type (no base class) with these members:
//   void draw(const PathNode&, const Affine& m);
//   void draw(const TextNode&, const Affine& m);
//   void draw(const ImageNode&, const Affine& m);
//   void draw(const MarkersNode&, const Affine& m);
//   template <class Children> void group(const Group& g, const Affine& m, Children&& children);
// `m` maps the node's own coordinates to the backend's space: the root transform composed
// with the matrix of every enclosing group (for a group, its own matrix included).
// `children(b)` walks the group's children under `m` with backend `b`: the same backend, or
// another one (a raster layer, a form's content stream). A backend that wraps nothing around
// the children calls `children(*this)`; one that skips a subtree does not call it.
template <class Backend>
void walk_nodes(const std::vector<Node>& nodes, const Affine& m, Backend& backend);

template <class Backend>
void walk_node(const Node& node, const Affine& m, Backend& backend) {
  std::visit(
      [&](const auto& n) {
        if constexpr (std::is_same_v<std::decay_t<decltype(n)>, Group>) {
          const Affine gm = m.then_child(n.matrix);
          backend.group(n, gm, [&n, &gm](auto& inner) { walk_nodes(n.children, gm, inner); });
        } else {
          backend.draw(n, m);
        }
      },
      node.kind);
}

template <class Backend>
void walk_nodes(const std::vector<Node>& nodes, const Affine& m, Backend& backend) {
  for (const Node& node : nodes) walk_node(node, m, backend);
}

// Walks the scene's finished tree (groups still open are not part of the picture).
template <class Backend>
void walk_scene(const Scene& scene, const Affine& root, Backend& backend) {
  walk_nodes(scene.nodes(), root, backend);
}

}  // namespace kx
