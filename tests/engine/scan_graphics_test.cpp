// Figures taken off a scan before recognition: a chart's grid with its curve
// goes, while letters beside and inside it, an underlined word, a large
// heading letter and a long rule stay as they were.
#include "engine/scan_graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace qd::engine {
namespace {

constexpr int W = 600, H = 400;
constexpr double DPI = 300.0;

GrayImage paper() {
  GrayImage image;
  image.width = W;
  image.height = H;
  image.pixels.assign(static_cast<std::size_t>(W * H), 245);
  return image;
}

void fill(GrayImage& image, int x0, int y0, int x1, int y1, std::uint8_t level = 20) {
  for (int y = y0; y < y1; ++y) {
    std::fill_n(image.pixels.begin() + y * W + x0, x1 - x0, level);
  }
}

// Letters 20 pixels high (a 5 pt face at 300 dpi), 3 apart: each its own mark.
void word(GrayImage& image, int x, int y, int letters) {
  for (int i = 0; i < letters; ++i) fill(image, x + i * 12, y, x + i * 12 + 9, y + 20);
}

bool inked(const GrayImage& image, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (image.pixels[static_cast<std::size_t>(y * W + x)] < 128) return true;
    }
  }
  return false;
}

TEST(WithoutFigures, AChartsGridGoesAndEveryWordStays) {
  GrayImage image = paper();
  // Many words so that letters set the letter height.
  for (int row = 0; row < 4; ++row) word(image, 20, 20 + row * 30, 8);
  // A 200 x 200 grid of 2-pixel lines with a curve running across it.
  for (int k = 0; k <= 4; ++k) {
    fill(image, 300 + k * 50, 150, 302 + k * 50, 352);
    fill(image, 300, 150 + k * 50, 502, 152 + k * 50);
  }
  for (int x = 300; x < 500; ++x) fill(image, x, 350 - (x - 300), x + 3, 353 - (x - 300));
  word(image, 330, 165, 3);  // a legend inside a cell
  word(image, 260, 240, 2);  // a tick label left of the frame
  // An underlined word: one mark far wider than a letter, yet only a line high.
  word(image, 20, 200, 10);
  fill(image, 20, 220, 140, 223);
  // A heading letter four letters high and wide but solid, and a long rule.
  fill(image, 150, 150, 240, 240);
  fill(image, 20, 380, 580, 383);

  const std::optional<GrayImage> cleared = without_figures(image, DPI);
  ASSERT_TRUE(cleared.has_value());
  const GrayImage& out = *cleared;
  ASSERT_EQ(out.width, W);
  ASSERT_EQ(out.height, H);
  EXPECT_FALSE(inked(out, 298, 148, 304, 354)) << "the grid's left edge stays";
  EXPECT_FALSE(inked(out, 298, 298, 504, 304)) << "a grid line stays";
  EXPECT_FALSE(inked(out, 420, 190, 500, 260)) << "the curve stays";
  EXPECT_TRUE(inked(out, 330, 165, 360, 185)) << "the legend went with the grid";
  EXPECT_TRUE(inked(out, 260, 240, 285, 260)) << "the tick label went";
  EXPECT_TRUE(inked(out, 20, 200, 140, 223)) << "the underlined word went";
  EXPECT_TRUE(inked(out, 150, 150, 240, 240)) << "the heading letter went";
  EXPECT_TRUE(inked(out, 20, 380, 580, 383)) << "the rule went";
}

TEST(WithoutFigures, APageWithoutFiguresOrInkIsLeftAsItIs) {
  GrayImage text = paper();
  for (int row = 0; row < 10; ++row) word(text, 20, 20 + row * 30, 30);
  EXPECT_FALSE(without_figures(text, DPI).has_value());
  const GrayImage blank = paper();
  EXPECT_FALSE(without_figures(blank, DPI).has_value());
  EXPECT_FALSE(without_figures(GrayImage{}, DPI).has_value());
}

// What a first reading passed over: words left unread come back as pieces of
// lines, alone on paper; read words and specks of grain stay out.
TEST(PassedOver, UnreadWordsComeBackAsPiecesOfLines) {
  GrayImage image = paper();
  for (int row = 0; row < 4; ++row) word(image, 20, 20 + row * 30, 8);  // read
  word(image, 300, 200, 2);  // a lone number
  word(image, 400, 200, 3);  // another on the same row, far from it
  word(image, 300, 300, 5);  // a line's word
  fill(image, 500, 50, 502, 52);  // grain
  std::vector<PixelBox> read;
  for (int row = 0; row < 4; ++row) read.push_back({20, 20 + row * 30, 20 + 8 * 12, 40 + row * 30});

  const std::optional<PassedOver> left = passed_over(image, read, DPI);
  ASSERT_TRUE(left.has_value());
  ASSERT_EQ(left->pieces.size(), 3u);
  // Each piece holds its word with half a letter round it, in reading order.
  EXPECT_EQ(left->pieces[0].box, (PixelBox{290, 190, 331, 230}));
  EXPECT_EQ(left->pieces[1].box, (PixelBox{390, 190, 443, 230}));
  EXPECT_EQ(left->pieces[2].box, (PixelBox{290, 290, 367, 330}));
  EXPECT_TRUE(inked(left->image, 300, 200, 321, 220));
  EXPECT_FALSE(inked(left->image, 20, 20, 120, 130)) << "a read word is in the image again";
  EXPECT_FALSE(inked(left->image, 495, 45, 510, 60)) << "grain is in the image";

  read.push_back({300, 200, 321, 220});
  read.push_back({400, 200, 433, 220});
  read.push_back({300, 300, 357, 320});
  EXPECT_FALSE(passed_over(image, read, DPI).has_value());
}

// A line reading up the page, turned to read across: its foot comes first,
// its letters' tops face up, and a box found on the turned piece lies where
// that ink is on the page.
TEST(TurnedUpright, AnUpwardLineReadsAcrossAndBoxesFindTheirWayBack) {
  GrayImage image = paper();
  const PixelBox piece{100, 50, 130, 250};
  fill(image, 110, 220, 125, 240);  // the first letter, at the foot
  fill(image, 110, 60, 112, 80);    // a mark at the top, against the letters' tops
  const GrayImage turned = turned_upright(image, piece);
  ASSERT_EQ(turned.width, 200);
  ASSERT_EQ(turned.height, 30);
  const auto dark = [&](int x, int y) { return turned.pixels[static_cast<std::size_t>(y * turned.width + x)] < 128; };
  EXPECT_TRUE(dark(15, 15)) << "the foot is read first";
  EXPECT_TRUE(dark(180, 11)) << "the tops face up";
  EXPECT_FALSE(dark(180, 25));
  EXPECT_EQ(box_before_turn({10, 10, 30, 25}, piece), (PixelBox{110, 220, 125, 240}));
}

}  // namespace
}  // namespace qd::engine
