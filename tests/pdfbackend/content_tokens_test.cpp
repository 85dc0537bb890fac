/*
 * Tests the content stream tokenizer by rendering token lists to compact text and comparing
 * strings. tokens reads a whole content string into Tokens, which are operands of several kinds or
 * interned Op values; Tokenizer yields the same tokens one at a time through next. The helpers
 * shown, to_text and dict_text turn tokens into a stable form with non-printing bytes escaped, so
 * each expectation fits on one line. The cases cover lexing, recovery from damaged input, the
 * nesting bound, inline image data scanning and process-wide operator interning across threads.
 */
#include "pdfbackend/content_tokens.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qd::pdf {
namespace {

using namespace std::string_literals;

// Bytes in double quotes; non-printing bytes, quotes and backslashes as \xHH.
std::string shown(std::string_view bytes) {
  std::string text = "\"";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Quotes and backslashes are escaped too, so the quoted form cannot be misread.
    if (b < 0x20 || b >= 0x7F || c == '"' || c == '\\') {
      std::array<char, 5> hex{};
      std::snprintf(hex.data(), hex.size(), "\\x%02X", b);
      text += hex.data();
    } else {
      text += c;
    }
  }
  return text + "\"";
}

// Adds a word to a space-separated list.
void append_word(std::string& list, const std::string& word) {
  if (!list.empty()) list += ' ';
  list += word;
}

// Declared ahead because dict_text and to_text call each other for nested values.
std::string to_text(const Operand& token);

std::string dict_text(const Dict& dict) {
  std::string entries;
  // Entries come out in the dictionary's stored order, which the repeated-key tests depend on.
  for (const auto& [key, value] : dict.entries) append_word(entries, key + "=" + to_text(value));
  return "<<" + entries + ">>";
}

// A compact form of one token: int:5, real:1.5, bool:true, /Name (raw names
// quoted), "bytes", [items], <<key=value>>, img<<dict>>"data", op:Tj.
std::string to_text(const Operand& token) {
  if (const auto* v = std::get_if<std::int64_t>(&token)) return "int:" + std::to_string(*v);
  if (const auto* v = std::get_if<double>(&token)) {
    std::array<char, 32> buffer{};
    // to_chars gives the shortest text that reads back to the same double, choosing fixed or
    // scientific form by length, so 1e20 prints as 1e+20 and 0.1 as 0.1.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *v);
    return "real:" + std::string(buffer.data(), result.ptr);
  }
  if (const auto* v = std::get_if<bool>(&token)) return *v ? "bool:true" : "bool:false";
  if (const auto* v = std::get_if<Name>(&token)) return v->raw ? "/raw:" + shown(v->text) : "/" + v->text;
  if (const auto* v = std::get_if<std::string>(&token)) return shown(*v);
  if (const auto* v = std::get_if<Array>(&token)) {
    std::string items;
    for (const Operand& item : *v) append_word(items, to_text(item));
    return "[" + items + "]";
  }
  if (const auto* v = std::get_if<Dict>(&token)) return dict_text(*v);
  if (const auto* v = std::get_if<std::shared_ptr<const InlineImage>>(&token)) {
    return "img" + dict_text((*v)->dict) + shown((*v)->data);
  }
  // Any remaining token is an operator.
  return "op:" + std::get<Op>(token).name();
}

std::string tokens_text(std::string_view content) {
  std::string text;
  for (const Token& token : tokens(content)) append_word(text, to_text(token));
  return text;
}

struct Case {
  const char* what;
  std::string content;
  std::string want;
};

void expect_all(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The trace shows the case name and escaped input when an expectation fails.
    SCOPED_TRACE(std::string(c.what) + ": " + shown(c.content));
    EXPECT_EQ(tokens_text(c.content), c.want);
  }
}

