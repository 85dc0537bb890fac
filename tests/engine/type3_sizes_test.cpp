/*
 * Checks detail::type3_size on a table of cases, where each list of measures with a stated size
 * yields either a size to use instead or nullopt.
 */
#include "engine/type3_sizes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace qd::engine {
namespace {

TEST(Type3Sizes, TheSizeTheFaceSpansTheWordsAtReplacesAStatedSizeThatIsOff) {
  using M = detail::Type3Measure;
  struct Case {
    const char* what;
    std::vector<M> measures;
    double stated;
    std::optional<double> size;
  };
  // Expected sizes follow the first number over the second: 480/40 is 12, and the median case's
  // spans 10, 12, 12 and 90 centre on 12.
  const std::vector<Case> cases = {
      // Glyphs drawn on a 2048 grid under a FontMatrix of 10/2048, set at 1.2.
      {"a unit size of a large grid", {{480, 40}, {462, 38.5}, {449, 37.6}}, 1.2, 12.0},
      {"the median resists one odd span", {{100, 10}, {240, 20}, {120, 10}, {900, 10}}, 1.0, 12.0},
      {"a stated size near the measure was meant", {{121, 10}}, 11.0, std::nullopt},
      {"nothing measurable", {{0, 10}, {50, 0}}, 1.0, std::nullopt},
      {"no spans", {}, 1.0, std::nullopt},
      {"a measure beyond any text size", {{5000, 1}}, 1.0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::type3_size(c.measures, c.stated), c.size) << c.what;
}

}  // namespace
}  // namespace qd::engine
