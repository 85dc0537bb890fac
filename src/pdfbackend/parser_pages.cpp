#include "pdfbackend/parser_pages.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "pdfbackend/document.h"

namespace qd::pdf {

std::shared_ptr<ParserState> open_parser(const std::vector<std::uint8_t>* bytes, const std::string& path) {
  auto state = std::make_shared<ParserState>();
  try {
    auto qpdf = std::make_shared<QPDF>();
    qpdf->setSuppressWarnings(true);
    if (bytes) {
      qpdf->processMemoryFile(path.empty() ? "memory" : path.c_str(),
                              reinterpret_cast<const char*>(bytes->data()), bytes->size(), "");
    } else {
      qpdf->processFile(path.c_str(), "");
    }
    state->qpdf = qpdf;
    // qpdf walks the page tree with its own guard against cycles.
    for (QPDFPageObjectHelper& helper : QPDFPageDocumentHelper(*qpdf).getAllPages()) {
      ParserPage page{helper.getObjectHandle(), QPDFObjectHandle::newNull()};
      try {
        page.resources = helper.getAttribute("/Resources", false);
      } catch (const std::exception&) {
        page.resources = QPDFObjectHandle::newNull();
      }
      state->pages.push_back(std::move(page));
    }
  } catch (const std::exception&) {
    state->pages.clear();
  }
  return state;
}

ParserState& Document::parser_state() {
  if (!parser_) parser_ = open_parser(stream_ ? &*stream_ : nullptr, name_);
  return *parser_;
}

std::vector<QPDFObjectHandle> ParserPage::content_streams() const {
  std::vector<QPDFObjectHandle> streams;
  QPDFObjectHandle contents = QPDFObjectHandle(page).getKey("/Contents");
  if (contents.isArray()) {
    for (int i = 0; i < contents.getArrayNItems(); ++i) streams.push_back(contents.getArrayItem(i));
  } else {
    streams.push_back(contents);
  }
  return streams;
}

const std::vector<ParserPage>& Document::parser_pages() { return parser_state().pages; }

}  // namespace qd::pdf