// Numbers have no exponents: a second point starts a new real, a sign starts a new number,
// integers beyond 64 bits become reals, and magnitudes past the double range become infinity or
// signed zero. A lone point, or a sign and point, yields nothing, while a sign before anything but
// a digit or point starts a keyword. NUL and the other whitespace bytes separate tokens, and
// keyword bytes above 0x7F are read as Latin-1 and re-encoded as UTF-8.
TEST(ContentTokens, NumbersAndKeywords) {
  expect_all({
      {"operands then operators", "0 0 1 1 re f", "int:0 int:0 int:1 int:1 op:re op:f"},
      {"two points in a row start a second real", "1.2.3", "real:1.2 real:0.3"},
      {"digits then letters", "12abc", "int:12 op:abc"},
      {"a point alone is dropped", ". 5", "int:5"},
      {"a sign and a point are dropped", "-. +. 5", "int:5"},
      {"signs", "+5 -5 +.5 -.5 -0", "int:5 int:-5 real:0.5 real:-0.5 int:0"},
      {"trailing point makes a real", "5. -0.", "real:5 real:-0"},
      {"a sign starts the next number", "1-2+3", "int:1 int:-2 int:3"},
      {"no exponents", "1e5", "int:1 op:e5"},
      {"a sign without digits begins a keyword", "+x - +-5", "op:+x op:- op:+-5"},
      {"64-bit limits", "9223372036854775807 -9223372036854775808",
       "int:9223372036854775807 int:-9223372036854775808"},
      {"beyond 64 bits becomes real", "99999999999999999999", "real:1e+20"},
      {"many fraction digits", "0.1000000000000000055511151231257827",
       "real:0.1"},
      {"more digits than a double holds", "123456789012345678901.5 +123456789012345678901.5",
       "real:123456789012345683968 real:123456789012345683968"},
      {"far beyond the double range", "1" + std::string(400, '0') + ".0 -0." + std::string(400, '0') + "1",
       "real:inf real:-0"},
      {"booleans and null", "true false null", "bool:true bool:false op:null"},
      {"a keyword containing true is an operator", "trueish", "op:trueish"},
      {"NUL ends a keyword", "BT\0ET\0"s, "op:BT op:ET"},
      {"every separator", "1\t2\n3\v4\f5\r6\0" "7 8"s, "int:1 int:2 int:3 int:4 int:5 int:6 int:7 int:8"},
      {"delimiters end a keyword", "Tj[1]TJ(x)'", "op:Tj [int:1] op:TJ \"x\" op:'"},
      {"Latin-1 keyword", "\xE9t", "op:\xC3\xA9t"},
      {"only separators and comments", " \t\r\n% a comment\r%another\n  %end", ""},
      {"a comment ends at CR or LF", "%c\r5 %d\n6 %e", "int:5 int:6"},
      {"a comment swallows delimiters", "% ( [ << \n7", "int:7"},
  });
}

// Names decode #xx escapes and leave incomplete or non-hex ones as written. If the decoded bytes
// are valid UTF-8 the name is plain text; otherwise raw is set. Overlong forms, code points above
// U+10FFFF and encoded surrogates count as invalid.
TEST(ContentTokens, Names) {
  expect_all({
      {"escape", "/A#42C", "/ABC"},
      {"slash alone", "/ 1", "/ int:1"},
      {"back to back", "/Name1/Name2", "/Name1 /Name2"},
      {"incomplete or bad escapes stay", "/A#4 /A#zz /A#", "/A#4 /A#zz /A#"},
      {"escaped space and delimiter", "/A#20B#28", "/A B("},
      {"UTF-8 after decoding", "/caf#C3#A9", "/caf\xC3\xA9"},
      {"not UTF-8 keeps raw bytes", "/#E9t#E9", "/raw:\"\\xE9t\\xE9\""},
      {"overlong UTF-8 is not UTF-8", "/#C0#AF /#E0#80#AF", "/raw:\"\\xC0\\xAF\" /raw:\"\\xE0\\x80\\xAF\""},
      {"beyond U+10FFFF is not UTF-8", "/#F4#90#80#80 /#F4#8F#BF#BF",
       "/raw:\"\\xF4\\x90\\x80\\x80\" /\xF4\x8F\xBF\xBF"},
      {"encoded surrogate is not UTF-8", "/#ED#A0#80", "/raw:\"\\xED\\xA0\\x80\""},
      {"truncated UTF-8 is not UTF-8", "/a#E2#82", "/raw:\"a\\xE2\\x82\""},
      {"NUL ends a name", "/A\0B"s, "/A op:B"},
  });
}

