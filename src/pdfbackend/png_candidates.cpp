// The library-based PNG candidates: libpng and libspng, both on zlib.
// Used by the encoder comparison; the project's default lives in image_codec.cpp.
#include <png.h>  // first: it brings its own setjmp.h
#include <spng.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "pdfbackend/image_codec.h"

namespace qd::pdf::png_candidates {
namespace {

void check_zlib_level(const RgbView& raster, int level) {
  if (level < 0 || level > 9) {
    throw std::invalid_argument(detail::failure_prefix(raster, "PNG") + "zlib level " +
                                std::to_string(level) + " is outside 0..9");
  }
}

// ---------------------------------------------------------------------------
// libpng

// libpng leaves a failing call by longjmp to the setjmp in libpng_session(),
// so everything it reaches is plain data and the message is kept here.
struct LibpngSink {
  std::vector<std::uint8_t>* out = nullptr;
  char message[200] = {};
};

void on_libpng_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<LibpngSink*>(png_get_error_ptr(png));
  std::strncpy(sink->message, message, sizeof sink->message - 1);
  png_longjmp(png, 1);
}

void on_libpng_warning(png_structp, png_const_charp) {}  // warnings never make the output unusable

void on_libpng_write(png_structp png, png_bytep data, std::size_t size) {
  auto* sink = static_cast<LibpngSink*>(png_get_io_ptr(png));
  bool written = true;
  try {
    sink->out->insert(sink->out->end(), data, data + size);
  } catch (...) {
    written = false;
  }
  // Outside the catch block: a jump may not leave it.
  if (!written) png_error(png, "out of memory for the output");
}

// Without this libpng would fflush() the io pointer as if it were a FILE*.
void on_libpng_flush(png_structp) {}

class LibpngWriter {
 public:
  explicit LibpngWriter(LibpngSink& sink) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_libpng_error, on_libpng_warning);
    if (png_) info_ = png_create_info_struct(png_);
    if (!png_ || !info_) {
      png_destroy_write_struct(&png_, &info_);
      throw std::bad_alloc();
    }
    png_set_write_fn(png_, &sink, on_libpng_write, on_libpng_flush);
  }
  ~LibpngWriter() { png_destroy_write_struct(&png_, &info_); }
  LibpngWriter(const LibpngWriter&) = delete;
  LibpngWriter& operator=(const LibpngWriter&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

int libpng_filter_mask(LibpngFilter filter) {
  switch (filter) {
    case LibpngFilter::none: return PNG_FILTER_NONE;
    case LibpngFilter::sub: return PNG_FILTER_SUB;
    case LibpngFilter::up: return PNG_FILTER_UP;
    case LibpngFilter::paeth: return PNG_FILTER_PAETH;
    case LibpngFilter::adaptive: return PNG_ALL_FILTERS;
  }
  return PNG_ALL_FILTERS;
}

void write_libpng_rows(png_structp png, const RgbView& raster) {
  for (int y = 0; y < raster.height; ++y) png_write_row(png, raster.row(y));
}

// Returns false after a libpng error, with the message in the sink.
bool libpng_session(const LibpngWriter& writer, const RgbView& raster, const LibpngSettings& settings) {
  if (setjmp(png_jmpbuf(writer.png()))) return false;
  png_set_IHDR(writer.png(), writer.info(), static_cast<png_uint_32>(raster.width),
               static_cast<png_uint_32>(raster.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(writer.png(), settings.level);
  png_set_filter(writer.png(), PNG_FILTER_TYPE_BASE, libpng_filter_mask(settings.filter));
  png_write_info(writer.png(), writer.info());
  write_libpng_rows(writer.png(), raster);
  png_write_end(writer.png(), nullptr);
  return true;
}

// ---------------------------------------------------------------------------
// libspng

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

int on_spng_write(spng_ctx*, void* user, void* data, std::size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(user);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  try {
    out->insert(out->end(), bytes, bytes + size);
  } catch (...) {
    return SPNG_IO_ERROR;  // libspng is C: nothing may be thrown through it
  }
  return 0;
}

int spng_filter_choice(SpngFilter filter) {
  switch (filter) {
    case SpngFilter::none: return SPNG_FILTER_CHOICE_NONE;
    case SpngFilter::sub: return SPNG_FILTER_CHOICE_SUB;
    case SpngFilter::up: return SPNG_FILTER_CHOICE_UP;
    case SpngFilter::paeth: return SPNG_FILTER_CHOICE_PAETH;
    case SpngFilter::adaptive: return SPNG_FILTER_CHOICE_ALL;
  }
  return SPNG_FILTER_CHOICE_ALL;
}

}  // namespace

std::vector<std::uint8_t> encode_libpng(const RgbView& raster, const LibpngSettings& settings) {
  detail::check_raster(raster, "PNG");
  check_zlib_level(raster, settings.level);
  std::vector<std::uint8_t> out;
  LibpngSink sink;
  sink.out = &out;
  const LibpngWriter writer(sink);
  if (!libpng_session(writer, raster, settings)) {
    throw std::runtime_error(detail::failure_prefix(raster, "PNG") + "libpng: " + sink.message);
  }
  return out;
}

std::vector<std::uint8_t> encode_spng(const RgbView& raster, const SpngSettings& settings) {
  detail::check_raster(raster, "PNG");
  check_zlib_level(raster, settings.level);
  auto check = [&](int rc) {
    if (rc != 0) {
      throw std::runtime_error(detail::failure_prefix(raster, "PNG") + "libspng: " + spng_strerror(rc));
    }
  };
  SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) throw std::bad_alloc();
  std::vector<std::uint8_t> out;
  check(spng_set_png_stream(ctx.get(), on_spng_write, &out));
  check(spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, settings.level));
  check(spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, spng_filter_choice(settings.filter)));
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(raster.width);
  ihdr.height = static_cast<std::uint32_t>(raster.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  check(spng_set_ihdr(ctx.get(), &ihdr));

  // Row by row, because the view's stride may exceed a row.
  check(spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                          SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
  const std::size_t row_bytes = 3 * static_cast<std::size_t>(raster.width);
  for (int y = 0; y < raster.height; ++y) {
    const int rc = spng_encode_row(ctx.get(), raster.row(y), row_bytes);
    // The last row reports the end of the image instead of success.
    if (rc == SPNG_EOI && y == raster.height - 1) break;
    check(rc);
  }
  return out;
}

}  // namespace qd::pdf::png_candidates
