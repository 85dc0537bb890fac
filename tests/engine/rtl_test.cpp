/*
 * Tests the right-to-left helpers: which code points count as right to left, whether text holds
 * any and which direction its first strong character sets, folding of Arabic presentation forms,
 * reordering of a line's glyph records around zero-width marks and ligature fragments, and reading
 * a printed line back into logical order while telling how its brackets are named. Glyph records
 * are built by small helpers on one baseline, and char32_t text is turned into UTF-8 through
 * qd::text before comparison.
 */
#include "engine/rtl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "text/text.h"

namespace qd::engine {
namespace {

struct CharCase {
  char32_t c;
  bool rtl;
};

TEST(RtlChar, RangeEdges) {
  // The counted ranges show at their edges: U+0590 to U+07BF, U+08A0 to U+08FF, U+FB1D to U+FDFF
  // and U+FE70 to U+FEFF, each checked one past both ends.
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
  // has_rtl is true for any counted code point; is_rtl_paragraph skips digits, blanks and
  // punctuation until a letter decides, so "123 abc" is left to right, while Arabic-Indic digits,
  // lying in a counted range, decide right to left at once.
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

// Turns char32_t text into UTF-8, the form normalise_arabic takes and returns.
std::string utf8(std::u32string_view text) { return qd::text::u32_to_utf8(text); }

struct FoldCase {
  const char* name;
  std::u32string text;
  std::u32string folded;
};

TEST(ArabicFolding, PresentationFormsFoldWholeText) {
  const std::u32string word = U"\u0643\u062A\u0627\u0628";  // kitab, base letters
  // Folding is all or nothing: one presentation form in the text folds the Latin fi ligature too,
  // while base letters alone leave it. Lam-alef expands to two letters, and its hamza form to lam
  // and the precomposed U+0623; U+FEFF and Hebrew forms are left as they are.
  const FoldCase cases[] = {
      {"empty", U"", U""},
      {"Latin ligature without right-to-left text", U"\uFB01le", U"\uFB01le"},
      {"base letters keep a Latin ligature", word + U" \uFB01", word + U" \uFB01"},
      {"one presentation form folds the Latin ligature too", word + U"\uFEE1 \uFB01", word + U"\u0645 fi"},
      {"lam-alef isolated", U"\uFEFB", U"\u0644\u0627"},
      {"lam-alef final", U"\u0645\uFEFC", U"\u0645\u0644\u0627"},
      {"lam-alef with hamza recomposes the hamza", U"\uFEF7", U"\u0644\u0623"},
      {"Allah ligature", U"\uFDF2", U"\u0627\u0644\u0644\u0647"},
      {"first Arabic form of block A", U"\uFB50", U"\u0671"},
      {"Hebrew presentation forms are not Arabic ones", U"\u05E9 \uFB4F", U"\u05E9 \uFB4F"},
      {"byte order mark alone", U"\uFEFF", U"\uFEFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_arabic(utf8(c.text)), utf8(c.folded)) << c.name;
}

using qd::pdf::TextChar;

// Glyph boxes on one baseline; only the horizontal edges matter here.
TextChar glyph(char32_t c, double x0, double x1) {
  // The origin sits on baseline 710 at x0 and the box spans 700 to 712 vertically, so only x0 and
  // x1 vary between records.
  TextChar r;
  r.c = c;
  r.origin = {x0, 710};
  r.bbox = {x0, 700, x1, 712};
  return r;
}

// A record of no width at x, as the extra code points of an expanded glyph arrive.
TextChar at(char32_t c, double x) {
  TextChar r = glyph(c, x, x);
  r.extra = true;
  return r;
}

// A glyph of its own drawn with no advance, as some producers draw one half of
// a lam-alef ligature.
TextChar zero_advance(char32_t c, double x) { return glyph(c, x, x); }

// An extra record that does have width, used to find where width starts to count.
TextChar extra_glyph(char32_t c, double x0, double x1) {
  TextChar r = glyph(c, x0, x1);
  r.extra = true;
  return r;
}

std::u32string chars_of(const std::vector<const TextChar*>& records) {
  std::u32string out;
  for (const auto* r : records) out.push_back(r->c);
  return out;
}

constexpr char32_t SHEEN = 0x0634, YEH = 0x064A, BEH = 0x0628, NOON = 0x0646, MEEM = 0x0645, LAM = 0x0644,
                   ALEF = 0x0627, THREE = 0x0663;
constexpr char32_t FATHA = 0x064E, DAMMA = 0x064F, KASRA = 0x0650, SHADDA = 0x0651;

// Records come in stream order, each glyph usually left of the one before it, as a right-to-left
// line is drawn.
struct RepairCase {
  const char* name;
  std::vector<TextChar> records;
  std::u32string repaired;
};

TEST(RtlZeroWidthRepair, FragmentsAndMarksFollowTheirGlyph) {
  // A record 0.01 wide counts as no width but 0.02 is a glyph; a zero-width record meets the next
  // glyph when that glyph's right edge lies less than 0.05 from it. A mark after a letter, or
  // after another mark on one, stays; after a space or digit it moves behind the next letter. A
  // fragment ahead of the glyph it touches moves behind it unless the glyph before already ends
  // there. One leading mark moves behind a following letter; two, or one before a space, stay.
  const RepairCase cases[] = {
      {"empty", {}, U""},
      {"one record", {at(KASRA, 5)}, {KASRA}},
      {"kasra after a space moves behind the next letter",
       {glyph(MEEM, 26, 36), glyph(' ', 20, 26), at(KASRA, 20), glyph(SHEEN, 10, 20)},
       {MEEM, ' ', SHEEN, KASRA}},
      {"damma after a letter stays", {glyph(YEH, 20, 30), at(DAMMA, 20), glyph(NOON, 10, 20)}, {YEH, DAMMA, NOON}},
      {"fatha after shadda after a letter stays",
       {glyph(BEH, 20, 30), at(SHADDA, 20), at(FATHA, 20), glyph(NOON, 10, 20)},
       {BEH, SHADDA, FATHA, NOON}},
      {"mark after a digit moves", {glyph(THREE, 20, 30), at(FATHA, 20), glyph(NOON, 10, 20)}, {THREE, NOON, FATHA}},
      {"ligature fragment ahead of its glyph moves behind it",
       {at(ALEF, 20), glyph(LAM, 10, 20), glyph(MEEM, 0, 10)},
       {LAM, ALEF, MEEM}},
      {"ligature fragment after a letter moves behind its glyph",
       {glyph(BEH, 25, 35), at(ALEF, 20), glyph(LAM, 10, 20)},
       {BEH, LAM, ALEF}},
      {"fragment on the end of the glyph before it stays",
       {glyph(LAM, 10, 20), at(ALEF, 20), glyph(BEH, 15, 20)},
       {LAM, ALEF, BEH}},
      {"width 0.01 is no width", {extra_glyph('a', 0, 0.01), glyph('b', -10, 0)}, U"ba"},
      {"width 0.02 is a glyph", {extra_glyph('a', 0, 0.02), glyph('b', -10, 0)}, U"ab"},
      {"a zero-advance glyph between its ligature and the next letter stays",
       {glyph(LAM, 20, 30), zero_advance(ALEF, 20), glyph(BEH, 10, 20)},
       {LAM, ALEF, BEH}},
      {"next record of width 0.01 is no glyph", {at('a', 0), glyph('b', -0.01, 0)}, U"ab"},
      {"edges 0.049 apart meet", {at('a', 0), glyph('b', -10, 0.049)}, U"ba"},
      {"edges 0.05 apart do not meet", {at('a', 0), glyph('b', -10, -0.05)}, U"ab"},
      {"leading mark goes behind the letter after it", {at(KASRA, 5), glyph(SHEEN, 10, 20)}, {SHEEN, KASRA}},
      {"two leading marks stay", {at(KASRA, 5), at(SHADDA, 5), glyph(SHEEN, 10, 20)}, {KASRA, SHADDA, SHEEN}},
      {"leading mark before a space stays", {at(KASRA, 5), glyph(' ', 10, 20)}, {KASRA, ' '}},
  };
  for (const auto& c : cases) EXPECT_EQ(chars_of(repair_zero_width(c.records)), c.repaired) << c.name;
}

TEST(RtlZeroWidthRepair, SharesRecordsAndLeavesInputAlone) {
  // ALEF at x 20 has no width and touches LAM's right edge at 20, so the repaired order puts LAM
  // first.
  const std::vector<TextChar> records{at(ALEF, 20), glyph(LAM, 10, 20)};
  const std::vector<const TextChar*> input{&records[0], &records[1]};
  const auto repaired = repair_zero_width(input);
  // The result holds pointers into the same records, only reordered, and the input vector keeps
  // its order.
  EXPECT_EQ(repaired, (std::vector<const TextChar*>{&records[1], &records[0]}));
  EXPECT_EQ(input, (std::vector<const TextChar*>{&records[0], &records[1]}));
}

// Reversing a word gives it as printed left to right on a right-to-left page.
std::u32string reversed(std::u32string s) {
  std::ranges::reverse(s);
  return s;
}

// One unit per character, as a line shows them from left to right.
std::vector<std::u32string> units_of(std::u32string_view left_to_right) {
  // One unit per code point makes line.order one entry per printed character.
  std::vector<std::u32string> units;
  for (char32_t c : left_to_right) units.emplace_back(1, c);
  return units;
}

// Concatenates the line's texts, which come out in logical order.
std::u32string joined(const LogicalLine& line) {
  std::u32string out;
  for (const auto& t : line.texts) out += t;
  return out;
}

const std::u32string FROM = U"\u0645\u0646";                       // min
const std::u32string RIYAL = U"\u0631\u064A\u0627\u0644";          // riyal
const std::u32string ANNEX = U"\u0645\u0644\u062D\u0642";          // mulhaq
const std::u32string MINUTES = U"\u062F\u0642\u0627\u0626\u0642";  // daqaiq

// page is the visual order; fallback names a bracket no pair settles, and told is the naming the
// line reports having found.
struct BidiCase {
  const char* name;
  std::u32string page;  // left to right as printed
  bool base_rtl;
  BracketNaming fallback;
  std::u32string logical;
  BracketNaming told;
};

// The page shows what the bidirectional algorithm made of the text; running
// it backwards must give the text back, brackets named either way.
TEST(VisualToLogical, ReadsTheTextBackFromThePage) {
  constexpr auto unknown = BracketNaming::unknown, shape = BracketNaming::by_shape,
                 character = BracketNaming::by_character;
  const std::u32string alef_hamza = U"\u0623";
  // A closed pair settles the naming: "(" before and ")" after a word as printed means brackets
  // were given by shape, the reverse by character, and the logical text has "(" first either way.
  // A lone bracket settles nothing, so told stays unknown and the fallback decides: "(5" reads
  // "5)" by shape, "5(" by character. Each number keeps its digits in order while a range reads
  // right to left: printed "20,000 - 15,000" becomes "15,000 - 20,000".
  const BidiCase cases[] = {
      {"number after a word", U"20 " + reversed(MINUTES), true, unknown, MINUTES + U" 20", unknown},
      {"a range reads in its own order", reversed(RIYAL) + U" 20,000 - 15,000 " + reversed(FROM), true, unknown,
       FROM + U" 15,000 - 20,000 " + RIYAL, unknown},
      {"percent sign with its number, on its left after Arabic letters", U"%12.5 " + reversed(FROM), true, unknown,
       FROM + U" 12.5%", unknown},
      {"brackets named by their shapes", U":(" + alef_hamza + U") " + reversed(ANNEX), true, unknown,
       ANNEX + U" (" + alef_hamza + U"):", shape},
      {"brackets named by their characters", U":)" + alef_hamza + U"( " + reversed(ANNEX), true, unknown,
       ANNEX + U" (" + alef_hamza + U"):", character},
      {"Latin in brackets, by shape", U"(Mobile Banking) " + reversed(FROM), true, unknown,
       FROM + U" (Mobile Banking)", shape},
      {"Latin in brackets, by character", U")Mobile Banking( " + reversed(FROM), true, unknown,
       FROM + U" (Mobile Banking)", character},
      {"digits after a Latin word read with it", U".MOH/2024/113 " + reversed(FROM), true, unknown,
       FROM + U" MOH/2024/113.", unknown},
      {"a phone number's groups", U"5678 234 11 966+ :" + reversed(FROM), true, unknown,
       FROM + U": +966 11 234 5678", unknown},
      {"a date", U"20/05/2024 " + reversed(FROM), true, unknown, FROM + U" 20/05/2024", unknown},
      {"guillemets by character", U"\u00BB" + reversed(RIYAL) + U"\u00AB", true, unknown,
       U"\u00AB" + RIYAL + U"\u00BB", character},
      {"Arabic-Indic number", U"\u0661\u0662\u066B\u0665 " + reversed(FROM), true, unknown,
       FROM + U" \u0661\u0662\u066B\u0665", unknown},
      {"a Hebrew word in a Latin line", U"the word \u05DD\u05D5\u05DC\u05E9 means peace", false, unknown,
       U"the word \u05E9\u05DC\u05D5\u05DD means peace", unknown},
      {"Latin alone", U"a, (b)", false, unknown, U"a, (b)", unknown},
      {"a lone bracket follows the page: by shape", U"(5 " + reversed(FROM), true, shape, FROM + U" 5)", unknown},
      {"a lone bracket follows the page: by character", U"(5 " + reversed(FROM), true, character, FROM + U" 5(",
       unknown},
  };
  for (const auto& c : cases) {
    const LogicalLine line = visual_to_logical(units_of(c.page), c.base_rtl, c.fallback);
    EXPECT_EQ(utf8(joined(line)), utf8(c.logical)) << c.name;
    EXPECT_EQ(line.naming, c.told) << c.name;
    // Whatever the reordering, order holds one entry per unit.
    EXPECT_EQ(line.order.size(), c.page.size()) << c.name;
  }
}

// A glyph that stands for several characters moves as one: a lam-alef
// ligature keeps its letters in their own order whatever its place.
TEST(VisualToLogical, AGlyphsCharactersStayInTheirOrder) {
  // The lam-alef unit holds two code points; order reverses the four units to 3, 2, 1, 0, while
  // that unit's own letters come out unreversed after meem.
  const std::vector<std::u32string> units{U"5", U" ", U"\u0644\u0627", U"\u0645"};
  const LogicalLine line = visual_to_logical(units, true);
  EXPECT_EQ(line.order, (std::vector<std::size_t>{3, 2, 1, 0}));
  EXPECT_EQ(utf8(joined(line)), utf8(U"\u0645\u0644\u0627 5"));
}

TEST(BracketsPair, OpenedAndClosedInOrder) {
  // Pairs must close innermost first and match in kind, guillemets included; text with no brackets
  // passes, while a closer before its opener, a mismatched pair or an unclosed one fails.
  EXPECT_TRUE(brackets_pair(U"a (b [c]) \u00ABd\u00BB"));
  EXPECT_TRUE(brackets_pair(U"no brackets"));
  EXPECT_FALSE(brackets_pair(U")a("));
  EXPECT_FALSE(brackets_pair(U"(a]"));
  EXPECT_FALSE(brackets_pair(U"(a"));
}

}  // namespace
}  // namespace qd::engine
