/*
 * Tests parse_pages, which turns a spec of 1-based page numbers and ranges into sorted, distinct
 * 0-based indices limited to the document's page count, and rejects any piece that is not a number
 * or range with an error naming that piece.
 */
#include <gtest/gtest.h>

#include "engine/driver.h"

namespace qd::engine {
namespace {

TEST(ParsePages, SelectsPages) {
  struct Case {
    const char* spec;
    long long total;
    std::vector<int> expected;
  };
  // Pages outside the document drop rather than fail: of 5 pages, "4-99" keeps pages 4 and 5 as
  // {3, 4}, "0-2" loses page 0, and "5-3" selects nothing.
  const Case cases[] = {
      {"1,3-5", 10, {0, 2, 3, 4}},
      {"2-", 5, {1, 2, 3, 4}},
      {"-4", 5, {0, 1, 2, 3}},
      {"5-3", 5, {}},
      {"0", 5, {}},
      {"7", 5, {}},
      {"2 - 3", 5, {1, 2}},
      {"3,1,3", 5, {0, 2}},
      {" , ,, ", 5, {}},
      {"", 5, {}},
      {"0-2", 5, {0, 1}},
      {"4-99", 5, {3, 4}},
      {"1-3", 0, {}},
      // Digits of any script count by their value; any Unicode blank separates.
      {"\u0662-\u0663", 5, {1, 2}},
      {"\u00a01\u2003-\u30002\u2009", 5, {0, 1}},
      {"\u0967,\u0969", 5, {0, 2}},
      // Numbers longer than any machine integer are just very large.
      {"3-99999999999999999999999999999999", 5, {2, 3, 4}},
      {"99999999999999999999999999999999-", 5, {}},
      {"99999999999999999999999999999999", 5, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_pages(c.spec, c.total), c.expected) << "'" << c.spec << "' of " << c.total;
  }
}

TEST(ParsePages, RejectsWhatIsNotARange) {
  const char* pieces[] = {"1 3", "a", "-", "1-2-3", "1\u20133", "3x", "--2", "1,-,2"};
  // Only the offending piece is quoted, so "1,-,2" names just "-".
  const char* quoted[] = {"1 3", "a", "-", "1-2-3", "1\u20133", "3x", "--2", "-"};
  for (std::size_t i = 0; i < std::size(pieces); ++i) {
    try {
      parse_pages(pieces[i], 10);
      ADD_FAILURE() << pieces[i] << " was accepted";
    } catch (const PageRangeError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + quoted[i] + "' is not a page range - use numbers like 1,3-5");
    }
  }
}

TEST(ParsePages, FirstBadPieceIsNamedTrimmed) {
  try {
    // The piece "  x y " is quoted trimmed to "x y"; the later bad "z" is never named, and the
    // same error is caught as std::invalid_argument.
    parse_pages("1,  x y ,z", 10);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "'x y' is not a page range - use numbers like 1,3-5");
  }
}

TEST(ParsePages, FrontEndCheckOfAHugeDocument) {
  // An open range from page 999999 of 1000000 gives only the last two indices.
  EXPECT_EQ(parse_pages("999999-", 1000000), (std::vector<int>{999998, 999999}));
}

}  // namespace
}  // namespace qd::engine
