#pragma once
// Leptonica's images, owned: every Pix made from a grey image is destroyed on
// every way out, whoever made it (the deskew and the recogniser both do).
#include <leptonica/allheaders.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/ocr.h"

namespace qd::engine::detail {

struct PixFree {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

// An 8-bit Leptonica copy of the grey image; empty when Leptonica cannot make one.
inline PixPtr to_pix(const GrayImage& image) {
  PixPtr pix(pixCreate(image.width, image.height, 8));
  if (!pix) return pix;
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int y = 0; y < image.height; ++y) {
    l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
    for (int x = 0; x < image.width; ++x) SET_DATA_BYTE(line, x, row[x]);
  }
  return pix;
}

}  // namespace qd::engine::detail