// Octal escapes take at most three digits and keep only the low byte, so \777 is 511 mod 256 =
// 0xFF and \400 is 0x00. A string never closed runs to the end of the content, and a final
// backslash is dropped.
TEST(ContentTokens, LiteralStrings) {
  expect_all({
      {"escaped parentheses", "(a\\(b\\)c)", "\"a(b)c\""},
      {"balanced parentheses", "(a(b)c)", "\"a(b)c\""},
      {"octal escapes of one to three digits", "(\\101\\0612)", "\"A12\""},
      {"short octal before a non-digit", "(\\7x\\08)", "\"\\x07x\\x008\""},
      {"octal beyond a byte wraps", "(\\777\\400)", "\"\\xFF\\x00\""},
      {"named escapes", "(\\b\\t\\n\\f\\r\\\\)", "\"\\x08\\x09\\x0A\\x0C\\x0D\\x5C\""},
      {"unknown escape drops both bytes", "(\\q)", "\"\""},
      {"backslash CR LF continues the line", "(a\\\r\nb)", "\"ab\""},
      {"backslash LF and backslash CR drop one byte each", "(a\\\nb\\\rc)", "\"abc\""},
      {"backslash CR then CR", "(a\\\r\rb)", "\"a\\x0Db\""},
      {"line endings kept", "(a\r\nb\rc\nd)", "\"a\\x0D\\x0Ab\\x0Dc\\x0Ad\""},
      {"never closed runs to the end", "(abc 1 2 re", "\"abc 1 2 re\""},
      {"nested and never closed", "(a(b) Tj", "\"a(b) Tj\""},
      {"backslash last ends the string", "(ab\\", "\"ab\""},
      {"NUL is an ordinary byte", "(a\0b)"s, "\"a\\x00b\""},
      {"reading goes on after it", "(x)Tj", "\"x\" op:Tj"},
  });
}

