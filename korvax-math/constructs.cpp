// The larger constructs on the box model: fractions, radicals, delimiters sized to their
// content, large operators, accents drawn as vector marks, and matrices.
#include <algorithm>
#include <array>
#include <cmath>

#include "korvax-math/engine.hpp"

namespace kx::math {

namespace {

// Moves every draw of l into out after offsetting it by (dx, dy), so l's draws are left
// moved-from; callers read the widths and depths they need from l before or without touching its
// draws again.
void append_draws(std::vector<Draw>& out, Layout& l, float dx, float dy) {
  place(l.draws, dx, dy);
  for (Draw& d : l.draws) out.push_back(std::move(d));
}


// An assembly never repeats its extenders more often than this, whatever the target.
constexpr int kMaxExtenderRepeats = 64;
// Capacity of the part array handed to vertical_assembly; a face reporting more parts than this is
// refused rather than read past the array.
constexpr std::size_t kMaxAssemblyParts = 16;

}  // namespace

// Coordinates grow downwards, so the numerator is drawn at -u (above the baseline) and the
// denominator at +v; ascent and depth are measured from the baseline.
Layout Engine::fraction(Layout&& num, Layout&& den, bool ruled, float size) const {
  const auto c = [&](MathConstant k) { return math_.constant(k, size); };
  const float axis = c(MathConstant::AxisHeight);
  const float half = ruled ? c(MathConstant::FractionRuleThickness) / 2.0f : 0.0f;
  const float num_gap = ruled ? c(MathConstant::FractionNumeratorGapMin) : 0.05f * size;
  const float den_gap = ruled ? c(MathConstant::FractionDenominatorGapMin) : 0.05f * size;
  // The numerator's baseline is raised by the font's minimum shift or further, so that its lowest
  // ink (num.depth) stays num_gap above the top of the rule, which sits at axis + half.
  const float u = std::max(c(MathConstant::FractionNumeratorShiftUp),
                           num_gap + num.depth + axis + half);
  const float v = std::max(c(MathConstant::FractionDenominatorShiftDown),
                           den_gap + (den.ascent - axis) + half);
  // Each part is centred in the wider of the two, with pad on both sides; e.g. widths 3 and 5 at
  // size 10 give w = 5, pad 1.2, out.width 7.4 and the numerator drawn from x = 2.2.
  const float pad = 0.12f * size;
  const float w = std::max(num.width, den.width);
  Layout out;
  out.width = w + 2.0f * pad;
  out.ascent = u + num.ascent;
  out.depth = v + den.depth;
  out.draws.reserve(num.draws.size() + den.draws.size() + 1);
  append_draws(out.draws, num, (w - num.width) / 2.0f + pad, -u);
  append_draws(out.draws, den, (w - den.width) / 2.0f + pad, v);
  if (ruled) {
    // The rule is centred on the math axis (axis above the baseline) and stops 0.03 * size short
    // of each edge of the padded box.
    out.draws.push_back(FillDraw{rect_path(0.03f * size, -axis - half, out.width - 0.03f * size,
                                           -axis + half),
                                 std::nullopt});
  }
  return out;
}

// Tries the math font, then the stix face when one exists, and otherwise falls back to glyph 0 of
// the math font; the face pointer is never null.
std::pair<const MathFont*, std::uint16_t> Engine::big_glyph(char32_t c) const {
  if (const auto g = math_.glyph(c)) return {&math_, *g};
  if (const MathFont* stix = this->stix()) {
    if (const auto g = stix->glyph(c)) return {stix, *g};
  }
  return {&math_, 0};
}

Layout Engine::make_radical(Layout&& radicand, std::optional<Layout>&& degree,
                            float size) const {
  const auto c = [&](MathConstant k) { return math_.constant(k, size); };
  const float t = c(MathConstant::RadicalRuleThickness);
  const float g = c(MathConstant::RadicalVerticalGap);
  const float extra = c(MathConstant::RadicalExtraAscender);
  const float kb = c(MathConstant::RadicalKernBeforeDegree);
  const float ka = c(MathConstant::RadicalKernAfterDegree);
  const float raise = c(MathConstant::RadicalDegreeBottomRaisePercent);

  const auto [face, base] = big_glyph(U'\u221A');
  // The variant is asked to cover the radicand's full height plus the gap and the rule's
  // thickness.
  const std::uint16_t sign =
      face->vertical_variant(base, size, radicand.ascent + radicand.depth + g + t);
  const float s = size / face->units_per_em();
  const float top = radicand.ascent + g + t;
  // Room left of the sign for the degree and both kerns, clamped at zero because the kerns can be
  // negative.
  const float x0 = degree ? std::max(0.0f, degree->width + kb + ka) : 0.0f;
  const auto b = face->bounds(sign).value_or(GlyphBounds{});
  const float a = face->advance(sign, size);

  Layout out;
  out.draws.reserve(radicand.draws.size() + (degree ? degree->draws.size() : 0) + 2);
  // The sign's outline with the top of its ink at the top of the rule.
  const float sign_y = -top + static_cast<float>(b.y_max) * s;
  out.draws.push_back(FillDraw{face->outline(sign, size, Point{x0, sign_y}), std::nullopt});
  // The rule begins at the sign's advance and is t thick, so its lower edge lies g above the
  // radicand's ascent.
  out.draws.push_back(
      FillDraw{rect_path(x0 + a, -top, x0 + a + radicand.width, -(top - t)), std::nullopt});
  const float rw = radicand.width, rd = radicand.depth;
  append_draws(out.draws, radicand, x0 + a, 0.0f);
  if (degree) {
    // The degree ends max(ka, 0) before the sign, and its left edge is clamped at x = 0; its ink
    // bottom is lifted raise * top above the baseline.
    const float dx = std::max(0.0f, x0 - std::max(ka, 0.0f) - degree->width);
    append_draws(out.draws, *degree, dx, -(raise * top + degree->depth));
  }
  out.width = x0 + a + rw;
  out.ascent = top + extra;
  const float sign_height = static_cast<float>(b.y_max - b.y_min) * s;
  // The sign's ink runs sign_height down from the top of the rule, so only what passes the
  // baseline counts as depth, and never less than the radicand's own depth.
  out.depth = std::max(rd, sign_height - top);
  return out;
}

Layout Engine::centred_glyph(const MathFont& face, std::uint16_t base, std::uint16_t chosen,
                             char32_t c, float size, float axis) const {
  const float s = size / face.units_per_em();
  const auto b = face.bounds(chosen).value_or(GlyphBounds{});
  const float y_min = static_cast<float>(b.y_min) * s, y_max = static_cast<float>(b.y_max) * s;
  // Shifts the glyph so the middle of its ink sits on the axis; e.g. ink from -2 to 8 with axis
  // 2.5 gives dy = 0.5, ascent 7.5 and depth 2.5.
  const float dy = (y_min + y_max) / 2.0f - axis;
  Layout out;
  out.width = face.advance(chosen, size);
  out.ascent = std::max(y_max - dy, 0.0f);
  out.depth = std::max(dy - y_min, 0.0f);
  // Only the base glyph is drawn as a glyph run carrying the character c; any other variant is
  // drawn as a filled outline.
  if (chosen == base) {
    out.draws.push_back(GlyphDraw{single_glyph_run(face, chosen, c, size), 0.0f, dy, std::nullopt});
  } else {
    out.draws.push_back(FillDraw{face.outline(chosen, size, Point{0.0, dy}), std::nullopt});
  }
  return out;
}

std::optional<Layout> Engine::assembled_glyph(const MathFont& face, std::uint16_t base, float size,
                                              float target, float axis) const {
  std::array<AssemblyPart, kMaxAssemblyParts> parts{};
  const std::size_t n = face.vertical_assembly(base, parts, nullptr);
  // No parts means the face has no assembly for this glyph; more parts than the array holds is
  // treated the same way.
  if (n == 0 || n > parts.size()) return std::nullopt;
  const float s = size / face.units_per_em();
  const float overlap_min = static_cast<float>(face.min_connector_overlap()) * s;
  // Repeat the extenders until the parts, overlapped as little as allowed, reach the target.
  float fixed = 0.0f, ext = 0.0f;
  std::size_t fixed_n = 0, ext_n = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float adv = static_cast<float>(parts[i].full_advance) * s;
    if (parts[i].extender) {
      ext += adv;
      ++ext_n;
    } else {
      fixed += adv;
      ++fixed_n;
    }
  }
  int repeats = 0;
  // longest(r) is the height with r repeats of every extender and the minimal overlap at each of
  // the count(r) - 1 joints; e.g. fixed 10, ext 4, one extender, overlap_min 1 and target 20 need
  // r = 4 (26 - 5 = 21).
  const auto count = [&](int r) { return fixed_n + static_cast<std::size_t>(r) * ext_n; };
  const auto longest = [&](int r) {
    const std::size_t k = count(r);
    return fixed + static_cast<float>(r) * ext - static_cast<float>(k > 0 ? k - 1 : 0) * overlap_min;
  };
  // The negated test also stops on a NaN target, which then runs to the repeat cap; with zero
  // repeats the extenders are left out of the sequence.
  if (ext_n > 0) {
    while (repeats < kMaxExtenderRepeats && !(longest(repeats) >= target)) ++repeats;
  }
  // Spread what exceeds the target over the joints, as far as the connectors allow.
  std::vector<const AssemblyPart*> seq;
  seq.reserve(count(repeats));
  for (std::size_t i = 0; i < n; ++i) {
    const int times = parts[i].extender ? repeats : 1;
    for (int k = 0; k < times; ++k) seq.push_back(&parts[i]);
  }
  if (seq.empty()) return std::nullopt;
  const std::size_t joints = seq.size() - 1;
  float overlap = overlap_min;
  if (joints > 0) {
    float limit = 1e30f;
    for (std::size_t i = 0; i < joints; ++i) {
      limit = std::min(limit, static_cast<float>(std::min(seq[i]->end_connector,
                                                          seq[i + 1]->start_connector)) * s);
    }
    // The excess over the target is shared evenly among the joints, but no overlap goes below
    // overlap_min or beyond the shortest connector at any joint; in the example above 6 / 5 gives
    // overlap 1.2 and height exactly 20.
    const float total = fixed + static_cast<float>(repeats) * ext;
    overlap = std::clamp((total - target) / static_cast<float>(joints), overlap_min,
                         std::max(limit, overlap_min));
  }
  // Parts stack upwards from the bottom, each with the bottom of its ink at its offset.
  Layout out;
  out.draws.reserve(seq.size());
  float offset = 0.0f;
  std::vector<float> offsets;
  offsets.reserve(seq.size());
  for (const AssemblyPart* p : seq) {
    offsets.push_back(offset);
    offset += static_cast<float>(p->full_advance) * s - overlap;
  }
  const float height = offset + overlap;
  // The assembly's height is centred on the axis, half above it and half below.
  const float bottom = -axis + height / 2.0f;  // y of the assembly's bottom, centred on the axis
  for (std::size_t i = 0; i < seq.size(); ++i) {
    const auto b = face.bounds(seq[i]->glyph).value_or(GlyphBounds{});
    // Places each part's baseline so that its ink bottom lies offsets[i] above the assembly's
    // bottom.
    const float y = bottom - offsets[i] + static_cast<float>(b.y_min) * s;
    out.draws.push_back(FillDraw{face.outline(seq[i]->glyph, size, Point{0.0, y}), std::nullopt});
    out.width = std::max(out.width, face.advance(seq[i]->glyph, size));
  }
  out.ascent = std::max(axis + height / 2.0f, 0.0f);
  out.depth = std::max(height / 2.0f - axis, 0.0f);
  return out;
}

