#pragma once
// Glyph names and the Unicode text they stand for, by the rules of the Adobe
// Glyph List, whose tables are read from Debian's aglfn package at first use.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qd::pdf {

// The text a glyph name stands for: a suffix after the first "." is dropped
// ("a.sc" is "a"), a name joined with "_" is read part by part ("f_f_i"), and
// each part is a name of the list, "uniXXXX" (one or more groups of four hex
// digits) or "uXXXX" to "uXXXXXX". `dingbats` reads names through the
// ZapfDingbats list first ("a1" is a dingbat only in that font). Empty when
// nothing in the name is known.
std::u32string glyph_name_text(std::string_view name, bool dingbats = false);

// The name a font of the Latin encodings gives the character: the AGL For New
// Fonts name, else the first name of the glyph list that stands for exactly
// that character, else "uniXXXX" ("uXXXXX" beyond the BMP).
std::string glyph_name_for(char32_t c);

namespace detail {

inline constexpr std::string_view AGL_DIR = "/usr/share/aglfn";

// "name;XXXX[ XXXX...]" lines of glyphlist.txt and zapfdingbats.txt, in file
// order; '#' lines are comments. Empty when the file cannot be read.
std::vector<std::pair<std::string, std::u32string>> read_glyph_list(const std::filesystem::path& file);

// "XXXX;name;description" lines of aglfn.txt: character to name.
std::unordered_map<char32_t, std::string> read_aglfn(const std::filesystem::path& file);

// One part of a glyph name (no "." and no "_"): "uniXXXX…" or "uXXXX[XX]", else empty.
std::u32string unicode_form_text(std::string_view part);

}  // namespace detail

}  // namespace qd::pdf
