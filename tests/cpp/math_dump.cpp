// Prints what the math font reader reads from the embedded Fira Math and STIX Two Math as
// JSON: every constant (stored and scaled to 10 pt), and per glyph the italics correction,
// top accent attachment, cut-in kerns, vertical variants and assembly, with probes of the
// kern and variant choice.
// Read at a size equal to the units per em, so points are font units.
#include <array>
#include <cstdio>
#include <string>

#include "fonts/registry.hpp"
#include "korvax-math/font.hpp"

namespace {

using kx::math::MathFont;

// Index c is cast to KernCorner, so these names label corner values 0 to 3 in this order.
constexpr std::array<const char*, 4> kCorners = {"top_right", "top_left", "bottom_right",
                                                 "bottom_left"};

// Comma handling for JSON members and elements.
struct Sep {
  // The first call returns "" and each later call returns ",". A fresh Sep is made for every JSON
  // object or array.
  bool first = true;
  const char* next() {
    const char* s = first ? "" : ",";
    first = false;
    return s;
  }
};

void dump_constants(const MathFont& f) {
  std::printf("\"constants\":{");
  Sep sep;
  for (std::size_t i = 0; i < kx::math::kMathConstantCount; ++i) {
    const auto c = static_cast<kx::math::MathConstant>(i);
    const std::string name(kx::math::constant_name(c));
    // A constant the font lacks prints raw as 0, next to its scaled value at 10 pt.
    std::printf("%s\"%s\":{\"raw\":%d,\"at10\":%.9g}", sep.next(), name.c_str(),
                f.raw_constant(c).value_or(0), static_cast<double>(f.constant(c, 10.0f)));
  }
  std::printf("}");
}

void dump_italics(const MathFont& f, float em) {
  std::printf(",\"italic\":{");
  Sep sep;
  for (std::uint32_t g = 0; g < f.glyph_count(); ++g) {
    const float v = f.italic(static_cast<std::uint16_t>(g), em);
    // Only nonzero corrections are printed, keyed by glyph id as a JSON string.
    if (v != 0.0f) std::printf("%s\"%u\":%.9g", sep.next(), g, static_cast<double>(v));
  }
  std::printf("}");
}

void dump_top_accents(const MathFont& f, float em) {
  std::printf(",\"top_accent\":[");
  Sep sep;
  for (std::uint32_t g = 0; g < f.glyph_count(); ++g) {
    // Printed for every glyph, so the array index is the glyph id.
    std::printf("%s%.9g", sep.next(), static_cast<double>(f.top_accent(static_cast<std::uint16_t>(g), em)));
  }
  std::printf("]");
}

void dump_kerns(const MathFont& f, float em) {
  std::printf(",\"kerns\":{");
  Sep glyph_sep;
  std::array<kx::math::KernStep, 64> steps;
  for (std::uint32_t gi = 0; gi < f.glyph_count(); ++gi) {
    const auto g = static_cast<std::uint16_t>(gi);
    Sep corner_sep;
    for (std::size_t c = 0; c < kCorners.size(); ++c) {
      const auto corner = static_cast<kx::math::KernCorner>(c);
      // The count is clamped to the 64 the buffer holds before it bounds any loop.
      const std::size_t n = std::min(f.kern_steps(g, corner, steps), steps.size());
      if (n == 0) continue;
      if (corner_sep.first) std::printf("%s\"%u\":{", glyph_sep.next(), gi);
      std::printf("%s\"%s\":{\"steps\":[", corner_sep.next(), kCorners[c]);
      Sep s;
      for (std::size_t i = 0; i < n; ++i) {
        // The last step has no height of its own.
        if (i + 1 == n) {
          std::printf("%s[null,%d]", s.next(), steps[i].kern);
        } else {
          std::printf("%s[%d,%d]", s.next(), steps[i].height, steps[i].kern);
        }
      }
      std::printf("],\"probes\":[");
      Sep p;
      const auto probe = [&](float h) {
        std::printf("%s[%.9g,%.9g]", p.next(), static_cast<double>(h),
                    static_cast<double>(f.math_kern(g, corner, h, em)));
      };
      // Each boundary height is probed one unit below, at and one unit above, to show which step a
      // height selects. The extreme probes then check both ends.
      for (std::size_t i = 0; i + 1 < n; ++i) {
        const auto h = static_cast<float>(steps[i].height);
        probe(h - 1.0f);
        probe(h);
        probe(h + 1.0f);
      }
      probe(-1e6f);
      probe(1e6f);
      std::printf("]}");
    }
    if (!corner_sep.first) std::printf("}");
  }
  std::printf("}");
}

void dump_variants(const MathFont& f, float em) {
  std::printf(",\"variants\":{");
  Sep glyph_sep;
  std::array<kx::math::GlyphVariant, 64> vars;
  std::array<kx::math::AssemblyPart, 64> parts;
  for (std::uint32_t gi = 0; gi < f.glyph_count(); ++gi) {
    const auto g = static_cast<std::uint16_t>(gi);
    const std::size_t n = std::min(f.vertical_variants(g, vars), vars.size());
    std::int32_t italic = 0;
    // italic receives the assembly's italics correction and stays 0 when there is no assembly.
    const std::size_t m = std::min(f.vertical_assembly(g, parts, &italic), parts.size());
    // Glyphs with neither variants nor an assembly are left out of the object.
    if (n == 0 && m == 0) continue;
    std::printf("%s\"%u\":{\"list\":[", glyph_sep.next(), gi);
    Sep s;
    for (std::size_t i = 0; i < n; ++i) std::printf("%s[%u,%d]", s.next(), vars[i].glyph, vars[i].advance);
    std::printf("],\"probes\":[");
    Sep p;
    const auto probe = [&](float target) {
      std::printf("%s[%.9g,%u]", p.next(), static_cast<double>(target),
                  f.vertical_variant(g, em, target));
    };
    // Each variant's advance and one unit past it are probed, to show where the choice moves to
    // the next variant or to the assembly.
    for (std::size_t i = 0; i < n; ++i) {
      probe(static_cast<float>(vars[i].advance));
      probe(static_cast<float>(vars[i].advance) + 1.0f);
    }
    probe(0.0f);
    probe(1e6f);
    std::printf("],\"assembly_italic\":%d,\"assembly\":[", italic);
    Sep a;
    for (std::size_t i = 0; i < m; ++i) {
      const auto& pt = parts[i];
      // Each part prints as glyph, start connector, end connector, full advance and extender flag
      // (1 or 0).
      std::printf("%s[%u,%d,%d,%d,%d]", a.next(), pt.glyph, pt.start_connector, pt.end_connector,
                  pt.full_advance, pt.extender ? 1 : 0);
    }
    std::printf("]}");
  }
  std::printf("}");
}

void dump(const char* name, const kx::FontData& data, bool last) {
  const auto f = MathFont::parse(data);
  // A face that does not parse prints nothing to stdout.
  if (!f) {
    std::fprintf(stderr, "%s does not parse\n", name);
    return;
  }
  const float em = f->units_per_em();
  std::printf("\"%s\":{\"units_per_em\":%.9g,\"glyphs\":%u,", name, static_cast<double>(em),
              f->glyph_count());
  dump_constants(*f);
  dump_italics(*f, em);
  dump_top_accents(*f, em);
  dump_kerns(*f, em);
  dump_variants(*f, em);
  // Only the last face omits the trailing comma, so the two faces form one valid JSON object.
  std::printf("}%s", last ? "" : ",");
}

}  // namespace

int main() {
  std::printf("{");
  dump("FiraMath-Regular.otf", kx::fonts::fira_math_font(), false);
  dump("STIXTwoMath-Regular.otf", kx::fonts::stix_math_font(), true);
  std::printf("}\n");
  return 0;
}