Layout Engine::stretchy_delim(char32_t c, float size, float target, float axis) const {
  const auto [face, base] = big_glyph(c);
  const std::uint16_t chosen = face->vertical_variant(base, size, target);
  const float s = size / face->units_per_em();
  // Taller than the largest variant: built from parts where the face has them.
  std::array<GlyphVariant, 32> variants{};
  const std::size_t nv = face->vertical_variants(base, variants);
  // When the face reports more than 32 variants the last one cannot be read, so the test is
  // skipped and the variant path is taken.
  const bool short_of = nv == 0 || (nv <= variants.size() &&
                                    static_cast<float>(variants[nv - 1].advance) * s < target);
  if (short_of) {
    // If no assembly can be built, the largest variant vertical_variant picked is used even though
    // it falls short.
    if (auto l = assembled_glyph(*face, base, size, target, axis)) return std::move(*l);
  }
  return centred_glyph(*face, base, chosen, c, size, axis);
}

Layout Engine::make_delim(Layout&& inner, char32_t left, char32_t right, float size) const {
  const float axis = math_.constant(MathConstant::AxisHeight, size);
  // Twice the larger reach of the content from the axis, so a delimiter centred on the axis covers
  // both ends; e.g. ascent 8, depth 3, axis 2.5 give target 11.
  const float target = 2.0f * std::max({inner.ascent - axis, inner.depth + axis, 0.0f});
  const float pad = 0.05f * size;
  Hbuild hb(inner.draws.size() + 2);
  if (left != kEmptyDelimiter) {
    hb.push(stretchy_delim(left, size, target, axis));
    hb.skip(pad);
  }
  hb.push(std::move(inner));
  if (right != kEmptyDelimiter) {
    hb.skip(pad);
    hb.push(stretchy_delim(right, size, target, axis));
  }
  Layout out = std::move(hb).finish();
  // The joined result carries no edge glyph references and no italic correction, whatever the
  // delimiters or content had.
  out.leading = out.trailing = GlyphRef{};
  out.italic = 0.0f;
  return out;
}

