#include "pdfbackend/encodings.h"

#include <gtest/gtest.h>

#include <string>

namespace qd::pdf {
namespace {

TEST(EncodingsTest, TellingCodesOfEachBaseEncoding) {
  struct Case {
    BaseEncoding encoding;
    int code;
    const char* name;
    std::u32string text;
  };
  for (const Case& c : {
           Case{BaseEncoding::standard, 0x27, "quoteright", U"’"},
           Case{BaseEncoding::standard, 0x60, "quoteleft", U"‘"},
           Case{BaseEncoding::standard, 0xE1, "AE", U"Æ"},
           Case{BaseEncoding::standard, 0xA4, "fraction", U"⁄"},
           Case{BaseEncoding::standard, 0x80, "", U""},
           Case{BaseEncoding::win_ansi, 0x27, "quotesingle", U"'"},
           Case{BaseEncoding::win_ansi, 0x80, "Euro", U"€"},
           Case{BaseEncoding::win_ansi, 0x8E, "Zcaron", U"Ž"},
           Case{BaseEncoding::win_ansi, 0x81, "bullet", U"•"},  // unused codes draw the bullet
           Case{BaseEncoding::win_ansi, 0x7F, "bullet", U"•"},
           Case{BaseEncoding::win_ansi, 0xA0, "space", U" "},
           Case{BaseEncoding::win_ansi, 0xAD, "hyphen", U"-"},
           Case{BaseEncoding::win_ansi, 0xE9, "eacute", U"é"},
           Case{BaseEncoding::win_ansi, 0x1F, "", U""},
           Case{BaseEncoding::mac_roman, 0x80, "Adieresis", U"Ä"},
           Case{BaseEncoding::mac_roman, 0xDB, "currency", U"¤"},  // before the euro
           Case{BaseEncoding::mac_roman, 0xCA, "space", U" "},
           Case{BaseEncoding::mac_roman, 0xDE, "fi", U"ﬁ"},
           Case{BaseEncoding::mac_roman, 0x7F, "", U""},
           Case{BaseEncoding::pdf_doc, 0x18, "breve", U"˘"},
           Case{BaseEncoding::pdf_doc, 0x80, "bullet", U"•"},
           Case{BaseEncoding::pdf_doc, 0xA0, "Euro", U"€"},
           Case{BaseEncoding::pdf_doc, 0x9F, "", U""},
           Case{BaseEncoding::pdf_doc, 0xAD, "", U""},
           Case{BaseEncoding::symbol, 0x41, "Alpha", U"Α"},
           Case{BaseEncoding::symbol, 0x61, "alpha", U"α"},
           Case{BaseEncoding::symbol, 0xA0, "Euro", U"€"},
           Case{BaseEncoding::symbol, 0xF0, "apple", U"\uF8FF"},
           Case{BaseEncoding::symbol, 0x80, "", U""},
           Case{BaseEncoding::zapf_dingbats, 0x21, "a1", U"✁"},
           Case{BaseEncoding::zapf_dingbats, 0x80, "a89", U"❨"},
           Case{BaseEncoding::zapf_dingbats, 0x20, "space", U" "},
           Case{BaseEncoding::mac_expert, 0x41, "", U""},  // no source on the machine
       }) {
    const EncodedGlyph& glyph = base_encoding(c.encoding)[static_cast<std::size_t>(c.code)];
    EXPECT_EQ(glyph.name, c.name) << static_cast<int>(c.encoding) << " " << std::hex << c.code;
    EXPECT_EQ(glyph.text, c.text) << static_cast<int>(c.encoding) << " " << std::hex << c.code;
  }
}

TEST(EncodingsTest, EncodingNames) {
  EXPECT_EQ(base_encoding_named("WinAnsiEncoding"), BaseEncoding::win_ansi);
  EXPECT_EQ(base_encoding_named("MacExpertEncoding"), BaseEncoding::mac_expert);
  EXPECT_EQ(base_encoding_named("Identity-H"), std::nullopt);
}

}  // namespace
}  // namespace qd::pdf
