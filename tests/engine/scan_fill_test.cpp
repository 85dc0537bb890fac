// Taking a recognised word's ink off a scan: the word goes, and nothing else
// does (rules, stamps in another colour, whatever lies outside its box), and a
// box that does not lie on paper is left alone.
#include "engine/scan_fill.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace qd::engine {
namespace {

using Colour = std::array<int, 3>;

constexpr int W = 160, H = 80;
// The box is half-open, as inside() reads it: x 50 to 109 and y 25 to 49. The letters' fringes
// cover x 53 to 105 and y 29 to 46, so every stroke lies in the box with paper on each side.
const PixelBox WORD{50, 25, 110, 50};

qd::pdf::Pixmap blank(const Colour& paper) {
  qd::pdf::Pixmap r;
  r.width = W;
  r.height = H;
  r.n = 3;
  r.stride = W * 3;
  r.samples.resize(static_cast<std::size_t>(W * H * 3));
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      // A scan's paper is never flat: a small, fixed grain.
      const int grain = ((x * 7 + y * 13) % 9) - 4;
      // The grain runs from -4 to +4 on every channel, and the clamp keeps it within a byte for
      // any paper colour.
      for (int k = 0; k < 3; ++k) r.samples[static_cast<std::size_t>((y * W + x) * 3 + k)] =
          static_cast<std::uint8_t>(std::clamp(paper[k] + grain, 0, 255));
    }
  }
  return r;
}

Colour at(const qd::pdf::Pixmap& r, int x, int y) {
  // Indexes with the file's W rather than r.width, so it reads only pixmaps of this size; rows are
  // packed because blank() sets stride to W * 3.
  const std::uint8_t* p = &r.samples[static_cast<std::size_t>((y * W + x) * 3)];
  return {p[0], p[1], p[2]};
}

void paint(qd::pdf::Pixmap& r, int x0, int y0, int x1, int y1, const Colour& c) {
  // Fills the half-open rectangle [x0, x1) by [y0, y1) with one flat colour and no grain.
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      for (int k = 0; k < 3; ++k) r.samples[static_cast<std::size_t>((y * W + x) * 3 + k)] = static_cast<std::uint8_t>(c[k]);
    }
  }
}

// Letters as dark strokes with a grey fringe, as a blurred scan shows them.
void letters(qd::pdf::Pixmap& r) {
  // Seven strokes at x = 54, 62, ..., 102. For x = 54 the grey fringe covers x 53 to 57 and y 29
  // to 46. The dark core, painted second, then covers x 54 to 56 and y 30 to 45, leaving a
  // one-pixel grey rim.
  for (int x = 54; x < 106; x += 8) {
    paint(r, x - 1, 29, x + 4, 47, {150, 150, 150});
    paint(r, x, 30, x + 3, 46, {35, 35, 40});
  }
}

// Sums the absolute difference of each channel. Paper shifted by the largest grain differs by 4 +
// 4 + 4 = 12, well within the 60 allowed below.
int dist(const Colour& a, const Colour& b) { return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]); }

bool inside(int x, int y, const PixelBox& b) { return x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1; }

struct FillCase {
  std::string name;
  Colour paper;
  bool rule = false;   // a rule line through the word, from margin to margin
  bool stamp = false;  // a blue stamp across the word
  bool photo = false;  // the word lies on a photograph
  FillOutcome expected = FillOutcome::filled;
};

FillCase fill_case(std::string name, Colour paper, bool rule, bool stamp, bool photo, FillOutcome expected) {
  FillCase c;
  c.name = std::move(name);
  c.paper = paper;
  c.rule = rule;
  c.stamp = stamp;
  c.photo = photo;
  c.expected = expected;
  return c;
}

class FillWord : public testing::TestWithParam<FillCase> {};

