// The installed faces' glyphs drawn with FreeType, and which face of a
// collection and which characters a font file has.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>

#include "fonts/fontid.h"
#include "fonts/lru_memo.h"
#include "pdfbackend/font.h"

namespace qd::fonts {
namespace {

constexpr std::size_t OPENED_FONTS = 4096;
constexpr std::size_t FACE_INDEXES = 8192;
constexpr std::size_t CHARACTER_MAPS = 4096;
// The canvas a face's glyph is drawn on, and where its pen starts.
constexpr int CANVAS = 300;
constexpr int ANCHOR_X = 100;
constexpr int ANCHOR_Y = 50;
// A face needs these to be worth ranking: a text face for Latin has them all.
constexpr std::string_view REQUIRED_CHARS = "aenoHO";

bool collection_path(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".ttc" || ext == ".otc";
}

// One face of a font file set at one pixel size. A FreeType face must not be
// used by two threads at once, so every use goes through the lock.
class RasterFace {
 public:
  RasterFace(const std::string& path, int index, int size) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType does not start");
    library_.reset(library);
    // Collections address faces by 16 bits; FreeType reads higher bits as a named instance.
    constexpr int MAX_FACE_INDEX = 0xFFFF;
    FT_Face face = nullptr;
    if (index < 0 || index > MAX_FACE_INDEX || FT_New_Face(library, path.c_str(), index, &face) != 0) {
      throw std::runtime_error("cannot open face " + std::to_string(index) + " of font file " + path);
    }
    face_.reset(face);
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) {
      throw std::runtime_error("font file " + path + " cannot be set at " + std::to_string(size) + " pixels");
    }
  }

  std::unordered_set<char32_t> codepoints() const {
    std::lock_guard guard(mutex_);
    std::unordered_set<char32_t> mapped;
    // FreeType selects the best Unicode map when it opens a face; a face
    // without one maps no character.
    FT_Face face = face_.get();
    if (!face->charmap || face->charmap->encoding != FT_ENCODING_UNICODE) return mapped;
    FT_UInt glyph = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph)) {
      mapped.insert(static_cast<char32_t>(c));
    }
    return mapped;
  }

  std::optional<Mask> draw(char32_t c) const {
    std::lock_guard guard(mutex_);
    FT_Face face = face_.get();
    const FT_UInt glyph = FT_Get_Char_Index(face, c);
    if (glyph == 0) return std::nullopt;
    // Unhinted outlines: the page's glyphs are drawn from outlines without
    // the hinter's grid fitting, and only the shape is wanted.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
      return std::nullopt;
    }
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return std::nullopt;
    const int ascender = static_cast<int>(face->size->metrics.ascender / 64);
    const int left = ANCHOR_X + face->glyph->bitmap_left;
    const int top = ANCHOR_Y + ascender - face->glyph->bitmap_top;

    Mask canvas{CANVAS, CANVAS, std::vector<std::uint8_t>(static_cast<std::size_t>(CANVAS) * CANVAS, 0)};
    const int rows = static_cast<int>(bitmap.rows);
    const int cols = static_cast<int>(bitmap.width);
    for (int r = 0; r < rows; ++r) {
      const int y = top + r;
      if (y < 0 || y >= CANVAS) continue;
      const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
      for (int col = 0; col < cols; ++col) {
        const int x = left + col;
        if (x < 0 || x >= CANVAS) continue;
        const int grey = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY
                             ? line[col]
                             : ((line[col >> 3] >> (7 - (col & 7))) & 1) * 255;
        if (grey > INK_LEVEL) canvas.cells[static_cast<std::size_t>(y) * CANVAS + static_cast<std::size_t>(x)] = 1;
      }
    }
    return detail::crop(canvas);
  }

 private:
  struct LibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
  };
  struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
  };
  // Declared before the face so that the face is released first.
  std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library_;
  std::unique_ptr<FT_FaceRec_, FaceDeleter> face_;
  mutable std::mutex mutex_;
};

// Nullptr when the file cannot be opened at that size; the answer is kept.
std::shared_ptr<const RasterFace> raster_face(const std::string& path, int index, int size) {
  static LruMemo<std::tuple<std::string, int, int>, std::shared_ptr<const RasterFace>> fonts(OPENED_FONTS);
  return fonts.get({path, index, size}, [&]() -> std::shared_ptr<const RasterFace> {
    try {
      return std::make_shared<const RasterFace>(path, index, size);
    } catch (const std::exception&) {
      return nullptr;
    }
  });
}

}  // namespace

namespace detail {

int face_index(const std::string& path, const std::string& ps) {
  static LruMemo<std::pair<std::string, std::string>, int> indexes(FACE_INDEXES);
  if (!collection_path(path)) return 0;
  return indexes.get({path, ps}, [&] {
    try {
      const pdf::Font first(path, 0, false);
      const int count = first.face_count();
      for (int index = 0; index < count; ++index) {
        if (index == 0 ? first.name() == ps : pdf::Font(path, index, false).name() == ps) return index;
      }
    } catch (const std::exception&) {
      // An unreadable collection: its first face is the best guess.
    }
    return 0;
  });
}

std::shared_ptr<const std::unordered_set<char32_t>> cmap(const std::string& path, int index) {
  using Set = std::unordered_set<char32_t>;
  static LruMemo<std::pair<std::string, int>, std::shared_ptr<const Set>> maps(CHARACTER_MAPS);
  return maps.get({path, index}, [&] {
    const std::shared_ptr<const RasterFace> face = raster_face(path, index, EM);
    return std::make_shared<const Set>(face ? face->codepoints() : Set{});
  });
}

std::optional<Mask> draw_glyph(const std::string& path, int index, char32_t c, int size) {
  const std::shared_ptr<const RasterFace> face = raster_face(path, index, size);
  if (!face) return std::nullopt;
  std::optional<Mask> mask = face->draw(c);
  if (mask && mask->cells.empty()) return std::nullopt;
  return mask;
}

std::shared_ptr<const Mask> glyph(const Face& face, char c) {
  static LruMemo<std::pair<std::string, char>, std::shared_ptr<const Mask>> glyphs;
  return glyphs.get({face.ps, c}, [&]() -> std::shared_ptr<const Mask> {
    const std::optional<std::string>& path = face.path();
    if (!path) return nullptr;
    const int index = face_index(*path, face.ps);
    const char32_t code = static_cast<unsigned char>(c);
    if (!cmap(*path, index)->contains(code)) return nullptr;
    std::optional<Mask> mask = draw_glyph(*path, index, code);
    return mask ? std::make_shared<const Mask>(std::move(*mask)) : nullptr;
  });
}

Features file_features(const std::string& path, int index) {
  try {
    // Opened for this once only: the cache is built for every installed face,
    // and keeping them all open, or all their glyphs, would cost far more
    // than the few faces an identification compares.
    const RasterFace face(path, index, EM);
    const std::unordered_set<char32_t> mapped = face.codepoints();
    const auto has = [&](char c) { return mapped.contains(static_cast<unsigned char>(c)); };
    if (!std::all_of(REQUIRED_CHARS.begin(), REQUIRED_CHARS.end(), has)) return {};
    std::map<char, Mask> masks;
    for (const char c : FEATURE_CHARS) {
      if (!has(c)) continue;
      std::optional<Mask> mask = face.draw(static_cast<unsigned char>(c));
      if (mask && !mask->cells.empty()) masks.emplace(c, std::move(*mask));
    }
    return features([&](char c) -> const Mask* {
      const auto it = masks.find(c);
      return it == masks.end() ? nullptr : &it->second;
    });
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace detail

}  // namespace qd::fonts
