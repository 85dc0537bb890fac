#pragma once
// Faces the PDF layer opens with the system FreeType, each with a library of
// its own: FreeType libraries are not shared between threads, and a font
// program is read once per font.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>
#include <string_view>

namespace qd::pdf::detail {

struct FreeTypeLibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FreeTypeFaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FreeTypeLibrary = std::unique_ptr<FT_LibraryRec_, FreeTypeLibraryDeleter>;
using FreeTypeFace = std::unique_ptr<FT_FaceRec_, FreeTypeFaceDeleter>;

struct OpenedFace {
  FreeTypeLibrary library;
  FreeTypeFace face;  // declared after the library so that it is released first
};

// A face over `program`, which must outlive it; a null face when FreeType
// refuses the bytes.
OpenedFace open_face(std::string_view program);
// The face `index` of the font file at `path`; a null face when it does not open.
OpenedFace open_face_file(const std::string& path, int index);

}  // namespace qd::pdf::detail