Layout Engine::op_glyph(char32_t c, bool display, float size) const {
  const float axis = math_.constant(MathConstant::AxisHeight, size);
  const auto [face, base] = big_glyph(c);
  // In display style the operator takes the variant meeting the display minimum height; in text
  // style it keeps the base glyph.
  const std::uint16_t chosen =
      display ? face->vertical_variant(base, size,
                                       math_.constant(MathConstant::DisplayOperatorMinHeight, size))
              : base;
  Layout out = centred_glyph(*face, base, chosen, c, size, axis);
  out.italic = face->italic(chosen, size);
  // Edge glyph references are kept only for the base glyph, with a flag telling whether it came
  // from the math font or the fallback face.
  if (chosen == base) out.leading = out.trailing = GlyphRef{face == &math_, chosen, size};
  return out;
}

Layout Engine::accent(Accent kind, Layout&& body, float size) const {
  const float c = body.width / 2.0f;
  const float b = body.ascent + 0.05f * size;
  const float h = 0.16f * size;
  // The mark occupies a band h = 0.16 * size tall starting 0.05 * size above the body's ascent;
  // the ascent is raised by exactly that band below.
  const float bottom = -b, top = -b - h, mid = -b - h / 2.0f;
  const float sw = std::max(0.055f * size, 0.7f);
  const bool wide = kind == Accent::Bar || kind == Accent::Vec || kind == Accent::WideHat ||
                    kind == Accent::Overline || kind == Accent::WideTilde;
  // Wide accents span the body (at least 0.4 * size); the others take 0.9 of its width held within
  // 0.3 to 0.66 of size, e.g. width 2 at size 10 gives 3.
  const float aw = wide ? std::max(body.width, 0.4f * size)
                        : std::min(std::max(0.9f * body.width, 0.3f * size), 0.66f * size);
  const float l = c - aw / 2.0f, r = c + aw / 2.0f;
  Layout out = std::move(body);
  const auto poly = [&](std::initializer_list<Vec2> pts) {
    out.draws.push_back(stroke_poly(std::span<const Vec2>(pts.begin(), pts.size()), sw));
  };
  const auto square = [&](float x) {
    // Dots are filled squares of side 2.2 * sw centred on the middle of the band.
    const float hs = 1.1f * sw;
    out.draws.push_back(FillDraw{rect_path(x - hs, mid - hs, x + hs, mid + hs), std::nullopt});
  };
  switch (kind) {
    case Accent::Hat:
    case Accent::WideHat:
      poly({{l, bottom}, {c, top}, {r, bottom}});
      break;
    case Accent::Check:
      poly({{l, top}, {c, bottom}, {r, top}});
      break;
    case Accent::Bar:
    case Accent::Overline:
      poly({{l, bottom}, {r, bottom}});
      break;
    case Accent::Tilde:
    case Accent::WideTilde:
      poly({{l, mid}, {l + aw / 4.0f, top}, {c, mid}, {r - aw / 4.0f, bottom}, {r, mid}});
      break;
    case Accent::Acute:
      poly({{c - 0.28f * aw, bottom}, {c + 0.28f * aw, top}});
      break;
    case Accent::Grave:
      poly({{c - 0.28f * aw, top}, {c + 0.28f * aw, bottom}});
      break;
    case Accent::Breve:
      poly({{l, top}, {l + 0.22f * aw, bottom}, {r - 0.22f * aw, bottom}, {r, top}});
      break;
    case Accent::Vec: {
      const float k = std::min(0.34f * aw, 0.22f * size);
      poly({{l, mid}, {r, mid}});
      poly({{r - k, mid - 0.55f * h}, {r, mid}, {r - k, mid + 0.55f * h}});
      break;
    }
    case Accent::Dot:
      square(c);
      break;
    case Accent::Ddot:
      square(c - 0.26f * aw);
      square(c + 0.26f * aw);
      break;
  }
  out.ascent = out.ascent + 0.05f * size + 0.16f * size;
  return out;
}

