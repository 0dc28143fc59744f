// The reader of math segments: command names, arguments, delimiters, lists and the commands
// that build constructs; and the label-level entry points.
#include <algorithm>
#include <array>

#include "korvax-math/engine.hpp"
#include "korvax-math/input.hpp"
#include "korvax-text/text.hpp"

namespace kx::math {

namespace {

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// The reservation assumes one byte per code point; longer encodings just grow the string.
std::string to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char32_t c : s) append_utf8(out, c);
  return out;
}

// Only each decoded code point is kept; any other information from the decoder is dropped.
std::u32string to_u32(std::string_view s) {
  const auto cps = text::decode_utf8(s);
  std::u32string out;
  out.reserve(cps.size());
  for (const auto& c : cps) out.push_back(c.cp);
  return out;
}

// Compares a command name with ASCII text.

// Command names are ASCII; anything else has no table entry.
std::optional<std::string> ascii_name(std::u32string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char32_t c : name) {
    if (c >= 0x80) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// Matched exactly against the whole ASCII name and drawn upright with class Op; these entries
// carry no limits setting.
constexpr std::array<std::string_view, 34> kOperatorNames = {
    "ln",     "lg",     "Pr",     "sin",    "cos",    "tan",    "cot",    "sec",    "csc",
    "log",    "exp",    "lim",    "max",    "min",    "sup",    "inf",    "det",    "gcd",
    "deg",    "dim",    "hom",    "ker",    "arg",    "sinh",   "cosh",   "tanh",   "coth",
    "limsup", "liminf", "arcsin", "arccos", "arctan", "argmax", "argmin"};

struct StyleCommand {
  std::string_view name;
  MathStyle style;
};
// Each style applies to the whole argument of its command; mathcal and mathscr map to the same
// style.
constexpr std::array<StyleCommand, 11> kStyleCommands = {{
    {"mathrm", MathStyle::Roman},
    {"mathbf", MathStyle::Bold},
    {"mathit", MathStyle::Italic},
    {"mathbfit", MathStyle::BoldItalic},
    {"mathbb", MathStyle::DoubleStruck},
    {"mathcal", MathStyle::Script},
    {"mathscr", MathStyle::Script},
    {"mathfrak", MathStyle::Fraktur},
    {"mathsf", MathStyle::SansSerif},
    {"mathsfbf", MathStyle::SansSerifBold},
    {"mathtt", MathStyle::Monospace},
}};

struct AccentCommand {
  std::string_view name;
  Accent kind;
};
constexpr std::array<AccentCommand, 13> kAccentCommands = {{
    {"hat", Accent::Hat},
    {"widehat", Accent::WideHat},
    {"check", Accent::Check},
    {"tilde", Accent::Tilde},
    {"widetilde", Accent::WideTilde},
    {"acute", Accent::Acute},
    {"grave", Accent::Grave},
    {"breve", Accent::Breve},
    {"bar", Accent::Bar},
    {"overline", Accent::Overline},
    {"vec", Accent::Vec},
    {"dot", Accent::Dot},
    {"ddot", Accent::Ddot},
}};

struct SpaceCommand {
  std::string_view name;
  float em;
};
// Widths in em, multiplied by the size: at 12 points, \quad is 12 points and "\!" is about -2
// points. The first entry is the backslash-space command.
constexpr std::array<SpaceCommand, 7> kSpaceCommands = {{
    {" ", 0.25f},
    {"!", -0.16667f},
    {",", 0.16667f},
    {":", 0.22222f},
    {";", 0.27778f},
    {"quad", 1.0f},
    {"qquad", 2.0f},
}};

Item item_of(Layout&& l, AtomClass cls, Limits limits = Limits::Default) {
  Item it;
  it.layout = std::move(l);
  it.cls = cls;
  it.limits = limits;
  return it;
}

// Gives -1 for anything that is not a hexadecimal digit, and the caller rejects the colour on
// that.
int hex_digit(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
  return -1;
}

// Space plus the five controls from tab to carriage return (0x09 to 0x0D).
bool is_trim_space(char32_t c) { return c == U' ' || (c >= U'\t' && c <= U'\r'); }

// Only draws without a colour are painted, so an inner colour already set in the body keeps its
// own colour.
void recolor(std::vector<Draw>& draws, Color color) {
  for (Draw& d : draws) {
    std::visit([&](auto& v) {
      if (!v.color) v.color = color;
    }, d);
  }
}

}  // namespace

