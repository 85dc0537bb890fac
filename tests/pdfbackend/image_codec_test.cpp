// PNG candidates and JPEG: every encoder must give a well-formed file whose
// pixels come back exactly (PNG) or closely (JPEG), whatever the row layout.
#include "pdfbackend/image_codec.h"

#include <png.h>  // first: it brings its own setjmp.h
#include <jpeglib.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qd::pdf {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Synthetic rasters

struct RasterCase {
  std::string name;
  int width;
  int height;
  // Junk-filled padding bytes after each row; the stride becomes 3 × width plus this.
  int padding = 0;              // bytes after each row, filled with junk
  bool tight_last_row = false;  // the buffer ends right after the last pixel
  // Gives the byte for channel 0, 1 or 2 of pixel (x, y); make_raster writes it at every pixel.
  std::function<std::uint8_t(int x, int y, int channel)> sample;
};

// A deterministic pseudo-random byte: the coordinates and channel are multiplied by fixed odd
// constants and xored together, then mixed by shifts and a multiply, and the low byte is kept. The
// same inputs always give the same byte, so a case can be rebuilt for comparison.
std::uint8_t noise(int x, int y, int channel) {
  auto h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
           static_cast<std::uint32_t>(channel) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<std::uint8_t>(h);
}

// A raster laid out as the case says; `view` points into `buffer`.
struct Raster {
  Bytes buffer;
  RgbView view;
};

Raster make_raster(const RasterCase& c) {
  const int stride = 3 * c.width + c.padding;
  // For stride_wider_last_row_tight (13 wide, 9 high, padding 5) the stride is 44 and the buffer 8
  // × 44 + 39 = 391 bytes; without the tight last row it would be 396.
  const std::size_t size = static_cast<std::size_t>(c.height - 1) * stride + 3 * c.width +
                           (c.tight_last_row ? 0 : c.padding);
  Raster r;
  r.buffer.assign(size, 0xA5);  // the junk in the padding must never reach the image
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      // Only pixel bytes are written, at y × stride + 3x + channel; the padding keeps 0xA5.
      for (int ch = 0; ch < 3; ++ch) r.buffer[y * stride + 3 * x + ch] = c.sample(x, y, ch);
    }
  }
  r.view = RgbView{c.width, c.height, stride, r.buffer};
  return r;
}

std::vector<RasterCase> raster_cases() {
  return {
      {"one_pixel", 1, 1, 0, false, [](int, int, int ch) { return std::uint8_t(40 + 90 * ch); }},
      // Sub and paeth see small steps along a row.
      {"horizontal_gradient", 64, 16, 0, false, [](int x, int, int ch) { return std::uint8_t(4 * x + ch); }},
      // Up sees small steps between rows; odd width puts pixels across word boundaries.
      {"vertical_gradient_odd_width", 31, 40, 0, false,
       [](int, int y, int ch) { return std::uint8_t(6 * y + 50 * ch); }},
      // Differences wrap around 0/255 in every filter.
      {"checkerboard_extremes", 17, 9, 0, false,
       [](int x, int y, int) { return std::uint8_t((x + y) % 2 ? 255 : 0); }},
      {"noise", 33, 17, 0, false, noise},
      // Rows alternate between content that favours sub and content that favours up,
      // so a per-row choice must switch filters.
      {"rows_favouring_different_filters", 40, 24, 0, false,
       [](int x, int y, int ch) {
         // Every third row is a gradient that suits sub, the next is noise, and the one after
         // repeats the noise of the row above so up leaves only zeros.
         if (y % 3 == 0) return std::uint8_t(5 * x + ch);
         if (y % 3 == 1) return noise(x, y, ch);
         return noise(x, y - 1, ch);
       }},
      // Mostly white with dark strokes, like a page of text.
      {"page_like", 120, 60, 0, false,
       [](int x, int y, int) { return std::uint8_t((y % 12 < 3 && x % 7 < 4) ? 20 : 255); }},
      {"single_row", 257, 1, 0, false, noise},
      {"single_column", 1, 50, 0, false, [](int, int y, int ch) { return std::uint8_t(y * 5 + ch); }},
      {"stride_wider_than_row", 13, 9, 7, false, noise},
      {"stride_wider_last_row_tight", 13, 9, 5, true,
       [](int x, int y, int ch) { return std::uint8_t(x * 11 + y * 7 + ch); }},
  };
}

