// The text helpers every WordprocessingML fragment is built with.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/docx.h"

namespace qd::engine::detail {
namespace {

using namespace std::string_literals;

// Each case pairs an input with what esc must return: characters XML 1.0 forbids (C0 controls
// other than tab, line feed and carriage return, U+FFFE, U+FFFF, lone surrogates and malformed
// UTF-8 bytes) are dropped, then ampersand, angle brackets and double quote become entities while
// the apostrophe is left as it is.
TEST(Esc, RemovesIllegalCharactersThenEscapes) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The last case shows the order: removing the control byte from "&\x01lt;" leaves "&lt;", which
  // is then escaped to "&amp;lt;", so a deletion can never assemble an entity that a reader would
  // decode.
  const Case cases[] = {
      {"plain", "abc", "abc"},
      {"markup characters", R"(a&b<c>d"e)", "a&amp;b&lt;c&gt;d&quot;e"},
      {"apostrophe stays", "it's", "it's"},
      {"already escaped text is escaped again", "&amp;", "&amp;amp;"},
      {"tab, line feed and carriage return are legal", "a\tb\nc\rd", "a\tb\nc\rd"},
      {"C0 controls go",
       "a\x01"
       "b\x08"
       "c\x0B\x0C\x0E\x1F"
       "d\0e"s,
       "abcde"},
      {"U+FFFE and U+FFFF go",
       "a\uFFFEb\xEF\xBF\xBF"
       "c",
       "abc"},
      {"a lone surrogate goes",
       "a\xED\xA0\x80"
       "b",
       "ab"},
      {"malformed UTF-8 goes",
       "a\xC3"
       "b\xFF",
       "ab"},
      {"other characters stay", "\u0645\u0646 \u00E9 \U0001F600 \uFEFF", "\u0645\u0646 \u00E9 \U0001F600 \uFEFF"},
      {"deletion happens before escaping", "&\x01lt;", "&amp;lt;"},
  };
  for (const auto& c : cases) EXPECT_EQ(esc(c.in), c.out) << c.name;
}

// One point is 12700 EMU, so 18 pt gives 228600; a product that lands exactly on a half is rounded
// to the even neighbour, as 0.125 pt (1587.5 to 1588) and 0.375 pt (4762.5 to 4762) show.
TEST(Emu, RoundsHalvesToEven) {
  struct Case {
    double points;
    std::int64_t emu;
  };
  const Case cases[] = {
      {0.0, 0},           {0.5, 6350},   {18.0, 228600}, {595.2756, 7560000},
      {1584.0, 20116800}, {0.125, 1588},  // exactly 1587.5: up to the even neighbour
      {0.375, 4762},                      // exactly 4762.5: down to the even neighbour
  };
  for (const auto& [points, expected] : cases) EXPECT_EQ(emu(points), expected) << points;
}

// A page the reader could not size must not make the writer's arithmetic
// undefined: the lengths stay integers, and the caller refuses the ones that
// are no page size.
TEST(Emu, GivesEveryDoubleALength) {
  // Magnitudes beyond what fits are clamped to plus or minus 2^62 and NaN maps to 0, so every
  // double yields a defined integer; infinity times zero is NaN and therefore also gives 0.
  constexpr std::int64_t LIMIT = std::int64_t{1} << 62;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double points;
    std::int64_t emu;
  };
  const Case cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {inf, LIMIT},
      {-inf, -LIMIT},
      {1e300, LIMIT},
      {-1e300, -LIMIT},
      {inf * 0.0, 0},  // what scaling an infinite page to Word's size gives
  };
  for (const auto& [points, expected] : cases) EXPECT_EQ(emu(points), expected) << points;
}

// The whole anchored drawing is compared as one string: id 4 appears as relativeHeight, docPr id
// and cNvPr id, 612 by 792 pt becomes 7772400 by 10058400 EMU in both extents, and name and descr
// are escaped, keeping the apostrophe.
TEST(PictureXml, IsWrittenByteForByte) {
  const std::string expected =
      std::string("<w:r ") + std::string(NS) +
      R"(><w:drawing><wp:anchor distT="0" distB="0" distL="0" distR="0" simplePos="0" relativeHeight="4" )"
      R"(behindDoc="1" locked="0" layoutInCell="1" allowOverlap="1"><wp:simplePos x="0" y="0"/>)"
      R"(<wp:positionH relativeFrom="page"><wp:posOffset>0</wp:posOffset></wp:positionH>)"
      R"(<wp:positionV relativeFrom="page"><wp:posOffset>0</wp:posOffset></wp:positionV>)"
      R"(<wp:extent cx="7772400" cy="10058400"/><wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapNone/>)"
      R"(<wp:docPr id="4" name="Page 7 &amp; more" descr="a&lt;b&quot;c's"/>)"
      R"(<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect="1"/></wp:cNvGraphicFramePr>)"
      R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>)"
      R"(<pic:nvPicPr><pic:cNvPr id="4" name="Page 7 &amp; more"/><pic:cNvPicPr/></pic:nvPicPr>)"
      R"(<pic:blipFill><a:blip r:embed="rId9"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)"
      R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="7772400" cy="10058400"/></a:xfrm>)"
      R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>)"
      R"(</wp:anchor></w:drawing></w:r>)";
  EXPECT_EQ(picture_xml(4, "Page 7 & more", "a<b\"c's", "rId9", 612.0, 792.0), expected);
}

}  // namespace
}  // namespace qd::engine::detail