std::optional<Color> parse_hex_color(std::u32string_view t) {
  while (!t.empty() && is_trim_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_trim_space(t.back())) t.remove_suffix(1);
  if (!t.empty() && t.front() == U'#') t.remove_prefix(1);
  const std::size_t n = t.size();
  // Only these lengths are accepted, counted after trimming and after dropping one leading '#'.
  if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
  std::array<int, 8> d{};
  for (std::size_t i = 0; i < n; ++i) {
    d[i] = hex_digit(t[i]);
    if (d[i] < 0) return std::nullopt;
  }
  std::array<std::uint8_t, 4> rgba{0, 0, 0, 255};
  // In the short forms, each digit is multiplied by 17: 'f' gives 255 and 'a' gives 170.
  const bool short_form = n <= 4;
  const std::size_t channels = short_form ? n : n / 2;
  for (std::size_t k = 0; k < channels; ++k) {
    // "#1a2b3c" gives 26, 43, 60 with alpha left at 255. Only the four- and eight-digit forms set
    // alpha.
    const int v = short_form ? 17 * d[k] : 16 * d[2 * k] + d[2 * k + 1];
    rgba[k] = static_cast<std::uint8_t>(v);
  }
  return Color{rgba[0], rgba[1], rgba[2], rgba[3]};
}

std::vector<Segment> split_segments(std::string_view text) {
  std::vector<Segment> out;
  Segment cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Only "\$" is unescaped here; every other backslash is kept as it is for the math reader.
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '$') {
      cur.text.push_back('$');
      ++i;
    } else if (c == '$') {
      // Each unescaped dollar sign switches between plain and math, so a final unmatched '$' makes
      // the rest of the text a math segment. For "a$x$", the result is plain "a", math "x", then
      // plain "".
      const bool next_math = !cur.math;
      out.push_back(std::move(cur));
      cur = Segment{next_math, {}};
    } else {
      cur.text.push_back(c);
    }
  }
  // The last segment is always pushed, so the result is never empty; an empty text gives one empty
  // plain segment.
  out.push_back(std::move(cur));
  return out;
}

void Engine::begin_segment(std::u32string text) {
  // Only the text and the nesting depth are reset; unknown names and any error carry over between
  // segments.
  text_ = std::move(text);
  depth_ = 0;
}

// pos must be on the backslash. A letter starts a name that runs over all following letters
// ("\frac{" gives "frac"); any other character is a one-character name ("\," gives ","). A
// backslash at end gives an empty name with next one past it.
CommandName Engine::read_command(std::size_t pos, std::size_t end) const {
  const std::size_t first = pos + 1;
  if (first >= end) return {std::u32string_view(), first};
  std::size_t stop = first + 1;
  if (is_ascii_letter(text_[first])) {
    while (stop < end && is_ascii_letter(text_[stop])) ++stop;
  }
  return {std::u32string_view(text_).substr(first, stop - first), stop};
}

// open must be on '{'. For "{a{b}c}" at 0, the result is contents 1 to 6 with next 7. An unclosed
// group runs to end, and both its end and next are end.
ArgRange Engine::matching_brace(std::size_t open, std::size_t end) const {
  // Escaped characters are stepped over, so "\{" and "\}" never count as braces.
  int depth = 0;
  for (std::size_t i = open; i < end; ++i) {
    const char32_t c = text_[i];
    if (c == U'\\') {
      // Skipping the character after a backslash keeps "\{" and "\}" out of the depth count.
      ++i;
    } else if (c == U'{') {
      ++depth;
    } else if (c == U'}' && --depth == 0) {
      return {open + 1, i, i + 1};
    }
  }
  return {open + 1, end, end};
}

ArgRange Engine::read_arg(std::size_t pos, std::size_t end) const {
  while (pos < end && text_[pos] == U' ') ++pos;
  if (pos >= end) return {pos, pos, pos};
  // A command argument is the whole command text, backslash included, so "\frac\alpha b" reads
  // "\alpha" as the numerator.
  if (text_[pos] == U'\\') {
    const CommandName cmd = read_command(pos, end);
    return {pos, cmd.next, cmd.next};
  }
  if (text_[pos] == U'{') return matching_brace(pos, end);
  // Without braces, the argument is one character.
  return {pos, pos + 1, pos + 1};
}

