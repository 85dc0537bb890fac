// A page's structured text on request, built at most once per kind until the
// page's text is edited.
#include "pdfbackend/text_model.h"

#include <stdexcept>

#include "pdfbackend/document.h"
#include "pdfbackend/interpreter.h"
#include "pdfbackend/text_build.h"
#include "text/text.h"

namespace qd::pdf {

namespace detail {

std::string plain_text(const TextPage& page) {
  std::string out;
  for (const TextBlock& block : page.blocks) {
    for (const TextLine& line : block.lines) {
      for (const TextSpan& span : line.spans) out += span.text;
      out += '\n';
    }
  }
  return out;
}

}  // namespace detail

TextResult Page::get_text(std::string_view kind) {
  const std::string lower = qd::text::ascii_lower(kind);
  if (lower == "text") return plain_text();
  if (lower == "dict") return text_page(TextDetail::spans);
  if (lower == "rawdict") return text_page(TextDetail::characters);
  throw std::invalid_argument("unsupported text format '" + std::string(kind) + "'");
}

std::string Page::plain_text() { return detail::plain_text(*text_page(TextDetail::spans)); }

std::shared_ptr<const TextPage> Page::text_page(TextDetail level) {
  const bool raw = level == TextDetail::characters;
  std::shared_ptr<const TextPage>& slot = raw ? text_cache_.rawdict : text_cache_.dict;
  if (!slot) {
    const PageParse& p = parsed();
    const auto [width, height] = unrotated_;
    if (removed_all_text_ && !mapped_.value_or(false)) {
      // The runs cannot tell which text the edit took away from the renderer,
      // so none is reported; the images still are.
      std::vector<GlyphEntry> images;
      for (const GlyphEntry& e : p.glyphs()) {
        if (std::holds_alternative<ImageMarker>(e)) images.push_back(e);
      }
      slot = std::make_shared<const TextPage>(detail::build_text(images, p.runs, width, height, raw));
    } else {
      slot = std::make_shared<const TextPage>(detail::build_text(p.glyphs(), p.runs, width, height, raw));
    }
  }
  return slot;
}

void Page::invalidate() { text_cache_ = {}; }

}  // namespace qd::pdf
