#pragma once
// A scanned chart's grid and curves, and the frames drawn round figures, taken
// off the copy of a scan that is recognised. The recogniser reads their lines
// as letters and, worse, takes a grid for one block and loses the tick labels
// and legends inside it. Only figures go: each is one large, sparse web of
// strokes, where a word (however long, however underlined) is narrow or dense.
#include <optional>
#include <vector>

#include "engine/ocr.h"

namespace qd::engine {

// A figure spans at least this many letter heights both across and down...
inline constexpr double FIGURE_MIN_LETTERS = 4.0;
// ...and inks less than this share of its box.
inline constexpr double FIGURE_MAX_DENSITY = 0.15;
// Marks from half to three letter heights high are letters, or run-together
// words, when a reading has passed them over; smaller ones are grain.
inline constexpr double LEFT_MIN_LETTER = 0.5;
inline constexpr double LEFT_MAX_LETTER = 3.0;
inline constexpr double LEFT_JOIN = 0.8;
inline constexpr double TURNED_RATIO = 2.5;
inline constexpr double TURNED_MAX_LETTERS = 30.0;
inline constexpr double TURNED_MAX_WIDTH = 1.5;
// Pixels around a figure's strokes cleared with them: the scan's blur.
inline constexpr int FIGURE_FRINGE = 2;

// The image without its figures, at the same size; none when it holds none or
// shows no ink. `dpi` is the image's resolution.
std::optional<GrayImage> without_figures(const GrayImage& image, double dpi);

// What a first reading passed over: the marks sized like letters that touch
// none of the `read` boxes, joined into pieces of lines (marks side by side,
// less than LEFT_JOIN letters apart), each piece's box grown by half a letter
// for dots, signs and accents. Pieces standing TURNED_RATIO times as high as
// wide, one above another, make a piece turned to read up the page. `image`
// is the image with only the pieces' contents on paper of its own level, so
// that reading a piece neither reads a word twice nor takes grain for letters.
struct PassedOver {
  struct Piece {
    PixelBox box;
    bool turned = false;  // reads up the page
  };
  GrayImage image;
  std::vector<Piece> pieces;  // top to bottom, then left to right
};

// None when no such mark is left.
std::optional<PassedOver> passed_over(const GrayImage& image, const std::vector<PixelBox>& read, double dpi);

// The part of the image in `box` turned a quarter clockwise, so that a line
// reading up the page reads across.
GrayImage turned_upright(const GrayImage& image, const PixelBox& box);

// A box of turned_upright(image, box) where it lies on the image.
PixelBox box_before_turn(const PixelBox& turned, const PixelBox& box);

}  // namespace qd::engine