DelimRead Engine::read_delim(std::size_t pos, std::size_t end) const {
  while (pos < end && text_[pos] == U' ') ++pos;
  if (pos >= end) return {kEmptyDelimiter, pos};
  if (text_[pos] == U'\\') {
    const CommandName cmd = read_command(pos, end);
    // A delimiter command that is non-ASCII or has no table entry gives kEmptyDelimiter, so
    // "\left\foo" gets no visible fence.
    const auto name = ascii_name(cmd.name);
    const auto d = name ? delimiter(*name) : std::nullopt;
    return {d.value_or(kEmptyDelimiter), cmd.next};
  }
  const char32_t c = text_[pos];
  std::string one;
  append_utf8(one, c);
  // A single character with no table entry is used as the delimiter itself.
  return {delimiter(one).value_or(c), pos + 1};
}

RightRead Engine::read_until_right(std::size_t pos, std::size_t end) const {
  int depth = 0;
  for (std::size_t i = pos; i < end;) {
    if (text_[i] != U'\\') {
      ++i;
      continue;
    }
    const CommandName cmd = read_command(i, end);
    // Nested \left...\right pairs are counted, so only the \right at depth 0 ends this body. The
    // body stops at that backslash, and next lies past its delimiter. Without a match, the body
    // runs to end with an empty delimiter.
    if (name_is(cmd.name, "left")) {
      ++depth;
    } else if (name_is(cmd.name, "right")) {
      if (depth == 0) {
        const DelimRead d = read_delim(cmd.next, end);
        return {pos, i, d.delim, d.next};
      }
      --depth;
    }
    i = cmd.next;
  }
  return {pos, end, kEmptyDelimiter, end};
}

Layout Engine::read_list(std::size_t start, std::size_t end, ReadState st) {
  return assemble(parse_items(start, end, st), st.level, st.size);
}

std::vector<Item> Engine::parse_items(std::size_t start, std::size_t end, ReadState st) {
  std::vector<Item> items;
  // After a failure each nested call returns at once, so the recursion unwinds without reading
  // further.
  if (error_) return items;
  // depth_ counts the nested parse_items calls for the segment and bounds the recursion. It is
  // raised only after this check, so the early return keeps it balanced with the decrement below.
  if (depth_ >= kMaxNesting) {
    fail(Error::value(std::string(kTooDeep)));
    return items;
  }
  ++depth_;
  std::size_t i = start;
  while (i < end && !error_) {
    const char32_t c = text_[i];
    if (c == U' ') {
      ++i;
    } else if (c == U'^' || c == U'_') {
      Item nucleus;
      // A script with nothing before it gets a default Ord item as its nucleus.
      if (!items.empty()) {
        nucleus = std::move(items.back());
        items.pop_back();
      }
      const ScriptChild child = script_child(st.level, st.size);
      const ReadState cs{st.style, child.level, child.size, false};
      std::optional<Layout> sup, sub;
      while (i < end && (text_[i] == U'^' || text_[i] == U'_')) {
        auto& slot = text_[i] == U'^' ? sup : sub;
        // At most one '^' and one '_' attach. A second script of the same kind ends the loop, and
        // the outer loop then scripts the item just built, so "x^a^b" reads as (x^a)^b.
        if (slot) break;
        const ArgRange a = read_arg(i + 1, end);
        slot = read_list(a.start, a.end, cs);
        i = a.next;
        while (i < end && text_[i] == U' ') ++i;
      }
      items.push_back(attach_scripts(std::move(nucleus), std::move(sup), std::move(sub),
                                     st.display, st.size));
    } else if (c == U'{') {
      const ArgRange g = matching_brace(i, end);
      items.push_back(item_of(read_list(g.start, g.end, st), AtomClass::Ord));
      i = g.next;
    } else if (c == U'\\') {
      const CommandName cmd = read_command(i, end);
      if (name_is(cmd.name, "displaystyle")) {
        // Style changes are made to this list's local state only, so they reach the later atoms of
        // this list and of groups read after them, never the enclosing list.
        st.display = true;
        i = cmd.next;
      } else if (name_is(cmd.name, "textstyle") || name_is(cmd.name, "scriptstyle") ||
                 name_is(cmd.name, "scriptscriptstyle")) {
        st.display = false;
        i = cmd.next;
      } else if (name_is(cmd.name, "limits") || name_is(cmd.name, "nolimits")) {
        // Changes the preceding item's limits and is ignored when there is none.
        if (!items.empty()) items.back().limits = name_is(cmd.name, "limits") ? Limits::Above : Limits::Beside;
        i = cmd.next;
      } else {
        CommandRead r = parse_command(i, end, st);
        if (r.item) items.push_back(std::move(*r.item));
        // max guarantees progress of at least one character, even for a command read that does not
        // advance.
        i = std::max(r.next, i + 1);
      }
    } else {
      char32_t shown = c;
      AtomClass cls = AtomClass::Ord;
      switch (c) {
        case U'(': case U'[': cls = AtomClass::Open; break;
        case U')': case U']': case U'!': cls = AtomClass::Close; break;
        case U'+': cls = AtomClass::Bin; break;
        // '-' is drawn as U+2212 MINUS SIGN and '*' as U+2217 ASTERISK OPERATOR, both with class
        // Bin.
        case U'-': cls = AtomClass::Bin; shown = U'\u2212'; break;
        case U'*': cls = AtomClass::Bin; shown = U'\u2217'; break;
        case U',': case U';': cls = AtomClass::Punct; break;
        case U'<': case U'=': case U'>': cls = AtomClass::Rel; break;
        default: break;
      }
      items.push_back(item_of(styled_glyph_box(shown, st.style, st.size), cls));
      ++i;
    }
  }
  --depth_;
  return items;
}

