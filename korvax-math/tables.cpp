// Lookups over the generated static tables: binary searches, no start-up work.
#include "korvax-math/tables.hpp"

#include <algorithm>

#include "korvax-math/tables_data.hpp"

namespace kx::math {

namespace {

// Returns a pointer to the entry whose projected key equals key, or nullptr. lower_bound needs the
// table ascending by the projection, which the static_asserts below check at compile time. It
// yields the first entry not less than key, so a missing key lands on a larger entry or the end,
// and the equality test turns that into nullptr.
template <class Array, class Key, class Proj>
const typename Array::value_type* find_sorted(const Array& table, const Key& key, Proj proj) {
  const auto it = std::lower_bound(table.begin(), table.end(), key,
                                   [&](const auto& e, const Key& k) { return proj(e) < k; });
  return it != table.end() && proj(*it) == key ? &*it : nullptr;
}

// Names must strictly increase, so a duplicate name fails the check just as an out-of-order one
// does.
template <class Array>
constexpr bool sorted_by_name(const Array& table) {
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (!(table[i - 1].name < table[i].name)) return false;
  }
  return true;
}

template <class Array>
constexpr bool sorted_by_from(const Array& table) {
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (!(table[i - 1].from < table[i].from)) return false;
  }
  return true;
}

// A table edited out of order fails to compile, instead of quietly making the binary searches miss
// entries.
static_assert(sorted_by_name(data::kSymbols));
static_assert(sorted_by_name(data::kLargeOperators));
static_assert(sorted_by_name(data::kDelimiters));
static_assert(sorted_by_from(data::kBbExc) && sorted_by_from(data::kScriptExc) &&
              sorted_by_from(data::kFrakturExc));
static_assert(std::is_sorted(data::kBodySymbols.begin(), data::kBodySymbols.end()));

constexpr auto by_name = [](const auto& e) { return e.name; };
constexpr auto by_from = [](const auto& e) { return e.from; };

template <class Array>
std::optional<char32_t> exception(const Array& table, char32_t c) {
  if (const auto* e = find_sorted(table, c, by_from)) return e->to;
  return std::nullopt;
}

constexpr char32_t kGreekSmallAlpha = 0x03B1, kGreekSmallOmega = 0x03C9;
constexpr char32_t kGreekCapitalAlpha = 0x0391, kGreekCapitalOmega = 0x03A9;

// Inclusive at both ends.
bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

}  // namespace

std::optional<SymbolEntry> symbol(std::string_view name) {
  if (const auto* e = find_sorted(data::kSymbols, name, by_name)) {
    return SymbolEntry{e->cp, static_cast<AtomClass>(e->cls)};
  }
  return std::nullopt;
}

std::optional<char32_t> large_operator(std::string_view name) {
  if (const auto* e = find_sorted(data::kLargeOperators, name, by_name)) return e->cp;
  return std::nullopt;
}

Limits large_operator_limits(char32_t cp) {
  return in(cp, 0x222B, 0x2230) ? Limits::Beside : Limits::Default;
}

std::optional<char32_t> delimiter(std::string_view name) {
  if (const auto* e = find_sorted(data::kDelimiters, name, by_name)) return e->cp;
  return std::nullopt;
}

std::optional<char32_t> bb_exc(char32_t c) { return exception(data::kBbExc, c); }
std::optional<char32_t> script_exc(char32_t c) { return exception(data::kScriptExc, c); }
std::optional<char32_t> fraktur_exc(char32_t c) { return exception(data::kFrakturExc, c); }

// Per-style exceptions are tried first. Anything they leave falls through to arithmetic on the
// style's base code points in kStyleBases, where a zero base leaves that group unmapped. Under
// Default and Italic, small Greek is offset from alpha, so the second letter maps to 0x1D6FC + 1.
char32_t styled_char(MathStyle style, char32_t c) {
  switch (style) {
    case MathStyle::Default:
    case MathStyle::Italic:
      if (c == U'h') return 0x210E;
      if (in(c, kGreekSmallAlpha, kGreekSmallOmega)) return 0x1D6FC + (c - kGreekSmallAlpha);
      break;
    case MathStyle::DoubleStruck:
      if (auto e = bb_exc(c)) return *e;
      break;
    case MathStyle::Script:
      if (auto e = script_exc(c)) return *e;
      break;
    case MathStyle::Fraktur:
      if (auto e = fraktur_exc(c)) return *e;
      break;
    default:
      break;
  }
  // A style code beyond the base table leaves c unchanged. Otherwise letters and digits are offset
  // from their base: for a style whose capital base is B, 'C' becomes B + 2.
  const auto code = static_cast<std::size_t>(style);
  if (code >= data::kStyleBases.size()) return c;
  const data::StyleBases& b = data::kStyleBases[code];
  if (in(c, U'A', U'Z') && b.capital != 0) return b.capital + (c - U'A');
  if (in(c, U'a', U'z') && b.small != 0) return b.small + (c - U'a');
  if (in(c, U'0', U'9') && b.digit != 0) return b.digit + (c - U'0');
  return c;
}

bool is_body_letter(char32_t c) {
  switch (c) {
    case 0x03D1: case 0x03D5: case 0x03D6: case 0x03F0: case 0x03F1: case 0x03F5:
      return true;
    default:
      return in(c, U'A', U'Z') || in(c, U'a', U'z') ||
             in(c, kGreekCapitalAlpha, kGreekCapitalOmega) ||
             in(c, kGreekSmallAlpha, kGreekSmallOmega);
  }
}

// Unlike is_body_letter, this leaves out the Greek capitals and the six listed variant code
// points.
bool is_body_italic_letter(char32_t c) {
  return in(c, U'A', U'Z') || in(c, U'a', U'z') || in(c, kGreekSmallAlpha, kGreekSmallOmega);
}

bool is_body_digit(char32_t c) { return in(c, U'0', U'9'); }

// Depends on kBodySymbols being ascending, which is asserted above.
bool is_body_symbol(char32_t c) {
  return std::binary_search(data::kBodySymbols.begin(), data::kBodySymbols.end(), c);
}

}  // namespace kx::math
