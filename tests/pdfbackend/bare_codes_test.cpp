// Which characters of the text model are only their glyph's code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfbackend/document.h"
#include "support/mini_pdf.h"

namespace qd::pdf {
namespace {

// Every code draws the same filled square; only the names and the map differ.
std::string type3_font(const std::string &differences,
                       const std::string &extra) {
  std::string widths;
  for (int i = 0; i < 256; ++i)
    widths += "600 ";
  return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix "
         "[0.001 0 0 0.001 0 0]"
         " /CharProcs << /glyph1 4 0 R /A 4 0 R /uni0628 4 0 R >> /Encoding << "
         "/Type /Encoding /Differences [" +
         differences + "] >> /FirstChar 0 /LastChar 255 /Widths [" + widths +
         "] /Resources << >>" + extra + " >>";
}

struct BareCase {
  const char *name;
  std::string font;
  std::string shown; // hex codes
  std::vector<bool> bare;
};

std::vector<bool> bare_flags(const BareCase &c) {
  const std::string content = "BT /T3 20 Tf 72 700 Td <" + c.shown + "> Tj ET";
  const std::string pdf = qd::test::make_pdf_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
      "/Font << /T3 5 0 R >> >> /Contents 7 0 R >>",
      qd::test::stream_object("600 0 0 0 600 600 d1 0 0 600 600 re f"),
      c.font,
      qd::test::stream_object("/CIDInit /ProcSet findresource begin 12 dict "
                              "begin begincmap 1 begincodespacerange "
                              "<00> <FF> endcodespacerange 1 beginbfchar <41> "
                              "<0628> endbfchar endcmap end end"),
      qd::test::stream_object(content),
  });
  auto doc = qd::test::open_pdf_bytes(pdf);
  auto page = (*doc)[0];
  const auto text =
      std::get<std::shared_ptr<const TextPage>>(page->get_text("rawdict"));
  std::vector<bool> flags;
  for (const auto &block : text->blocks) {
    for (const auto &line : block.lines) {
      for (const auto &span : line.spans) {
        for (const auto &ch : span.chars) {
          if (!ch.implied)
            flags.push_back(ch.bare);
        }
      }
    }
  }
  return flags;
}

TEST(BareCodes, OnlyCodesNothingInTheFontExplainsAreBare) {
  const std::vector<BareCase> cases = {
      // A TeX bitmap font: names that mean nothing, no ToUnicode.
      {"names without meaning",
       type3_font("65 /glyph1 196 /glyph1", ""),
       "41C4",
       {true, true}},
      // Glyph list names and uniXXXX names say what the glyph is.
      {"meaningful names",
       type3_font("65 /A /uni0628", ""),
       "4142",
       {false, false}},
      // A ToUnicode entry wins over a meaningless name; a code it lacks is
      // bare.
      {"ToUnicode",
       type3_font("65 /glyph1 /glyph1", " /ToUnicode 6 0 R"),
       "4142",
       {false, true}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(bare_flags(c), c.bare) << c.name;
  }
}

} // namespace
} // namespace qd::pdf
