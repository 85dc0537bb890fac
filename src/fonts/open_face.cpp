/*
 * Opens one face of a font file per OpenFace, each with its own FreeType library, and measures
 * text, lists mapped code points and renders glyphs under that face's lock. open_face() memoises
 * faces by path, face index and pixel size, and fallback_face() picks, once, the first fallback
 * file that opens. text_width() and shaped_text_width() open the face and the fallback at
 * MEASURING_PIXELS, measure in pixels through advance() or shaped_advance(), and scale the result
 * to points. Characters the face lacks are collected under its lock and measured in the fallback
 * face after that lock is released, so two face locks are never held together.
 */
#include "fonts/open_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <hb-ft.h>
#include <hb.h>

#include <memory>
#include <stdexcept>
#include <tuple>

#include "fonts/lru_memo.h"
#include "pdfbackend/font.h"
#include "text/text.h"

namespace qd::fonts {

void OpenFace::LibraryDeleter::operator()(FT_LibraryRec_* library) const { FT_Done_FreeType(library); }
void OpenFace::FaceDeleter::operator()(FT_FaceRec_* face) const { FT_Done_Face(face); }
void OpenFace::ShaperDeleter::operator()(hb_font_t* font) const { hb_font_destroy(font); }

OpenFace::OpenFace(const std::string& path, int index, int pixels) {
  FT_Library library = nullptr;
  // The library is owned by the member before the face is opened, so a throw from the steps below
  // still releases it: constructed members are destroyed when a constructor throws.
  if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType does not start");
  library_.reset(library);
  // Collections address faces by 16 bits; FreeType reads higher bits as a named instance.
  constexpr int MAX_FACE_INDEX = 0xFFFF;
  FT_Face face = nullptr;
  // Negative indexes are refused here, before FreeType sees them.
  if (index < 0 || index > MAX_FACE_INDEX || FT_New_Face(library, path.c_str(), index, &face) != 0) {
    throw std::runtime_error("cannot open face " + std::to_string(index) + " of font file " + path);
  }
  face_.reset(face);
  // A width of 0 tells FreeType to use the height for both dimensions.
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) {
    throw std::runtime_error("font file " + path + " cannot be set at " + std::to_string(pixels) + " pixels");
  }
}

OpenFace::~OpenFace() = default;

std::optional<double> OpenFace::advance(std::string_view utf8, const OpenFace* fallback) const {
  const std::u32string text = qd::text::utf8_to_u32(utf8);
  // A face that is its own fallback measures its missing characters by its own .notdef glyph
  // rather than passing them back to itself.
  if (fallback == this) fallback = nullptr;
  std::u32string missing;
  FT_Fixed total = 0;
  {
    std::lock_guard guard(mutex_);
    for (const char32_t c : text) {
      const FT_UInt glyph = FT_Get_Char_Index(face_.get(), c);
      // Missing characters are gathered and measured in one call once this lock is released;
      // without a fallback they fall through to glyph 0, the .notdef advance.
      if (glyph == 0 && fallback) {
        missing += c;
        continue;
      }
      // Unhinted, so that the advances add up to the face's design widths at this size.
      FT_Fixed advance = 0;
      if (FT_Get_Advance(face_.get(), glyph, FT_LOAD_NO_HINTING, &advance) != 0) return std::nullopt;
      total += advance;
    }
  }
  // FreeType gives unhinted scaled advances in 16.16 fixed point: 0x000C8000 is 819200, which is
  // 12.5 pixels.
  double pixels = static_cast<double>(total) / 65536.0;
  if (!missing.empty()) {
    // The fallback is asked without a fallback of its own, so characters it lacks too take its
    // .notdef advance.
    const std::optional<double> more = fallback->advance(qd::text::u32_to_utf8(missing));
    if (!more) return std::nullopt;
    pixels += *more;
  }
  return pixels;
}

namespace {

struct HbBufferDestroy {
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

}  // namespace

std::optional<double> OpenFace::shaped_advance(std::string_view utf8, const OpenFace* fallback) const {
  const std::u32string text = qd::text::utf8_to_u32(utf8);
  if (fallback == this) fallback = nullptr;
  std::u32string kept, missing;
  double pixels = 0;
  {
    std::lock_guard guard(mutex_);
    // Every character goes to `kept` when there is no fallback; otherwise those without a glyph
    // are taken out of the shaped text, and the rest keep their order.
    for (const char32_t c : text) {
      (fallback && FT_Get_Char_Index(face_.get(), c) == 0 ? missing : kept) += c;
    }
    if (!kept.empty()) {
      // The shaper is made once under the lock; if creation fails it stays null and the next call
      // tries again.
      if (!shaper_) {
        shaper_.reset(hb_ft_font_create(face_.get(), nullptr));
        // Unhinted, as advance() measures, so that both add up to design widths.
        if (shaper_) hb_ft_font_set_load_flags(shaper_.get(), FT_LOAD_NO_HINTING);
      }
      const std::unique_ptr<hb_buffer_t, HbBufferDestroy> buffer(hb_buffer_create());
      if (!shaper_ || !buffer) return std::nullopt;
      hb_font_t* font = shaper_.get();
      const auto length = static_cast<int>(kept.size());
      // The whole string is the item to shape, with no surrounding context on either side.
      hb_buffer_add_utf32(buffer.get(), reinterpret_cast<const std::uint32_t*>(kept.data()), length, 0, length);
      // Direction, script and language are guessed from the text itself, so Arabic is shaped right
      // to left with joining.
      hb_buffer_guess_segment_properties(buffer.get());
      hb_shape(font, buffer.get(), nullptr, 0);
      if (!hb_buffer_allocation_successful(buffer.get())) return std::nullopt;
      unsigned count = 0;
      const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
      // HarfBuzz over a FreeType face reports positions in 26.6 pixels: an x_advance of 1280 adds
      // 20 pixels.
      for (unsigned i = 0; i < count; ++i) pixels += positions[i].x_advance / 64.0;
    }
  }
  if (!missing.empty()) {
    const std::optional<double> more = fallback->advance(qd::text::u32_to_utf8(missing));
    if (!more) return std::nullopt;
    pixels += *more;
  }
  return pixels;
}

std::unordered_set<char32_t> OpenFace::codepoints() const {
  std::lock_guard guard(mutex_);
  std::unordered_set<char32_t> mapped;
  // FreeType selects the best Unicode map when it opens a face; a face
  // without one maps no character.
  FT_Face face = face_.get();
  // A face with a non-Unicode map selected is treated as mapping nothing, so its codes are never
  // reported as code points.
  if (!face->charmap || face->charmap->encoding != FT_ENCODING_UNICODE) return mapped;
  FT_UInt glyph = 0;
  // FT_Get_Next_Char sets glyph to 0 after the last mapped character, which ends the walk.
  for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph)) {
    mapped.insert(static_cast<char32_t>(c));
  }
  return mapped;
}

