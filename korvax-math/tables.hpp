// Fixed math tables: symbol commands with their atom classes, large operators, delimiter
// names, styled alphanumerics and the characters the "sans" set takes from the body family.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kx::math {

// Atom classes, numbered as items store them.
enum class AtomClass : std::uint8_t { Ord = 0, Op, Bin, Rel, Open, Close, Punct, Inner };

// Where an item's scripts go.
enum class Limits : std::uint8_t { Beside = 0, Above = 1, Default = 2 };

// The style code a list is read with; selects the styled alphanumerics and the face.
enum class MathStyle : std::uint8_t {
  Default = 0,  // math italic letters
  Roman,
  Bold,
  Italic,
  BoldItalic,
  DoubleStruck,
  Script,
  Fraktur,
  SansSerif,
  SansSerifBold,
  Monospace,
};

// The empty delimiter: nothing is drawn and no room is taken.
inline constexpr char32_t kEmptyDelimiter = U'.';

struct SymbolEntry {
  char32_t cp;
  AtomClass cls;
};

// Symbol commands by name (without the backslash), exact and case-sensitive.
std::optional<SymbolEntry> symbol(std::string_view name);

// Large operators by name; all are Op.
std::optional<char32_t> large_operator(std::string_view name);
// Integrals (U+222B to U+2230) keep their scripts beside; the others default.
Limits large_operator_limits(char32_t cp);

// A delimiter by command name or single character; kEmptyDelimiter for ".".
std::optional<char32_t> delimiter(std::string_view name);

// Letters Unicode encodes in the Letterlike Symbols block instead of the alphanumeric block.
std::optional<char32_t> bb_exc(char32_t c);
std::optional<char32_t> script_exc(char32_t c);
std::optional<char32_t> fraktur_exc(char32_t c);

// The code point `c` is drawn as under `style`; unmapped characters keep their code point.
char32_t styled_char(MathStyle style, char32_t c);

// Characters the "sans" set draws from the body family.
bool is_body_letter(char32_t c);
// The body letters that take the italic face under the default and italic styles.
bool is_body_italic_letter(char32_t c);
bool is_body_digit(char32_t c);
bool is_body_symbol(char32_t c);

}  // namespace kx::math