// read_literal_string starts just past the opening parenthesis and returns the bytes with the
// position after the closing one, or the content's size when the string is never closed.
TEST(ContentTokens, ReadLiteralStringReturnsThePositionAfterIt) {
  const struct {
    std::string_view data;
    std::string bytes;
    std::size_t next;
  } cases[] = {
      {"(ab)cd", "ab", 4},
      {"(a(b)c)d", "a(b)c", 7},
      {"(abc", "abc", 4},
      {"(ab\\", "ab", 4},
      {"()", "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const auto [bytes, next] = detail::read_literal_string(c.data, 1);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(next, c.next);
  }
}

// Hex strings skip separators, a final odd digit gives a byte of its own value rather than a high
// nibble, and a non-hex character reads as zero. A < with no > after it, and a > or ) with nothing
// open, are dropped as junk.
TEST(ContentTokens, HexStringsAndJunk) {
  expect_all({
      {"separators dropped", "<48 65 6C\n6c 6F>", "\"Hello\""},
      {"odd digit stands alone", "<414>", "\"A\\x04\""},
      {"non-digit gives zero", "<4G>", "\"\\x04\\x00\""},
      {"single digit keeps its value", "<A>", "\"\\x0A\""},
      {"empty", "<>", "\"\""},
      {"one after another", "<41><42> <43>", "\"A\" \"B\" \"C\""},
      {"everything up to the first >", "< <41>", "\"\\x00A\""},
      {"a lone > is junk", "> 5", "int:5"},
      {"a lone ) is junk", ") 5", "int:5"},
      {"a < with no > after it is junk", "< 5", "int:5"},
      {"many unmatched <", "< < < /A 1", "/A int:1"},
      {"< pairs with a later >", "< 5 [>", "\"\\x05\\x00\""},
  });
}

// Arrays, procedures and dictionaries nest freely. A repeated key keeps its first position but
// takes the last value, a trailing key without a value is dropped, and any token can serve as a
// key by its text. An operator discards every open container with its items, and closings that
// match nothing open are ignored.
TEST(ContentTokens, ArraysAndDictionaries) {
  expect_all({
      {"array then operator", "[1 2 (x) /N] TJ", "[int:1 int:2 \"x\" /N] op:TJ"},
      {"nested", "[[1] [] [[2]]]", "[[int:1] [] [[int:2]]]"},
      {"procedure is an array", "{1 {2}}", "[int:1 [int:2]]"},
      {"[ closed by }", "[1 }", "[int:1]"},
      {"dictionary", "<< /Type /X /N 5 >>", "<<Type=/X N=int:5>>"},
      {"later pair wins in the first place", "<</A 1 /B 2 /A 3>>", "<<A=int:3 B=int:2>>"},
      {"unpaired last item dropped", "<</A 1 /B>>", "<<A=int:1>>"},
      {"key that is no name", "<<1 2 (s) 3 1.5 4>>", "<<1=int:2 s=int:3 1.5=int:4>>"},
      {"dictionary in array and array in dictionary", "[<</A [1 <</B 2>>]>>]", "[<<A=[int:1 <<B=int:2>>]>>]"},
      {"an operator drops the open containers", "[1 2 Tj 3", "op:Tj int:3"},
      {"an operator drops every open container", "<</A [1 << /B 2 cm 4", "op:cm int:4"},
      {"closings with nothing open are ignored", "] >> } 5", "int:5"},
      {"a closing of the wrong kind is ignored", "[1 >> 2] <</A ] 3>>", "[int:1 int:2] <<A=int:3>>"},
      {"open containers at the end are dropped", "5 [1 <</A 2", "int:5"},
  });
}

// With 40 entries the repeated key is checked in a dictionary far larger than the small cases: K3
// must stay fourth, with value 99.
TEST(ContentTokens, LargeDictionaryKeepsTheFirstPlaceOfARepeatedKey) {
  std::string content = "<<", want;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    content += " /K" + n + " " + n;
    append_word(want, "K" + n + "=int:" + (i == 3 ? "99" : n));
  }
  content += " /K3 99 >>";
  EXPECT_EQ(tokens_text(content), "<<" + want + ">>");
}

