// The fixed math tables: symbol and operator lookup, delimiter names, styled alphanumerics
// with their Letterlike Symbols holes, and the characters the "sans" set takes from the body.
#include <gtest/gtest.h>

#include "korvax-math/tables.hpp"
#include "korvax-math/tables_data.hpp"

namespace {

using kx::math::AtomClass;
using kx::math::Limits;
using kx::math::MathStyle;
using kx::math::styled_char;

// Checks `symbol()` by name: each row must give the listed code point and atom class. Some names
// share a code point but differ in class (`perp` is Rel and `bot` is Ord, both U+22A5; `ldots` is
// Punct and `dots` is Inner, both U+2026), so the class belongs to the name, not the character.
TEST(MathTables, SymbolCommandsGiveCodePointAndClass) {
  struct Case {
    const char* name;
    char32_t cp;
    AtomClass cls;
  };
  const Case cases[] = {
      {"alpha", 0x03B1, AtomClass::Ord},      {"epsilon", 0x03B5, AtomClass::Ord},
      {"varepsilon", 0x03B5, AtomClass::Ord}, {"Omega", 0x03A9, AtomClass::Ord},
      {"checkmark", 0x2713, AtomClass::Ord},  {"pm", 0x00B1, AtomClass::Bin},
      {"triangleright", 0x25B7, AtomClass::Bin}, {"le", 0x2264, AtomClass::Rel},
      {"nwarrow", 0x2196, AtomClass::Rel},    {"perp", 0x22A5, AtomClass::Rel},
      {"bot", 0x22A5, AtomClass::Ord},        {"langle", 0x27E8, AtomClass::Open},
      {"rfloor", 0x230B, AtomClass::Close},   {"ldots", 0x2026, AtomClass::Punct},
      {"dots", 0x2026, AtomClass::Inner},     {"ddots", 0x22F1, AtomClass::Inner},
  };
  for (const auto& c : cases) {
    const auto s = kx::math::symbol(c.name);
    // `ASSERT` ends this case before `s` is dereferenced below, so a missing name fails cleanly
    // instead of crashing.
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->cp, c.cp) << c.name;
    EXPECT_EQ(s->cls, c.cls) << c.name;
  }
  // The symbol table's size is pinned, so adding or removing any entry means changing this count.
  EXPECT_EQ(kx::math::data::kSymbols.size(), 178u);
  // Exact, case-sensitive names; large operators are not symbols.
  for (const char* name : {"foo", "Alpha", "ALPHA", "alpha ", "", "sum", "frac"}) {
    // A trailing space or a change of case is a miss. `sum` belongs to the large-operator table,
    // not this one.
    EXPECT_FALSE(kx::math::symbol(name)) << name;
  }
  // Both lookups are dereferenced unchecked, so both names must exist. Names that differ only in
  // case give different code points.
  EXPECT_NE(kx::math::symbol("Rightarrow")->cp, kx::math::symbol("rightarrow")->cp);
}

// `large_operator` returns only the code point, and `large_operator_limits` is then keyed by that
// code point. In these cases the integrals place limits Beside, while the sums and big set
// operators use Default.
TEST(MathTables, LargeOperatorsAndTheirLimits) {
  struct Case {
    const char* name;
    char32_t cp;
    Limits limits;
  };
  const Case cases[] = {
      {"sum", 0x2211, Limits::Default},      {"prod", 0x220F, Limits::Default},
      {"int", 0x222B, Limits::Beside},       {"iiint", 0x222D, Limits::Beside},
      {"oint", 0x222E, Limits::Beside},      {"bigcup", 0x22C3, Limits::Default},
      {"bigsqcup", 0x2A06, Limits::Default}, {"biguplus", 0x2A04, Limits::Default},
  };
  for (const auto& c : cases) {
    const auto cp = kx::math::large_operator(c.name);
    // `ASSERT` guards the `*cp` dereferences on the next two lines.
    ASSERT_TRUE(cp) << c.name;
    EXPECT_EQ(*cp, c.cp) << c.name;
    EXPECT_EQ(kx::math::large_operator_limits(*cp), c.limits) << c.name;
  }
  // `alpha` is a symbol, not a large operator, so the two tables do not answer each other's names.
  EXPECT_FALSE(kx::math::large_operator("alpha"));
  EXPECT_FALSE(kx::math::large_operator("Sum"));
  // The operator glyph stores its character as three UTF-8 bytes.
  for (const auto& op : kx::math::data::kLargeOperators) {
    // Any entry added to `kLargeOperators` outside U+2000..U+2FFF fails here.
    EXPECT_TRUE(op.cp >= 0x2000 && op.cp <= 0x2FFF) << op.name;
  }
}

