#include "pdfbackend/freetype_face.h"

namespace qd::pdf::detail {

OpenedFace open_face(std::string_view program) {
  OpenedFace opened;
  if (program.empty()) return opened;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return opened;
  opened.library.reset(library);
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(program.data()),
                         static_cast<FT_Long>(program.size()), 0, &face) == 0) {
    opened.face.reset(face);
  }
  return opened;
}

OpenedFace open_face_file(const std::string& path, int index) {
  OpenedFace opened;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return opened;
  opened.library.reset(library);
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), index, &face) == 0) opened.face.reset(face);
  return opened;
}

}  // namespace qd::pdf::detail
