#include "pdfbackend/program_glyphs.h"

#include <array>
#include <memory>

#include "pdfbackend/freetype_face.h"
#include "pdfbackend/glyph_names.h"

namespace qd::pdf {

namespace {

bool private_use(char32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
}

// A private-use or control character says no more than the bare code does.
bool meaningful(const std::u32string& text) {
  if (text.empty()) return false;
  for (const char32_t c : text) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFFFD || private_use(c)) return false;
  }
  return true;
}

std::string glyph_name(FT_Face face, FT_UInt glyph) {
  std::array<char, 128> name{};
  if (FT_Get_Glyph_Name(face, glyph, name.data(), static_cast<FT_UInt>(name.size())) != 0) return {};
  return name.data();
}

}  // namespace

namespace detail {

int mapped_char_rank(char32_t c) {
  if (private_use(c)) return 3;
  const bool presentation = (c >= 0xFB00 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
  return presentation ? 1 : 0;
}

std::u32string program_glyph_name_text(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos && dot > 0) {
    const std::string_view suffix = name.substr(dot + 1);
    const bool joining = suffix.starts_with("fina") || suffix.starts_with("init") || suffix.starts_with("medi") ||
                         suffix.starts_with("isol");
    // "kaf" alone is the Hebrew letter in the glyph list; its joining form
    // can only be the Arabic one.
    if (joining) {
      std::u32string text;
      std::string_view rest = name.substr(0, dot);
      while (true) {
        const std::size_t join = rest.find('_');
        const std::string part(rest.substr(0, join));
        std::u32string letter = glyph_name_text(part + "arabic");
        if (letter.empty()) letter = glyph_name_text(part);
        if (letter.empty()) return glyph_name_text(name);  // a part means nothing
        text += letter;
        if (join == std::string_view::npos) break;
        rest.remove_prefix(join + 1);
      }
      return text;
    }
  }
  return glyph_name_text(name);
}

}  // namespace detail

ProgramGlyphs ProgramGlyphs::read(std::string_view program) {
  ProgramGlyphs glyphs;
  const detail::OpenedFace opened = detail::open_face(program);
  if (!opened.face) return glyphs;
  const detail::FreeTypeFace& face = opened.face;
  const auto glyph_count = static_cast<FT_UInt>(face->num_glyphs);

  // The character map first: it is what the font says the glyph is.
  std::unordered_map<std::uint32_t, char32_t> mapped;
  if (FT_Select_Charmap(face.get(), FT_ENCODING_UNICODE) == 0) {
    FT_UInt glyph = 0;
    for (FT_ULong c = FT_Get_First_Char(face.get(), &glyph); glyph != 0; c = FT_Get_Next_Char(face.get(), c, &glyph)) {
      const auto ch = static_cast<char32_t>(c);
      const auto [it, fresh] = mapped.emplace(glyph, ch);
      // Characters come in ascending order: a tie keeps the first.
      if (!fresh && detail::mapped_char_rank(ch) < detail::mapped_char_rank(it->second)) it->second = ch;
    }
  }
  for (const auto& [glyph, ch] : mapped) {
    std::u32string text(1, ch);
    if (meaningful(text)) glyphs.by_glyph_.emplace(glyph, std::move(text));
  }

  if (FT_HAS_GLYPH_NAMES(face.get())) {
    for (FT_UInt glyph = 1; glyph < glyph_count; ++glyph) {
      const std::string name = glyph_name(face.get(), glyph);
      if (name.empty()) continue;
      glyphs.by_name_.emplace(name, glyph);
      if (glyphs.by_glyph_.contains(glyph)) continue;
      std::u32string text = detail::program_glyph_name_text(name);
      if (meaningful(text)) glyphs.by_glyph_.emplace(glyph, std::move(text));
    }
  }

  // A symbolic TrueType map puts its codes at U+F0xx or at the bare byte; a
  // Type 1 or CFF program's built-in encoding is a charmap of its own.
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    const FT_CharMap map = face->charmaps[i];
    if (map->encoding == FT_ENCODING_UNICODE || FT_Set_Charmap(face.get(), map) != 0) continue;
    const bool ms_symbol = map->encoding == FT_ENCODING_MS_SYMBOL;
    for (FT_ULong code = 0; code < 256; ++code) {
      if (glyphs.by_code_[code] != 0) continue;
      FT_UInt glyph = ms_symbol ? FT_Get_Char_Index(face.get(), 0xF000 + code) : 0;
      if (glyph == 0) glyph = FT_Get_Char_Index(face.get(), code);
      if (glyph < glyph_count) glyphs.by_code_[code] = glyph;
    }
  }
  return glyphs;
}

std::u32string ProgramGlyphs::text(std::uint32_t gid) const {
  const auto it = by_glyph_.find(gid);
  return it == by_glyph_.end() ? std::u32string() : it->second;
}

std::uint32_t ProgramGlyphs::named_glyph(const std::string& name) const {
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? 0 : it->second;
}

}  // namespace qd::pdf
