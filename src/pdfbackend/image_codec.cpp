// PNG (own writer on libdeflate) and JPEG (libjpeg-turbo) encoding of RGB rasters.
// The libpng and libspng candidates live in png_candidates.cpp.
#include "pdfbackend/image_codec.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <jpeglib.h>
#include <libdeflate.h>

namespace qd::pdf {

namespace detail {

std::string failure_prefix(const RgbView& raster, std::string_view format) {
  return "cannot encode a " + std::to_string(raster.width) + "x" + std::to_string(raster.height) +
         " " + std::string(format) + ": ";
}

void check_raster(const RgbView& raster, std::string_view format) {
  auto fail = [&](const std::string& why) {
    throw std::invalid_argument(failure_prefix(raster, format) + why);
  };
  if (raster.width <= 0 || raster.height <= 0) fail("the raster has no pixels");
  const auto row_bytes = 3 * static_cast<std::uint64_t>(raster.width);
  if (raster.stride < 0 || static_cast<std::uint64_t>(raster.stride) < row_bytes) {
    fail("the row stride of " + std::to_string(raster.stride) + " bytes is shorter than a row of " +
         std::to_string(row_bytes) + " bytes");
  }
  const std::uint64_t needed =
      static_cast<std::uint64_t>(raster.height - 1) * static_cast<std::uint64_t>(raster.stride) +
      row_bytes;
  if (raster.samples.size() < needed) {
    fail("the samples hold " + std::to_string(raster.samples.size()) + " bytes, " +
         std::to_string(needed) + " needed");
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Own PNG writer

namespace png_candidates {
namespace {

constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Any IDAT length below 2^31 is valid; a bound keeps every chunk well inside it.
constexpr std::size_t MAX_IDAT_BYTES = std::size_t{1} << 30;

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// Writes into a buffer sized in advance.
struct ChunkWriter {
  std::uint8_t* at;

  void bytes(const void* data, std::size_t size) {
    if (size > 0) std::memcpy(at, data, size);
    at += size;
  }
  void u32(std::uint32_t v) {
    const std::uint8_t be[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    bytes(be, 4);
  }
  void chunk(const char (&type)[5], const std::uint8_t* data, std::size_t size) {
    u32(static_cast<std::uint32_t>(size));
    const std::uint8_t* type_at = at;
    bytes(type, 4);
    bytes(data, size);
    // The CRC covers the type and the data, which now sit together.
    u32(libdeflate_crc32(0, type_at, 4 + size));
  }
};

constexpr std::size_t CHUNK_OVERHEAD = 12;  // length, type, CRC

// Filter type bytes as the PNG format numbers them.
constexpr std::uint8_t TYPE_NONE = 0, TYPE_SUB = 1, TYPE_UP = 2;

void filter_none(const std::uint8_t* cur, std::size_t n, std::uint8_t* out) {
  out[0] = TYPE_NONE;
  std::memcpy(out + 1, cur, n);
}

void filter_sub(const std::uint8_t* cur, std::size_t n, std::uint8_t* out) {
  out[0] = TYPE_SUB;
  ++out;
  for (std::size_t i = 0; i < 3; ++i) out[i] = cur[i];
  for (std::size_t i = 3; i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - cur[i - 3]);
}

void filter_up(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  out[0] = TYPE_UP;
  ++out;
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
}

// The usual "minimum sum of absolute differences" guess of which filter
// compresses better, limited to sub and up: these two carry nearly all the gain
// on page renders, and both sums come from one pass over the row.
void filter_sub_or_up(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                      std::uint8_t* out) {
  auto magnitude = [](int difference) {
    const auto as_signed = static_cast<std::int8_t>(static_cast<std::uint8_t>(difference));
    return static_cast<std::uint32_t>(as_signed < 0 ? -as_signed : as_signed);
  };
  std::uint64_t sub_cost = 0, up_cost = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sub_cost += magnitude(cur[i] - (i >= 3 ? cur[i - 3] : 0));
    up_cost += magnitude(cur[i] - prev[i]);
  }
  // On ties (blank rows) up wins: it keeps runs of zeros identical from row to row.
  if (sub_cost < up_cost) {
    filter_sub(cur, n, out);
  } else {
    filter_up(cur, prev, n, out);
  }
}

void filter_rows(const RgbView& raster, RowFilter filter, std::uint8_t* out) {
  const std::size_t n = 3 * static_cast<std::size_t>(raster.width);
  for (int y = 0; y < raster.height; ++y, out += n + 1) {
    const std::uint8_t* cur = raster.row(y);
    // Above the first row the format assumes zeros, so up equals none there and
    // sub is the only useful choice.
    const std::uint8_t* prev = y > 0 ? raster.row(y - 1) : nullptr;
    switch (filter) {
      case RowFilter::none:
        filter_none(cur, n, out);
        break;
      case RowFilter::sub:
        filter_sub(cur, n, out);
        break;
      case RowFilter::up:
        if (prev) {
          filter_up(cur, prev, n, out);
        } else {
          filter_none(cur, n, out);
        }
        break;
      case RowFilter::sub_or_up:
        if (prev) {
          filter_sub_or_up(cur, prev, n, out);
        } else {
          filter_sub(cur, n, out);
        }
        break;
    }
  }
}

}  // namespace

std::vector<std::uint8_t> encode_deflate(const RgbView& raster, const DeflateSettings& settings) {
  detail::check_raster(raster, "PNG");
  const auto prefix = [&] { return detail::failure_prefix(raster, "PNG"); };
  if (settings.level < 0 || settings.level > 12) {
    throw std::invalid_argument(prefix() + "libdeflate level " + std::to_string(settings.level) +
                                " is outside 0..12");
  }

  // libdeflate compresses whole buffers only, so the filtered image is built in
  // full; it is the one unavoidable working copy of this writer.
  const std::size_t filtered_size =
      static_cast<std::size_t>(raster.height) * (1 + 3 * static_cast<std::size_t>(raster.width));
  auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(filtered_size);
  filter_rows(raster, settings.filter, filtered.get());

  Compressor compressor(libdeflate_alloc_compressor(settings.level));
  if (!compressor) throw std::runtime_error(prefix() + "libdeflate could not allocate a compressor");
  // The bound is about the raw size, but only the pages actually written get
  // touched, so this costs address space rather than memory.
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered_size);
  auto zlib = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
  const std::size_t zlib_size =
      libdeflate_zlib_compress(compressor.get(), filtered.get(), filtered_size, zlib.get(), bound);
  if (zlib_size == 0) throw std::runtime_error(prefix() + "libdeflate output exceeded its own bound");
  filtered.reset();

  std::array<std::uint8_t, 13> ihdr{};
  const auto w = static_cast<std::uint32_t>(raster.width), h = static_cast<std::uint32_t>(raster.height);
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    ihdr[4 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  ihdr[8] = 8;  // bit depth; then colour type 2 (RGB), deflate, adaptive filtering, no interlace
  ihdr[9] = 2;

  const std::size_t idat_count = (zlib_size + MAX_IDAT_BYTES - 1) / MAX_IDAT_BYTES;
  // Exactly sized: backgrounds stay in memory until the Word file is written.
  std::vector<std::uint8_t> png(PNG_SIGNATURE.size() + (CHUNK_OVERHEAD + ihdr.size()) +
                                CHUNK_OVERHEAD * idat_count + zlib_size + CHUNK_OVERHEAD);
  ChunkWriter out{png.data()};
  out.bytes(PNG_SIGNATURE.data(), PNG_SIGNATURE.size());
  out.chunk("IHDR", ihdr.data(), ihdr.size());
  for (std::size_t at = 0; at < zlib_size; at += MAX_IDAT_BYTES) {
    out.chunk("IDAT", zlib.get() + at, std::min(MAX_IDAT_BYTES, zlib_size - at));
  }
  out.chunk("IEND", nullptr, 0);
  return png;
}

}  // namespace png_candidates

// ---------------------------------------------------------------------------
// Default PNG encoding

// On page renders (flat colours, recurring anti-aliased glyphs) unfiltered rows
// compress best at every level. libdeflate's level 4 encodes as fast as zlib's
// level 1 with 9% smaller output; higher levels cost more time than the bytes
// they save are worth. docs/performance.md has the figures.
std::vector<std::uint8_t> encode_png(const RgbView& raster) {
  return png_candidates::encode_deflate(raster, {.level = 4, .filter = png_candidates::RowFilter::none});
}

// ---------------------------------------------------------------------------
// JPEG

namespace {

// libjpeg reports errors through a callback that must not return; it jumps
// back to jpeg_session() instead. Only plain data lives between the jump
// target and the jump, so no destructor is skipped.
struct JpegErrors {
  jpeg_error_mgr manager;  // first member: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

void on_jpeg_warning(j_common_ptr) {}  // warnings never make the output unusable

// A destination that writes straight into a growing vector.
struct JpegDestination {
  jpeg_destination_mgr manager;  // first member, as for JpegErrors
  std::vector<std::uint8_t>* out;
  JpegErrors* errors;
};

JpegDestination& destination_of(j_compress_ptr cinfo) {
  return *reinterpret_cast<JpegDestination*>(cinfo->dest);
}

// Resizes the output to `size` and points libjpeg at the bytes from `used` on.
// A failure goes through libjpeg's error path; the catch block is left before
// the jump, as a jump may not leave it.
void give_space_or_fail(j_compress_ptr cinfo, std::size_t used, std::size_t size) {
  auto& dest = destination_of(cinfo);
  bool grown = true;
  try {
    dest.out->resize(size);
  } catch (...) {
    grown = false;
  }
  if (!grown) {
    std::strcpy(dest.errors->message, "out of memory for the output");
    std::longjmp(dest.errors->jump, 1);
  }
  dest.manager.next_output_byte = dest.out->data() + used;
  dest.manager.free_in_buffer = size - used;
}

void on_jpeg_init(j_compress_ptr cinfo) { give_space_or_fail(cinfo, 0, 64 * 1024); }

boolean on_jpeg_buffer_full(j_compress_ptr cinfo) {
  const std::size_t used = destination_of(cinfo).out->size();
  give_space_or_fail(cinfo, used, 2 * used);
  return TRUE;
}

void on_jpeg_done(j_compress_ptr cinfo) {
  auto& dest = destination_of(cinfo);
  dest.out->resize(dest.out->size() - dest.manager.free_in_buffer);
}

struct JpegSession {
  jpeg_compress_struct cinfo{};
  JpegErrors errors{};
  JpegDestination destination{};
  JpegSession() = default;
  JpegSession(const JpegSession&) = delete;
  JpegSession& operator=(const JpegSession&) = delete;
  // Safe on a half-created object: libjpeg frees only what it allocated.
  ~JpegSession() { jpeg_destroy_compress(&cinfo); }
};

void write_jpeg_rows(jpeg_compress_struct& cinfo, const RgbView& raster) {
  for (int y = 0; y < raster.height; ++y) {
    // libjpeg takes non-const rows but only reads them.
    JSAMPROW row = const_cast<JSAMPROW>(raster.row(y));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
}

// Returns false after a libjpeg error, with the message in session.errors.
bool jpeg_session(JpegSession& session, const RgbView& raster, int quality) {
  jpeg_compress_struct& cinfo = session.cinfo;
  cinfo.err = jpeg_std_error(&session.errors.manager);
  session.errors.manager.error_exit = on_jpeg_error;
  session.errors.manager.output_message = on_jpeg_warning;
  if (setjmp(session.errors.jump)) return false;

  jpeg_create_compress(&cinfo);
  session.destination.manager.init_destination = on_jpeg_init;
  session.destination.manager.empty_output_buffer = on_jpeg_buffer_full;
  session.destination.manager.term_destination = on_jpeg_done;
  cinfo.dest = &session.destination.manager;

  cinfo.image_width = static_cast<JDIMENSION>(raster.width);
  cinfo.image_height = static_cast<JDIMENSION>(raster.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  write_jpeg_rows(cinfo, raster);
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

std::vector<std::uint8_t> encode_jpeg(const RgbView& raster, int quality) {
  detail::check_raster(raster, "JPEG");
  if (quality < 1 || quality > 100) {
    throw std::invalid_argument(detail::failure_prefix(raster, "JPEG") + "quality " +
                                std::to_string(quality) + " is outside 1..100");
  }
  std::vector<std::uint8_t> out;
  JpegSession session;
  session.destination.out = &out;
  session.destination.errors = &session.errors;
  if (!jpeg_session(session, raster, quality)) {
    throw std::runtime_error(detail::failure_prefix(raster, "JPEG") + session.errors.message);
  }
  return out;
}

}  // namespace qd::pdf
