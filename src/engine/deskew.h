#pragma once
// Scans lie tilted on the scanner by a degree or so; recognition reads
// straight lines far better, so the picture is turned upright first and each
// recognised box is turned back onto the page.
#include "engine/ocr.h"

namespace qd::engine {

// Skews smaller than this (degrees) are left alone: turning costs sharpness.
inline constexpr double MIN_DESKEW_DEGREES = 0.05;
// Nor is a skew measured with less confidence than this (the measure's own scale).
inline constexpr double MIN_SKEW_CONFIDENCE = 2.5;

// The turn (degrees, clockwise on the picture as shown) that makes the text
// lines of the image horizontal; 0 when it cannot be measured with confidence.
double measure_skew(const GrayImage& image);

// The image turned by `degrees` clockwise about its centre, same size, white
// brought in at the corners.
GrayImage turned(const GrayImage& image, double degrees);

// A point of an image turned by `degrees` about the centre of a width × height
// image, moved back to where it lies in the image before the turn.
struct PointXY {
  double x = 0.0;
  double y = 0.0;
};
PointXY turn_back(PointXY point, double degrees, int width, int height);

// The upright box of a turned image's box, turned back: the smallest box
// holding its four corners.
struct PointBox {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};
PointBox turn_box_back(const PixelBox& box, double degrees, int width, int height);

}  // namespace qd::engine
