#pragma once
// PDFium's view of a page's objects: the object tree flattened into one list,
// each object's bounds in PDF user space and its colours. The text model pairs
// its runs with these objects; page edits switch them off or recolour them.
#include <cstdint>
#include <optional>
#include <vector>

#include "pdfbackend/geometry.h"
#include "pdfbackend/pdfium_api.h"

namespace qd::pdf {

// One PDFium page object, in content-stream order, depth first through forms.
struct PageObject {
  pdfium::FPDF_PAGEOBJECT handle = nullptr;
  int kind = 0;             // pdfium::FPDF_PAGEOBJ_*
  Matrix matrix = IDENTITY;  // the enclosing forms' matrices, innermost first
};

// A colour PDFium reports for an object: 0xRRGGBB (none when the getter fails)
// and its opacity, 0.0 to 1.0.
struct ObjectColor {
  std::optional<std::uint32_t> color;
  double opacity = 1.0;
};

namespace detail {

// Every object of the page, each form object immediately followed by its contents.
// The caller holds detail::lock().
std::vector<PageObject> walk_objects(pdfium::FPDF_PAGE page);

// (left, bottom, right, top) in PDF user space, through the enclosing forms'
// matrices; none when PDFium gives no bounds.
std::optional<Box> bounds(const PageObject& object);

// The fill or stroke colour of an object.
ObjectColor fill_rgba(pdfium::FPDF_PAGEOBJECT object);
ObjectColor stroke_rgba(pdfium::FPDF_PAGEOBJECT object);

}  // namespace detail

}  // namespace qd::pdf