// ---------------------------------------------------------------------------
// PNG encoders under test

using Encode = std::function<Bytes(const RgbView&)>;

struct EncoderCase {
  std::string name;
  Encode encode;
};

// Thirty encoders: the default, libpng with five filters at level 6 plus adaptive at 0 and 9, spng
// with five filters at level 6 plus up at 1, and libdeflate with four row filters at levels 0, 1,
// 6 and 12.
std::vector<EncoderCase> png_encoders() {
  namespace pc = png_candidates;
  std::vector<EncoderCase> cases = {{"default", [](const RgbView& r) { return encode_png(r); }}};
  const std::pair<const char*, pc::LibpngFilter> libpng_filters[] = {
      {"none", pc::LibpngFilter::none}, {"sub", pc::LibpngFilter::sub},
      {"up", pc::LibpngFilter::up},     {"paeth", pc::LibpngFilter::paeth},
      {"adaptive", pc::LibpngFilter::adaptive}};
  for (const auto& [name, filter] : libpng_filters) {
    // Names such as libpng_6_paeth; filter is captured by value because the lambda is kept after
    // the loop ends.
    cases.push_back({std::string("libpng_6_") + name,
                     [filter](const RgbView& r) { return pc::encode_libpng(r, {6, filter}); }});
  }
  cases.push_back({"libpng_0_adaptive", [](const RgbView& r) { return pc::encode_libpng(r, {0, pc::LibpngFilter::adaptive}); }});
  cases.push_back({"libpng_9_adaptive", [](const RgbView& r) { return pc::encode_libpng(r, {9, pc::LibpngFilter::adaptive}); }});

  const std::pair<const char*, pc::SpngFilter> spng_filters[] = {
      {"none", pc::SpngFilter::none}, {"sub", pc::SpngFilter::sub},
      {"up", pc::SpngFilter::up},     {"paeth", pc::SpngFilter::paeth},
      {"adaptive", pc::SpngFilter::adaptive}};
  for (const auto& [name, filter] : spng_filters) {
    cases.push_back({std::string("spng_6_") + name,
                     [filter](const RgbView& r) { return pc::encode_spng(r, {6, filter}); }});
  }
  cases.push_back({"spng_1_up", [](const RgbView& r) { return pc::encode_spng(r, {1, pc::SpngFilter::up}); }});

  const std::pair<const char*, pc::RowFilter> row_filters[] = {{"none", pc::RowFilter::none},
                                                               {"sub", pc::RowFilter::sub},
                                                               {"up", pc::RowFilter::up},
                                                               {"sub_or_up", pc::RowFilter::sub_or_up}};
  for (const auto& [name, filter] : row_filters) {
    // Levels 0 to 12, the range libdeflate accepts as the refusal test below shows.
    for (int level : {0, 1, 6, 12}) {
      cases.push_back({"deflate_" + std::to_string(level) + "_" + name,
                       [filter, level](const RgbView& r) { return pc::encode_deflate(r, {level, filter}); }});
    }
  }
  return cases;
}

// Failure reports name the cases instead of dumping their bytes.
void PrintTo(const RasterCase& c, std::ostream* os) { *os << c.name; }
// gtest finds these overloads by argument-dependent lookup, so they must stay in the namespace of
// the case types.
void PrintTo(const EncoderCase& c, std::ostream* os) { *os << c.name; }

// ---------------------------------------------------------------------------
// Checking a PNG

