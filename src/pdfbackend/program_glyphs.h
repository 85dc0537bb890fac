#pragma once
// What the glyphs of an embedded font program stand for, in the program's own
// words: its Unicode character map read backwards, then its glyph names. A
// ToUnicode map that leaves glyphs out (ligatures, contextual forms) need not
// leave them as bare codes when the program itself says what they are.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qd::pdf {

class ProgramGlyphs {
 public:
  // Knows nothing when the program cannot be read.
  static ProgramGlyphs read(std::string_view program);

  // The text of glyph `gid`; empty when the program does not say, or says
  // only a private-use or control character.
  std::u32string text(std::uint32_t gid) const;
  // The glyph a named glyph of a simple font is; 0 when the program has no
  // such name.
  std::uint32_t named_glyph(const std::string& name) const;
  // The glyph a simple font's one-byte code selects through the program's
  // own non-Unicode character maps (a symbolic TrueType map, a Type 1 or CFF
  // built-in encoding); 0 when none does.
  std::uint32_t code_glyph(std::uint8_t code) const { return by_code_[code]; }

 private:
  std::unordered_map<std::uint32_t, std::u32string> by_glyph_;
  std::unordered_map<std::string, std::uint32_t> by_name_;
  std::array<std::uint32_t, 256> by_code_{};
};

namespace detail {

// Presentation forms and the like lose to a plain character mapped to the
// same glyph; lower is better.
int mapped_char_rank(char32_t c);

// The text of a glyph name, also for an Arabic contextual form named after
// its letter ("kaf.fina" reads as "kafarabic").
std::u32string program_glyph_name_text(std::string_view name);

}  // namespace detail

}  // namespace qd::pdf
