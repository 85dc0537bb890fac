/*
 * Measures and undoes the tilt of a scanned page with Leptonica. measure_skew reads the angle from
 * a 1-bit copy of the image and drops weak or tiny results. turned rotates the image by area
 * mapping and copies the 8-bit result back into a GrayImage. turn_back and turn_box_back move
 * points and boxes found on the turned image back onto the original, using the opposite angle
 * about the same centre. Each failure falls back to no turn: 0 degrees, or the image unchanged.
 */
#include "engine/deskew.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "engine/leptonica_pix.h"

namespace qd::engine {

namespace {

using detail::PixPtr;
using detail::to_pix;

// Rows of a pix are padded to wpl 32-bit words, so row y starts y*wpl words in rather than y*width
// bytes; one byte is read per pixel, and turned checks for depth 8 before calling this.
GrayImage from_pix(Pix* pix) {
  GrayImage image;
  image.width = static_cast<int>(pixGetWidth(pix));
  image.height = static_cast<int>(pixGetHeight(pix));
  image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  const l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < image.height; ++y) {
    const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
    for (int x = 0; x < image.width; ++x) row[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
  }
  return image;
}

// An image with an empty side, or whose pixel count is not width × height, is refused before any
// pix is built from it.
bool usable(const GrayImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

}  // namespace

double measure_skew(const GrayImage& image) {
  if (!usable(image)) return 0.0;
  const PixPtr grey = to_pix(image);
  if (!grey) return 0.0;
  const PixPtr binary(pixConvertTo1(grey.get(), 160));
  if (!binary) return 0.0;
  l_float32 angle = 0.0f, confidence = 0.0f;
  if (pixFindSkew(binary.get(), &angle, &confidence) != 0) return 0.0;
  if (confidence < MIN_SKEW_CONFIDENCE || std::abs(angle) < MIN_DESKEW_DEGREES) return 0.0;
  return angle;
}

GrayImage turned(const GrayImage& image, double degrees) {
  if (!usable(image) || degrees == 0.0) return image;
  const PixPtr grey = to_pix(image);
  if (!grey) return image;
  // Leptonica takes radians: a turn of 1 degree is passed as about 0.01745.
  const PixPtr out(pixRotate(grey.get(), static_cast<l_float32>(degrees * std::numbers::pi / 180.0), L_ROTATE_AREA_MAP,
                             L_BRING_IN_WHITE, 0, 0));
  // from_pix reads one byte per pixel, so a result of any other depth keeps the unturned image.
  if (!out || pixGetDepth(out.get()) != 8) return image;
  return from_pix(out.get());
}

PointXY turn_back(PointXY point, double degrees, int width, int height) {
  // Clockwise on a picture whose y grows downwards is the ordinary
  // counter-clockwise rotation of the formulas; back is the opposite angle.
  const double a = -degrees * std::numbers::pi / 180.0;
  // Example: in a 100×100 image turned 90 degrees, (100,50) has dx=50, dy=0 and a=-π/2, and it
  // returns to (50,0).
  const double cx = width / 2.0, cy = height / 2.0;
  const double dx = point.x - cx, dy = point.y - cy;
  return {cx + dx * std::cos(a) - dy * std::sin(a), cy + dx * std::sin(a) + dy * std::cos(a)};
}

PointBox turn_box_back(const PixelBox& box, double degrees, int width, int height) {
  const PointXY corners[4] = {turn_back({double(box.x0), double(box.y0)}, degrees, width, height),
                              turn_back({double(box.x1), double(box.y0)}, degrees, width, height),
                              turn_back({double(box.x0), double(box.y1)}, degrees, width, height),
                              turn_back({double(box.x1), double(box.y1)}, degrees, width, height)};
  // Seeding with a real corner rather than zeros keeps min and max right when a turned corner
  // falls at a negative coordinate.
  PointBox out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const PointXY& c : corners) {
    out.x0 = std::min(out.x0, c.x);
    out.y0 = std::min(out.y0, c.y);
    out.x1 = std::max(out.x1, c.x);
    out.y1 = std::max(out.y1, c.y);
  }
  return out;
}

}  // namespace qd::engine