// After ID one separator is skipped; the data ends before an EI that has a separator before it
// (not that first one) and a separator or the end after it, and one line ending before EI is
// dropped. Each image token is followed by an op:EI. ASCII85 data ends at ~>, so a written EI
// after it becomes a second operator, and a missing ~> is appended. /F takes precedence over
// /Filter.
TEST(ContentTokens, InlineImages) {
  expect_all({
      {"image then reading goes on", "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI Q 1 0 0 1 0 0 cm",
       "img<<W=int:2 H=int:1 BPC=int:8 CS=/G>>\"\\x01\\x02\" op:EI op:Q int:1 int:0 int:0 int:1 int:0 int:0 op:cm"},
      {"only one separator after ID is skipped", "BI ID  xy EI", "img<<>>\" xy\" op:EI"},
      {"line feed after ID", "BI ID\nxy EI", "img<<>>\"xy\" op:EI"},
      {"CR LF before EI is removed", "BI ID \x01\x02\r\nEI", "img<<>>\"\\x01\\x02\" op:EI"},
      {"only one line ending is removed", "BI ID ab\n\n\nEI", "img<<>>\"ab\\x0A\" op:EI"},
      {"CR before EI", "BI ID ab\r\rEI", "img<<>>\"ab\" op:EI"},
      {"EI needs a separator before it", "BI ID aEI EI", "img<<>>\"aEI\" op:EI"},
      {"the separator after ID does not count for EI", "BI ID EI x EI", "img<<>>\"EI x\" op:EI"},
      {"EI needs a separator or the end after it", "BI ID a EIb EI\0Q"s, "img<<>>\"a EIb\" op:EI op:Q"},
      {"EI at the end of the content", "BI ID ab EI", "img<<>>\"ab\" op:EI"},
      {"no EI: the data runs to the end", "BI /W 1 ID ab Q", "img<<W=int:1>>\"ab Q\" op:EI"},
      {"binary data that looks like operators", "BI ID (]>>[ BI ID\0 EI 5"s, "img<<>>\"(]>>[ BI ID\\x00\" op:EI int:5"},
      {"values of every kind in the dictionary", "BI /D [0 1] /DP <</K -1>> /IM true ID x EI",
       "img<<D=[int:0 int:1] DP=<<K=int:-1>> IM=bool:true>>\"x\" op:EI"},
      {"an operator inside the dictionary is an item", "BI /W 1 /Decode null ID x EI",
       "img<<W=int:1 Decode=op:null>>\"x\" op:EI"},
      {"ASCII85 keeps its end marker and EI follows", "BI /F /A85 ID 9jqo~> EI Q",
       "img<<F=/A85>>\"9jqo~>\" op:EI op:EI op:Q"},
      {"ASCII85 by its long name in a filter list", "BI /Filter [/ASCII85Decode /LZW] ID a b~>EI",
       "img<<Filter=[/ASCII85Decode /LZW]>>\"a b~>\" op:EI op:EI"},
      {"F wins over Filter", "BI /F /AHx /Filter /A85 ID ab~> EI", "img<<F=/AHx Filter=/A85>>\"ab~>\" op:EI"},
      {"ASCII85 without its marker gets one", "BI /F /A85 ID 9jqo", "img<<F=/A85>>\"9jqo~>\" op:EI"},
      {"ID with no BI is an operator", "ID x", "op:ID op:x"},
      {"EI alone is an operator", "EI", "op:EI"},
      {"an operator dropping the frames keeps the image open",
       "BI /W 1 [ 2 foo /H 3 ID xy EI", "op:foo /H int:3 img<<W=int:1>>\"xy\" op:EI"},
      {"an image inside an array is yielded, the array stays open", "[ 1 BI ID x EI 2 ]",
       "img<<>>\"x\" op:EI [int:1 int:2]"},
      {"an enclosing image frame swallows the operators after it", "BI /A 1 BI /W 2 ID x EI Q",
       "img<<W=int:2>>\"x\" op:EI"},
  });
}

// How many arrays deep the first items go.
size_t array_depth(const Operand& value) {
  size_t depth = 0;
  for (const Operand* v = &value; const auto* array = std::get_if<Array>(v); v = &array->front()) {
    ++depth;
    if (array->empty()) break;
  }
  return depth;
}

TEST(ContentTokens, DeepNestingIsBoundedButClosingsStillPair) {
  constexpr size_t deep = 100000;
  // Every "]" but the last closes a deeper "[": the 7 lands in the outermost
  // array only if the openings past the bound were still counted, and the
  // ">>" closed none of them.
  const std::string content = std::string(deep, '[') + "1 >>" + std::string(deep - 1, ']') + " 7] Q";
  // Just two tokens: the bounded outer array and Q.
  const std::vector<Token> all = tokens(content);
  ASSERT_EQ(all.size(), 2u);
  // The kept chain is exactly MAX_DEPTH arrays deep.
  EXPECT_EQ(array_depth(all[0]), Tokenizer::MAX_DEPTH);
  const auto& outer = std::get<Array>(all[0]);
  ASSERT_EQ(outer.size(), 2u);
  EXPECT_EQ(to_text(outer[1]), "int:7");
  EXPECT_EQ(to_text(all[1]), "op:Q");

  // Mixed kinds past the bound, an operator dropping them all, and many
  // images opened and never read.
  EXPECT_EQ(tokens_text(std::string(deep, '[') + "<<" + std::string(deep, '{') + " Tj 5"), "op:Tj int:5");
  std::string images;
  for (size_t i = 0; i < deep; ++i) images += "BI /W 1 ";
  // Enclosing image frames swallow the tokens after EI, as in the inline image cases, so the 5
  // never appears.
  EXPECT_EQ(tokens_text(images + "ID xy EI 5"), "img<<>>\"xy\" op:EI");
}

