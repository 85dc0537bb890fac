/*
 * Checks how PdfFont::load reads simple, Type 3 and Type 0 font dictionaries. It covers Unicode
 * text from /ToUnicode with the encoding or CID collection behind it, advances from /Widths,
 * standard metrics and CID /W arrays, vertical metrics, predefined and embedded CMaps with their
 * /UseCMap chains, and damaged entries that must still load. Every font is parsed from dictionary
 * text inside one empty QPDF document owned by the fixture, so streams made earlier can be written
 * into a dictionary as "N 0 R" references. The last test checks how FontLoader shares fonts.
 */
#include "pdfbackend/pdf_font.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qd::pdf {
namespace {

using namespace std::string_literals;

class PdfFontTest : public ::testing::Test {
 protected:
  PdfFontTest() {
    // emptyPDF gives the fixture a document, so that newStream and makeIndirectObject have one to
    // add objects to. Warnings are silenced because many cases feed damaged objects on purpose.
    pdf_.emptyPDF();
    pdf_.setSuppressWarnings(true);
  }

  // Parsing against &pdf_ lets a reference such as "12 0 R" in the text resolve to a stream
  // already made in pdf_.
  QPDFObjectHandle object(const std::string& text) { return QPDFObjectHandle::parse(&pdf_, text); }

  QPDFObjectHandle new_stream(const std::string& data, const std::string& dict_entries = "") {
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf_, data);
    // The entries are parsed as a dictionary and copied key by key onto the stream's own
    // dictionary, so the keys newStream sets itself stay in place.
    if (!dict_entries.empty()) {
      for (auto [key, value] : object("<<" + dict_entries + ">>").ditems()) stream.getDict().replaceKey(key, value);
    }
    return stream;
  }

  // A new stream, as a reference to write into a font dictionary's text.
  std::string stream(const std::string& data, const std::string& dict_entries = "") {
    return ref(new_stream(data, dict_entries));
  }

  // The generation is always written as 0.
  static std::string ref(QPDFObjectHandle h) { return std::to_string(h.getObjectID()) + " 0 R"; }

  // The font dictionary is a direct object parsed from text, and only the streams it references
  // are indirect.
  std::shared_ptr<const PdfFont> font(const std::string& dict) { return PdfFont::load(object(dict)); }

  QPDF pdf_;
};

struct TextCase {
  const char* dict;
  std::uint32_t code;
  // std::nullopt means the font gives no Unicode text for the code.
  std::optional<std::u32string> text;
};