TEST_P(FillWord, TakesOnlyTheWordsInk) {
  const FillCase& c = GetParam();
  qd::pdf::Pixmap r = blank(c.paper);
  if (c.photo) {
    // The gradient covers x 30 to 129 and y 10 to 69, so it encloses the whole box and the pixels
    // round it.
    for (int y = 10; y < 70; ++y) {
      for (int x = 30; x < 130; ++x) paint(r, x, y, x + 1, y + 1, {(x * 5) % 200, (y * 3) % 180, (x + y) % 150});
    }
  }
  letters(r);
  // The rule runs across the whole box at y 40 to 41. The stamp crosses the box's top and bottom
  // edges at x 70 to 77, and it is painted last, so it covers the rule where they meet.
  if (c.rule) paint(r, 5, 40, W - 5, 42, {20, 20, 20});
  if (c.stamp) paint(r, 70, 20, 78, 60, {40, 60, 200});
  // A full copy taken before the call, so each pixel can be compared afterwards.
  const qd::pdf::Pixmap before = r;

  const FillResult result = fill_word(r, WORD);
  ASSERT_EQ(result.outcome, c.expected);

  // Whatever the outcome, no pixel outside the box may change.
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      if (!inside(x, y, WORD)) {
        ASSERT_EQ(at(r, x, y), at(before, x, y)) << "outside the box at " << x << "," << y;
      }
    }
  }
  if (c.expected != FillOutcome::filled) {
    EXPECT_EQ(r.samples, before.samples) << "a box left alone is left whole";
    return;
  }
  EXPECT_GT(result.changed, 0);
  ASSERT_TRUE(result.ink.has_value());
  for (int y = WORD.y0; y < WORD.y1; ++y) {
    for (int x = WORD.x0; x < WORD.x1; ++x) {
      const bool on_rule = c.rule && y >= 40 && y < 42;
      const bool on_stamp = c.stamp && x >= 70 && x < 78;
      if (on_rule || on_stamp) {
        EXPECT_EQ(at(r, x, y), at(before, x, y)) << "rule or stamp touched at " << x << "," << y;
      } else {
        EXPECT_LE(dist(at(r, x, y), c.paper), 60) << "ink left at " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillWord,
    testing::Values(fill_case("plain_paper", {245, 245, 242}, false, false, false, FillOutcome::filled),
                    fill_case("tinted_paper", {240, 228, 180}, false, false, false, FillOutcome::filled),
                    fill_case("word_on_a_rule", {245, 245, 242}, true, false, false, FillOutcome::filled),
                    fill_case("stamp_across_the_word", {245, 245, 242}, false, true, false, FillOutcome::filled),
                    fill_case("word_on_a_photo", {245, 245, 242}, false, false, true, FillOutcome::not_paper),
                    fill_case("dark_paper", {90, 90, 90}, false, false, false, FillOutcome::not_paper)),
    [](const testing::TestParamInfo<FillCase>& info) { return info.param.name; });

// The band is `paper_count` pixels of `paper` and `other_count` of `other`.
std::vector<Colour> band_of(const Colour& paper, int paper_count, const Colour& other, int other_count) {
  std::vector<Colour> band(static_cast<std::size_t>(paper_count), paper);
  band.insert(band.end(), static_cast<std::size_t>(other_count), other);
  return band;
}

TEST(PaperOfBand, TellsPaperFromWhatIsNot) {
  const Colour white{245, 245, 242}, black{20, 20, 20};
  struct Case {
    const char* name;
    std::vector<Colour> band;
    std::optional<Colour> paper;
  };
  const std::vector<Case> cases = {
      {"nothing_around_the_box", {}, std::nullopt},
      {"all_paper", band_of(white, 40, white, 0), white},
      {"a_rule_along_one_side", band_of(white, 60, black, 40), white},
      {"paper_under_the_share", band_of(white, 50, black, 50), std::nullopt},
      {"a_dark_panel", band_of(black, 80, white, 20), std::nullopt},
      {"light_enough", band_of({140, 140, 140}, 40, white, 0), Colour{140, 140, 140}},
      {"just_too_dark", band_of({139, 140, 140}, 40, white, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paper_of_band(c.band), c.paper);
  }
}

TEST(FillWord, BoxOffTheRasterChangesNothing) {
  qd::pdf::Pixmap r = blank({250, 250, 250});
  const qd::pdf::Pixmap before = r;
  // The box starts five pixels past the right edge, so none of it lies on the raster.
  EXPECT_EQ(fill_word(r, {W + 5, 0, W + 40, 20}).outcome, FillOutcome::outside);
  EXPECT_EQ(r.samples, before.samples);
}

}  // namespace
}  // namespace qd::engine
