#pragma once
// The images of a page as records, and the one-time replacement of large,
// slowly rendered images by RGB bitmaps.
//
// The renderer drops decoded images beyond some tens of megabytes between
// renders, so a large CMYK or ICC-based photograph is decoded and colour
// managed again at every render of its page. Converted once to RGB, it renders
// the same pixels in a fraction of the time.
#include <cstddef>
#include <optional>
#include <string>

#include "pdfbackend/geometry.h"

namespace qd::pdf {

// One image or shading painted on a page, in content order.
struct ImageInfo {
  Box bbox{};  // an image's unclipped box; a shading's clip cut to the page
  std::string name;  // the name it was drawn under, or "shading"
  // Its samples across and down (0 for a shading): with the box, the
  // resolution a scan was made at.
  double pixel_width = 0;
  double pixel_height = 0;
};

// One distinct image of a page: the object number of its image stream (none
// for an inline image) and the name it was drawn under.
struct PageImage {
  std::optional<int> object_number;
  std::string name;
  friend bool operator==(const PageImage&, const PageImage&) = default;
};

namespace detail {

// Renders counted per (document key, page index), most recent kept.
inline constexpr std::size_t RENDERS_MAX = 64;
// Converted bitmaps kept, shared by the open copies of a file.
inline constexpr std::size_t CONVERTED_MAX = 2;
// The most images one document replaces.
inline constexpr int CONVERT_PER_DOC = 6;

// Forgets the render counts and destroys the converted bitmaps (tests).
void clear_image_caches();
// How many converted bitmaps are kept (tests).
std::size_t converted_bitmaps();

}  // namespace detail

}  // namespace qd::pdf