// `delimiter` takes command names and single characters alike, and `.` gives `kEmptyDelimiter`.
// Matching is case-sensitive (`VERT` fails), and only listed characters pass (`<` fails).
TEST(MathTables, DelimiterNames) {
  struct Case {
    const char* name;
    char32_t cp;
  };
  const Case cases[] = {
      {"Vert", 0x2016},  {"|", 0x007C},      {"vert", 0x007C},      {"langle", 0x27E8},
      {"rangle", 0x27E9}, {"lbrace", 0x007B}, {"{", 0x007B},         {"(", 0x0028},
      {"/", 0x002F},     {"backslash", 0x5C}, {"downarrow", 0x2193}, {".", kx::math::kEmptyDelimiter},
  };
  for (const auto& c : cases) {
    const auto cp = kx::math::delimiter(c.name);
    ASSERT_TRUE(cp) << c.name;
    EXPECT_EQ(*cp, c.cp) << c.name;
  }
  for (const char* name : {"foo", "VERT", "<", "x", ""}) EXPECT_FALSE(kx::math::delimiter(name)) << name;
}

// The styled blocks are contiguous except where a letter already exists in Letterlike Symbols. For
// example, double-struck A is U+1D538 and D is U+1D53B (A + 3), even though C is U+2102, so the
// hole keeps its slot. Likewise script f is U+1D4BB: small a sits at U+1D4B6, and f is five past
// it.
TEST(MathTables, StyledAlphanumericsFollowTheBlockAndItsHoles) {
  struct Case {
    MathStyle style;
    char32_t in, out;
  };
  const Case cases[] = {
      // Double-struck: the seven letterlike capitals, the rest from U+1D538.
      {MathStyle::DoubleStruck, U'C', 0x2102}, {MathStyle::DoubleStruck, U'H', 0x210D},
      {MathStyle::DoubleStruck, U'N', 0x2115}, {MathStyle::DoubleStruck, U'P', 0x2119},
      {MathStyle::DoubleStruck, U'Q', 0x211A}, {MathStyle::DoubleStruck, U'R', 0x211D},
      {MathStyle::DoubleStruck, U'Z', 0x2124}, {MathStyle::DoubleStruck, U'A', 0x1D538},
      {MathStyle::DoubleStruck, U'B', 0x1D539}, {MathStyle::DoubleStruck, U'D', 0x1D53B},
      {MathStyle::DoubleStruck, U'a', 0x1D552}, {MathStyle::DoubleStruck, U'7', 0x1D7DF},
      // Script: e, g, o and seven capitals are letterlike; digits stay plain.
      {MathStyle::Script, U'e', 0x212F}, {MathStyle::Script, U'g', 0x210A},
      {MathStyle::Script, U'o', 0x2134}, {MathStyle::Script, U'B', 0x212C},
      {MathStyle::Script, U'A', 0x1D49C}, {MathStyle::Script, U'f', 0x1D4BB},
      {MathStyle::Script, U'3', U'3'},
      {MathStyle::Fraktur, U'Z', 0x2128}, {MathStyle::Fraktur, U'A', 0x1D504},
      {MathStyle::Fraktur, U'z', 0x1D537},
      // Default and italic: h is the Planck constant, the other small letters from U+1D44E.
      {MathStyle::Default, U'h', 0x210E}, {MathStyle::Default, U'a', 0x1D44E},
      {MathStyle::Default, U'g', 0x1D454}, {MathStyle::Default, U'i', 0x1D456},
      {MathStyle::Default, U'z', 0x1D467}, {MathStyle::Italic, U'h', 0x210E},
      {MathStyle::Default, U'A', 0x1D434}, {MathStyle::Default, U'1', U'1'},
      {MathStyle::Default, 0x03B1, 0x1D6FC}, {MathStyle::Default, 0x03C9, 0x1D714},
      {MathStyle::Italic, 0x03C2, 0x1D70D}, {MathStyle::Default, 0x0393, 0x0393},
      // Only the default and italic styles map Greek.
      {MathStyle::Bold, 0x03B1, 0x03B1}, {MathStyle::BoldItalic, 0x03B1, 0x03B1},
      {MathStyle::Bold, U'A', 0x1D400}, {MathStyle::Bold, U'0', 0x1D7CE},
      {MathStyle::Bold, U'h', 0x1D421}, {MathStyle::BoldItalic, U'z', 0x1D49B},
      {MathStyle::Roman, U'h', U'h'}, {MathStyle::Roman, U'5', U'5'},
      {MathStyle::SansSerif, U'9', 0x1D7EB}, {MathStyle::SansSerifBold, U'a', 0x1D5EE},
      {MathStyle::Monospace, U'Z', 0x1D689}, {MathStyle::Monospace, U'0', 0x1D7F6},
      // Everything else keeps its code point.
      {MathStyle::Bold, U'+', U'+'}, {MathStyle::DoubleStruck, 0x2211, 0x2211},
  };
  // On failure the message gives the style as its enum integer and the input code point in hex.
  for (const auto& c : cases) {
    EXPECT_EQ(styled_char(c.style, c.in), c.out)
        << "style " << static_cast<int>(c.style) << " U+" << std::hex << static_cast<unsigned>(c.in);
  }
}