// No case has a /ToUnicode, so unicode and encoding_unicode must agree. In the /Differences cases
// each number sets the next code and each name that follows takes one code: 128 /f_f_i, 129 /a.sc,
// then 255 /A and 256 /B, which is past 255 and dropped. 0x27 keeps its WinAnsi text. Names before
// any number, or after a number out of range, leave code 0x41 at its standard text. A code above
// 0xFF, such as 0x141, has no text in a simple font.
TEST_F(PdfFontTest, SimpleFontsReadCodesThroughTheirEncoding) {
  const std::vector<TextCase> cases = {
      // Standard encoding when the font names none.
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", 0x27, U"’"},
      {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", 0x80, U"€"},
      {"<< /Subtype /TrueType /BaseFont /Arial /Encoding /MacRomanEncoding >>", 0x80, U"Ä"},
      // Symbol and ZapfDingbats have encodings of their own, under /Differences too.
      {"<< /Subtype /Type1 /BaseFont /Symbol >>", 0x41, U"Α"},
      {"<< /Subtype /Type1 /BaseFont /ABCDEF+Symbol /Encoding << /Differences [65 /beta] >> >>", 0x41, U"β"},
      {"<< /Subtype /Type1 /BaseFont /ABCDEF+Symbol /Encoding << /Differences [65 /beta] >> >>", 0x42, U"Β"},
      {"<< /Subtype /Type1 /BaseFont /ZapfDingbats >>", 0x21, U"✁"},
      {"<< /Subtype /Type1 /BaseFont /ZapfDingbats /Encoding << /Differences [65 /a2] >> >>", 0x41, U"✂"},
      {"<< /Subtype /Type1 /BaseFont /Times-Roman /Encoding /MacExpertEncoding >>", 0x41, std::nullopt},
      // An unknown encoding name, or no usable encoding entry: the font's own.
      {"<< /Subtype /Type1 /BaseFont /Foo /Encoding /NoSuchEncoding >>", 0x41, U"A"},
      {"<< /Subtype /Type1 /Encoding 42 >>", 0x60, U"‘"},
      // A symbolic font's own encoding is in its font program.
      {"<< /Subtype /TrueType /BaseFont /Wingdings /FontDescriptor << /Flags 4 >> >>", 0x41, std::nullopt},
      {"<< /Subtype /TrueType /BaseFont /Wingdings /FontDescriptor << /Flags 32 >> >>", 0x41, U"A"},
      // A Type 3 font has no encoding but its /Differences.
      {"<< /Subtype /Type3 >>", 0x41, std::nullopt},
      {"<< /Subtype /Type3 /Encoding << /Differences [65 /A /g7 /uni263A] >> >>", 0x41, U"A"},
      {"<< /Subtype /Type3 /Encoding << /Differences [65 /A /g7 /uni263A] >> >>", 0x42, std::nullopt},
      {"<< /Subtype /Type3 /Encoding << /Differences [65 /A /g7 /uni263A] >> >>", 0x43, U"☺"},
      // Differences over a base encoding; names beyond code 255 are dropped.
      {"<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [128 /f_f_i /a.sc 255 /A /B] >> >>",
       0x80, U"ffi"},
      {"<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [128 /f_f_i /a.sc 255 /A /B] >> >>",
       0x81, U"a"},
      {"<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [128 /f_f_i /a.sc 255 /A /B] >> >>",
       0xFF, U"A"},
      {"<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [128 /f_f_i /a.sc 255 /A /B] >> >>",
       0x27, U"'"},
      {"<< /Subtype /Type1 /Encoding << /Differences [/A 300 /B -1 /C] >> >>", 0x41, U"A"},
      {"<< /Subtype /Type1 /Encoding << /Differences [65 /B] >> >>", 0x141, std::nullopt},
  };
  for (const TextCase& c : cases) {
    const auto f = font(c.dict);
    // std::hex stays set on the stream for the rest of that message only, so the code prints in
    // hex.
    EXPECT_EQ(f->unicode(c.code), c.text) << c.dict << " code " << std::hex << c.code;
    EXPECT_EQ(f->encoding_unicode(c.code), c.text) << c.dict << " code " << std::hex << c.code;
    EXPECT_FALSE(f->multibyte());
  }
}

// The font program is read from a fixed system path, so this test needs that URW Type 1 file to be
// installed. Flags 4 is the symbolic bit and Flags 32 the nonsymbolic bit of the font descriptor.
TEST_F(PdfFontTest, SymbolicFontsReadTheEncodingOfTheirProgram) {
  // The URW symbol face carries its own encoding (Alpha at 0x41), as a TeX
  // math font does.
  const std::string program = test::read_file("/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1");
  const std::string file = stream(program);
  const auto embedded =
      font("<< /Subtype /Type1 /BaseFont /ABCDEF+Greek /FontDescriptor << /Flags 4 /FontFile " + file + " >> >>");
  EXPECT_EQ(embedded->unicode(0x41), U"Α");
  EXPECT_EQ(embedded->unicode(0x61), U"α");
  // Differences still apply over it.
  const auto differences = font("<< /Subtype /Type1 /BaseFont /ABCDEF+Greek /Encoding << /Differences [65 /B] >> "
                                "/FontDescriptor << /Flags 4 /FontFile " + file + " >> >>");
  EXPECT_EQ(differences->unicode(0x41), U"B");
  EXPECT_EQ(differences->unicode(0x42), U"Β");
  // A non-symbolic font means the standard encoding whatever its program says.
  EXPECT_EQ(font("<< /Subtype /Type1 /FontDescriptor << /Flags 32 /FontFile " + file + " >> >>")->unicode(0x41),
            U"A");
  // A program that cannot be read leaves the codes unknown.
  EXPECT_EQ(font("<< /Subtype /Type1 /FontDescriptor << /Flags 4 /FontFile " + stream("not a font") + " >> >>")
                ->unicode(0x41),
            std::nullopt);
}

// /ToUnicode wins where it maps a code, and encoding_unicode still reports the encoding's own
// text. The source <0042> is written with two bytes but still matches the one-byte code 0x42.
// <0044> maps to an empty string, so 0x44 falls back to the encoding's "D". decode pairs each code
// with its byte length, here 1 per byte.
TEST_F(PdfFontTest, ToUnicodeComesFirstAndTheEncodingFillsItsGaps) {
  const auto f = font("<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode " +
                      stream("1 beginbfchar <41> <0058> endbfchar\n"
                             "2 beginbfchar <0042> <0001> <0044> <> endbfchar") +
                      " >>");
  EXPECT_EQ(f->unicode(0x41), U"X");
  EXPECT_EQ(f->encoding_unicode(0x41), U"A");
  // Two-byte source codes in the map of a one-byte font still match.
  EXPECT_EQ(f->unicode(0x42), U"\u0001");
  EXPECT_EQ(f->encoding_unicode(0x42), U"B");
  EXPECT_EQ(f->unicode(0x43), U"C");  // not in the map
  EXPECT_EQ(f->unicode(0x44), U"D");  // mapped to nothing
  EXPECT_EQ(f->decode("AB"), (std::vector<CharCode>{{0x41, 1}, {0x42, 1}}));
}

TEST_F(PdfFontTest, DamagedToUnicodeLeavesTheEncoding) {
  // 32 MiB of zeros compresses to a small stream, so a ToUnicode that inflates without a limit
  // would take memory and time; the loop below requires each font to load within two seconds.
  std::string bomb(32u << 20, '\0');
  uLongf size = compressBound(static_cast<uLong>(bomb.size()));
  std::string compressed(size, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
                      reinterpret_cast<const Bytef*>(bomb.data()), static_cast<uLong>(bomb.size()), 9),
            Z_OK);
  compressed.resize(size);
  QPDFObjectHandle bomb_stream = QPDFObjectHandle::newStream(&pdf_);
  // The data is stored compressed with /FlateDecode as its filter, so reading the stream means
  // inflating it.
  bomb_stream.replaceStreamData(compressed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());

  // Each entry is unusable as a ToUnicode CMap: a bad filter or body, a truncated or binary body,
  // the large stream, a name, a number, a dictionary that is not a stream, and a reference to an
  // object that does not exist. Every one must leave the Helvetica standard text for 0x41.
  const std::vector<std::string> to_unicode = {
      stream("garbage that does not inflate", "/Filter /FlateDecode"),
      stream("1 beginbfchar <41> <0058> endbfchar", "/Filter /NoSuchFilter"),
      stream("1 beginbfchar <41>"),  // cut short inside the entry
      stream("\xFF\x00\x01 begin beginbfchar ] ] >> <<"s),
      ref(bomb_stream),
      "/Identity-H",
      "5",
      "<< /Length 3 >>",
      "999 0 R",
  };
  for (const std::string& entry : to_unicode) {
    const auto start = std::chrono::steady_clock::now();
    const auto f = font("<< /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + entry + " >>");
    EXPECT_EQ(f->unicode(0x41), U"A") << entry;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << entry;
  }
}

// The limit is inclusive: 100 bytes read with a limit of 100, fail with 99, and anything that is
// not a stream gives std::nullopt.
TEST_F(PdfFontTest, StreamDataStopsAtItsLimit) {
  const QPDFObjectHandle s = new_stream(std::string(100, 'x'));
  EXPECT_EQ(detail::stream_bytes(s, 100), std::string(100, 'x'));
  EXPECT_EQ(detail::stream_bytes(s, 99), std::nullopt);
  EXPECT_EQ(detail::stream_bytes(object("<< >>"), 100), std::nullopt);
}

struct AdvanceCase {
  const char* dict;
  std::uint32_t code;
  std::optional<double> advance;
};

// With /FirstChar 32 and /Widths [250 500 /x]: code 32 gives 250/1000 = 0.25 and code 33 gives
// 0.5. Code 34 (not a number), code 35 (past the array) and code 31 (before it) all take
// /MissingWidth 300, which is 0.3; without /MissingWidth they give 0. A standard 14 font without
// /Widths is measured by glyph name, so an unencoded code gives std::nullopt unless /MissingWidth
// is set. A nonstandard name such as Garamond has no metrics. Type 3 widths are scaled by the
// matrix's first entry: 50 × 0.01 = 0.5, 0.25 × 2 = 0.5 and /MissingWidth 1 × 2 = 2.0. A missing
// or damaged matrix scales by 1/1000, so 500 gives 0.5.
TEST_F(PdfFontTest, SimpleFontAdvances) {
  const char* widths = "<< /Subtype /TrueType /BaseFont /Foo /FirstChar 32 /Widths [250 500 /x] "
                       "/FontDescriptor << /MissingWidth 300 >> >>";
  const std::vector<AdvanceCase> cases = {
      {widths, 32, 0.25},
      {widths, 33, 0.5},
      {widths, 34, 0.3},  // not a number
      {widths, 35, 0.3},  // beyond the array
      {widths, 31, 0.3},
      {"<< /Subtype /TrueType /FirstChar 32 /Widths [250] >>", 40, 0.0},  // no /MissingWidth: 0
      {"<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /Widths [500] >>", 65, 0.5},  // /Widths win
      // A standard font without /Widths: its metrics, by glyph name.
      {"<< /Subtype /Type1 /BaseFont /Helvetica >>", 0x41, 0.667},
      {"<< /Subtype /Type1 /BaseFont /Helvetica >>", 0x20, 0.278},
      {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", 0x80, 0.556},
      {"<< /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /Euro] >> >>", 0x41, 0.556},
      {"<< /Subtype /Type1 /BaseFont /Courier-Bold >>", 0x41, 0.6},
      {"<< /Subtype /Type1 /BaseFont /Symbol >>", 0x41, 0.722},
      {"<< /Subtype /Type1 /BaseFont /ZapfDingbats >>", 0x21, 0.974},
      {"<< /Subtype /Type1 /BaseFont /Helvetica >>", 0x80, std::nullopt},  // unencoded
      {"<< /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor << /MissingWidth 100 >> >>", 0x80, 0.1},
      {"<< /Subtype /Type1 /BaseFont /Garamond >>", 0x41, std::nullopt},
      // Type 3 widths are in glyph space, mapped by the font matrix.
      {"<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 /Widths [50] >>", 65, 0.5},
      {"<< /Subtype /Type3 /FontMatrix [2 0 0 2 0 0] /FirstChar 65 /Widths [0.25] >>", 65, 0.5},
      {"<< /Subtype /Type3 /FontMatrix [2 0 0 2 0 0] /FirstChar 65 /Widths [0.25] /FontDescriptor "
       "<< /MissingWidth 1 >> >>",
       66, 2.0},
      {"<< /Subtype /Type3 /FirstChar 65 /Widths [500] >>", 65, 0.5},
      // Damaged entries.
      {"<< /Subtype /Type1 /Widths (not an array) >>", 0x41, std::nullopt},
      {"<< /Subtype /Type1 /FirstChar /X /Widths [500] >>", 0, 0.5},
      {"<< /Subtype /Type3 /FontMatrix [1 2] /FirstChar 65 /Widths [500] >>", 65, 0.5},
  };
  // has_value is compared first so that a missing advance fails the case instead of being
  // dereferenced.
  for (const AdvanceCase& c : cases) {
    const auto advance = font(c.dict)->advance(c.code);
    ASSERT_EQ(advance.has_value(), c.advance.has_value()) << c.dict << " code " << c.code;
    if (advance) {
      EXPECT_NEAR(*advance, *c.advance, 1e-9) << c.dict << " code " << c.code;
    }
  }
}

// The /W array mixes every form: "1 [500 600 /x]" sets CID 1 to 0.5 and CID 2 to 0.6, and the /x
// leaves CID 3 at /DW 800 (0.8). "10 20 700" sets CIDs 10 to 20 to 0.7. "30 /bad" is broken, so
// CID 30 keeps 0.8. "40 [300]" sets 0.3. The trailing "50 60" has no width, so both stay 0.8.
TEST_F(PdfFontTest, IdentityType0FontWithCidWidths) {
  const auto f = font(
      "<< /Subtype /Type0 /BaseFont /ABC /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
      "/DW 800 /W [1 [500 600 /x] 10 20 700 30 /bad 40 [300] 50 60] >>] >>");
  EXPECT_EQ(f->kind(), FontKind::type0);
  // Identity-H reads two bytes per code, and the lone last byte 0x05 becomes code 5 with length 1.
  EXPECT_EQ(f->decode("\x00\x01\x00\x0A\x05"s), (std::vector<CharCode>{{1, 2}, {10, 2}, {5, 1}}));
  EXPECT_TRUE(f->multibyte());
  EXPECT_FALSE(f->vertical());
  EXPECT_EQ(f->cid(0x1234), 0x1234u);
  struct Case {
    std::uint32_t cid;
    double advance;
  };
  for (const Case& c : {Case{1, 0.5}, Case{2, 0.6}, Case{3, 0.8}, Case{4, 0.8}, Case{10, 0.7}, Case{20, 0.7},
                        Case{21, 0.8}, Case{30, 0.8}, Case{40, 0.3}, Case{50, 0.8}, Case{60, 0.8}}) {
    EXPECT_NEAR(f->advance(c.cid).value_or(-1), c.advance, 1e-9) << c.cid;
  }
  EXPECT_EQ(f->unicode(1), std::nullopt);  // CIDs of an Identity font stand for nothing
  EXPECT_EQ(f->encoding_unicode(1), std::nullopt);
  // With no /W2 or /DW2, the vertical advance is 1.0 and the position vector has no x and a y of
  // 880, as the PDF default DW2 [880 -1000] gives.
  EXPECT_DOUBLE_EQ(f->vertical_advance(1), 1.0);
  EXPECT_EQ(f->position_vector(1), (std::pair<std::optional<double>, double>{std::nullopt, 880}));
}

// /W2 gives each CID a vertical advance w1y and a position (vx, vy). The advance is reported as
// −w1y/1000, so −900 gives 0.9. The list form "1 [...]" gives CIDs 1 and 2 three numbers each. The
// range "5 6 -500 300 700" gives both CIDs 0.5 and (300, 700). CIDs 3 and 7 are not listed, so
// they take /DW2 [900 -1100]: advance 1.1, no x, y 900.
TEST_F(PdfFontTest, VerticalMetrics) {
  const auto f = font(
      "<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [<< /Subtype /CIDFontType0 "
      "/W2 [1 [-900 400 800 -950 410 810] 5 6 -500 300 700] /DW2 [900 -1100] >>] >>");
  EXPECT_TRUE(f->vertical());
  struct Case {
    std::uint32_t cid;
    double advance;
    std::optional<double> vx;
    double vy;
  };
  for (const Case& c : {Case{1, 0.9, 400, 800}, Case{2, 0.95, 410, 810}, Case{3, 1.1, std::nullopt, 900},
                        Case{5, 0.5, 300, 700}, Case{6, 0.5, 300, 700}, Case{7, 1.1, std::nullopt, 900}}) {
    EXPECT_NEAR(f->vertical_advance(c.cid), c.advance, 1e-9) << c.cid;
    EXPECT_EQ(f->position_vector(c.cid), std::make_pair(c.vx, c.vy)) << c.cid;
  }
  // A descendant font with no entries falls back to the defaults for vertical metrics and also for
  // the horizontal width: 1000, so 1.0.
  const auto defaults = font("<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [<< >>] >>");
  EXPECT_DOUBLE_EQ(defaults->vertical_advance(7), 1.0);
  EXPECT_EQ(defaults->position_vector(7), (std::pair<std::optional<double>, double>{std::nullopt, 880}));
  EXPECT_DOUBLE_EQ(defaults->advance(7).value_or(-1), 1.0);
}

const char* const JAPAN1 = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>";

// 90ms-RKSJ-H mixes one-byte and two-byte codes, so "\x82\xA0" decodes as one code of length 2 and
// "A" as one code of length 1. Text comes from the Adobe-Japan1 collection through the CID. 0xFCFC
// gives no text.
TEST_F(PdfFontTest, PredefinedCMapAndCollectionText) {
  const std::string dict = "<< /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /90ms-RKSJ-H "
                           "/DescendantFonts [<< /Subtype /CIDFontType0 " + std::string(JAPAN1) + " >>]";
  const auto f = font(dict + " >>");
  EXPECT_EQ(f->decode("\x82\xA0" "A"s), (std::vector<CharCode>{{0x82A0, 2}, {0x41, 1}}));
  EXPECT_EQ(f->cid(0x41), 264u);
  EXPECT_EQ(f->unicode(0x82A0), U"あ");
  EXPECT_EQ(f->unicode(0x41), U"A");
  EXPECT_EQ(f->unicode(0xFCFC), std::nullopt);

  // A /ToUnicode entry replaces the collection's text only for the codes it maps, so 0x82A2 still
  // reads through Japan1.
  const auto mapped = font(dict + " /ToUnicode " + stream("1 beginbfchar <82A0> <0058> endbfchar") + " >>");
  EXPECT_EQ(mapped->unicode(0x82A0), U"X");
  EXPECT_EQ(mapped->unicode(0x82A2), U"い");

  // Without /CIDSystemInfo the collection comes from the CMap.
  EXPECT_EQ(font("<< /Subtype /Type0 /Encoding /90ms-RKSJ-H >>")->unicode(0x82A0), U"あ");
}

// With a UCS-2 CMap each code is itself the Unicode text, even though the collection named is
// unknown; the CID still comes from the CMap, 0x3042 giving 843.
TEST_F(PdfFontTest, UnicodeCMapCodesAreTheirOwnText) {
  const auto f = font("<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H /DescendantFonts [<< /CIDSystemInfo "
                      "<< /Registry (Adobe) /Ordering (Unknown) /Supplement 0 >> >>] >>");
  EXPECT_EQ(f->decode("\x30\x42"s), (std::vector<CharCode>{{0x3042, 2}}));
  EXPECT_EQ(f->unicode(0x3042), U"あ");
  EXPECT_EQ(f->cid(0x3042), 843u);
}

// In each form the CMap's own entries win over the one it uses, so 0x41 goes to 9999 while 0x82A0
// still comes from 90ms-RKSJ-H.
TEST_F(PdfFontTest, EmbeddedCMapUsesOthers) {
  // usecmap inside the stream, naming a predefined CMap.
  const auto by_operator = font("<< /Subtype /Type0 /Encoding " +
                                stream(std::string(JAPAN1) + " def /90ms-RKSJ-H usecmap\n"
                                       "1 begincidchar <41> 9999 endcidchar") +
                                " /DescendantFonts [<< " + JAPAN1 + " >>] >>");
  EXPECT_EQ(by_operator->decode("A\x82\xA0"s), (std::vector<CharCode>{{0x41, 1}, {0x82A0, 2}}));
  EXPECT_EQ(by_operator->cid(0x41), 9999u);
  EXPECT_EQ(by_operator->cid(0x82A0), 843u);
  EXPECT_EQ(by_operator->unicode(0x82A0), U"あ");

  // /UseCMap in the stream dictionary, by name.
  const auto by_name = font("<< /Subtype /Type0 /Encoding " +
                            stream("1 begincidchar <41> 9999 endcidchar", "/UseCMap /90ms-RKSJ-V") + " >>");
  // The used CMap is a vertical predefined one, so the font writes vertically although the stream
  // names no writing mode.
  EXPECT_TRUE(by_name->vertical());
  EXPECT_EQ(by_name->cid(0x8141), 7887u);

  // /UseCMap as a stream; the writing mode from the stream dictionary.
  const std::string parent = stream("1 begincodespacerange <00> <FF> endcodespacerange\n"
                                    "1 begincidrange <00> <FF> 100 endcidrange");
  const auto by_stream =
      font("<< /Subtype /Type0 /Encoding " +
           stream("1 begincidchar <41> 7 endcidchar", "/UseCMap " + parent + " /WMode 1") + " >>");
  EXPECT_EQ(by_stream->decode("AB"), (std::vector<CharCode>{{0x41, 1}, {0x42, 1}}));
  EXPECT_EQ(by_stream->cid(0x41), 7u);
  EXPECT_EQ(by_stream->cid(0x42), 166u);
  EXPECT_FALSE(by_stream->multibyte());
  EXPECT_TRUE(by_stream->vertical());
}

// a and b use each other, so following /UseCMap must stop at a CMap already seen. Both entries are
// still found, and an unmapped code gives CID 0.
TEST_F(PdfFontTest, CMapsUsingEachOtherEndTheChain) {
  QPDFObjectHandle a = new_stream("1 begincodespacerange <00> <FF> endcodespacerange 1 begincidchar <41> 1 endcidchar");
  QPDFObjectHandle b = new_stream("1 begincidchar <42> 2 endcidchar");
  a.getDict().replaceKey("/UseCMap", b);
  b.getDict().replaceKey("/UseCMap", a);
  const auto cycle = font("<< /Subtype /Type0 /Encoding " + ref(a) + " >>");
  EXPECT_EQ(cycle->cid(0x41), 1u);
  EXPECT_EQ(cycle->cid(0x42), 2u);
  EXPECT_EQ(cycle->cid(0x43), 0u);

  QPDFObjectHandle self = new_stream("1 begincidchar <0041> 3 endcidchar");
  self.getDict().replaceKey("/UseCMap", self);
  EXPECT_EQ(font("<< /Subtype /Type0 /Encoding " + ref(self) + " >>")->cid(0x41), 3u);

  // A long chain is cut after a few links rather than followed to its end.
  std::vector<QPDFObjectHandle> chain;
  // Stream i maps code i to CID i + 1 and is used by stream i − 1. The first links are read, so
  // codes 0 and 1 resolve, but code 39 at the far end gives 0.
  for (int i = 0; i < 40; ++i) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "1 begincidchar <%04X> %d endcidchar", i, i + 1);
    chain.push_back(new_stream(entry));
    if (i > 0) chain[static_cast<std::size_t>(i - 1)].getDict().replaceKey("/UseCMap", chain.back());
  }
  const auto cut = font("<< /Subtype /Type0 /Encoding " + ref(chain.front()) + " >>");
  EXPECT_EQ(cut->cid(0), 1u);
  EXPECT_EQ(cut->cid(1), 2u);
  EXPECT_EQ(cut->cid(39), 0u);
}