std::optional<Item> Engine::unknown_command(std::u32string_view name, float size) {
  // The name is recorded even when it is empty, and it stays recorded across segments until the
  // engine is discarded.
  unknown_.push_back(to_utf8(name));
  // A lone backslash at the end of a segment is drawn as itself.
  const std::u32string_view shown = name.empty() ? std::u32string_view(U"\\") : name;
  return item_of(upright_run(shown, size), AtomClass::Ord);
}

// Splits an environment body into rows at "\\" and cells at '&', but only outside braces and
// nested \begin...\end, so separators inside those stay with their cell.
std::vector<std::vector<Layout>> Engine::read_cells(std::size_t start, std::size_t end,
                                                    ReadState st) {
  std::vector<std::vector<Layout>> rows;
  std::vector<Layout> row;
  std::size_t cell = start;
  int depth = 0, envs = 0;
  const auto close_cell = [&](std::size_t stop) { row.push_back(read_list(cell, stop, st)); };
  for (std::size_t i = start; i < end;) {
    const char32_t c = text_[i];
    if (c == U'{') {
      ++depth;
      ++i;
    } else if (c == U'}') {
      --depth;
      ++i;
    } else if (c == U'\\') {
      // Nested environments keep their own separators.
      const CommandName cmd = read_command(i, end);
      if (name_is(cmd.name, "begin")) ++envs;
      if (name_is(cmd.name, "end")) --envs;
      // The row command is read as a one-character name, a single backslash.
      if (depth == 0 && envs == 0 && name_is(cmd.name, "\\")) {
        close_cell(i);
        rows.push_back(std::move(row));
        row.clear();
        cell = cmd.next;
      }
      i = cmd.next;
    } else if (c == U'&' && depth == 0 && envs == 0) {
      close_cell(i);
      cell = i + 1;
      ++i;
    } else {
      ++i;
    }
  }
  bool blank = true;
  for (std::size_t i = cell; i < end; ++i) blank = blank && text_[i] == U' ';
  // The final cell is kept when it holds more than spaces or when its row already has cells, so a
  // trailing "\\" adds no empty row: "a&b\\" gives one row [a, b].
  if (!blank || !row.empty()) {
    close_cell(end);
    rows.push_back(std::move(row));
  }
  return rows;
}