std::uint32_t be32(const Bytes& b, std::size_t at) {
  // Big-endian 32-bit read, the byte order PNG uses for lengths, sizes and CRCs.
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Walks the chunks: signature, IHDR first (8-bit RGB, not interlaced, the
// raster's size), every CRC right, IEND last with nothing after it.
void expect_well_formed_png(const Bytes& png, int width, int height) {
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Smallest possible file: 8 signature bytes, 25 for IHDR (12 of framing plus 13 of data) and 12
  // for an empty IEND, 45 in all.
  ASSERT_GE(png.size(), 8u + 25u + 12u);
  ASSERT_TRUE(std::equal(signature, signature + 8, png.begin()));
  std::vector<std::string> types;
  std::size_t at = 8;
  // Each chunk needs at least 12 bytes for length, type and CRC; a shorter tail ends the loop and
  // is caught by the check after it.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = be32(png, at);
    // Checked before the CRC is read so an oversized length cannot read past the buffer.
    ASSERT_LE(at + 12 + length, png.size()) << "chunk runs past the end";
    types.emplace_back(png.begin() + at + 4, png.begin() + at + 8);
    // The CRC covers the type and data but not the length; crc32(0, nullptr, 0) gives zlib's
    // starting value.
    const auto crc = crc32(crc32(0, nullptr, 0), png.data() + at + 4, 4 + length);
    EXPECT_EQ(be32(png, at + 8 + length), crc) << "bad CRC on " << types.back();
    if (types.back() == "IHDR") {
      ASSERT_EQ(length, 13u);
      EXPECT_EQ(be32(png, at + 8), std::uint32_t(width));
      EXPECT_EQ(be32(png, at + 12), std::uint32_t(height));
      // IHDR data starts at at + 8: width, height, then bit depth at +16, colour type at +17 (2 is
      // truecolour RGB) and interlace at +20.
      EXPECT_EQ(png[at + 16], 8) << "bit depth";
      EXPECT_EQ(png[at + 17], 2) << "colour type";
      EXPECT_EQ(png[at + 20], 0) << "interlace";
    }
    at += 12 + length;
  }
  // A short tail of fewer than 12 bytes leaves at before the end of the file.
  EXPECT_EQ(at, png.size()) << "bytes after the last chunk";
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), "IHDR");
  EXPECT_EQ(types.back(), "IEND");
}

// Decodes with libpng's simplified reader into tight RGB rows.
Bytes decode_png_rgb(const Bytes& png, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    throw std::runtime_error(std::string("libpng refuses the file: ") + image.message);
  }
  // Set after the header is read so libpng converts to 8-bit RGB without alpha; PNG_IMAGE_SIZE
  // then sizes the buffer from this format.
  image.format = PNG_FORMAT_RGB;
  Bytes rgb(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks libpng for tightly packed rows of 3 × width bytes.
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error("libpng cannot decode the file: " + message);
  }
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return rgb;
}

// ---------------------------------------------------------------------------
// Round trips

class PngRoundTrip : public ::testing::TestWithParam<std::tuple<EncoderCase, RasterCase>> {};

TEST_P(PngRoundTrip, DecodesToTheSamePixels) {
  const auto& [encoder, raster_case] = GetParam();
  const Raster raster = make_raster(raster_case);
  const Bytes png = encoder.encode(raster.view);
  expect_well_formed_png(png, raster_case.width, raster_case.height);

  int width = 0, height = 0;
  const Bytes rgb = decode_png_rgb(png, width, height);
  ASSERT_EQ(width, raster_case.width);
  ASSERT_EQ(height, raster_case.height);
  int mismatches = 0;
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < 3 * width; ++i) {
      // Decoded rows are tight, while the expected row comes from the view and so skips the source
      // padding.
      const int got = rgb[static_cast<std::size_t>(y) * 3 * width + i];
      const int want = raster.view.row(y)[i];
      // Every mismatch is counted, but only the first five are reported one by one.
      if (got != want && ++mismatches <= 5) {
        ADD_FAILURE() << "pixel (" << i / 3 << ", " << y << ") channel " << i % 3 << ": " << got
                      << " instead of " << want;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<EncoderCase, RasterCase>>& info) {
  // Gives names such as libpng_6_sub_noise; the parts use only letters, digits and underscores.
  return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}

// Every encoder meets every raster: 30 × 11 = 330 round trips.
INSTANTIATE_TEST_SUITE_P(AllEncoders, PngRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(png_encoders()),
                                            ::testing::ValuesIn(raster_cases())),
                         case_name);

// ---------------------------------------------------------------------------
// Refused input

struct BadView {
  const char* what;
  int width, height, stride;
  std::size_t buffer_size;
  const char* message;  // after "cannot encode a {w}x{h} {format}: "
};

// The needed size is (height − 1) × stride + 3 × width: 12 + 12 = 24 for stride 12, 16 + 12 = 28
// for stride 16, so the last row need not carry its padding.
const BadView BAD_VIEWS[] = {
    {"no columns", 0, 4, 0, 16, "the raster has no pixels"},
    {"negative height", 3, -1, 9, 16, "the raster has no pixels"},
    {"stride shorter than a row", 4, 2, 11, 64, "the row stride of 11 bytes is shorter than a row of 12 bytes"},
    {"buffer too short", 4, 2, 12, 23, "the samples hold 23 bytes, 24 needed"},
    {"padded rows, last row cut", 4, 2, 16, 27, "the samples hold 27 bytes, 28 needed"},
};

