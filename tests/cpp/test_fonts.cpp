// Face matching preferences on hand-made database records, embedded fonts, and body-face
// resolution under concurrent callers.
#include <gtest/gtest.h>

#include <thread>

#include "fonts/font_db.hpp"
#include "fonts/registry.hpp"

namespace {

using kx::fonts::DbFace;
using kx::fonts::Slant;

// Builds a database record naming one family with the given weight, width and slant; index and
// source keep their defaults, so LoadFace sets them after calling this.
DbFace face(const char* family, int weight, int width, Slant slant) {
  DbFace f;
  f.families = {family};
  f.weight = weight;
  f.width = width;
  f.slant = slant;
  return f;
}

// The weight of the chosen face among faces of the given weights (all upright, normal).
int pick_weight(std::vector<int> weights, int want) {
  std::vector<DbFace> faces;
  for (int w : weights) faces.push_back(face("F", w, 100, Slant::Normal));
  const auto i = kx::fonts::best_face(faces, "F", want, Slant::Normal);
  // A failed search maps to -1, which no case expects, so it shows up as a mismatch rather than a
  // bad index.
  return i ? faces[*i].weight : -1;
}

TEST(BestFace, WeightSearchOrders) {
  // want is the requested weight and got is the weight the chosen face must have. For example,
  // want 400 from {300, 500, 700}: 400 is absent, so 500 is tried next and chosen.
  struct Case {
    std::vector<int> weights;
    int want, got;
  } cases[] = {
      {{300, 400, 500, 700}, 400, 400},
      {{300, 500, 700}, 400, 500},        // 400: then 500
      {{100, 300, 600, 900}, 400, 300},   // then lighter, closest first
      {{600, 900}, 400, 600},             // then heavier ascending
      {{400, 800, 900}, 700, 800},        // 700: heavier ascending
      {{300, 500, 600}, 700, 600},        // then lighter descending
      {{200, 300}, 350, 300},             // below 400: lighter descending first
      {{400, 450, 480}, 450, 450},
      {{420, 480, 520}, 450, 480},        // 400..500: up to 500 first
  };
  for (const auto& c : cases) EXPECT_EQ(pick_weight(c.weights, c.want), c.got);
}

TEST(BestFace, WidthThenStyleThenWeight) {
  // The trailing numbers are the positions best_face returns, which the checks below compare
  // against.
  const std::vector<DbFace> faces = {
      face("F", 400, 75, Slant::Italic),    // 0 narrower
      face("F", 700, 100, Slant::Oblique),  // 1
      face("F", 400, 100, Slant::Normal),   // 2
      face("F", 700, 125, Slant::Italic),   // 3 wider
      face("G", 400, 87, Slant::Normal),    // 4
      face("G", 400, 75, Slant::Normal),    // 5
      face("G", 400, 112, Slant::Normal),   // 6
      face("H", 400, 150, Slant::Normal),   // 7
      face("H", 400, 112, Slant::Normal),   // 8
      face("I", 400, 100, Slant::Italic),   // 9
      face("I", 400, 100, Slant::Normal),   // 10
  };
  // best_face returns an optional position in faces; an empty result compares unequal to any
  // expected index.
  const auto pick = [&](const char* fam, int w, Slant s) { return kx::fonts::best_face(faces, fam, w, s); };
  EXPECT_EQ(pick("F", 400, Slant::Italic), 1u);   // normal width first; italic -> oblique
  EXPECT_EQ(pick("F", 700, Slant::Normal), 2u);   // style before weight
  EXPECT_EQ(pick("G", 400, Slant::Normal), 4u);   // narrower, closest first
  EXPECT_EQ(pick("H", 400, Slant::Normal), 8u);   // then wider, closest first
  EXPECT_EQ(pick("I", 400, Slant::Normal), 10u);  // normal wants normal before italic
  EXPECT_EQ(pick("I", 700, Slant::Italic), 9u);
  EXPECT_FALSE(pick("f", 400, Slant::Normal).has_value());  // names are case-sensitive
}

TEST(Registry, EmbeddedFontsAreMaterialisedOnce) {
  // Two calls give the same data pointer, so the embedded bytes are shared between callers rather
  // than copied per call.
  const auto a = kx::fonts::fira_math_font();
  const auto b = kx::fonts::fira_math_font();
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ(a.index, 0u);
  EXPECT_EQ(kx::fonts::stix_math_font().data, kx::fonts::stix_math_font().data);
  EXPECT_EQ(kx::fonts::math_symbol_font().data, kx::fonts::math_symbol_font().data);
  EXPECT_NE(a.data, kx::fonts::stix_math_font().data);
  // The body fallback gets a fresh buffer per resolution.
  const auto r1 = kx::fonts::resolve_from_host({}, true, false);
  const auto r2 = kx::fonts::resolve_from_host({}, true, false);
  EXPECT_EQ(r1.face_name, "LiberationSans-Bold");
  EXPECT_NE(r1.font.data, r2.font.data);
  EXPECT_EQ(*r1.font.data, *r2.font.data);
}

TEST(LoadFace, OnlyBytesTheShaperCanReadLoad) {
  // The first embedded Liberation face keeps its bytes as SharedBytes in the source variant;
  // std::get throws if the variant holds anything else.
  const auto liberation = kx::fonts::embedded_liberation_faces().front();
  const auto& bytes = *std::get<kx::SharedBytes>(liberation.source);
  struct Case {
    kx::Bytes data;
    std::uint32_t index;
    bool loads;
  } cases[] = {
      {bytes, 0, true},
      {bytes, 1, false},                                      // no such face in the file
      {kx::Bytes{'w', 'O', 'F', 'F', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, false},
      {kx::Bytes(bytes.begin(), bytes.begin() + 64), 0, false},  // truncated
  };
  // Only index and source differ between cases. The bytes are copied into a fresh shared buffer,
  // and the failure message prints size and index to identify the case.
  for (const auto& c : cases) {
    DbFace f = face("F", 400, 100, Slant::Normal);
    f.index = c.index;
    f.source = std::make_shared<const kx::Bytes>(c.data);
    const auto loaded = kx::fonts::load_face(f);
    EXPECT_EQ(loaded.has_value(), c.loads) << c.data.size() << " " << c.index;
  }
}

TEST(Registry, EachStyleResolvedOnceBetweenInvalidations) {
  // A family that matches nothing makes resolution fall back to the embedded body face. The last
  // check relies on this setter dropping the cached resolution.
  kx::fonts::set_sans_serif({"No Such Family Anywhere"});
  std::vector<const kx::Bytes*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Odd threads resolve the style directly and even threads read body_faces()[2]. Both routes
    // must give one buffer, so slot 2 holds the face that resolve_body(false, true) gives.
    threads.emplace_back([&, i] {
      seen[i] = i % 2 ? kx::fonts::resolve_body(false, true).font.data.get()
                      : kx::fonts::body_faces()[2].data.get();
    });
  }
  // The lambdas write seen by reference, so every thread must be joined before seen is read.
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);  // one resolution served every caller
  kx::fonts::set_sans_serif({});
  // seen[0] is only compared as an address here, never dereferenced.
  EXPECT_NE(kx::fonts::resolve_body(false, true).font.data.get(), seen[0]);
}

