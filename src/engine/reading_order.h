#pragma once
// The order in which a page's text boxes are written, so that selecting,
// searching, copying and screen readers follow the page as it is read: top to
// bottom, columns and a table's cells from the side the page's script starts
// on, a table row by row. Only the order is decided here, never a position.
#include <cstddef>
#include <vector>

#include "engine/page_model.h"

namespace qd::engine {

// A block's extent on the page (points, y down) and its largest text size.
struct BlockBounds {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double size = 10;
};

// Each cell of a table row, at most this many × its size high, for rows to be
// read across before the columns are read down.
inline constexpr double ROW_CELL_HEIGHT = 6.0;
// × the smaller size: how far the tops, middles or bottoms of a row's cells may disagree.
inline constexpr double ROW_ALIGNMENT = 0.6;
// Trimmed off the top and bottom of each block when looking for white between
// bands: × its height, at most BAND_TRIM_MOST × its size. Line boxes carry
// ascent and descent that often reach into the neighbouring row's.
inline constexpr double BAND_TRIM = 0.2;
inline constexpr double BAND_TRIM_MOST = 0.5;
// × its blocks' median size, the most white between a band that is not
// side-by-side columns and the columns it joins.
inline constexpr double STRETCH_GAP = 1.5;
// Rows running, at least, that are a table's and not level blocks of columns.
inline constexpr std::size_t TABLE_ROWS = 3;
// × the size of the columns' text (their blocks' median): text under them
// smaller than this is a footer, read after them.
inline constexpr double FOOTER_SIZE = 0.85;

// The indices of `blocks` in reading order; `rtl` is the page's direction.
// White running across the page separates bands, read top to bottom; white
// running down separates columns, read from the right when `rtl`. Where both
// cut a region, short cells whose edges line up are table rows and are read
// across; anything else is columns of text, read down one after the other.
// Blocks that no white separates are read by their tops.
std::vector<std::size_t> reading_order(const std::vector<BlockBounds>& blocks, bool rtl);

// True when more of the lines' letters are written right to left than left to right.
bool mostly_right_to_left(const std::vector<LinePtr>& lines);

}  // namespace qd::engine
