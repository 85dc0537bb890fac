// Scanned pages made editable: the pieces (digit order, language guesses,
// turning boxes back, the page's own layer, the text colour) and whole
// generated scans, tilted, blurred and noised, with and without a hidden
// text layer. Recognition needs the English data; without it those skip.
#include "engine/scan_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/deskew.h"
#include "engine/driver.h"
#include "support/mini_pdf.h"
#include "support/test_support.h"

namespace qd::engine {
namespace {

using qd::test::make_page_pdf;
using qd::test::open_pdf_bytes;
using qd::test::stream_object;

// --- digit order ---------------------------------------------------------

struct DigitCase {
  std::string name;
  std::vector<std::string> chars;  // logical order, as the recogniser gave them
  std::vector<int> x;              // each character's left edge on the page
  std::string expected;
};

DigitCase digit_case(std::string name, std::vector<std::string> chars, std::vector<int> x, std::string expected) {
  DigitCase c;
  c.name = std::move(name);
  c.chars = std::move(chars);
  c.x = std::move(x);
  c.expected = std::move(expected);
  return c;
}

class DigitOrder : public testing::TestWithParam<DigitCase> {};

TEST_P(DigitOrder, DigitRunsReadAsPrinted) {
  const DigitCase& c = GetParam();
  std::vector<PixelBox> boxes;
  for (const int x : c.x) boxes.push_back({x, 0, x + 8, 10});
  EXPECT_EQ(detail::printed_digit_order(c.chars, boxes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DigitOrder,
    testing::Values(
        digit_case("stored_reversed", {"4", "2", "0", "2"}, {30, 20, 10, 0}, "2024"),
        digit_case("already_in_order", {"2", "0", "2", "4"}, {0, 10, 20, 30}, "2024"),
        // Arabic letters run right to left and stay as they are; the date inside is turned.
        digit_case("date_inside_arabic", {"\u0641", "\u064A", "1", "/", "5", "0"}, {90, 80, 40, 30, 20, 10},
                   "\u0641\u064A" "05/1"),
        digit_case("arabic_indic_digits", {"\u0664", "\u0662"}, {10, 0}, "\u0662\u0664"),
        digit_case("trailing_separator_stays", {"2", "1", "."}, {10, 0, 20}, "12."),
        digit_case("latin_word_untouched", {"a", "b", "c"}, {20, 10, 0}, "abc")),
    [](const testing::TestParamInfo<DigitCase>& info) { return info.param.name; });

TEST(ArabicCommas, AnUnpairedClosingGuillemetAfterArabicIsAComma) {
  std::vector<std::string> words = {"\u0648\u0628\u0631\u0643\u0627\u062A\u0647\u00BB", "\u00AB\u0623\u062C\u064A\u0627\u0644\u00BB",
                                    "\u0627\u0644\u062A\u0642\u062F\u064A\u0631\u00BB\u00BB\u00BB", "end\u00BB"};
  detail::restore_arabic_commas(words);
  EXPECT_EQ(words[0], "\u0648\u0628\u0631\u0643\u0627\u062A\u0647\u060C");
  EXPECT_EQ(words[1], "\u00AB\u0623\u062C\u064A\u0627\u0644\u00BB") << "a quotation keeps its guillemets";
  EXPECT_EQ(words[2], "\u0627\u0644\u062A\u0642\u062F\u064A\u0631\u060C\u060C\u060C");
  EXPECT_EQ(words[3], "end\u00BB") << "after a Latin word it stays";
}

// --- languages -----------------------------------------------------------

struct LanguageCase {
  std::string name;
  std::string own_text;
  std::vector<std::string> installed;
  std::vector<std::string> expected;
};

LanguageCase language_case(std::string name, std::string own, std::vector<std::string> installed,
                           std::vector<std::string> expected) {
  LanguageCase c;
  c.name = std::move(name);
  c.own_text = std::move(own);
  c.installed = std::move(installed);
  c.expected = std::move(expected);
  return c;
}

class LanguageGuesses : public testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageGuesses, FollowTheScriptAndWhatIsInstalled) {
  const LanguageCase& c = GetParam();
  EXPECT_EQ(language_guesses(c.own_text, c.installed), c.expected);
}

const std::vector<std::string> ALL = {"ara", "eng", "fas", "heb"};

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageGuesses,
    testing::Values(
        language_case("english_layer", "The quick brown fox", ALL, {"eng"}),
        language_case("arabic_layer", "\u0628\u0633\u0645 \u0627\u0644\u0644\u0647 2024", ALL, {"ara"}),
        language_case("arabic_layer_with_much_latin",
                      "\u0628\u0633\u0645 \u0627\u0644\u0644\u0647 \u0627\u0644\u0631\u062D\u0645\u0646 Quir", ALL,
                      {"ara+eng"}),
        language_case("persian_layer", "\u067E\u062F\u0631 \u0686\u0647", ALL, {"fas"}),
        language_case("hebrew_layer", "\u05E9\u05DC\u05D5\u05DD", ALL, {"heb"}),
        language_case("no_layer_tries_english_first", "", ALL, {"eng", "ara+eng", "heb+eng"}),
        language_case("no_layer_english_only", "", {"eng"}, {"eng"}),
        language_case("arabic_layer_without_arabic_data", "\u0628\u0633\u0645", {"eng"}, {"eng"}),
        language_case("nothing_installed", "text", {}, {})),
    [](const testing::TestParamInfo<LanguageCase>& info) { return info.param.name; });

// --- turning back ----------------------------------------------------------

GrayImage bars(double degrees) {
  // Text-like lines: short dark dashes in rows, drawn already tilted.
  GrayImage image;
  image.width = 1200;
  image.height = 900;
  image.pixels.assign(static_cast<std::size_t>(image.width * image.height), 250);
  const double t = std::tan(degrees * 3.14159265358979 / 180.0);
  for (int row = 100; row < 800; row += 40) {
    for (int x = 100; x < 1100; ++x) {
      if ((x / 14) % 5 == 4) continue;  // gaps between words
      const int y0 = row + static_cast<int>(std::lround((x - 600) * t));
      for (int y = y0; y < y0 + 12; ++y) image.pixels[static_cast<std::size_t>(y * image.width + x)] = 20;
    }
  }
  return image;
}

TEST(Deskew, MeasuresTheTiltAndTurnsItOut) {
  // Rows that fall to the right (y grows with x) are tilted clockwise.
  for (const double tilt : {1.0, -0.8}) {
    const GrayImage image = bars(tilt);
    const double skew = measure_skew(image);
    EXPECT_NEAR(std::abs(skew), std::abs(tilt), 0.15) << "tilt " << tilt;
    // Turned by the measure, the dark row starting at the left edge sits level.
    const GrayImage upright = turned(image, skew);
    // The top of the first dark row near column x (a gap between dashes may fall on x itself).
    const auto row_of = [&](int x) {
      for (int y = 60; y < 160; ++y) {
        for (int k = x - 20; k <= x + 20; ++k) {
          if (upright.pixels[static_cast<std::size_t>(y * upright.width + k)] < 128) return y;
        }
      }
      return -1;
    };
    EXPECT_NEAR(row_of(150), row_of(1030), 3) << "tilt " << tilt;
    // And a box of the upright image turns back onto the tilted row.
    const PointBox back = turn_box_back({1030, row_of(1030), 1040, row_of(1030) + 12}, skew, image.width, image.height);
    const int y = static_cast<int>(std::lround((back.y0 + back.y1) / 2));
    EXPECT_LT(image.pixels[static_cast<std::size_t>(y * image.width + 1035)], 128) << "tilt " << tilt;
  }
}

// --- the page's own layer ---------------------------------------------------

PlacedLine placed_line(const std::string& text, double y) {
  PlacedLine line;
  double x = 72;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    line.words.push_back({word, {x, y, x + 6.0 * static_cast<double>(word.size()), y + 10}});
    x += 6.0 * static_cast<double>(word.size()) + 4;
  }
  line.box = {72, y, x, y + 10};
  return line;
}

LinePtr own_line(const std::string& text, double y) {
  auto line = std::make_shared<Line>();
  Span span;
  span.text = text;
  span.bbox = {70, y - 1, 300, y + 11};
  line->spans.push_back(span);
  line->bbox = span.bbox;
  return line;
}

TEST(OwnLayer, StandsOnlyWhereItReadsWhatTheScanShows) {
  const std::vector<PlacedLine> read = {placed_line("the quick brown fox", 100), placed_line("jumps over the dog", 120)};
  // Agreeing, with one word the recognition misread: the layer's text stands.
  const auto agreeing = own_layer_texts(read, {own_line("the quick brown fox", 100), own_line("jumps over the dog", 120)});
  ASSERT_EQ(agreeing.size(), 2u);
  EXPECT_EQ(agreeing[0], std::optional<std::string>("the quick brown fox"));
  EXPECT_EQ(agreeing[1], std::optional<std::string>("jumps over the dog"));
  const auto one_off = own_layer_texts({placed_line("the quick brovvn fox", 100), read[1]},
                                       {own_line("the quick brown fox", 100), own_line("jumps over the dog", 120)});
  EXPECT_EQ(one_off[0], std::optional<std::string>("the quick brown fox"));
  // A layer of other words, or lying elsewhere, does not.
  const auto garbled = own_layer_texts(read, {own_line("tne qvick hrown f0x", 100), own_line("jnmps ovcr tbe d0g", 120)});
  EXPECT_FALSE(garbled[0] || garbled[1]);
  const auto elsewhere = own_layer_texts(read, {own_line("the quick brown fox", 400), own_line("jumps over the dog", 420)});
  EXPECT_FALSE(elsewhere[0] || elsewhere[1]);
  // One layer line over two recognised ones cannot say which half is whose.
  auto merged = own_line("the quick brown fox jumps over the dog", 100);
  merged->bbox = {70, 99, 300, 131};
  const auto spanning = own_layer_texts(read, {merged});
  EXPECT_FALSE(spanning[0] || spanning[1]);
}

TEST(ScanText, LinesCarryTheirDirectionSizeAndColour) {
  PlacedLine arabic = placed_line("x", 100);
  arabic.words = {{"\u0645\u0631\u062D\u0628\u0627", {200, 100, 240, 112}}, {"2024", {160, 100, 190, 112}}};
  arabic.size = 11.8;
  const std::vector<LinePtr> lines =
      scan_lines_to_text({placed_line("Hello world", 80), arabic}, {std::nullopt, std::nullopt}, {0, 0x203080});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0]->rtl());
  EXPECT_TRUE(lines[1]->rtl());
  EXPECT_EQ(lines[1]->text(), "\u0645\u0631\u062D\u0628\u0627 2024") << "reading order kept";
  EXPECT_DOUBLE_EQ(lines[1]->size(), 12.0);
  EXPECT_EQ(lines[1]->spans[0].color, 0x203080u);
}