TEST(Registry, MathFontSetFollowsTheSwitch) {
  const auto body = kx::fonts::body_faces();
  // The name "body-bold" turns on want_bold. With the non-stix set, bold and italic come from body
  // slots 1 and 2.
  auto set = kx::fonts::math_fonts(kx::fonts::math_font(), body, "body-bold");
  EXPECT_FALSE(set.stix_mode);
  EXPECT_TRUE(set.want_bold);
  EXPECT_FALSE(set.want_italic);
  ASSERT_TRUE(set.stix.has_value());
  EXPECT_EQ(set.math.data, kx::fonts::fira_math_font().data);
  EXPECT_EQ(set.bold.data, body[1].data);
  EXPECT_EQ(set.italic.data, body[2].data);
  // An empty result means the switch was accepted; math_fonts and font_for_kind then follow it.
  ASSERT_FALSE(kx::fonts::set_mathtext_fontset("stix").has_value());
  set = kx::fonts::math_fonts(kx::fonts::math_font(), body, "oblique");
  EXPECT_TRUE(set.stix_mode);
  EXPECT_TRUE(set.want_italic);
  EXPECT_FALSE(set.stix.has_value());
  EXPECT_EQ(set.math.data, kx::fonts::stix_math_font().data);
  EXPECT_EQ(kx::fonts::font_for_kind("math").data, kx::fonts::stix_math_font().data);
  // Switches away from stix again, so the global setting made here does not carry into other
  // tests.
  ASSERT_FALSE(kx::fonts::set_mathtext_fontset("sans").has_value());
}

}  // namespace