CommandRead Engine::parse_command(std::size_t pos, std::size_t end, ReadState st) {
  const CommandName cmd = read_command(pos, end);
  const std::u32string_view name = cmd.name;
  const float size = st.size;
  std::size_t p = cmd.next;

  if (name_is(name, "frac") || name_is(name, "tfrac") || name_is(name, "dfrac") || name_is(name, "binom")) {
    const ArgRange a = read_arg(p, end);
    const ArgRange b = read_arg(a.next, end);
    // Numerator and denominator are read one script level down and never in display style; tfrac
    // and dfrac are read the same way as frac.
    const ScriptChild child = script_child(st.level, size);
    const ReadState cs{st.style, child.level, child.size, false};
    Layout num = read_list(a.start, a.end, cs);
    Layout den = read_list(b.start, b.end, cs);
    if (name_is(name, "binom")) {
      // binom passes false where frac passes true, and wraps the result in parentheses as an Inner
      // atom.
      return {item_of(make_delim(fraction(std::move(num), std::move(den), false, size), U'(',
                                 U')', size),
                      AtomClass::Inner),
              b.next};
    }
    return {item_of(fraction(std::move(num), std::move(den), true, size), AtomClass::Ord),
            b.next};
  }
  if (name_is(name, "sqrt")) {
    std::size_t q = p;
    while (q < end && text_[q] == U' ') ++q;
    std::optional<Layout> degree;
    if (q < end && text_[q] == U'[') {
      // The degree ends at the first ']', without nesting. With no ']' at all, p stays put, so the
      // '[' is read as the radicand.
      std::size_t close = q + 1;
      while (close < end && text_[close] != U']') ++close;
      if (close < end) {
        const ScriptChild dc = script_child(std::max(st.level, 1), size);
        // The degree is read at level 2, with the size script_child gives for one level below
        // max(level, 1).
        degree = read_list(q + 1, close, ReadState{st.style, 2, dc.size, false});
        p = close + 1;
      }
    }
    const ArgRange r = read_arg(p, end);
    Layout radicand = read_list(r.start, r.end, st);
    return {item_of(make_radical(std::move(radicand), std::move(degree), size), AtomClass::Ord),
            r.next};
  }
  if (name_is(name, "left")) {
    const DelimRead left = read_delim(p, end);
    const RightRead body = read_until_right(left.next, end);
    // The body keeps the surrounding state; next lies past the closing delimiter.
    Layout inner = read_list(body.start, body.end, st);
    return {item_of(make_delim(std::move(inner), left.delim, body.right, size), AtomClass::Inner),
            body.next};
  }
  // A stray \right consumes its delimiter and adds nothing.
  if (name_is(name, "right")) return {std::nullopt, read_delim(p, end).next};
  if (name_is(name, "text") || name_is(name, "operatorname")) {
    const ArgRange a = read_arg(p, end);
    // The argument is taken verbatim, so any commands inside it are not interpreted.
    const std::u32string_view verbatim = std::u32string_view(text_).substr(a.start, a.end - a.start);
    if (name_is(name, "operatorname")) return {item_of(upright_run(verbatim, size), AtomClass::Op), a.next};
    auto run = text_run(to_utf8(verbatim), size);
    if (!run.ok()) {
      // A shaping failure is recorded on the engine, and the enclosing reads then stop.
      fail(run.error());
      return {std::nullopt, a.next};
    }
    return {item_of(std::move(run.value()), AtomClass::Ord), a.next};
  }
  for (const StyleCommand& sc : kStyleCommands) {
    if (!name_is(name, sc.name)) continue;
    const ArgRange a = read_arg(p, end);
    ReadState s = st;
    s.style = sc.style;
    return {item_of(read_list(a.start, a.end, s), AtomClass::Ord), a.next};
  }
  for (const AccentCommand& ac : kAccentCommands) {
    if (!name_is(name, ac.name)) continue;
    const ArgRange a = read_arg(p, end);
    return {item_of(accent(ac.kind, read_list(a.start, a.end, st), size), AtomClass::Ord), a.next};
  }
  if (name_is(name, "textcolor") || name_is(name, "colorbox")) {
    const ArgRange c = read_arg(p, end);
    const ArgRange b = read_arg(c.next, end);
    // The colour comes from the raw argument text; a colour that does not parse leaves the body as
    // it is, for both commands.
    const auto color = parse_hex_color(std::u32string_view(text_).substr(c.start, c.end - c.start));
    Layout body = read_list(b.start, b.end, st);
    if (color && name_is(name, "textcolor")) {
      recolor(body.draws, *color);
    } else if (color) {
      // With size 10 the pad is 1 point, and the box runs from (-1, -(ascent + 1)) to (width + 1,
      // depth + 1), y down.
      const float pad = 0.1f * size;
      std::vector<Draw> draws;
      draws.reserve(body.draws.size() + 1);
      // The box is inserted first so it paints beneath the body's draws.
      draws.push_back(FillDraw{rect_path(-pad, -(body.ascent + pad), body.width + pad,
                                         body.depth + pad),
                               *color});
      for (Draw& d : body.draws) draws.push_back(std::move(d));
      body.draws = std::move(draws);
    }
    return {item_of(std::move(body), AtomClass::Ord), b.next};
  }
  if (name_is(name, "begin")) {
    const ArgRange n = read_arg(p, end);
    // The environment name is the raw argument text, passed as it is to environment().
    const std::u32string env(std::u32string_view(text_).substr(n.start, n.end - n.start));
    // The body runs to the matching \end; nested environments of any name count.
    int depth = 0;
    std::size_t body_end = end, next = end;
    for (std::size_t i = n.next; i < end;) {
      if (text_[i] != U'\\') {
        ++i;
        continue;
      }
      const CommandName c = read_command(i, end);
      if (name_is(c.name, "begin")) {
        ++depth;
      } else if (name_is(c.name, "end")) {
        if (depth == 0) {
          body_end = i;
          // next lies past the \end's name argument; with no matching \end, the body and next both
          // run to end.
          next = read_arg(c.next, end).next;
          break;
        }
        --depth;
      }
      i = c.next;
    }
    auto rows = read_cells(n.next, body_end, st);
    return {item_of(environment(env, std::move(rows), size), AtomClass::Inner), next};
  }
  for (const SpaceCommand& sp : kSpaceCommands) {
    if (!name_is(name, sp.name)) continue;
    Item it;
    // An explicit space has only a width and no draws; its is_space flag keeps assemble from
    // adding inter-atom space next to it.
    it.layout.width = sp.em * size;
    it.is_space = true;
    return {std::move(it), p};
  }
  const auto ascii = ascii_name(name);
  // The lookup order is operator names, then symbols, then large operators; anything else,
  // including any non-ASCII name, becomes an unknown command.
  if (ascii) {
    for (const std::string_view op : kOperatorNames) {
      if (*ascii == op) return {item_of(upright_run(name, size), AtomClass::Op), p};
    }
    if (const auto sym = symbol(*ascii)) {
      return {item_of(styled_glyph_box(sym->cp, st.style, size), sym->cls), p};
    }
    if (const auto op = large_operator(*ascii)) {
      return {item_of(op_glyph(*op, st.display, size), AtomClass::Op, large_operator_limits(*op)),
              p};
    }
  }
  return {unknown_command(name, size), p};
}

