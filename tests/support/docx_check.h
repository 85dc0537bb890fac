#pragma once
// Reads a written Word file back: the structural faults that make Word offer a
// repair, and a summary of its sections and pages for tests over real PDFs.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qd::test {

// Section page size in twentieths of a point.
struct DocxSection {
  long long width = 0;
  long long height = 0;
  bool landscape = false;
};

// One page as the writer lays them out: a page starts at the first paragraph,
// at a paragraph with a page-break-before mark, and after a section break.
struct DocxPage {
  std::size_t section = 0;  // index into DocxLayout::sections
  int pictures = 0;         // anchors behind the text
  int text_boxes = 0;       // w:txbxContent outside markup-compatibility fallbacks
};

struct DocxLayout {
  std::vector<DocxSection> sections;
  std::vector<DocxPage> pages;  // empty for a body without paragraphs
  int behind_doc_marks = 0;     // literal behindDoc="1" in word/document.xml
  int text_box_marks = 0;       // literal <w:txbxContent>
};

// Every problem found, as readable sentences; empty for a sound package:
// content types for every part, relationship targets present, document.xml
// well formed with its prefixes declared and its body ending in w:sectPr,
// page sizes plausible and matching their orientation, picture references
// pointing at image relationships, drawing ids unique.
std::vector<std::string> docx_problems(const std::filesystem::path& docx);

// Throws std::runtime_error when the file or its main part cannot be read.
DocxLayout docx_layout(const std::filesystem::path& docx);

// All entries of a ZIP file by name, and the reverse, for tests that take a
// package apart. write_zip deflates everything.
std::map<std::string, std::string> read_zip(const std::filesystem::path& zip);
void write_zip(const std::filesystem::path& zip, const std::map<std::string, std::string>& entries);

// A valid grey PNG, for tests that need image bytes Word and converters accept.
std::vector<std::uint8_t> make_png(int width, int height, std::uint8_t grey);

}  // namespace qd::test
