#pragma once
// Takes the ink of a recognised word off a scan, so that the word the text box
// now holds is not printed twice. Each word's box is filled from the paper
// around it; whatever else the scan shows stays: a rule crossing the box, a
// stamp in another colour, and every pixel outside the box.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/ocr.h"
#include "pdfbackend/document.h"

namespace qd::engine {

// Pixels of the band around a box read for the paper's colour.
inline constexpr int PAPER_RING = 3;
// Sum of channel differences (0 to 765) within which a pixel is paper.
inline constexpr int PAPER_TOLERANCE = 60;
// Share of the band that must be paper for the box to be filled at all:
// a rule along one side still leaves more, a photograph or a panel does not.
inline constexpr double PAPER_SHARE = 0.55;
// Paper is light: the mean of its channels is at least this.
inline constexpr int PAPER_MIN_LEVEL = 140;
// Sum of channel differences from the blends of paper and the word's ink
// within which a pixel is the word's ink or its fringe; a stamp or a marking
// in another colour lies further.
inline constexpr int INK_COLOUR_GAP = 90;
// Pixels around the word's ink that its blur reaches; those of them that
// differ from the paper by more than its grain (at least MIN_GRAIN) go.
inline constexpr int FRINGE = 3;
inline constexpr int MIN_GRAIN = 9;
// After the fill, ink of the word's colour (this far from the paper) of at
// most this share of the box counts as none.
inline constexpr int LEFT_INK_DEVIATION = 90;
inline constexpr double LEFT_INK_SHARE = 0.005;

enum class FillOutcome {
  filled,     // the word's ink is gone
  not_paper,  // the box does not lie on paper; nothing changed
  left_ink,   // the fill left the word's ink showing; nothing changed
  outside,    // the box misses the raster
};

struct FillResult {
  FillOutcome outcome = FillOutcome::outside;
  int changed = 0;  // pixels given the paper's colour
  std::optional<std::uint32_t> ink;  // the word's ink, 0xRRGGBB, when the box has any
};

// The paper's colour (each channel's median) of the band of pixels around a
// box, when the box lies on paper: most of the band is within PAPER_TOLERANCE
// of it, and it is light. None for a photograph, a panel or dark paper.
std::optional<std::array<int, 3>> paper_of_band(const std::vector<std::array<int, 3>>& band);

// Fills the word's ink inside `box` (pixels of `raster`, which has 3 or 4
// channels, colour first) with the paper's colour read from the band around
// it. Rows that a line crosses from side to side, and columns crossed from top
// to bottom, are a rule's and are kept.
FillResult fill_word(qd::pdf::Pixmap& raster, const PixelBox& box);

}  // namespace qd::engine