TEST(ScanText, FlecksAndBlanksAreNoWords) {
  const auto word = [](std::string text, float confidence) {
    OcrWord w;
    w.text = std::move(text);
    w.confidence = confidence;
    return w;
  };
  EXPECT_TRUE(trusted_word(word("Invoice", 90)));
  EXPECT_TRUE(trusted_word(word("4821", 25)));
  EXPECT_FALSE(trusted_word(word("ly", 10))) << "too unsure";
  EXPECT_TRUE(trusted_word(word("\u0625\u0634\u0627\u0631\u0629", 18))) << "unsure, but long enough to be a word";
  EXPECT_TRUE(trusted_word(word("10/04/2024", 0)));
  EXPECT_FALSE(trusted_word(word("|", 40))) << "a mark needs more certainty than a word";
  EXPECT_TRUE(trusted_word(word("%", 80)));
  EXPECT_FALSE(trusted_word(word(" ", 95))) << "nothing to write";
}

// A recognised line parts where its words lie far apart for their height:
// numbers along the axes of two charts side by side, a letter's date across
// from its reference; word spaces, wide ones too, keep a line whole.
TEST(ScanText, WordsFarApartOnARowAreSeparatePieces) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> words;  // x0, x1 in pixels, reading order
    std::vector<std::size_t> pieces;         // words per placed line
  };
  const std::vector<Case> cases = {
      {"prose", {{0, 60}, {70, 130}, {140, 200}}, {3}},
      {"a justified line's wide spaces", {{0, 60}, {100, 160}, {200, 260}}, {3}},
      {"two charts' axes", {{0, 20}, {40, 60}, {300, 320}, {340, 360}}, {2, 2}},
      {"right to left, across the row", {{500, 560}, {440, 490}, {0, 60}}, {2, 1}},
  };
  for (const Case& c : cases) {
    Recognition r;
    OcrLine line;
    line.size_px = 30;  // words 30 pixels high: pieces part beyond 60
    for (const auto& [x0, x1] : c.words) line.words.push_back({"word", {x0, 100, x1, 130}, 90.0f});
    r.lines.push_back(line);
    const std::vector<PlacedLine> placed = detail::placed_lines(r, 0.0, 1000, 1000, 1.0);
    std::vector<std::size_t> pieces;
    for (const PlacedLine& p : placed) pieces.push_back(p.words.size());
    EXPECT_EQ(pieces, c.pieces) << c.what;
  }
}

TEST(ScanText, DarkInkIsWrittenBlack) {
  EXPECT_EQ(text_colour({0x3C3C40, 0x505050, 0x2A2A2A}), 0u);
  EXPECT_EQ(text_colour({0x1030A0, 0x1535B0, 0x1030A0}), 0x1030A0u);
  EXPECT_EQ(text_colour({}), 0u);
}

}  // namespace
}  // namespace qd::engine