fonts::MathFontSet math_fonts_for_kind(std::string_view kind) {
  const auto body = fonts::body_faces();
  return fonts::math_fonts(fonts::math_font(), body, kind);
}

Result<Layout> build_layout(const fonts::MathFontSet& set, std::string_view text, float size) {
  std::optional<Engine> engine;
  // An engine is built only when the text contains '$'; otherwise the label is shaped as one plain
  // run.
  if (text.find('$') != std::string_view::npos) engine = Engine::from_set(set);
  if (!engine) {
    // No math, or a math face that does not parse: one plain shaped run.
    const FontData& face = set.want_bold ? (set.want_italic ? set.bold_italic : set.bold)
                                         : (set.want_italic ? set.italic : set.regular);
    return shaped_layout(face, set.fallback, text, size);
  }
  std::vector<Layout> parts;
  for (Segment& seg : split_segments(text)) {
    // Empty segments, such as the one after a closing '$' at the end, are skipped.
    if (seg.text.empty()) continue;
    if (!seg.math) {
      auto l = engine->shaped_text_layout(engine->body_font(set.want_bold, set.want_italic),
                                          set.fallback, seg.text, size);
      if (!l.ok()) return l.error();
      parts.push_back(std::move(l.value()));
      continue;
    }
    std::u32string chars = to_u32(seg.text);
    const std::size_t n = chars.size();
    engine->begin_segment(std::move(chars));
    Layout l = engine->read_list(0, n, ReadState{MathStyle::Default, 0, size, false});
    // The first failing segment ends the whole label with that error.
    if (engine->error()) return *engine->error();
    parts.push_back(std::move(l));
  }
  // A single part is returned unchanged; more parts are joined left to right along a shared
  // baseline.
  if (parts.size() == 1) return std::move(parts.front());
  Hbuild hb;
  for (Layout& l : parts) hb.push(std::move(l));
  return std::move(hb).finish();
}

Result<std::vector<std::string>> unknown_commands(const fonts::MathFontSet& set,
                                                  std::string_view text, float size) {
  // Without '$', or when the engine cannot be built, there are no math segments, so the list is
  // empty.
  if (text.find('$') == std::string_view::npos) return std::vector<std::string>{};
  auto engine = Engine::from_set(set);
  if (!engine) return std::vector<std::string>{};
  for (Segment& seg : split_segments(text)) {
    if (!seg.math || seg.text.empty()) continue;
    std::u32string chars = to_u32(seg.text);
    const std::size_t n = chars.size();
    engine->begin_segment(std::move(chars));
    (void)engine->read_list(0, n, ReadState{MathStyle::Default, 0, size, false});
    if (engine->error()) return *engine->error();
  }
  return engine->unknown();
}

}  // namespace kx::math
