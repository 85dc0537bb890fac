// The order a page's text boxes are written in: bands top to bottom, columns
// and table cells from the side the page's script starts on, tables by rows.
#include "engine/reading_order.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qd::engine {
namespace {

using Order = std::vector<std::size_t>;

// A block of `lines` lines of 10 pt text set 12 pt apart from `top`, each line box 14 pt high.
BlockBounds lines(double x0, double x1, double top, int count = 1) {
  return {x0, top, x1, top + 14 + 12.0 * (count - 1), 10};
}

TEST(ReadingOrder, BandsColumnsAndRows) {
  struct Case {
    const char* name;
    std::vector<BlockBounds> blocks;
    Order ltr;
    Order rtl;
  } cases[] = {
      {"no blocks", {}, {}, {}},
      {"one block", {lines(72, 300, 100)}, {0}, {0}},
      {"label and value on one row", {lines(72, 150, 100), lines(400, 520, 100)}, {0, 1}, {1, 0}},
      {"stacked blocks keep top to bottom whatever their x",
       {lines(300, 500, 160), lines(72, 200, 100), lines(100, 400, 130)},
       {1, 2, 0},
       {1, 2, 0}},
      {"heading over two columns, footer under them",
       {lines(72, 520, 60), lines(72, 280, 100, 20), lines(312, 520, 100, 18), lines(250, 340, 800)},
       {0, 1, 2, 3},
       {0, 2, 1, 3}},
      // Both columns break their paragraphs at the same height, so white
      // crosses the page there; the columns are still read one after the other.
      {"paragraph breaks level across columns",
       {lines(72, 280, 100, 8), lines(312, 520, 100, 8), lines(72, 280, 210, 8), lines(312, 520, 210, 8)},
       {0, 2, 1, 3},
       {1, 3, 0, 2}},
      // White crosses both columns under a heading level with the top of a
      // note in the other column, and around a block alone in one column.
      {"heading level with a note in the other column",
       {lines(72, 200, 100), lines(312, 520, 96, 3), lines(72, 280, 140, 8), lines(312, 450, 150),
        lines(312, 520, 172, 6)},
       {0, 2, 1, 3, 4},
       {1, 3, 4, 0, 2}},
      {"block alone in one column between bands of columns",
       {lines(72, 280, 100, 8), lines(312, 520, 100, 8), lines(312, 520, 210, 3), lines(72, 280, 260, 8),
        lines(312, 520, 260, 8)},
       {0, 3, 1, 2, 4},
       {1, 2, 4, 0, 3}},
      {"headings and paragraphs level in both columns",
       {lines(72, 280, 100, 8), lines(312, 520, 100, 8), {72, 200, 200, 218, 13}, {312, 200, 440, 218, 13},
        lines(72, 280, 224, 3), lines(312, 520, 224, 3)},
       {0, 2, 4, 1, 3, 5},
       {1, 3, 5, 0, 2, 4}},
      {"smaller footer row close under two columns",
       {lines(72, 280, 100, 8), lines(312, 520, 100, 8), {72, 208, 200, 218, 8}, {480, 208, 520, 218, 8}},
       {0, 1, 2, 3},
       {1, 0, 3, 2}},
      {"table rows right above two columns",
       {lines(72, 150, 100), lines(330, 420, 100), lines(72, 150, 116), lines(330, 420, 116), lines(72, 150, 132),
        lines(330, 420, 132), lines(72, 280, 150, 8), lines(312, 520, 150, 8)},
       {0, 1, 2, 3, 4, 5, 6, 7},
       {1, 0, 3, 2, 5, 4, 7, 6}},
      {"a row of three cards above two columns",
       {lines(72, 150, 80), lines(220, 300, 80), lines(400, 520, 80), lines(72, 280, 98, 3), lines(312, 520, 94),
        lines(312, 520, 114, 8)},
       {0, 1, 2, 3, 4, 5},
       {2, 1, 0, 4, 5, 3}},
      {"table of three rows, three cells each",
       {lines(72, 150, 100), lines(200, 280, 100), lines(330, 420, 100), lines(72, 150, 122),
        lines(200, 280, 122), lines(330, 420, 122), lines(72, 150, 144), lines(200, 280, 144),
        lines(330, 420, 144)},
       {0, 1, 2, 3, 4, 5, 6, 7, 8},
       {2, 1, 0, 5, 4, 3, 8, 7, 6}},
      {"row whose short cell is centred beside a three-line cell",
       {lines(72, 150, 100, 3), lines(200, 280, 112), lines(72, 150, 150), lines(200, 280, 150)},
       {0, 1, 2, 3},
       {1, 0, 3, 2}},
      // Line boxes carry ascent and descent, which may reach into the next row.
      {"rows whose line boxes overlap by a point",
       {lines(72, 150, 100), lines(200, 280, 100), lines(72, 150, 113), lines(200, 280, 113)},
       {0, 1, 2, 3},
       {1, 0, 3, 2}},
      {"running title and page number above two columns",
       {lines(72, 200, 40), lines(480, 520, 40), lines(72, 280, 100, 20), lines(312, 520, 100, 20)},
       {0, 1, 2, 3},
       {1, 0, 3, 2}},
      {"table beside a note that spans its rows",
       {lines(72, 150, 100), lines(200, 280, 100), lines(72, 150, 122), lines(200, 280, 122), lines(72, 150, 144),
        lines(200, 280, 144), lines(320, 520, 98, 5)},
       {0, 1, 2, 3, 4, 5, 6},
       {6, 1, 0, 3, 2, 5, 4}},
      {"no white between: by their tops, then across",
       {{300, 100, 520, 200, 40}, {300, 112, 480, 180, 10}, {100, 150, 400, 170, 10}, {420, 150, 500, 170, 10}},
       {0, 1, 2, 3},
       {0, 1, 3, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reading_order(c.blocks, false), c.ltr) << c.name << ", left to right";
    EXPECT_EQ(reading_order(c.blocks, true), c.rtl) << c.name << ", right to left";
  }
}

TEST(ReadingOrder, MostlyRightToLeftCountsLetters) {
  const std::string arabic = "\u0645\u0631\u062D\u0628\u0627";  // five letters
  const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";         // four letters
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool rtl;
  } cases[] = {
      {"no lines", {}, false},
      {"Latin", {"Hello world"}, false},
      {"Arabic", {arabic}, true},
      {"Hebrew", {hebrew}, true},
      {"Arabic line with a Latin word", {arabic + " PDF " + arabic}, true},
      {"Latin lines outweigh one Arabic line", {arabic, "Invoice number", "Total due"}, false},
      {"digits and punctuation are no letters", {arabic, "12,500.75 - 2024/05/20 (%)"}, true},
      {"as many each way", {"abcd", hebrew}, false},
  };
  for (const Case& c : cases) {
    std::vector<LinePtr> page;
    for (const std::string& text : c.lines) {
      auto line = std::make_shared<Line>();
      Span span;
      span.text = text;
      line->spans.push_back(span);
      page.push_back(line);
    }
    EXPECT_EQ(mostly_right_to_left(page), c.rtl) << c.name;
  }
}

}  // namespace
}  // namespace qd::engine