Layout Engine::environment(std::u32string_view name, std::vector<std::vector<Layout>>&& rows,
                           float size) const {
  const float axis = math_.constant(MathConstant::AxisHeight, size);
  const float col_gap = 0.6f * size, row_gap = 0.35f * size, side = 0.16f * size;
  const bool cases = name_is(name, "cases");
  std::size_t cols = 0;
  // Rows may have different lengths; the column count comes from the longest row, and shorter rows
  // simply leave their last columns empty.
  for (const auto& row : rows) cols = std::max(cols, row.size());
  std::vector<float> col_w(cols, 0.0f), row_a(rows.size(), 0.0f), row_d(rows.size(), 0.0f);
  std::size_t n_draws = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t k = 0; k < rows[r].size(); ++k) {
      const Layout& cell = rows[r][k];
      col_w[k] = std::max(col_w[k], cell.width);
      row_a[r] = std::max(row_a[r], cell.ascent);
      row_d[r] = std::max(row_d[r], cell.depth);
      n_draws += cell.draws.size();
    }
  }
  float h = 0.0f;
  for (std::size_t r = 0; r < rows.size(); ++r) h += row_a[r] + row_d[r];
  if (!rows.empty()) h += static_cast<float>(rows.size() - 1) * row_gap;
  Layout block;
  block.draws.reserve(n_draws);
  // The stacked rows, gaps included, are centred vertically on the math axis.
  float row_top = -axis - h / 2.0f;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const float baseline = row_top + row_a[r];
    float left = side;
    for (std::size_t k = 0; k < rows[r].size(); ++k) {
      Layout& cell = rows[r][k];
      // Cases cells are left-aligned in their column; all others are centred in it.
      const float x = cases ? left : left + (col_w[k] - cell.width) / 2.0f;
      append_draws(block.draws, cell, x, baseline);
      left += col_w[k] + col_gap;
    }
    row_top = baseline + row_d[r] + row_gap;
  }
  block.width = 2.0f * side;
  for (const float w : col_w) block.width += w;
  if (cols > 0) block.width += static_cast<float>(cols - 1) * col_gap;
  block.ascent = axis + h / 2.0f;
  block.depth = std::max(h / 2.0f - axis, 0.0f);

  char32_t left = kEmptyDelimiter, right = kEmptyDelimiter;
  if (cases) {
    left = U'{';
  } else if (name_is(name, "pmatrix")) {
    left = U'(';
    right = U')';
  } else if (name_is(name, "bmatrix")) {
    left = U'[';
    right = U']';
  } else if (name_is(name, "Bmatrix")) {
    left = U'{';
    right = U'}';
  } else if (name_is(name, "vmatrix")) {
    left = right = U'|';
  } else if (name_is(name, "Vmatrix")) {
    left = right = U'\u2016';
  } else {
    // Names without delimiters, for example a plain matrix, return the bare block.
    return block;
  }
  return make_delim(std::move(block), left, right, size);
}

}  // namespace kx::math
