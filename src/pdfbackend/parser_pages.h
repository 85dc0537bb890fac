#pragma once
// The PDF parser's view of a document: its pages in document order with their
// inherited resources, the fonts loaded from it and the font information table.
// Opened on first use and kept with the document, so that fonts used on many
// pages are read once.
#include <memory>
#include <vector>

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdfbackend/collector.h"
#include "pdfbackend/pdf_font.h"

namespace qd::pdf {

struct ParserPage {
  QPDFObjectHandle page;
  QPDFObjectHandle resources;  // inherited from the page tree when not on the page

  // The page's content streams in order: /Contents as an array or one stream.
  std::vector<QPDFObjectHandle> content_streams() const;
};

struct ParserState {
  std::shared_ptr<QPDF> qpdf;    // none when the file could not be read
  std::vector<ParserPage> pages;  // empty when the page tree could not be read
  FontLoader fonts;
  FontInfoTable fontinfo;
};

// Opens the parser on the bytes when there are any (they must outlive the
// result), else on the file. Never throws: a failure gives an empty page list.
std::shared_ptr<ParserState> open_parser(const std::vector<std::uint8_t>* bytes, const std::string& path);

}  // namespace qd::pdf
