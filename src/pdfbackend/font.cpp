/*
 * Opens one face of a font file with FreeType and measures text as the sum of unscaled glyph
 * advances divided by units per em. The constructor picks the preferred Unicode character map,
 * reads the PostScript name through ICU-decoded name records and records the .notdef advance;
 * later calls only read the face. name_record, has_glyph and advance take the per-font mutex, and
 * advance caches its result per code point. text_length asks a process-wide fallback face, chosen
 * once, for characters this font does not map, when the font was built with fallback enabled.
 */
#include "pdfbackend/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "text/text.h"

namespace qd::pdf {
namespace {

// FreeType is built without its message texts, so the table is generated from
// its own error list, as its header suggests.
#undef FTERRORS_H_
// Each FT_ERRORDEF entry of the included list becomes a {code, message} initializer, and the start
// and end macros supply the braces and the closing semicolon, so the include below completes the
// array definition.
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST };
struct FreeTypeMessage {
  int code;
  const char* text;
};
constexpr FreeTypeMessage FREETYPE_MESSAGES[] =
#include FT_ERRORS_H

std::string freetype_message(FT_Error error) {
  for (const FreeTypeMessage& m : FREETYPE_MESSAGES) {
    if (m.code == error) return m.text;
  }
  // A code missing from the table still yields text, such as "FreeType error 999".
  return "FreeType error " + std::to_string(error);
}

bool is_collection_path(const std::string& path) {
  // The extension is lowercased so ".TTC" counts; a path without an extension gives "" and so is
  // not a collection.
  const std::string ext = qd::text::ascii_lower(std::filesystem::path(path).extension().string());
  return ext == ".ttc" || ext == ".otc";
}

// Unicode subtables in order of preference: full repertoire before the Basic
// Multilingual Plane, so that characters beyond it are found when the font has them.
constexpr std::pair<FT_UShort, FT_UShort> UNICODE_MAPS[] = {
    {TT_PLATFORM_MICROSOFT, TT_MS_ID_UCS_4},
    {TT_PLATFORM_APPLE_UNICODE, TT_APPLE_ID_FULL_UNICODE},
    {TT_PLATFORM_APPLE_UNICODE, TT_APPLE_ID_UNICODE_32},
    {TT_PLATFORM_MICROSOFT, TT_MS_ID_UNICODE_CS},
    {TT_PLATFORM_APPLE_UNICODE, TT_APPLE_ID_UNICODE_2_0},
    {TT_PLATFORM_APPLE_UNICODE, TT_APPLE_ID_ISO_10646},
    {TT_PLATFORM_APPLE_UNICODE, TT_APPLE_ID_UNICODE_1_1},
    {TT_PLATFORM_APPLE_UNICODE, TT_APPLE_ID_DEFAULT},
};

FT_CharMap best_unicode_map(FT_Face face) {
  // The preference list is the outer loop, so the most preferred subtable wins wherever it sits
  // among the face's charmaps; nullptr when the face has none of them.
  for (const auto& [platform, encoding] : UNICODE_MAPS) {
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
      FT_CharMap map = face->charmaps[i];
      if (map->platform_id == platform && map->encoding_id == encoding) return map;
    }
  }
  return nullptr;
}

// The ICU converter for a name record's encoding; nullptr for encodings that
// are not read (the legacy East Asian Windows encodings, other Mac scripts).
const char* name_charset(FT_UShort platform, FT_UShort encoding) {
  switch (platform) {
    case TT_PLATFORM_APPLE_UNICODE:
      return "UTF-16BE";
    case TT_PLATFORM_MACINTOSH:
      return encoding == TT_MAC_ID_ROMAN ? "macintosh" : nullptr;
    case TT_PLATFORM_ISO:
      if (encoding == TT_ISO_ID_7BIT_ASCII) return "US-ASCII";
      if (encoding == TT_ISO_ID_10646) return "UTF-16BE";
      if (encoding == TT_ISO_ID_8859_1) return "ISO-8859-1";
      return nullptr;
    case TT_PLATFORM_MICROSOFT:
      // Symbol-encoded records are read as UTF-16BE, like the Unicode ones.
      if (encoding == TT_MS_ID_SYMBOL_CS || encoding == TT_MS_ID_UNICODE_CS || encoding == TT_MS_ID_UCS_4) {
        return "UTF-16BE";
      }
      return nullptr;
    default:
      return nullptr;
  }
}