// Any other exception escapes and fails the test on its own.
template <typename Error, typename F>
void expect_error(F&& call, const std::string& message) {
  // Only Error is caught here; a call that returns normally is reported as a failure.
  try {
    call();
    ADD_FAILURE() << "no exception; expected: " << message;
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), message);
  }
}

std::string prefix(int width, int height, const char* format) {
  // For example prefix(4, 2, "PNG") gives "cannot encode a 4x2 PNG: ".
  return "cannot encode a " + std::to_string(width) + "x" + std::to_string(height) + " " + format + ": ";
}

TEST(ImageCodec, EveryEncoderRefusesMalformedViewsWithTheirSize) {
  auto encoders = png_encoders();
  encoders.push_back({"jpeg", [](const RgbView& r) { return encode_jpeg(r); }});
  for (const BadView& bad : BAD_VIEWS) {
    const Bytes buffer(bad.buffer_size, 0);
    const RgbView view{bad.width, bad.height, bad.stride, buffer};
    for (const auto& encoder : encoders) {
      SCOPED_TRACE(encoder.name + ", " + bad.what);
      // Every PNG encoder must give the same message for a bad view; only the format word differs
      // for JPEG.
      const char* format = encoder.name == "jpeg" ? "JPEG" : "PNG";
      expect_error<std::invalid_argument>([&] { encoder.encode(view); },
                                          prefix(bad.width, bad.height, format) + bad.message);
    }
  }
}

