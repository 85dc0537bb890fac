// A page read around damage keeps the text it can, and its parse result says
// what was lost, one line per distinct problem.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pdfbackend/interpreter.h"
#include "support/mini_pdf.h"

namespace qd::pdf {
namespace {

using qd::test::make_pdf_objects;
using qd::test::stream_object;

// Claims deflate but is not: the filter fails on its first bytes.
std::string undecodable_stream() { return stream_object("this was never deflated", "/Filter /FlateDecode"); }

// Deflated `content` followed by lines of comment that do not compress,
// with the second half of the deflated data gone: the filter breaks inside
// the comments, after the content.
std::string cut_short_stream(const std::string& content) {
  std::string data = content;
  std::uint32_t state = 12345;
  for (int line = 0; line < 64; ++line) {
    data += "%";
    for (int i = 0; i < 40; ++i) {
      state = state * 1103515245u + 12345u;
      data += "0123456789abcdef"[(state >> 16) & 15];
    }
    data += "\n";
  }
  std::vector<unsigned char> deflated(compressBound(static_cast<uLong>(data.size())));
  uLongf size = static_cast<uLongf>(deflated.size());
  if (compress(deflated.data(), &size, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())) !=
      Z_OK) {
    return {};
  }
  return stream_object(std::string(reinterpret_cast<const char*>(deflated.data()), size / 2), "/Filter /FlateDecode");
}

// One page with two content streams (objects 7 and 8). /F1 is Helvetica;
// /F2 is Helvetica too, with a ToUnicode map (object 6) that cannot be decoded.
std::string page_pdf(const std::string& first_content, const std::string& second_stream) {
  return make_pdf_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> "
      "/Contents [7 0 R 8 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
      undecodable_stream(),
      stream_object(first_content),
      second_stream,
  });
}

struct Case {
  std::string name;
  std::string pdf;
  std::u32string text;                // every glyph's character, in order
  std::vector<std::string> problems;  // exactly these, in order
};

Case make_case(std::string name, std::string pdf, std::u32string text, std::vector<std::string> problems) {
  Case c;
  c.name = std::move(name);
  c.pdf = std::move(pdf);
  c.text = std::move(text);
  c.problems = std::move(problems);
  return c;
}

std::u32string glyph_text(const PageParse& parsed) {
  std::u32string text;
  for (const GlyphEntry& entry : parsed.glyphs()) {
    if (const auto* glyph = std::get_if<GlyphRecord>(&entry)) text += glyph->c;
  }
  return text;
}

TEST(ReadProblems, DamageCostsOnlyWhatItTouchesAndIsToldOncePerPage) {
  const std::string also = stream_object("BT /F1 12 Tf 72 650 Td (Also) Tj ET");
  const std::vector<Case> cases{
      make_case("an undamaged page tells nothing", page_pdf("BT /F1 12 Tf 72 700 Td (Kept) Tj ET", also),
                U"KeptAlso", {}),
      // Shown twice under the font, in two streams: still one line.
      make_case("a ToUnicode map that cannot be decoded leaves the encoding's text",
                page_pdf("BT /F2 12 Tf 72 700 Td (Kept) Tj ET",
                         stream_object("BT /F2 12 Tf 72 650 Td (Also) Tj ET")),
                U"KeptAlso", {"font F2 (Helvetica): ToUnicode map could not be decoded - text taken from the encoding"}),
      make_case("a content stream that cannot be decoded costs only its own drawing",
                page_pdf("BT /F1 12 Tf 72 700 Td (Kept) Tj ET", undecodable_stream()), U"Kept",
                {"content stream 8 could not be decoded - what it draws is lost"}),
      make_case("a content stream damaged part-way keeps what came before the damage",
                page_pdf("BT /F1 12 Tf 72 700 Td (Kept) Tj ET", cut_short_stream("BT /F1 12 Tf 72 650 Td (Also) Tj ET\n")),
                U"KeptAlso", {"content stream 8 is damaged part-way - what it draws after the damage is lost"}),
      make_case("a font the resources lack still shows its text",
                page_pdf("BT /F9 12 Tf 72 700 Td (Kept) Tj ET", also), U"KeptAlso",
                {"font F9 could not be found or read - its text decoded as plain single-byte codes"}),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = qd::test::open_pdf_bytes(c.pdf);
    const PageParse& parsed = doc->page(0)->parsed();
    EXPECT_EQ(glyph_text(parsed), c.text);
    EXPECT_EQ(parsed.problems(), c.problems);
  }
}

}  // namespace
}  // namespace qd::pdf
