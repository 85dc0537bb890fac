#include "support/type0_pdf.h"

#include <cstdio>
#include <memory>
#include <variant>

#include "pdfbackend/document.h"
#include "support/mini_pdf.h"

namespace qd::test {

std::string type0_glyph_pdf(const std::string& program, const std::string& name, unsigned code,
                            const std::string& cid_to_gid, const std::string& to_unicode) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", code);
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F 4 0 R >> >> /Contents 8 0 R >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [5 0 R]" +
          (to_unicode.empty() ? "" : " /ToUnicode 9 0 R") + " >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
          " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 /FontDescriptor 6 0 R "
          "/CIDToGIDMap " + (cid_to_gid.empty() ? "/Identity" : "10 0 R") + " >>",
      "<< /Type /FontDescriptor /FontName /" + name +
          " /Flags 4 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 "
          "/FontFile2 7 0 R >>",
      stream_object(program),
      stream_object(std::string("BT /F 20 Tf 72 700 Td <") + hex + "> Tj ET"),
      stream_object("/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
                    "<0000> <FFFF> endcodespacerange " + to_unicode + " endcmap end end"),
      stream_object(cid_to_gid),
  };
  return make_pdf_objects(objects);
}

std::vector<ReadChar> first_page_chars(const std::string& pdf) {
  auto doc = open_pdf_bytes(pdf);
  const auto text = std::get<std::shared_ptr<const qd::pdf::TextPage>>((*doc)[0]->get_text("rawdict"));
  std::vector<ReadChar> out;
  for (const auto& block : text->blocks) {
    for (const auto& line : block.lines) {
      for (const auto& span : line.spans) {
        for (const auto& ch : span.chars) {
          if (!ch.implied) out.push_back({std::u32string(1, ch.c), ch.bare});
        }
      }
    }
  }
  return out;
}

}  // namespace qd::test
