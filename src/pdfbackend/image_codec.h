#pragma once
// Encoding of opaque RGB rasters (page renders) to PNG and JPEG.
//
// Page backgrounds dominate both the size of the Word file and the conversion
// time, so the PNG encoder was chosen by measurement: bench/png_encoders.cpp
// compares the candidates below on real page renders and docs/performance.md
// records the figures and the choice.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qd::pdf {

// A read-only view of an RGB raster: 3 bytes per pixel (R, G, B), rows top to
// bottom, `stride` bytes from the start of one row to the start of the next.
// The encoders read the rows where they are; none takes a copy of the view.
struct RgbView {
  int width = 0;
  int height = 0;
  int stride = 0;  // at least 3 * width
  // Must hold (height - 1) * stride + 3 * width bytes: the last row may lack
  // its padding.
  std::span<const std::uint8_t> samples;

  const std::uint8_t* row(int y) const {
    return samples.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
  }
};

// The project's PNG encoding for page rasters (8-bit RGB, not interlaced).
// Throws std::invalid_argument for a malformed view and std::runtime_error when
// encoding fails; messages read "cannot encode a {w}x{h} PNG: ...".
std::vector<std::uint8_t> encode_png(const RgbView& raster);

// Baseline JPEG of the given quality (1..100) with libjpeg-turbo.
// Messages read "cannot encode a {w}x{h} JPEG: ...".
inline constexpr int JPEG_QUALITY = 95;
std::vector<std::uint8_t> encode_jpeg(const RgbView& raster, int quality = JPEG_QUALITY);

// The PNG encoders that were compared; encode_png is one of them with fixed
// settings. Kept so that the comparison can be rerun when the corpus or the
// libraries change.
namespace png_candidates {

// libpng (with zlib) ------------------------------------------------------
enum class LibpngFilter { none, sub, up, paeth, adaptive };

struct LibpngSettings {
  int level = 6;  // zlib level 0..9
  LibpngFilter filter = LibpngFilter::adaptive;
};

std::vector<std::uint8_t> encode_libpng(const RgbView& raster, const LibpngSettings& settings);

// libspng (with zlib) -----------------------------------------------------
enum class SpngFilter { none, sub, up, paeth, adaptive };

struct SpngSettings {
  int level = 6;  // zlib level 0..9
  SpngFilter filter = SpngFilter::adaptive;
};

std::vector<std::uint8_t> encode_spng(const RgbView& raster, const SpngSettings& settings);

// Own writer: our row filtering, one libdeflate zlib stream -----------------
enum class RowFilter {
  none,
  sub,
  up,
  // Per row, sub or up, whichever gives the smaller sum of absolute filtered
  // bytes (read as signed); cheaper than trying all five filters.
  sub_or_up,
};

struct DeflateSettings {  // defaults: what encode_png uses
  int level = 4;  // libdeflate level 0..12
  RowFilter filter = RowFilter::none;
};

// libdeflate compresses whole buffers only, so this writer holds the filtered
// image (the pixels plus one byte per row) while it compresses.
std::vector<std::uint8_t> encode_deflate(const RgbView& raster, const DeflateSettings& settings);

}  // namespace png_candidates

namespace detail {
// "cannot encode a {w}x{h} {format}: "
std::string failure_prefix(const RgbView& raster, std::string_view format);
// Throws std::invalid_argument unless the view describes a readable raster.
void check_raster(const RgbView& raster, std::string_view format);
}  // namespace detail

}  // namespace qd::pdf