// The record's text as UTF-8, or none when its bytes are not valid in its
// encoding (an odd UTF-16 length, a lone surrogate, a byte ASCII lacks).
std::optional<std::string> decode_name(const FT_SfntName& record) {
  const char* charset = name_charset(record.platform_id, record.encoding_id);
  if (!charset) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // The deleter closes the converter on every return path.
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(charset, &status), &ucnv_close);
  if (U_FAILURE(status)) return std::nullopt;
  // The stop callback makes an illegal or unmapped byte fail the conversion instead of being
  // replaced, so such a record yields none.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  // These converters give at most one UTF-16 unit per input byte, so string_len units suffice; the
  // extra one leaves room for a terminator.
  std::vector<UChar> utf16(record.string_len + 1u);
  const auto* bytes = reinterpret_cast<const char*>(record.string);
  const int32_t units = ucnv_toUChars(converter.get(), utf16.data(), static_cast<int32_t>(utf16.size()), bytes,
                                      static_cast<int32_t>(record.string_len), &status);
  if (U_FAILURE(status)) return std::nullopt;
  // One UTF-16 unit needs at most 3 UTF-8 bytes (a surrogate pair takes 4 for 2 units), so units *
  // 3 always fits; an exact fit leaves no room for a NUL, which ICU reports only as a warning, not
  // a failure.
  std::string utf8(static_cast<std::size_t>(units) * 3, '\0');
  int32_t length = 0;
  u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &length, utf16.data(), units, &status);
  if (U_FAILURE(status)) return std::nullopt;  // unpaired surrogates
  utf8.resize(static_cast<std::size_t>(length));
  return utf8;
}

constexpr FT_UShort POSTSCRIPT_NAME_ID = 6;
constexpr FT_UShort MAC_ENGLISH = TT_MAC_LANGID_ENGLISH;
constexpr FT_UShort WINDOWS_US_ENGLISH = TT_MS_LANGID_ENGLISH_UNITED_STATES;

// The first English record that decodes, else the first record that decodes.
std::string postscript_name(FT_Face face) {
  std::optional<std::string> any;
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName record;
    if (FT_Get_Sfnt_Name(face, i, &record) != 0 || record.name_id != POSTSCRIPT_NAME_ID) continue;
    std::optional<std::string> text = decode_name(record);
    // A record that decodes to "" is skipped, so a blank English record cannot win over a filled
    // one.
    if (!text || text->empty()) continue;
    const bool english = (record.platform_id == TT_PLATFORM_MACINTOSH && record.language_id == MAC_ENGLISH) ||
                         (record.platform_id == TT_PLATFORM_MICROSOFT && record.language_id == WINDOWS_US_ENGLISH);
    // An English record returns at once; of the rest only the first decodable one is kept.
    if (english) return *text;
    if (!any) any = std::move(text);
  }
  return any.value_or(std::string());
}

// Collections address faces by a 16-bit number; FreeType reads the bits above
// it as a named instance, which a caller must not reach by accident.
constexpr int MAX_FACE_INDEX = 0xFFFF;

}  // namespace

void Font::LibraryDeleter::operator()(FT_LibraryRec_* library) const { FT_Done_FreeType(library); }
void Font::FaceDeleter::operator()(FT_FaceRec_* face) const { FT_Done_Face(face); }

Font::Font(const std::string& path, int index, bool fallback)
    : path_(path), collection_(is_collection_path(path)), fallback_(fallback) {
  // A non-collection always opens face 0, so its index is never range-checked: index 70000 throws
  // for a .ttc but opens face 0 of a .ttf.
  const FT_Long face_index = collection_ ? index : 0;
  const std::string what =
      collection_ ? "face " + std::to_string(index) + " of font file " + path : "font file " + path;
  if (face_index < 0 || face_index > MAX_FACE_INDEX) {
    throw std::runtime_error("cannot open " + what + ": no such face");
  }

  FT_Library library = nullptr;
  // library_ takes the library before the face is opened, so a failing FT_New_Face still releases
  // it when the exception leaves the constructor.
  if (const FT_Error error = FT_Init_FreeType(&library)) {
    throw std::runtime_error("cannot open " + what + ": FreeType does not start: " + freetype_message(error));
  }
  library_.reset(library);

  FT_Face face = nullptr;
  if (const FT_Error error = FT_New_Face(library, path.c_str(), face_index, &face)) {
    throw std::runtime_error("cannot open " + what + ": " + freetype_message(error));
  }
  face_.reset(face);

  // Without a selectable Unicode map, has_glyph returns 0 and advance none for every character.
  if (FT_CharMap map = best_unicode_map(face); map && FT_Set_Charmap(face, map) == 0) has_unicode_map_ = true;
  // A face reporting 0 units per em keeps the default 1000, so glyph_advance never divides by
  // zero.
  if (face->units_per_EM != 0) units_per_em_ = face->units_per_EM;
  name_ = postscript_name(face);
  // Glyph 0 is .notdef; its width stands in for characters nothing can measure.
  notdef_advance_ = glyph_advance(0).value_or(0.5);
}

