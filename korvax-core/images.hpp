// Image nodes: destination rectangles and pixel orientation resolved before a node is built.
// Rectangles are always normalised; flips live in the pixel order.
#pragma once

#include "korvax-core/scene.hpp"

namespace kx {

// The rectangle (x, y, w, h) as x0 <= x1, y0 <= y1; a NaN end collapses to x (or y).
ImageNode image_node(ImageData image, double x, double y, double w, double h);

// The pixels of an add_image call: flipped into a new buffer of exactly width*height*4
// bytes when a flip is asked for and enough bytes are there, else the bytes as given.
Bytes oriented_rgba(Bytes rgba, std::uint32_t width, std::uint32_t height, bool flip_x, bool flip_y);

}  // namespace kx