// codes_of_four_bytes is 4 where the font reads one byte per code and 2 where it reads two. A Type
// 0 font with no usable /Encoding reads two bytes per code. An unknown CMap name ending in -V
// still gives vertical writing.
TEST_F(PdfFontTest, DamagedFontsStillLoad) {
  struct Case {
    const char* dict;
    bool vertical;
    std::size_t codes_of_four_bytes;
  };
  for (const Case& c : {
           Case{"<< >>", false, 4},
           Case{"<< /Subtype /Type0 >>", false, 2},
           Case{"<< /Subtype /Type0 /Encoding /No-Such-CMap-V /DescendantFonts 5 >>", true, 2},
           Case{"<< /Subtype /Type0 /Encoding (x) /DescendantFonts [5] >>", false, 2},
           Case{"<< /Subtype /Type0 /Encoding 9 0 R /DescendantFonts [<< /W 7 /W2 [1] /DW (x) /DW2 [1] >>] >>",
                false, 2},
           Case{"<< /Subtype /Type1 /Encoding << /Differences 7 /BaseEncoding 3 >> /FontDescriptor 4 "
                "/FirstChar 4000000000 /Widths [1 2 (x)] /ToUnicode [1] >>",
                false, 4},
           Case{"<< /Subtype /Type3 /FontMatrix (x) /Encoding /WinAnsiEncoding /Resources 5 >>", false, 4},
       }) {
    std::shared_ptr<const PdfFont> f;
    ASSERT_NO_THROW(f = font(c.dict)) << c.dict;
    EXPECT_EQ(f->vertical(), c.vertical) << c.dict;
    EXPECT_EQ(f->decode("\x00\x41\x00\x42"s).size(), c.codes_of_four_bytes) << c.dict;
    EXPECT_NO_THROW((void)f->unicode(0x41)) << c.dict;
    EXPECT_NO_THROW((void)f->advance(0x41)) << c.dict;
  }
}

