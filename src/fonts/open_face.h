#pragma once
// An installed font file's face opened with FreeType at one pixel size: what
// measuring a line, reading a face's character map and drawing its glyphs
// for identification all go through, so that they see the same face.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// FreeType's and HarfBuzz's handles, declared here so that users do not see their headers.
struct FT_LibraryRec_;
struct FT_FaceRec_;
struct hb_font_t;

namespace qd::fonts {

// A glyph as FreeType renders it: grey levels 0 to 255, row by row, with
// where it sits against the pen.
struct GlyphRaster {
  int width = 0;
  int rows = 0;
  int left = 0;      // pixels from the pen to the bitmap's left column
  int top = 0;       // pixels from the baseline up to the bitmap's top row
  int ascender = 0;  // the face's ascender at this size, whole pixels
  std::vector<std::uint8_t> grey;
};

// One face of a font file set at one pixel size. A FreeType face must not be
// used by two threads at once, and opened faces are shared, so every use goes
// through the lock.
class OpenFace {
 public:
  // Throws std::runtime_error when the file, the face index or the size does not open.
  OpenFace(const std::string& path, int index, int pixels);
  ~OpenFace();
  OpenFace(const OpenFace&) = delete;
  OpenFace& operator=(const OpenFace&) = delete;

  // The summed glyph advances of the UTF-8 text in pixels, unshaped and
  // unkerned. Characters the face lacks take the advance `fallback` (opened
  // at the same pixel size) gives them, else this face's .notdef advance.
  // None when a glyph's metrics cannot be read.
  std::optional<double> advance(std::string_view utf8, const OpenFace* fallback = nullptr) const;

  // The text's advance in pixels as a word processor sets it: shaped, so that
  // joined Arabic letters take their joined forms' widths, and kerned.
  // Characters the face lacks are measured as advance() measures them.
  std::optional<double> shaped_advance(std::string_view utf8, const OpenFace* fallback = nullptr) const;

  // The code points the face's Unicode character map covers; none without such a map.
  std::unordered_set<char32_t> codepoints() const;

  // The unhinted glyph of `c`; none when the face lacks it or cannot render it.
  std::optional<GlyphRaster> raster(char32_t c) const;

 private:
  struct LibraryDeleter {
    void operator()(FT_LibraryRec_* library) const;
  };
  struct FaceDeleter {
    void operator()(FT_FaceRec_* face) const;
  };
  struct ShaperDeleter {
    void operator()(hb_font_t* font) const;
  };

  // Declared before the face so that the face is released first, and the
  // face before the shaper that reads it, so that the shaper goes first.
  std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library_;
  std::unique_ptr<FT_FaceRec_, FaceDeleter> face_;
  // Made on first use, under the lock.
  mutable std::unique_ptr<hb_font_t, ShaperDeleter> shaper_;
  mutable std::mutex mutex_;
};

// Faces kept open by open_face.
inline constexpr std::size_t OPENED_FACES = 4096;

// The face of one file, face index and pixel size, shared between callers;
// nullptr when it does not open. The most recently used OPENED_FACES faces
// are kept; failures are tried again, as the file may be readable next time.
std::shared_ptr<const OpenFace> open_face(const std::string& path, int index, int pixels);

// The pixel size faces are opened at for measuring text: large enough that
// FreeType's 26.6 rounding stays far below a point.
inline constexpr int MEASURING_PIXELS = 200;

// The width in points of UTF-8 text set at `size` points in face `index` of
// the font file at `path`: unshaped and unkerned advances, a character the face
// lacks measured in the fallback face, as a word processor draws such a
// character from another face rather than leaving a gap. Measuring a line's
// width and spacing its letters both go through here, so they agree. None when
// the face does not open or a glyph's metrics cannot be read.
std::optional<double> text_width(const std::string& path, int index, std::string_view utf8, double size);

// text_width for text shaped as a word processor sets it (joined Arabic
// letters take their joined forms' widths); characters the face lacks are
// measured unshaped in the fallback face.
std::optional<double> shaped_text_width(const std::string& path, int index, std::string_view utf8, double size);

// The face characters are measured in when a face lacks them: the first of the
// fallback files that opens; nullptr when none does.
std::shared_ptr<const OpenFace> fallback_face(int pixels);

}  // namespace qd::fonts