// Each exception table answers only its hole letters. Any other letter gives an empty result,
// which leaves the caller to use the block offset.
TEST(MathTables, ExceptionTablesAnswerOnlyTheirLetters) {
  EXPECT_EQ(kx::math::bb_exc(U'R'), 0x211Du);
  EXPECT_FALSE(kx::math::bb_exc(U'A'));
  EXPECT_EQ(kx::math::script_exc(U'M'), 0x2133u);
  EXPECT_FALSE(kx::math::script_exc(U'm'));
  EXPECT_EQ(kx::math::fraktur_exc(U'I'), 0x2111u);
  EXPECT_FALSE(kx::math::fraktur_exc(U'i'));
}

// These predicates sort characters into body letters, upright or italic letters, digits and
// symbols.
TEST(MathTables, BodyFamilyCharacters) {
  using namespace kx::math;
  // Letters: Latin, Greek capitals and small letters, the six symbol variants.
  for (char32_t c : {U'A', U'z', char32_t{0x0391}, char32_t{0x03A9}, char32_t{0x03B1},
                     char32_t{0x03C9}, char32_t{0x03D1}, char32_t{0x03F5}}) {
    EXPECT_TRUE(is_body_letter(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Greek code points next to the accepted ones are rejected, so the letter test is more than one
  // plain block range.
  for (char32_t c : {U'0', U'@', char32_t{0x03D0}, char32_t{0x0390}, char32_t{0x03CA}}) {
    EXPECT_FALSE(is_body_letter(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Greek capitals and the symbol variants stay upright.
  EXPECT_TRUE(is_body_italic_letter(U'q'));
  // Small Greek letters are italic, like small Latin ones.
  EXPECT_TRUE(is_body_italic_letter(0x03B2));
  EXPECT_FALSE(is_body_italic_letter(0x0393));
  EXPECT_FALSE(is_body_italic_letter(0x03D5));
  // Digits are the ASCII range `0`–`9`, and letters are not digits.
  EXPECT_TRUE(is_body_digit(U'0') && is_body_digit(U'9') && !is_body_digit(U'a'));
  for (char32_t c : {U'!', U'\\', U'|', U'?', char32_t{0x00AC}, char32_t{0x2212},
                     char32_t{0x2265}, char32_t{0x2033}}) {
    EXPECT_TRUE(is_body_symbol(c)) << std::hex << static_cast<unsigned>(c);
  }
  // The hyphen-minus is not a body symbol, though U+2212 is. The large operator U+2211 is also
  // excluded.
  for (char32_t c : {U'-', U'*', U'&', U'{', char32_t{0x2211}, U'a'}) {
    EXPECT_FALSE(is_body_symbol(c)) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