// Numbers, null, arrays, strings, names and streams are all refused with std::invalid_argument,
// even though a stream carries a dictionary.
TEST_F(PdfFontTest, OnlyANonDictionaryIsRefused) {
  for (const char* text : {"5", "null", "[1 2]", "(a string)", "/Name"}) {
    EXPECT_THROW(PdfFont::load(object(text)), std::invalid_argument) << text;
  }
  EXPECT_THROW(PdfFont::load(new_stream("x")), std::invalid_argument);
}

// Fonts with the same object number come back as the same shared pointer. With no number each call
// loads a new font. A load that throws leaves nothing under its number, so 77 later loads a real
// font.
TEST_F(PdfFontTest, LoaderSharesFontsByObjectNumber) {
  QPDFObjectHandle dict = pdf_.makeIndirectObject(object("<< /Subtype /Type1 /BaseFont /Helvetica >>"));
  FontLoader loader;
  const auto first = loader.font(dict.getObjectID(), dict);
  EXPECT_EQ(loader.font(dict.getObjectID(), dict), first);
  const auto direct = loader.font(std::nullopt, dict);
  EXPECT_NE(direct, first);
  EXPECT_NE(loader.font(std::nullopt, dict), direct);
  // A failed load is not remembered under its number.
  EXPECT_THROW(loader.font(77, object("5")), std::invalid_argument);
  EXPECT_NE(loader.font(77, dict), nullptr);
}

}  // namespace
}  // namespace qd::pdf
