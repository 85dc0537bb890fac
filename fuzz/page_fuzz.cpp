// Reads arbitrary bytes as a PDF with the parser alone and interprets its
// first pages: fonts, forms, images and text as the converter would meet them,
// and builds their structured text and page model.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sanitizer_defaults.h"
#include "pdfbackend/interpreter.h"
#include "pdfbackend/parser_pages.h"
#include "engine/extraction.h"
#include "pdfbackend/text_build.h"

namespace {
// A file of a thousand pages gives nothing new after the first few.
constexpr std::size_t MAX_PAGES = 4;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  auto parser = qd::pdf::open_parser(&bytes, "fuzz");
  const qd::pdf::Box box{0, 0, 612, 792};
  for (std::size_t i = 0; i < parser->pages.size() && i < MAX_PAGES; ++i) {
    const auto parsed = qd::pdf::detail::interpret_page(*parser, static_cast<int>(i), box);
    // Whatever the glyphs' geometry (infinities, NaN, degenerate matrices),
    // the text model must come out of them.
    const qd::pdf::TextPage text = qd::pdf::detail::build_text(parsed->glyphs, parsed->runs, box[2], box[3], true);
    qd::engine::detail::model_from_text(text, static_cast<int>(i) + 1, box[2], box[3]);
    qd::pdf::detail::texttrace(parsed->glyphs, parsed->runs, false);
  }
  return 0;
}
