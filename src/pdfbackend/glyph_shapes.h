#pragma once
// What the glyphs of an embedded font program stand for, read from their
// shapes: a subset that keeps neither a character map nor glyph names still
// draws its letters the way the installed face of the same family does, so a
// glyph that looks clearly like one character of that face, and like no
// other, is taken for it.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qd::pdf {

// A glyph's ink scaled to a fixed grid, with where the ink and the advance
// lie in em, so that a dot above and a dot below do not look alike.
struct GlyphShape {
  static constexpr int GRID = 24;
  std::array<float, GRID * GRID> ink{};
  float left = 0, bottom = 0, right = 0, top = 0, advance = 0;
};

// One face of an installed font file.
struct InstalledFace {
  std::string file;
  int index = 0;
};

// The installed face whose outlines a font of this /FontName (subset prefix
// and all) has, or none. The font layer owns the list of installed fonts; it
// hands this lookup to the document, so that shapes are read against the same
// faces the rest of the conversion resolves names to.
using InstalledFaceLookup = std::function<std::optional<InstalledFace>(std::string_view font_name)>;

class ShapeReader {
 public:
  // None when the program does not open or the installed face draws nothing
  // to compare with.
  static std::unique_ptr<ShapeReader> open(std::string program, const InstalledFace& installed);
  ~ShapeReader();
  ShapeReader(const ShapeReader&) = delete;
  ShapeReader& operator=(const ShapeReader&) = delete;

  // The text of glyph `gid`, folded to plain letters; empty unless one
  // character of the installed face matches clearly. Thread-safe; each
  // glyph is matched once.
  std::u32string text(std::uint32_t gid) const;

  struct State;
  explicit ShapeReader(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

namespace detail {

// 1 for the same ink in the same place, lower as the shapes part; 0 when
// their ink lies too far apart in em to be the same glyph.
double shape_similarity(const GlyphShape& a, const GlyphShape& b);

// The text of every glyph a GSUB table reaches from glyphs of known text,
// through single and alternate substitutions (positional forms, variants)
// and ligatures, read without their contexts: a form stands for its letter
// wherever it is used. A glyph reached from different texts reads as empty.
std::map<std::uint32_t, std::u32string> substituted_texts(std::string_view gsub,
                                                          std::map<std::uint32_t, std::u32string> texts);

}  // namespace detail

}  // namespace qd::pdf