std::optional<GlyphRaster> OpenFace::raster(char32_t c) const {
  std::lock_guard guard(mutex_);
  FT_Face face = face_.get();
  const FT_UInt glyph = FT_Get_Char_Index(face, c);
  if (glyph == 0) return std::nullopt;
  // Unhinted outlines: the page's glyphs are drawn from outlines without the
  // hinter's grid fitting, and only the shape is wanted.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    return std::nullopt;
  }
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  // Only the 8-bit grey and 1-bit mono modes are unpacked; any other mode, such as colour, gives
  // none.
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return std::nullopt;
  GlyphRaster out;
  out.width = static_cast<int>(bitmap.width);
  out.rows = static_cast<int>(bitmap.rows);
  out.left = face->glyph->bitmap_left;
  out.top = face->glyph->bitmap_top;
  // The size's ascender is in 26.6 pixels; division drops the fraction.
  out.ascender = static_cast<int>(face->size->metrics.ascender / 64);
  out.grey.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.rows));
  for (int r = 0; r < out.rows; ++r) {
    // Rows lie `pitch` bytes apart, which may be more than the row's width in pixels.
    const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
    for (int col = 0; col < out.width; ++col) {
      const int grey = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY ? line[col]
                                                               : ((line[col >> 3] >> (7 - (col & 7))) & 1) * 255;
      out.grey[static_cast<std::size_t>(r) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(col)] =
          static_cast<std::uint8_t>(grey);
    }
  }
  return out;
}

std::shared_ptr<const OpenFace> open_face(const std::string& path, int index, int pixels) {
  // Opening font files is the expensive step of measuring and drawing.
  static LruMemo<std::tuple<std::string, int, int>, std::shared_ptr<const OpenFace>> faces(OPENED_FACES);
  const auto key = std::tuple(path, index, pixels);
  // The face is opened outside the memo's lock; if two threads open the same key, put() keeps the
  // first and both get that one.
  if (auto known = faces.find(key)) return *known;
  std::shared_ptr<const OpenFace> face;
  try {
    face = std::make_shared<const OpenFace>(path, index, pixels);
  } catch (const std::exception&) {
    return nullptr;  // not kept: the file may be readable the next time
  }
  return faces.put(key, std::move(face));
}

std::shared_ptr<const OpenFace> fallback_face(int pixels) {
  // Chosen once: trying the absent files again would start FreeType for every line measured.
  static const std::optional<std::string> chosen = []() -> std::optional<std::string> {
    for (std::string_view path : qd::pdf::FALLBACK_FILES) {
      if (open_face(std::string(path), 0, MEASURING_PIXELS)) return std::string(path);
    }
    return std::nullopt;
  }();
  return chosen ? open_face(*chosen, 0, pixels) : nullptr;
}

namespace {

// The text's width at `size` points in the face of `path` and `index`, by the
// face's `advance` or `shaped_advance` at the measuring size.
using Advance = std::optional<double> (OpenFace::*)(std::string_view, const OpenFace*) const;
std::optional<double> width_by(Advance advance, const std::string& path, int index, std::string_view utf8,
                               double size) {
  const std::shared_ptr<const OpenFace> face = open_face(path, index, MEASURING_PIXELS);
  if (!face) return std::nullopt;
  // With no fallback file open, this is null and missing characters take the face's .notdef
  // advance.
  const std::shared_ptr<const OpenFace> fallback = fallback_face(MEASURING_PIXELS);
  const std::optional<double> pixels = ((*face).*advance)(utf8, fallback.get());
  if (!pixels) return std::nullopt;
  return *pixels * size / MEASURING_PIXELS;
}

}  // namespace

std::optional<double> text_width(const std::string& path, int index, std::string_view utf8, double size) {
  return width_by(&OpenFace::advance, path, index, utf8, size);
}

std::optional<double> shaped_text_width(const std::string& path, int index, std::string_view utf8, double size) {
  return width_by(&OpenFace::shaped_advance, path, index, utf8, size);
}

}  // namespace qd::fonts
