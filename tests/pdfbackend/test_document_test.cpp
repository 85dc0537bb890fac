/*
 * Checks the one-page PDF that make_test_pdf writes: its exact bytes by default, that the given
 * text and page size reach the file escaped and rounded, and that it opens both here and in
 * pdftotext. read_layout takes the cross-reference offsets and the stream length back from the
 * file's own tail, and expect_consistent checks each of them against the bytes it points at, so
 * every case stays a file readers need not repair.
 */
#include "pdfbackend/test_document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "pdfbackend/document.h"
#include "support/test_support.h"

namespace qd::pdf {
namespace {

namespace fs = std::filesystem;

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The parts of the file a reader relies on, read from the file's own tail.
struct Layout {
  // Byte offset of the "xref" keyword, from the number after "startxref".
  std::size_t xref = 0;
  std::vector<std::size_t> offsets;  // objects 1 to 5
  std::string content;               // between "stream\n" and "\nendstream"
  std::size_t declared_length = 0;
};

Layout read_layout(const std::string& pdf) {
  Layout layout;
  const std::size_t startxref = pdf.rfind("startxref\n");
  // "startxref\n" is 10 characters, so the digits begin right after it and stoul stops at their
  // newline.
  layout.xref = std::stoul(pdf.substr(startxref + 10));
  // Each entry is 20 bytes (ten offset digits, space, five generation digits, space, type, space,
  // newline); by default 496 + 9 + 20 = 525 is object 1's entry.
  std::size_t entry = layout.xref + std::string("xref\n0 6\n").size() + 20;  // past the free entry
  for (int i = 0; i < 5; ++i, entry += 20) layout.offsets.push_back(std::stoul(pdf.substr(entry, 10)));
  const std::size_t length = pdf.find("/Length ");
  layout.declared_length = std::stoul(pdf.substr(length + 8));
  // 7 is the length of "stream\n", so content starts at its first byte.
  const std::size_t begin = pdf.find("stream\n") + 7;
  layout.content = pdf.substr(begin, pdf.find("\nendstream") - begin);
  return layout;
}

// Every cross-reference entry must point at its object and the stream length
// must count the content, or readers fall back to repairing the file.
void expect_consistent(const std::string& pdf) {
  const Layout layout = read_layout(pdf);
  EXPECT_EQ(pdf.compare(layout.xref, 5, "xref\n"), 0);
  for (std::size_t i = 0; i < layout.offsets.size(); ++i) {
    const std::string head = std::to_string(i + 1) + " 0 obj\n";
    EXPECT_EQ(pdf.compare(layout.offsets[i], head.size(), head), 0) << "object " << i + 1;
  }
  EXPECT_EQ(layout.declared_length, layout.content.size());
}

TEST(TestDocument, DefaultLayout) {
  const std::string pdf = as_text(make_test_pdf());
  // 679 is the xref offset 496 plus the 183 bytes of the xref table, trailer, startxref line and
  // "%%EOF".
  ASSERT_EQ(pdf.size(), 679u);
  // The 15-byte header is why object 1 sits at offset 15.
  EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  const Layout layout = read_layout(pdf);
  EXPECT_EQ(layout.offsets, (std::vector<std::size_t>{15, 64, 121, 247, 399}));
  EXPECT_EQ(layout.xref, 496u);
  // The rectangle sits at height minus 200 and the text at height minus 300, both with two
  // decimals: 842 gives 642.00 and 542.00.
  EXPECT_EQ(layout.content,
            "q 0.2 0.5 0.8 rg 60 642.00 240 140 re f Q BT /F1 18 Tf 72 542.00 Td (Hello from Quirelle Davoz) Tj ET");
  EXPECT_EQ(layout.content.size(), 101u);
  EXPECT_NE(pdf.find("/MediaBox [0 0 595 842]"), std::string::npos);
  EXPECT_EQ(pdf.substr(layout.xref), "xref\n0 6\n0000000000 65535 f \n"
                                     "0000000015 00000 n \n0000000064 00000 n \n0000000121 00000 n \n"
                                     "0000000247 00000 n \n0000000399 00000 n \n"
                                     "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n496\n%%EOF\n");
  expect_consistent(pdf);
}

TEST(TestDocument, TextAndSizeAreWrittenAsGiven) {
  struct Case {
    const char* text;
    double width, height;
    std::vector<std::string> expected;  // fragments of the file
  };
  const Case cases[] = {
      {"a(b)c\\d", 595, 842, {"Td (a\\(b\\)c\\\\d) Tj"}},
      {"Hi", 595, 792, {"60 592.00 240 140 re", "72 492.00 Td", "/MediaBox [0 0 595 792]"}},
      {"Hi", 612.5, 842, {"/MediaBox [0 0 612.5 842]"}},
      // The exact binary value of 642.125 is a tie: it goes to the even digit.
      {"Hi", 100, 842.125, {"60 642.12 240", "72 542.12 Td", "/MediaBox [0 0 100 842.125]"}},
      // Latin-1 characters become single bytes; others become "?".
      {"Gr\u00FC\u00DFe \u20AC \u0628", 595, 842, {"(Gr\xFC\xDF" "e ? ?)"}},
  };
  for (const Case& c : cases) {
    const std::string pdf = as_text(make_test_pdf(c.text, c.width, c.height));
    for (const std::string& fragment : c.expected) {
      EXPECT_NE(pdf.find(fragment), std::string::npos) << c.text << ": no " << fragment;
    }
    expect_consistent(pdf);
  }
}

TEST(TestDocument, OpensAsOneA4Page) {
  const std::vector<std::uint8_t> bytes = make_test_pdf();
  auto doc = open(std::span<const std::uint8_t>(bytes));
  ASSERT_EQ(doc->page_count(), 1);
  EXPECT_EQ(doc->page(0)->rect(), Rect(0, 0, 595, 842));
}

// Text as poppler's pdftotext reads it from the file, or nothing when the
// program is not installed.
std::string pdftotext(const fs::path& pdf) {
  const std::string command = "pdftotext -q '" + pdf.string() + "' - 2>/dev/null";
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  // A missing pdftotext still lets the shell start, so that case shows up as empty output instead.
  if (!pipe) return text;
  char buf[256];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
  ::pclose(pipe);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\f')) text.pop_back();
  return text;
}

TEST(TestDocument, AnotherReaderExtractsTheText) {
  struct Case {
    const char* text;
    const char* read;
  };
  const Case cases[] = {
      {"Hello from Quirelle Davoz", "Hello from Quirelle Davoz"},
      {"a(b)c\\d", "a(b)c\\d"},
      {"Gr\u00FC\u00DFe \u20AC", "Gr\u00FC\u00DFe ?"},
  };
  test::ScratchDir dir;
  for (const Case& c : cases) {
    // Each case overwrites the same file.
    const fs::path path = dir / "test.pdf";
    const std::vector<std::uint8_t> bytes = make_test_pdf(c.text);
    test::write_file(path, as_text(bytes));
    const std::string read = pdftotext(path);
    // Empty output is taken as pdftotext missing, and skipping ends the whole test, not just this
    // case.
    if (read.empty()) GTEST_SKIP() << "pdftotext is not available";
    EXPECT_EQ(read, c.read);
  }
}

}  // namespace
}  // namespace qd::pdf