Font::~Font() = default;

std::optional<double> Font::glyph_advance(std::uint32_t glyph) const {
  if (glyph >= static_cast<std::uint32_t>(face_->num_glyphs)) return std::nullopt;
  // Unscaled: the advance in font units straight from the metrics, no hinting.
  FT_Fixed units = 0;
  if (FT_Get_Advance(face_.get(), glyph, FT_LOAD_NO_SCALE, &units) != 0) return std::nullopt;
  // For example 1229 units in a 2048-unit em give 0.6 em.
  return static_cast<double>(units) / units_per_em_;
}

int Font::face_count() const {
  // A collection reporting 0 or fewer faces counts as 1, and more than 65536 is capped to the
  // indexes the constructor accepts.
  return collection_ ? static_cast<int>(std::clamp<FT_Long>(face_->num_faces, 1, MAX_FACE_INDEX + 1)) : 1;
}

std::optional<std::string> Font::name_record(unsigned name_id, unsigned platform, unsigned encoding,
                                             unsigned language) const {
  // FreeType loads a record's string on first access, which writes to the face.
  std::lock_guard guard(mutex_);
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face_.get());
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName record;
    if (FT_Get_Sfnt_Name(face_.get(), i, &record) != 0) continue;
    if (record.name_id == name_id && record.platform_id == platform && record.encoding_id == encoding &&
        record.language_id == language) {
      // The first record with these ids decides: if it does not decode, the result is none even
      // when a later duplicate would.
      return decode_name(record);
    }
  }
  return std::nullopt;
}

std::uint32_t Font::has_glyph(char32_t code_point) const {
  // The flag is set only in the constructor, so it is read before locking.
  if (!has_unicode_map_) return 0;
  std::lock_guard guard(mutex_);
  return FT_Get_Char_Index(face_.get(), code_point);
}

std::optional<double> Font::advance(char32_t code_point) const {
  if (!has_unicode_map_) return std::nullopt;
  std::lock_guard guard(mutex_);
  // Unmapped results (none) are cached too, so repeated misses also skip FreeType.
  if (auto known = advances_.find(code_point); known != advances_.end()) return known->second;
  std::optional<double> result;
  if (const FT_UInt glyph = FT_Get_Char_Index(face_.get(), code_point); glyph != 0) {
    // A mapped glyph without metrics gets the .notdef width and still counts as found, so
    // text_length does not ask the fallback face for it.
    result = glyph_advance(glyph).value_or(notdef_advance_);
  }
  advances_.emplace(code_point, result);
  return result;
}

double Font::text_length(std::string_view utf8, double fontsize) const {
  const Font* other = nullptr;
  double total = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto size = static_cast<std::int32_t>(utf8.size());
  for (std::int32_t i = 0; i < size;) {
    UChar32 c;
    // Malformed UTF-8 becomes U+FFFD and still advances i, so the loop always ends.
    U8_NEXT_OR_FFFD(bytes, i, size, c);
    const auto code_point = static_cast<char32_t>(c);
    std::optional<double> width = advance(code_point);
    // The fallback face is fetched at most once per call and only for characters this font lacks.
    // With advances 0.5 for "a" and 0.556 for an unmapped "é" found in the fallback, "aé" at 11
    // points gives (0.5 + 0.556) * 11 = 11.616.
    if (!width && fallback_) {
      if (!other) other = detail::fallback_face();
      if (other) width = other->advance(code_point);
    }
    // A character neither face maps, or one missing when no fallback exists, gets this font's
    // .notdef width.
    total += width.value_or(notdef_advance_);
  }
  return total * fontsize;
}

namespace detail {

const Font* fallback_face() {
  static std::once_flag chosen;
  static std::unique_ptr<Font> face;
  // Concurrent first callers wait for one search; its outcome, nullptr included, is kept, so a
  // machine without any of the files searches only once.
  std::call_once(chosen, [] {
    for (std::string_view path : FALLBACK_FILES) {
      std::error_code ec;
      // The error_code overload skips a missing or inaccessible path without throwing.
      if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec)) continue;
      try {
        // Opened with fallback off, so measuring in the fallback face never looks for another
        // fallback.
        face = std::make_unique<Font>(std::string(path), 0, false);
        return;
      } catch (const std::exception&) {
        // A damaged or unreadable file: the next one may serve.
      }
    }
  });
  return face.get();
}

}  // namespace detail

}  // namespace qd::pdf
