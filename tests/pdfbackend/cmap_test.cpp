/*
 * Tests the CMap parser, the run-based RangeMap beneath it, and the lookups of predefined CMaps
 * and collection text tables. Each CMap is built by CMap::parse from inline CMap text or fetched
 * by predefined_cmap, then queried through decode (bytes to codes with their byte lengths), cid,
 * unicode and code_unicode. A child CMap sees its parent's mappings only after set_parent, so the
 * parent test parses first, reads usecmap_name, and then links. Predefined CMaps and collection
 * tables come back as shared pointers cached per name, which the pointer-equality checks rely on,
 * including under concurrent first use.
 */
#include "pdfbackend/cmap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pdfbackend/cmap_data.h"
#include "pdfbackend/range_map.h"

namespace qd::pdf {
namespace {

using namespace std::string_literals;

// Each assign overwrites its inclusive range. A run split by a later assignment keeps the origin
// of the assignment that made it, so both remnants of 'a' (0–9 and 21–89) report origin 0, while
// 'c' cuts 'a' off at 90 and reaches to 200.
TEST(RangeMapTest, LaterAssignmentsWinAndSplitRunsKeepTheirOrigin) {
  RangeMap<char> map;
  map.assign(0, 100, 'a');
  map.assign(10, 20, 'b');
  map.assign(90, 200, 'c');
  map.assign(5, 4, 'x');  // an empty range changes nothing

  struct Case {
    std::uint32_t code;
    std::optional<char> value;
    std::uint32_t origin;
  };
  // Codes just either side of every boundary are probed; 201 lies past the last run, so find
  // returns null and the origin is not checked.
  for (const Case& c : {Case{0, 'a', 0}, Case{9, 'a', 0}, Case{10, 'b', 10}, Case{20, 'b', 10}, Case{21, 'a', 0},
                        Case{89, 'a', 0}, Case{90, 'c', 90}, Case{200, 'c', 90}, Case{201, std::nullopt, 0}}) {
    const auto* run = map.find(c.code);
    ASSERT_EQ(run != nullptr, c.value.has_value()) << c.code;
    if (run) {
      EXPECT_EQ(run->value, *c.value) << c.code;
      EXPECT_EQ(run->origin, c.origin) << c.code;
    }
  }
}

// Ranges are inclusive at both ends, so a range ending at the largest 32-bit code must not wrap
// when its end is stepped past. The three assignments leave exactly three runs: [0,0]=3,
// [1,top-1]=1 and [top,top]=2.
TEST(RangeMapTest, RangesReachingTheLargestCodeStayOneRun) {
  constexpr auto top = std::numeric_limits<std::uint32_t>::max();
  RangeMap<int> map;
  map.assign(0, top, 1);
  map.assign(top, top, 2);
  map.assign(0, 0, 3);
  EXPECT_EQ(map.run_count(), 3u);
  EXPECT_EQ(map.find(top)->value, 2);
  EXPECT_EQ(map.find(top - 1)->value, 1);
  EXPECT_EQ(map.find(0)->value, 3);
}

// A ToUnicode CMap that mixes valid entries with edge cases: a comment holding delimiters, a glyph
// name, a lone surrogate, an empty destination, array destinations including a nested array, a
// range whose destination carries into a higher byte, and a damaged bfchar block from which
// parsing must recover at the next code.
const char* const TO_UNICODE = R"(
/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def
/CMapName /Adobe-Identity-UCS def
% a comment with <ff> (parens and [brackets]
1 begincodespacerange
<0000> <FFFF>
endcodespacerange
6 beginbfchar
<0001> <0041>
<0002> <D835DC00>
<0003> <00660069>
<0004> /Euro
<0005> <D800>
<0006> <>
endbfchar
4 beginbfrange
<0010> <0012> <0061>
<0020> <0023> [<0058> <D83DDE00> <00410042>]
<00FE> <0101> <00FE>
<0030> <0031> [<0070> [<0071>] <0072>]
endbfrange
2 beginbfchar
<0040> garbage <0041> <0042>
<0050>
endbfchar
endcmap
CMapName currentdict /CMap defineresource pop
end
end
)";

TEST(CMapTest, ToUnicodeEntriesGiveTheirText) {
  const CMap cmap = CMap::parse(TO_UNICODE);
  struct Case {
    std::uint32_t code;
    std::optional<std::u32string> text;
  };
  // For <00FE> <0101> <00FE> each code adds its offset to the destination: 0x00FF maps to U+00FF
  // and 0x0100 to U+0100, so the increment carries from the low byte into the high one.
  const std::vector<Case> cases = {
      {0x0001, U"A"},
      {0x0002, U"\U0001D400"},  // a surrogate pair
      {0x0003, U"fi"},          // several characters for one code
      {0x0004, U"€"},           // a glyph name as destination
      {0x0005, U"\uFFFD"},      // a lone surrogate
      {0x0006, std::nullopt},   // an empty destination maps nothing
      {0x0010, U"a"},
      {0x0012, U"c"},
      {0x0013, std::nullopt},
      {0x0020, U"X"},  // array destinations, one per code
      {0x0021, U"\U0001F600"},
      {0x0022, U"AB"},
      {0x0023, std::nullopt},  // more codes than the array has destinations
      {0x00FF, U"\u00FF"},
      {0x0100, U"\u0100"},  // the destination steps past its last byte
      {0x0030, U"p"},
      {0x0031, U"r"},  // a nested array is passed over
      {0x0040, std::nullopt},  // a damaged entry costs itself only
      {0x0041, U"B"},
      {0x0050, std::nullopt},
  };
  // unicode gives nullopt for codes without a mapping; std::hex makes a failing code readable.
  for (const Case& c : cases) EXPECT_EQ(cmap.unicode(c.code), c.text) << std::hex << c.code;
  // The collection name joins the Registry and Ordering of CIDSystemInfo with a hyphen.
  EXPECT_EQ(cmap.collection(), "Adobe-UCS");
}

// The codespace has a one-byte range <00>–<80> and a two-byte range <8140>–<9FFC>. The cidrange
// starts at CID 633, so 0x8141, one past its start, gives 634, while 0x41 has no CID mapping and
// gives 0.
TEST(CMapTest, CodespaceRangesSplitBytesShortestMatchFirst) {
  const CMap cmap = CMap::parse(
      "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
      "1 begincidrange <8140> <817E> 633 endcidrange");
  struct Case {
    std::string bytes;
    std::vector<CharCode> codes;
  };
  const std::vector<Case> cases = {
      {"AB", {{0x41, 1}, {0x42, 1}}},
      {"\x81\x40"s, {{0x8140, 2}}},
      {"A\x81\x41" "B"s, {{0x41, 1}, {0x8141, 2}, {0x42, 1}}},
      // The first byte opens a two-byte range, the second falls outside it:
      // the code still takes two bytes.
      {"\x81\x30"s, {{0x8130, 2}}},
      // A byte that opens no range takes the length of the shortest range.
      {"\xA0\x41"s, {{0xA0, 1}, {0x41, 1}}},
      {"A\x81"s, {{0x41, 1}, {0x81, 1}}},  // cut short at the end of the string
      {"", {}},
  };
  // decode returns each code with its byte length; an empty string yields no codes.
  for (const Case& c : cases) EXPECT_EQ(cmap.decode(c.bytes), c.codes) << c.bytes;
  // multibyte is true because a two-byte codespace range exists, even though one-byte codes are
  // allowed too.
  EXPECT_TRUE(cmap.multibyte());
  EXPECT_EQ(cmap.cid(0x8141), 634u);
  EXPECT_EQ(cmap.cid(0x41), 0u);
}

// The child holds only its own cidchar and notdefchar entries, and codes it misses fall through to
// the parent: the parent's cidrange maps 0x0042 to 100 + 0x42 and its notdef range gives 7 for
// 0x0150. A code found in neither yields CID 0.
TEST(CMapTest, CidMappingsWritingModeAndParentChain) {
  auto parent = std::make_shared<CMap>(CMap::parse(
      "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Japan1) def end def\n"
      "/WMode 1 def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 begincidrange <0000> <00FF> 100 endcidrange\n"
      "1 beginnotdefrange <0100> <01FF> 7 endnotdefrange"));
  CMap child = CMap::parse(
      "/Parent usecmap\n"
      "2 begincidchar <0041> 5000 <0200> 6000 endcidchar\n"
      "1 beginnotdefchar <0300> 8 endnotdefchar");
  EXPECT_EQ(child.usecmap_name(), "Parent");
  // set_parent has to follow parse, since the parsed text names the parent only through usecmap.
  child.set_parent(parent);

  EXPECT_EQ(child.cid(0x0041), 5000u);  // the child's own entry wins
  EXPECT_EQ(child.cid(0x0042), 100u + 0x42);
  EXPECT_EQ(child.cid(0x0150), 7u);  // the parent's notdef range
  EXPECT_EQ(child.cid(0x0200), 6000u);
  EXPECT_EQ(child.cid(0x0300), 8u);
  EXPECT_EQ(child.cid(0x0400), 0u);
  // The child sets no WMode, so it inherits vertical writing from the parent's /WMode 1.
  EXPECT_TRUE(child.vertical());
  EXPECT_EQ(child.decode("\x00\x41"s), (std::vector<CharCode>{{0x41, 2}}));  // the parent's codespace
  EXPECT_EQ(child.collection(), "Adobe-Japan1");

  // An explicit /WMode 0 in the child overrides the parent's vertical mode. For a CMap with no
  // WMode of its own, set_dict_wmode supplies the mode.
  CMap horizontal = CMap::parse("/WMode 0 def");
  horizontal.set_parent(parent);
  EXPECT_FALSE(horizontal.vertical());
  CMap dict_vertical = CMap::parse("");
  dict_vertical.set_dict_wmode(1);
  EXPECT_TRUE(dict_vertical.vertical());
}

// Without codespace ranges, the code length comes from the byte length of the mappings, here one
// byte from <41>. With no mappings at all, decode takes two bytes per code and leaves the odd last
// byte as a one-byte code.
TEST(CMapTest, WithoutCodespaceRangesCodeLengthsComeFromTheMappings) {
  const CMap one_byte = CMap::parse("1 begincidchar <41> 5 endcidchar");
  EXPECT_EQ(one_byte.decode("AB"), (std::vector<CharCode>{{0x41, 1}, {0x42, 1}}));
  EXPECT_FALSE(one_byte.multibyte());
  const CMap nothing = CMap::parse("not a cmap at all ) ] >> } {");
  EXPECT_EQ(nothing.decode("ABC"), (std::vector<CharCode>{{0x4142, 2}, {0x43, 1}}));
}

// CMap::identity maps each two-byte code to the CID of the same value; its argument selects
// vertical writing.
TEST(CMapTest, IdentityMapsEveryTwoByteCodeToItself) {
  const CMap identity = CMap::identity(true);
  EXPECT_EQ(identity.decode("\x00\x41\x12\x34"s), (std::vector<CharCode>{{0x41, 2}, {0x1234, 2}}));
  EXPECT_EQ(identity.cid(0xFFFF), 0xFFFFu);
  EXPECT_TRUE(identity.vertical());
  EXPECT_FALSE(CMap::identity(false).vertical());
}

// Ranges spanning the whole 32-bit space have to be held as runs, not expanded code by code, or
// the one-second bound fails. The bfrange destination <0041> plus offset 0x10 gives 0x51, 'Q',
// while adding 0x7FFFFFFF goes past U+10FFFF.
TEST(CMapTest, HugeRangesCostNoMoreThanSmallOnes) {
  const auto start = std::chrono::steady_clock::now();
  std::string data = "1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange\n";
  data += "1 begincidrange <00000000> <FFFFFFFF> 0 endcidrange\n";
  data += "1 beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange\n";
  const CMap cmap = CMap::parse(data);
  EXPECT_EQ(cmap.cid(0x00ABCDEF), 0x00ABCDEFu);
  EXPECT_EQ(cmap.unicode(0x10), U"Q");
  EXPECT_EQ(cmap.unicode(0x7FFFFFFF), std::nullopt);  // beyond Unicode
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(CMapTest, Utf16Text) {
  // A surrogate pair combines into one code point, an unpaired low surrogate becomes U+FFFD, and a
  // single trailing byte still yields a character of its own value.
  EXPECT_EQ(detail::utf16be_text("\x00\x41\xD8\x3D\xDE\x00"s), U"A\U0001F600");
  EXPECT_EQ(detail::utf16be_text("\xDC\x00\x00\x41"s), U"\uFFFDA");
  EXPECT_EQ(detail::utf16be_text("\x41"), U"A");
}

// The predefined CMaps and collection tables come from poppler-data.

TEST(PredefinedCMapTest, VerticalCMapUsesItsHorizontalParent) {
  // The vertical CMap comes with its horizontal parent linked, so codes missing from the vertical
  // table resolve through the horizontal one.
  const auto cmap = predefined_cmap("90ms-RKSJ-V");
  ASSERT_NE(cmap, nullptr);
  EXPECT_TRUE(cmap->vertical());
  EXPECT_EQ(cmap->decode("\x82\xA0" "A"s), (std::vector<CharCode>{{0x82A0, 2}, {0x41, 1}}));
  EXPECT_EQ(cmap->cid(0x82A0), 843u);   // from 90ms-RKSJ-H
  EXPECT_EQ(cmap->cid(0x8141), 7887u);  // the vertical form
  EXPECT_EQ(predefined_cmap("90ms-RKSJ-H")->cid(0x8141), 634u);
  // A second request returns the same shared pointer, so the table is parsed once and then cached.
  EXPECT_EQ(predefined_cmap("90ms-RKSJ-V"), cmap);  // read once
}

// For Unicode-based CMaps, code_unicode reads the code itself as text, in the form named by the
// CMap: UCS-2, UTF-16 with a surrogate pair, UTF-32, or UTF-8 bytes packed into the integer. A
// CMap that is not Unicode-based gives nullopt.
TEST(PredefinedCMapTest, UnicodeCMapCodesAreTheirText) {
  struct Case {
    const char* cmap;
    std::uint32_t code;
    std::u32string text;
  };
  for (const Case& c : {Case{"UniJIS-UCS2-H", 0x3042, U"あ"}, Case{"UniJIS-UTF16-H", 0xD842DFB7, U"\U00020BB7"},
                        Case{"UniJIS-UTF32-H", 0x20BB7, U"\U00020BB7"}, Case{"UniJIS-UTF8-H", 0xE38182, U"あ"}}) {
    const auto cmap = predefined_cmap(c.cmap);
    ASSERT_NE(cmap, nullptr) << c.cmap;
    EXPECT_EQ(cmap->code_unicode(c.code), c.text) << c.cmap;
  }
  EXPECT_EQ(predefined_cmap("UniJIS-UCS2-H")->cid(0x3042), 843u);
  EXPECT_EQ(predefined_cmap("90ms-RKSJ-H")->code_unicode(0x41), std::nullopt);
}

TEST(PredefinedCMapTest, UnknownNamesFindNothing) {
  // Path-like names, the empty name and a collection name all give null, while Identity-V is
  // available with no table.
  for (const char* name : {"No-Such-CMap", "../cidToUnicode/Adobe-Japan1", "", "Adobe-Japan1"}) {
    EXPECT_EQ(predefined_cmap(name), nullptr) << name;
  }
  EXPECT_NE(predefined_cmap("Identity-V"), nullptr);
}

// collection_text maps a CID to text for one registry-ordering pair; CID 0 and CIDs beyond the
// table give nullopt.
TEST(PredefinedCMapTest, CollectionsGiveTheTextOfCids) {
  const auto japan = collection_text("Adobe-Japan1");
  ASSERT_NE(japan, nullptr);
  EXPECT_EQ(japan->text(843), U"あ");
  EXPECT_EQ(japan->text(264), U"A");
  EXPECT_EQ(japan->text(0), std::nullopt);
  EXPECT_EQ(japan->text(10'000'000), std::nullopt);
  // Adobe-KR has no cidToUnicode table, only its UCS2 CMap.
  const auto korean = collection_text("Adobe-KR");
  ASSERT_NE(korean, nullptr);
  EXPECT_EQ(korean->text(100), U"©");
  // The Identity collection and path-like names give null.
  EXPECT_EQ(collection_text("Adobe-Identity"), nullptr);
  EXPECT_EQ(collection_text("../../../etc/passwd"), nullptr);
}

// code_text_of chooses the text form from the CMap name, including the HW variant and
// Identity-UTF16. UCS2-90ms-RKSJ gives none even though it contains UCS2.
TEST(PredefinedCMapTest, CodeTextFormsByName) {
  struct Case {
    const char* name;
    CodeText form;
  };
  for (const Case& c : {Case{"UniGB-UCS2-H", CodeText::utf16}, Case{"UniJIS-UCS2-HW-V", CodeText::utf16},
                        Case{"UniKS-UTF16-V", CodeText::utf16}, Case{"UniCNS-UTF32-H", CodeText::utf32},
                        Case{"UniJIS-UTF8-H", CodeText::utf8}, Case{"Identity-UTF16-H", CodeText::utf16},
                        Case{"UCS2-90ms-RKSJ", CodeText::none}, Case{"90ms-RKSJ-H", CodeText::none},
                        Case{"Identity-H", CodeText::none}}) {
    EXPECT_EQ(detail::code_text_of(c.name), c.form) << c.name;
  }
}

// Eight threads request the same CMap and collection before either is cached, and every thread
// must get the same pointer, so each is loaded once. Each vector slot is written by its own
// thread, and join orders those writes before the checks.
TEST(PredefinedCMapTest, FirstUseFromManyThreadsGivesOneTable) {
  constexpr std::size_t THREADS = 8;
  std::vector<std::shared_ptr<const CMap>> cmaps(THREADS);
  std::vector<std::shared_ptr<const CollectionText>> collections(THREADS);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < THREADS; ++i) {
    threads.emplace_back([&, i] {
      cmaps[i] = predefined_cmap("UniCNS-UCS2-V");
      collections[i] = collection_text("Adobe-CNS1");
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < THREADS; ++i) {
    ASSERT_NE(cmaps[i], nullptr);
    EXPECT_EQ(cmaps[i], cmaps[0]);
    ASSERT_NE(collections[i], nullptr);
    EXPECT_EQ(collections[i], collections[0]);
  }
  EXPECT_TRUE(cmaps[0]->vertical());
}

TEST(PredefinedCMapTest, MissingTablesReadAsEmpty) {
  // A table file that cannot be found reads as an empty table rather than failing.
  EXPECT_TRUE(detail::read_cid_to_unicode("/nonexistent/Adobe-Japan1").empty());
}

}  // namespace
}  // namespace qd::pdf
