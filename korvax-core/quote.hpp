// Quoted, escaped forms of user-given names for error messages, so that an unknown name
// with quotes or control characters in it reads unambiguously.
#pragma once

#include <string>
#include <string_view>

namespace kx {

// `s` in double quotes; quotes, backslashes and control characters (C0, DEL and the
// two-byte UTF-8 C1 range) are escaped (\", \\, \n, \r, \t, \0, else \u{hex}).
std::string quoted_debug(std::string_view s);

}  // namespace kx
