// A small PDF object writer: numbered indirect objects appended to one buffer, Flate
// streams, text strings and numbers in PDF syntax, and the cross-reference table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korvax-core/scene.hpp"

namespace kx::pdf {

// A finite number with at most `decimals` digits after the point, trailing zeros and a
// zero integer part left out (".25", "-3", "0"). Non-finite values are written as 0; the
// renderer never hands them over.
void put_fixed(std::string& out, double v, int decimals);
// The shortest fixed-point text that reads back to the same single-precision value.
void put_float(std::string& out, float v);
// A PDF text string: a literal string when `utf8` is printable ASCII, otherwise UTF-16BE
// with a byte-order mark in hex. Malformed UTF-8 sequences become U+FFFD.
std::string text_string(std::string_view utf8);
// The UTF-16 code units of `utf8` (malformed sequences become U+FFFD).
std::u16string utf16_of(std::string_view utf8);
// Appends the code units as big-endian hex digits.
void put_utf16_hex(std::string& out, const std::u16string& units);
// The zlib (Flate) stream of `data`, deflated in parallel pieces.
Bytes deflate_bytes(std::string_view data);

class Writer {
 public:
  Writer();

  // A new object number; its object may be written later, in any order.
  std::uint32_t reserve();
  // Writes "id 0 obj <body> endobj".
  void object(std::uint32_t id, std::string_view body);
  // Writes a stream object; `dict` holds the entries besides /Length and /Filter.
  void stream(std::uint32_t id, std::string_view dict, std::string_view data, bool compress = true);
  // Writes the cross-reference table and trailer and returns the file. Every reserved
  // object must have been written.
  std::string finish(std::uint32_t root, std::uint32_t info);

  static std::string ref(std::uint32_t id);

 private:
  std::string out_;
  std::vector<std::uint64_t> offsets_;  // index = object number - 1; 0 until written
};

}  // namespace kx::pdf
