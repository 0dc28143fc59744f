// Number-to-text forms shared by messages, tick labels and the vector writers: fixed
// decimals and the shortest form that reads back to the same value, never with an exponent.
#pragma once

#include <cstdint>
#include <string>

namespace kx {

// `v` in plain fixed-point notation with `decimals` digits after the point (none when 0 or
// less), correctly rounded from its binary value with ties to even and never with an
// exponent; "NaN", "inf" and "-inf" for the non-finite values. A negative zero keeps its sign.
std::string format_fixed(double v, int decimals);

// The shortest decimal text that reads back to `v`, in plain positional notation (0 gives
// "0", -3.5 gives "-3.5", 1e21 gives "1000000000000000000000"); non-finite values as above.
std::string format_shortest(double v);
std::string format_shortest(float v);

// Decimal text of an unsigned integer.
std::string format_uint(std::uint64_t v);

// The same forms appended to `out`, for writers that emit millions of numbers and must not
// allocate per number.
void append_fixed(std::string& out, double v, int decimals);
void append_shortest(std::string& out, double v);
void append_shortest(std::string& out, float v);
void append_uint(std::string& out, std::uint64_t v);

}  // namespace kx
