#pragma once
// The size Type 3 text is written at.
//
// A Type 3 font draws its glyphs in units its producer chooses, so the size a
// PDF states for it says little about how large its letters look: glyphs drawn
// on a 2048-unit grid under a FontMatrix of 10/2048 are set at 1.2 to show
// 12-point text. Where the glyphs were identified as an installed face, the
// size that face must be written at is the one at which its advances span the
// words as wide as the page shows them.
#include <optional>
#include <string>
#include <vector>

#include "engine/page_model.h"

namespace qd::engine {

// Estimates this far from the stated size, or farther, replace it; nearer,
// the stated size was meant.
inline constexpr double TYPE3_SIZE_TOLERANCE = 0.25;
// Sizes outside this range are a measurement gone wrong, not text.
inline constexpr double TYPE3_MIN_SIZE = 2.0;
inline constexpr double TYPE3_MAX_SIZE = 400.0;
// Fewer letters than this measure a size too roughly.
inline constexpr std::size_t TYPE3_MIN_LETTERS = 3;

// Gives the upright, left-to-right spans of identified Type 3 fonts on the
// page the size their face is measured at, one size per font and stated size,
// and enters the face under the new size in the page's identified faces, for
// the writer. Returns the number of spans changed.
int resize_type3_spans(PageModel& pm);

namespace detail {

// One measured span: its width on the page along the baseline and the width
// its text takes in the identified face at one point.
struct Type3Measure {
  double page_width = 0;
  double natural_at_one_point = 0;
};

// The size the measures of one font at one stated size agree on (the median
// of their ratios), or none when it is no better than `stated`.
std::optional<double> type3_size(const std::vector<Type3Measure>& measures, double stated);

}  // namespace detail

}  // namespace qd::engine