TEST(ImageCodec, SettingsOutsideTheLibraryRangeAreRefused) {
  namespace pc = png_candidates;
  const Bytes buffer(12, 0);
  // A valid 2 × 2 view of 12 bytes, so only the setting can cause the refusal.
  const RgbView view{2, 2, 6, buffer};
  const struct {
    Encode encode;
    std::string message;
  } cases[] = {
      {[](const RgbView& r) { return pc::encode_libpng(r, {10, pc::LibpngFilter::up}); },
       prefix(2, 2, "PNG") + "zlib level 10 is outside 0..9"},
      {[](const RgbView& r) { return pc::encode_spng(r, {-1, pc::SpngFilter::up}); },
       prefix(2, 2, "PNG") + "zlib level -1 is outside 0..9"},
      {[](const RgbView& r) { return pc::encode_deflate(r, {13, pc::RowFilter::up}); },
       prefix(2, 2, "PNG") + "libdeflate level 13 is outside 0..12"},
      {[](const RgbView& r) { return encode_jpeg(r, 0); }, prefix(2, 2, "JPEG") + "quality 0 is outside 1..100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    expect_error<std::invalid_argument>([&] { c.encode(view); }, c.message);
  }
}

// Failures inside the C libraries (reported by longjmp) must come back as
// exceptions, with the libraries' handles released.
TEST(ImageCodec, LibraryFailuresBecomeExceptionsNamingTheSize) {
  const struct {
    const char* what;
    int width;
    Encode encode;
    const char* format;
  } cases[] = {
      // libpng refuses widths above its default user limit of one million.
      {"libpng", 1'000'001, [](const RgbView& r) { return png_candidates::encode_libpng(r, {}); }, "PNG"},
      // Baseline JPEG stops at 65500 pixels a side.
      {"libjpeg", 65'501, [](const RgbView& r) { return encode_jpeg(r); }, "JPEG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One white row of the given width, so the view passes the checks and the failure comes from
    // the library itself.
    const Bytes buffer(3 * static_cast<std::size_t>(c.width), 255);
    const RgbView view{c.width, 1, 3 * c.width, buffer};
    try {
      c.encode(view);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      // rfind at position 0 returning 0 means the message starts with the prefix.
      EXPECT_EQ(message.rfind(prefix(c.width, 1, c.format), 0), 0u) << message;
      EXPECT_GT(message.size(), prefix(c.width, 1, c.format).size()) << "the library's reason is missing";
    }
  }
}

// ---------------------------------------------------------------------------
// JPEG

struct DecodedJpeg {
  int width = 0, height = 0, components = 0;
  Bytes pixels;
};

struct JpegReadErrors {
  // manager must be the first member: cinfo->err points at it, and on_read_error casts that
  // pointer back to the whole struct to reach jump.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void on_read_error(j_common_ptr cinfo) {
  // libjpeg's error_exit must not return, so control jumps back to the setjmp in read_jpeg.
  std::longjmp(reinterpret_cast<JpegReadErrors*>(cinfo->err)->jump, 1);
}

struct JpegReader {
  jpeg_decompress_struct cinfo{};
  JpegReadErrors errors{};
  ~JpegReader() { jpeg_destroy_decompress(&cinfo); }
};

// Only plain data between setjmp and a libjpeg error; false on error.
bool read_jpeg(JpegReader& reader, const Bytes& jpeg, DecodedJpeg& out) {
  // The error manager is installed before jpeg_create_decompress, as libjpeg requires.
  reader.cinfo.err = jpeg_std_error(&reader.errors.manager);
  reader.errors.manager.error_exit = on_read_error;
  // setjmp returns 0 on the first pass and nonzero once on_read_error has jumped back, which ends
  // the read with false.
  if (setjmp(reader.errors.jump)) return false;
  jpeg_create_decompress(&reader.cinfo);
  jpeg_mem_src(&reader.cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&reader.cinfo, TRUE);
  // Set between the header and start so libjpeg converts to RGB whatever the file's own colour
  // space.
  reader.cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&reader.cinfo);
  out.width = static_cast<int>(reader.cinfo.output_width);
  out.height = static_cast<int>(reader.cinfo.output_height);
  out.components = reader.cinfo.output_components;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * out.components);
  // Reads one scanline at a time, each into its tight row of the output.
  while (reader.cinfo.output_scanline < reader.cinfo.output_height) {
    JSAMPROW row = out.pixels.data() + static_cast<std::size_t>(reader.cinfo.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&reader.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&reader.cinfo);
  return true;
}

class JpegEncoding : public ::testing::TestWithParam<RasterCase> {};

// Smooth content survives quality 95 within a few levels; a swapped channel
// or a misread stride would not.
TEST_P(JpegEncoding, DecodesToTheRightSizeAndCloseColours) {
  const Raster raster = make_raster(GetParam());
  const Bytes jpeg = encode_jpeg(raster.view);
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  // The file must begin with the SOI marker FF D8 and end with EOI FF D9.
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);

  JpegReader reader;
  DecodedJpeg decoded;
  ASSERT_TRUE(read_jpeg(reader, jpeg, decoded));
  ASSERT_EQ(decoded.width, raster.view.width);
  ASSERT_EQ(decoded.height, raster.view.height);
  ASSERT_EQ(decoded.components, 3);
  double total_error = 0;
  for (int y = 0; y < decoded.height; ++y) {
    for (int i = 0; i < 3 * decoded.width; ++i) {
      total_error += std::abs(int(decoded.pixels[static_cast<std::size_t>(y) * 3 * decoded.width + i]) -
                              int(raster.view.row(y)[i]));
    }
  }
  // The mean absolute error per sample must stay under 3 levels.
  EXPECT_LT(total_error / (3.0 * decoded.width * decoded.height), 3.0);
}

// Only smooth rasters are used, with tight and padded rows, since noise would not meet the error
// bound at quality 95.
INSTANTIATE_TEST_SUITE_P(
    SmoothRasters, JpegEncoding,
    ::testing::Values(
        RasterCase{"one_pixel", 1, 1, 0, false, [](int, int, int ch) { return std::uint8_t(200 - 80 * ch); }},
        RasterCase{"colour_ramps", 64, 48, 0, false,
                   [](int x, int y, int ch) { return std::uint8_t(ch == 0 ? 4 * x : ch == 1 ? 5 * y : 90); }},
        RasterCase{"odd_size_padded_rows", 33, 17, 9, false,
                   [](int x, int y, int ch) { return std::uint8_t(ch == 0 ? 7 * x : ch == 1 ? 200 - 9 * y : 30); }},
        RasterCase{"padded_rows_last_row_tight", 21, 11, 4, true,
                   [](int x, int y, int ch) { return std::uint8_t(ch == 2 ? 10 * x : ch == 1 ? 20 * y : 128); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qd::pdf