// next fills a token and returns false at the end, and keeps returning false when called again.
TEST(ContentTokens, StreamingGivesTheSameTokens) {
  const std::string content = "q [1 (a)] TJ BI /F /A85 ID z~> EI Q";
  Tokenizer tokenizer(content);
  std::string text;
  for (Token token; tokenizer.next(token);) append_word(text, to_text(token));
  EXPECT_EQ(text, tokens_text(content));
  Token after;
  EXPECT_FALSE(tokenizer.next(after));
}

// Dict::find looks a key up by its text without the slash and returns null when the key is absent.
TEST(ContentTokens, DictFindsByKeyText) {
  const std::vector<Token> all = tokens("<</Type /XObject /N 5>>");
  const Dict& dict = std::get<Dict>(all.at(0));
  ASSERT_NE(dict.find("N"), nullptr);
  EXPECT_EQ(to_text(*dict.find("N")), "int:5");
  EXPECT_EQ(dict.find("Missing"), nullptr);
}

Op last_op(std::string_view content) { return std::get<Op>(tokens(content).back()); }

// intern_op gives one Op per keyword for the whole process, compared by id, with each id below
// op_count().
TEST(OperatorTokens, OneTokenPerKeywordForTheProcess) {
  const Op first = last_op("re");
  EXPECT_EQ(last_op("0 0 1 1 re"), first);
  EXPECT_EQ(intern_op("re"), first);
  EXPECT_EQ(first.name(), "re");
  EXPECT_FALSE(last_op("rg") == first);
  EXPECT_LT(first.id(), op_count());
  // Keywords longer than the tokenizer's cache key go straight to the table.
  EXPECT_EQ(last_op("averylongoperatorkeyword"), intern_op("averylongoperatorkeyword"));
}

// Two threads intern the same 2000 new keywords in opposite orders at once; each keyword must get
// the same Op in both threads.
TEST(OperatorTokens, ThreadsInterningTheSameNewKeywordsAgree) {
  constexpr int words = 2000;
  std::vector<std::string> content(2);
  for (int i = 0; i < words; ++i) {
    content[0] += "thread_kw" + std::to_string(i) + " ";
    content[1] += "thread_kw" + std::to_string(words - 1 - i) + " ";
  }
  std::vector<std::vector<Token>> seen(2);
  std::thread a([&] { seen[0] = tokens(content[0]); });
  std::thread b([&] { seen[1] = tokens(content[1]); });
  a.join();
  b.join();
  ASSERT_EQ(seen[0].size(), size_t{words});
  ASSERT_EQ(seen[1].size(), size_t{words});
  // id_used marks each id seen, so two keywords sharing an id fail the check.
  std::vector<bool> id_used(op_count());
  for (int i = 0; i < words; ++i) {
    const Op op = std::get<Op>(seen[0][i]);
    EXPECT_EQ(op, std::get<Op>(seen[1][words - 1 - i]));
    EXPECT_EQ(op.name(), "thread_kw" + std::to_string(i));
    ASSERT_LT(op.id(), id_used.size());
    EXPECT_FALSE(id_used[op.id()]);
    id_used[op.id()] = true;
  }
}

}  // namespace
}  // namespace qd::pdf
