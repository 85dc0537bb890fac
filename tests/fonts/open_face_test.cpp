// The one face installed fonts are opened as: advances, character map and
// glyph rasters, shared between callers.
#include "fonts/open_face.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pdfbackend/font.h"

namespace qd::fonts {
namespace {

const std::string SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int PIXELS = 200;

TEST(OpenFace, AdvancesAreTheFacesDesignWidths) {
  const auto face = open_face(SANS, 0, PIXELS);
  ASSERT_NE(face, nullptr) << "DejaVu Sans is installed by the setup script";
  EXPECT_EQ(open_face(SANS, 0, PIXELS), face);  // kept, not opened again
  const qd::pdf::Font font(SANS);
  EXPECT_NEAR(face->advance("Hello, world").value(), font.text_length("Hello, world", PIXELS), 0.01);
  EXPECT_DOUBLE_EQ(face->advance("").value(), 0.0);
}

// Shaped, Arabic letters take their joined forms and lam with alef its
// ligature, as a word processor sets them; Latin letters without kerning
// pairs measure the same either way.
TEST(OpenFace, ShapedTextTakesItsJoinedForms) {
  const auto face = open_face(SANS, 0, PIXELS);
  ASSERT_NE(face, nullptr);
  const std::string lam_alef = "\u0644\u0627";
  EXPECT_LT(face->shaped_advance(lam_alef).value(), face->advance(lam_alef).value() - 1);
  EXPECT_NEAR(face->shaped_advance("iiii").value(), face->advance("iiii").value(), 0.05);  // 1/64 pixel rounding
  EXPECT_DOUBLE_EQ(face->shaped_advance("").value(), 0.0);
  EXPECT_NEAR(shaped_text_width(SANS, 0, "iiii", 10).value(), text_width(SANS, 0, "iiii", 10).value(), 0.005);
}

TEST(OpenFace, FilesAndIndexesThatDoNotOpen) {
  const struct {
    const char* what;
    std::string path;
    int index;
  } cases[] = {
      {"missing file", "/nonexistent/quirelle.ttf", 0},
      {"a single-font file has no face 7", SANS, 7},
      {"negative index", SANS, -1},
      {"index past 16 bits", SANS, 0x10000},
  };
  for (const auto& c : cases) EXPECT_EQ(open_face(c.path, c.index, PIXELS), nullptr) << c.what;
}

TEST(OpenFace, CharacterMapAndRasterAgree) {
  const auto face = open_face(SANS, 0, 100);
  ASSERT_NE(face, nullptr);
  const auto mapped = face->codepoints();
  EXPECT_TRUE(mapped.contains(U'a'));
  EXPECT_FALSE(mapped.contains(U'\uE000'));  // private use: DejaVu has none there
  const auto a = face->raster(U'a');
  ASSERT_TRUE(a.has_value());
  EXPECT_GT(a->width, 0);
  EXPECT_GT(a->rows, 0);
  EXPECT_EQ(a->grey.size(), static_cast<std::size_t>(a->width) * static_cast<std::size_t>(a->rows));
  EXPECT_TRUE(std::any_of(a->grey.begin(), a->grey.end(), [](auto g) { return g > 0; }));
  // "a" sits on the baseline and reaches no higher than the ascender.
  EXPECT_GT(a->top, 0);
  EXPECT_LE(a->top, a->ascender);
  EXPECT_FALSE(face->raster(U'\uE000').has_value());
}

}  // namespace
}  // namespace qd::fonts
