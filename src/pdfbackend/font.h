#pragma once
// An installed font file opened for glyph coverage and unkerned text width.
//
// Characters the font lacks are measured in one process-wide fallback face, so
// that a line set in a small-repertoire font still gets a plausible width.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// FreeType's handles, declared here so that users of Font do not see its headers.
struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace qd::pdf {

class Font {
 public:
  // `index` picks the face of a collection and is ignored unless the path ends
  // in ".ttc" or ".otc" (any case). Throws std::runtime_error naming the file
  // and the reader's error when the file is missing or not a font.
  explicit Font(const std::string& path, int index = 0, bool fallback = true);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const std::string& path() const { return path_; }
  // The PostScript name; empty when the font has no name table or no such record.
  const std::string& name() const { return name_; }
  bool fallback() const { return fallback_; }
  // Advance in em of the first glyph (.notdef), 0.5 when it has no metrics.
  double notdef_advance() const { return notdef_advance_; }

  // How many faces an index can pick: the file's face count when the path names
  // a collection, else 1 (the index is ignored then).
  int face_count() const;

  // The text of the name record with exactly these ids (name, platform,
  // encoding, language); none when there is no such record or it does not decode.
  std::optional<std::string> name_record(unsigned name_id, unsigned platform, unsigned encoding,
                                         unsigned language) const;

  // The glyph id the font's Unicode character map gives, or 0 when the code
  // point is unmapped (or maps to glyph 0). Callers use it as true/false.
  std::uint32_t has_glyph(char32_t code_point) const;

  // Width in points of UTF-8 text at `fontsize`: the sum of the characters'
  // advances, without kerning, shaping or ligatures.
  double text_length(std::string_view utf8, double fontsize = 11) const;

 private:
  struct LibraryDeleter {
    void operator()(FT_LibraryRec_* library) const;
  };
  struct FaceDeleter {
    void operator()(FT_FaceRec_* face) const;
  };

  // Advance in em of the glyph the character maps to; none when unmapped.
  std::optional<double> advance(char32_t code_point) const;
  std::optional<double> glyph_advance(std::uint32_t glyph) const;  // none without metrics

  std::string path_;
  bool collection_ = false;
  bool fallback_;
  // Declared before the face so that the face is released first.
  std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library_;
  std::unique_ptr<FT_FaceRec_, FaceDeleter> face_;
  bool has_unicode_map_ = false;
  double units_per_em_ = 1000;
  std::string name_;
  double notdef_advance_ = 0.5;

  // A FreeType face is not safe for concurrent use, and the fallback face is
  // shared by every thread that measures.
  mutable std::mutex mutex_;
  mutable std::unordered_map<char32_t, std::optional<double>> advances_;
};

// Tried in order; the first file that exists and opens becomes the fallback
// face. Public because the fonts layer measures with the same fallback.
inline constexpr std::array<std::string_view, 5> FALLBACK_FILES = {
    "/System/Library/Fonts/Supplemental/Arial Unicode.ttf",
    "/Library/Fonts/Arial Unicode.ttf",
    "/System/Library/Fonts/Supplemental/Arial.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
};

namespace detail {

// The fallback face, chosen at the first call and kept for the life of the
// process; nullptr when none of FALLBACK_FILES opens.
const Font* fallback_face();

}  // namespace detail

}  // namespace qd::pdf
