/*
 * Opens an embedded font program with FreeType, keeps it only when it is not SFNT and carries
 * glyph names, selects the Adobe charmap of highest rank, and reads the glyph name at each code 0
 * to 255.
 */
#include "pdfbackend/builtin_encoding.h"

#include "pdfbackend/freetype_face.h"

namespace qd::pdf {

namespace {

// The program's own encoding first; the others are what FreeType offers for
// a program that declares a predefined one.
int charmap_rank(FT_Encoding encoding) {
  switch (encoding) {
    case FT_ENCODING_ADOBE_CUSTOM:
      return 4;
    case FT_ENCODING_ADOBE_EXPERT:
      return 3;
    case FT_ENCODING_ADOBE_STANDARD:
      return 2;
    case FT_ENCODING_ADOBE_LATIN_1:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

std::optional<std::array<std::string, 256>> builtin_encoding(std::string_view program) {
  const detail::OpenedFace opened = detail::open_face(program);
  if (!opened.face) return std::nullopt;
  const detail::FreeTypeFace& face = opened.face;
  // TrueType and OpenType programs are refused here, so only Type 1 and CFF programs reach the
  // charmap choice.
  if (FT_IS_SFNT(face.get()) || !FT_HAS_GLYPH_NAMES(face.get())) return std::nullopt;

  FT_CharMap best = nullptr;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    const int rank = charmap_rank(face->charmaps[i]->encoding);
    // Rank 0 maps are never chosen; among maps of equal rank the first one found is kept.
    if (rank > 0 && (!best || rank > charmap_rank(best->encoding))) best = face->charmaps[i];
  }
  if (!best || FT_Set_Charmap(face.get(), best) != 0) return std::nullopt;

  std::array<std::string, 256> names;
  bool any = false;
  for (FT_ULong code = 0; code < 256; ++code) {
    const FT_UInt glyph = FT_Get_Char_Index(face.get(), code);
    if (glyph == 0) continue;
    std::array<char, 128> name{};
    // A code whose glyph has no readable or non-empty name stays "", as an unencoded code does.
    if (FT_Get_Glyph_Name(face.get(), glyph, name.data(), static_cast<FT_UInt>(name.size())) != 0) continue;
    if (name[0] == '\0') continue;
    names[code] = name.data();
    any = true;
  }
  if (!any) return std::nullopt;
  return names;
}

}  // namespace qd::pdf
