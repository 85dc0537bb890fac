#include "engine/rtl.h"

#include <gtest/gtest.h>

#include <string>

namespace qd::engine {
namespace {

struct CharCase {
  char32_t c;
  bool rtl;
};

TEST(RtlChar, RangeEdges) {
  const CharCase cases[] = {
      {U'a', false},   {0x058F, false}, {0x0590, true},   {0x05FF, true},  {0x0660, true},  // Arabic-Indic zero
      {0x07BF, true},  {0x07C0, false},                                                     // N'Ko is not counted
      {0x089F, false}, {0x08A0, true},  {0x08FF, true},   {0x0900, false}, {0xFB1C, false},
      {0xFB1D, true},  {0xFDFF, true},  {0xFE00, false},  {0xFE6F, false}, {0xFE70, true},
      {0xFEFF, true},  {0xFF00, false}, {0x10900, false},
  };
  for (const auto& [c, rtl] : cases) EXPECT_EQ(is_rtl_char(c), rtl) << std::hex << "U+" << static_cast<unsigned>(c);
}

struct TextCase {
  const char* name;
  std::string text;
  bool has;
  bool paragraph;
};

TEST(RtlText, AnyCharacterAndFirstStrongCharacter) {
  const TextCase cases[] = {
      {"empty", "", false, false},
      {"latin", "abc", false, false},
      {"digits decide nothing, then a Latin letter", "123 abc", false, false},
      {"digits then an Arabic word", "123 \u0645\u0646", true, true},
      {"European digits and punctuation only", "12.5% (3)", false, false},
      {"Arabic-Indic digits lie in the Arabic range", "\u0661\u0662 abc", true, true},
      {"Latin first, Arabic later", "abc \u0645\u0646", true, false},
      {"Hebrew", "\u05E9\u05DC\u05D5\u05DD abc", true, true},
      {"byte order mark", "\uFEFF", true, true},
      {"N'Ko letter is right-to-left by class but not counted", "\u07CA abc", false, false},
      {"malformed bytes are skipped", "\xFF\xFE\u0645", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_rtl(c.text), c.has) << c.name;
    EXPECT_EQ(is_rtl_paragraph(c.text), c.paragraph) << c.name;
  }
}

}  // namespace
}  // namespace qd::engine
