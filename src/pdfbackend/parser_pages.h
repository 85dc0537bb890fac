#pragma once
// The PDF parser's view of a document: its pages in document order with their
// inherited resources, the fonts loaded from it and the font information table.
// Opened on first use and kept with the document, so that fonts used on many
// pages are read once.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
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
  bool resources_unreadable = false;  // the lookup failed, so `resources` is null

  // The page's content streams in order: /Contents as an array or one stream.
  std::vector<QPDFObjectHandle> content_streams() const;
};

// An object stream is decoded whole when one of its objects is first read, so
// one that inflates past this is not decoded at all: its objects read as
// empty dictionaries.
// The bound is the one a page's content has (MAX_CONTENT_BYTES); real object
// streams hold some hundred objects in kilobytes.
inline constexpr std::size_t MAX_OBJECT_STREAM_BYTES = std::size_t{256} << 20;

struct ParserState {
  std::shared_ptr<QPDF> qpdf;    // none when the file could not be read
  std::vector<ParserPage> pages;  // empty when the page tree could not be read
  FontLoader fonts;
  FontInfoTable fontinfo;
  // Objects of object streams past MAX_OBJECT_STREAM_BYTES, read as empty here;
  // the rendering library would still decode their stream.
  std::set<QPDFObjGen> withheld;
  // Whether each font program judged so far inflates past MAX_LOAD_FONT_BYTES.
  std::map<QPDFObjGen, bool> oversized_programs;
  // Why the rendering library may not load a page, by page index, once judged.
  std::map<int, std::optional<std::string>> load_refusals;
};

// The document rewritten whole by the parser, which rebuilds a missing or
// damaged cross-reference table and trailer from the objects it finds; none
// when the parser cannot read it either, or finds no page in it.
std::optional<std::vector<std::uint8_t>> repaired_copy(const std::vector<std::uint8_t>* bytes,
                                                       const std::string& path);

// Opens the parser on the bytes when there are any (they must outlive the
// result), else on the file; its fonts read unnamed glyphs against the faces
// `installed` finds. Never throws: a failure gives an empty page list.
std::shared_ptr<ParserState> open_parser(const std::vector<std::uint8_t>* bytes, const std::string& path,
                                         InstalledFaceLookup installed = {});

}  // namespace qd::pdf
