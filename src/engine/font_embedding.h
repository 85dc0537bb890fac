#pragma once
// Faces a Word file carries with it, for the families its reader may not have:
// cut down to the characters the file's runs use, and obfuscated with a key
// the font table holds, which is how Word stores embedded faces.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log.h"

namespace qd::engine {

// The four faces Word keeps per family in its font table.
enum class FontStyle { regular, bold, italic, bold_italic };
FontStyle font_style(bool bold, bool italic);

// Families that come with Windows, macOS or Office, or that Word maps onto
// one of those by itself: whoever opens the file has them, so they are never
// embedded. Compared without case.
inline constexpr std::string_view FAMILIES_EVERYONE_HAS[] = {
    // Windows and Office
    "Arial", "Arial Black", "Arial Narrow", "Bahnschrift", "Book Antiqua", "Bookman Old Style", "Calibri",
    "Calibri Light", "Cambria", "Cambria Math", "Candara", "Century Gothic", "Comic Sans MS", "Consolas",
    "Constantia", "Corbel", "Courier New", "Ebrima", "Franklin Gothic Medium", "Gabriola", "Garamond", "Georgia",
    "Impact", "Lucida Console", "Lucida Sans Unicode", "Microsoft Sans Serif", "Palatino Linotype", "Segoe Print",
    "Segoe Script", "Segoe UI", "Segoe UI Symbol", "Sylfaen", "Symbol", "Tahoma", "Times New Roman", "Trebuchet MS",
    "Verdana", "Webdings", "Wingdings", "Aptos", "Arabic Typesetting", "Simplified Arabic", "Traditional Arabic",
    "Sakkal Majalla", "Dubai",
    // macOS
    "Helvetica", "Helvetica Neue", "Times", "Courier", "Geneva", "Monaco", "Menlo", "Lucida Grande", "Avenir",
    "Avenir Next", "Futura", "Gill Sans", "Optima", "Palatino", "Baskerville", "Zapf Dingbats", "Geeza Pro", "Al Bayan",
    "Damascus", "Baghdad"};

bool everyone_has(std::string_view family);

// What a face's OS/2 fsType lets a document do with it.
enum class EmbeddingRight { none, whole, subset };
EmbeddingRight embedding_right(std::uint16_t fs_type);

// The runs written in one family and style, and the installed face that shows
// them (its file and its index in a collection).
struct FaceUse {
  std::string family;
  FontStyle style = FontStyle::regular;
  std::string path;
  int index = 0;
  std::set<char32_t> chars;
};

// Adds one run's text to the use of its family and style, starting one for
// the installed face given when the file has none yet.
void note_run(std::vector<FaceUse>& uses, const std::string& family, FontStyle style, const std::string& path,
              int index, std::string_view utf8_text);

// The characters the subset keeps for text using `chars`: those, and in case
// the text runs right to left, their mirrored forms, which a layout engine
// draws instead of brackets and the like.
std::set<char32_t> characters_to_keep(const std::set<char32_t>& chars);

// A face ready to be stored: its bytes as the part holds them and the key
// that undoes the obfuscation.
struct EmbeddedFace {
  std::string family;
  FontStyle style = FontStyle::regular;
  std::string key;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  std::vector<std::uint8_t> odttf;
  bool subset = true;
};

// The face of `use` prepared for the file with `key`; none when its fsType
// forbids embedding, it has no TrueType outlines (the only kind Word reads
// back), or it cannot be read or subset (which is warned of). Never throws for
// a bad face.
std::optional<EmbeddedFace> embed_face(const FaceUse& use, const std::string& key, const LogSink& log);

// A fresh random font key.
std::string new_font_key();

// The key of a face's use, the same whenever the use is the same (face, file,
// family, style, characters), so that a file written again is the same file.
std::string font_key_for(const FaceUse& use);

// The sixteen bytes of a key, in the order they are applied to the font: the
// last pair of hex digits first. Throws std::invalid_argument for a key that
// is not a braced GUID.
std::array<std::uint8_t, 16> font_key_bytes(std::string_view key);

// XORs the first 32 bytes of the font with the key; applied twice it gives the
// font back. Throws std::invalid_argument for a bad key or a shorter font.
void obfuscate(std::span<std::uint8_t> font, std::string_view key);

namespace detail {

// The OS/2 fsType of face `index` of the font file bytes; none without OS/2
// table. Throws std::runtime_error when the bytes are no font.
std::optional<std::uint16_t> fs_type(std::span<const std::uint8_t> file, int index);

// Face `index` of the font file bytes as a single font: every table when
// `whole`, else only what shows `chars`. Throws std::runtime_error when the
// bytes are no font or the subsetter fails.
std::vector<std::uint8_t> face_bytes(std::span<const std::uint8_t> file, int index, const std::set<char32_t>& chars,
                                     bool whole);

}  // namespace detail
}  // namespace qd::engine
