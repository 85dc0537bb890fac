// The flattened PDFium object list of a page, bounds and colours.
#include "pdfbackend/page_objects.h"

#include <mutex>

#include "pdfbackend/document.h"
#include "pdfbackend/pdfium_loader.h"

namespace qd::pdf {

namespace detail {

namespace {

// Each level of forms is a native stack frame; PDFium bounds nesting when it
// parses, and this bound keeps the walk safe whatever PDFium accepted.
constexpr int MAX_FORM_NESTING = 64;

// Appends each child of the form and then walks into nested forms. The children get `m`, the
// matrix of the forms around them, and not their own matrix. A nested form's own matrix is
// composed onto `m` before its contents are walked. walk_objects starts top-level forms at depth
// 1, so 64 levels are followed and the 65th is dropped.
void visit_form(const pdfium::Api& api, pdfium::FPDF_PAGEOBJECT form, const Matrix& m, int depth,
                std::vector<PageObject>& out) {
  if (depth > MAX_FORM_NESTING) return;
  int n = api.FPDFFormObj_CountObjects(form);
  for (int i = 0; i < n; ++i) {
    pdfium::FPDF_PAGEOBJECT child = api.FPDFFormObj_GetObject(form, static_cast<unsigned long>(i));
    if (!child) continue;
    int kind = api.FPDFPageObj_GetType(child);
    // The child is pushed before its contents, so each form object comes immediately before the
    // objects inside it.
    out.push_back(PageObject{child, kind, m});
    if (kind != pdfium::FPDF_PAGEOBJ_FORM) continue;
    pdfium::FS_MATRIX fm{};
    Matrix inner = m;
    // When PDFium gives no matrix, the nested form's contents keep the outer matrix unchanged.
    if (api.FPDFPageObj_GetMatrix(child, &fm)) inner = mat_mul(Matrix{fm.a, fm.b, fm.c, fm.d, fm.e, fm.f}, m);
    visit_form(api, child, inner, depth + 1, out);
  }
}

// Packs the channels into 0xRRGGBB, keeping the low 8 bits of each, and turns alpha into a share
// of 255. For example, r=255, g=0, b=128, a=128 gives 0xFF0080 at an opacity of about 0.502. A
// null object or a failed getter gives no colour and an opacity of 1.0.
ObjectColor rgba(pdfium::FPDFPageObj_GetColor_t getter, pdfium::FPDF_PAGEOBJECT object) {
  unsigned int r = 0, g = 0, b = 0, a = 0;
  if (!object || !getter(object, &r, &g, &b, &a)) return {};
  std::uint32_t color = ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
  return ObjectColor{color, static_cast<double>(a & 0xFFu) / 255.0};
}

}  // namespace

// Top-level objects carry IDENTITY, and a top-level form's own matrix becomes the matrix of its
// contents. A null page gives an empty list.
std::vector<PageObject> walk_objects(pdfium::FPDF_PAGE page) {
  std::vector<PageObject> out;
  if (!page) return out;
  const pdfium::Api& api = pdfium::api();
  int n = api.FPDFPage_CountObjects(page);
  for (int i = 0; i < n; ++i) {
    pdfium::FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(page, i);
    if (!object) continue;
    int kind = api.FPDFPageObj_GetType(object);
    out.push_back(PageObject{object, kind, IDENTITY});
    if (kind != pdfium::FPDF_PAGEOBJ_FORM) continue;
    pdfium::FS_MATRIX fm{};
    Matrix inner = IDENTITY;
    if (api.FPDFPageObj_GetMatrix(object, &fm)) inner = Matrix{fm.a, fm.b, fm.c, fm.d, fm.e, fm.f};
    visit_form(api, object, inner, 1, out);
  }
  return out;
}

std::optional<Box> bounds(const PageObject& object) {
  float l = 0, b = 0, r = 0, t = 0;
  if (!object.handle || !pdfium::api().FPDFPageObj_GetBounds(object.handle, &l, &b, &r, &t)) return std::nullopt;
  // PDFium's bounds are in the object's own form space; only objects inside forms are mapped
  // through apply_rect.
  if (object.matrix == IDENTITY) return Box{l, b, r, t};
  return apply_rect(object.matrix, l, b, r, t);
}

ObjectColor fill_rgba(pdfium::FPDF_PAGEOBJECT object) { return rgba(pdfium::api().FPDFPageObj_GetFillColor, object); }
ObjectColor stroke_rgba(pdfium::FPDF_PAGEOBJECT object) {
  return rgba(pdfium::api().FPDFPageObj_GetStrokeColor, object);
}

}  // namespace detail

// Walked once under the lock and then kept in objects_. A page without a handle keeps an empty
// list.
const std::vector<PageObject>& Page::objects() {
  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  if (!objects_) objects_ = detail::walk_objects(static_cast<pdfium::FPDF_PAGE>(handle_));
  return *objects_;
}

}  // namespace qd::pdf
