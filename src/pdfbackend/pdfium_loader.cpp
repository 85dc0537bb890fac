#include "pdfbackend/pdfium_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "pdfbackend/errors.h"

namespace qd::pdfium {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> candidate_paths() {
  std::vector<std::string> paths;
  if (const char* env = std::getenv("QUIRELLE_PDFIUM"); env && *env) paths.emplace_back(env);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // An installed program keeps the library beside its data, under PREFIX/lib.
    paths.push_back((exe.parent_path().parent_path() / "lib" / "quirelle-davoz" / "libpdfium.so").string());
  }
  // Empty where no pinned package carries PDFium for this processor.
  if (const char* dev = QD_PDFIUM_DEV_PATH; *dev) paths.emplace_back(dev);
  return paths;
}

std::string find_library() {
  auto paths = candidate_paths();
  for (const auto& p : paths) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
  }
  std::string msg = "the PDFium library was not found (looked for";
  for (const auto& p : paths) msg += " " + p;
  msg += "); run ./scripts/setup.sh or set QUIRELLE_PDFIUM";
  throw qd::pdf::LibraryError(msg);
}

template <typename F>
void bind(void* lib, const char* name, F& slot) {
  void* sym = dlsym(lib, name);
  if (!sym) throw qd::pdf::LibraryError(std::string("the PDFium library lacks ") + name);
  slot = reinterpret_cast<F>(sym);
}

Api load() {
  const std::string path = find_library();
  int flags = RTLD_NOW | RTLD_LOCAL;
#if !defined(QD_SANITIZER_BUILD)
  // Sanitizer runtimes refuse RTLD_DEEPBIND; there the clash of the two FreeTypes
  // is tolerable because tests do not use the system one through PDFium's symbols.
  flags |= RTLD_DEEPBIND;
#endif
  void* lib = dlopen(path.c_str(), flags);
  if (!lib) {
    const char* err = dlerror();
    throw qd::pdf::LibraryError("cannot load the PDFium library " + path + ": " + (err ? err : "?"));
  }
  // The handle is kept for the life of the process: PDFium is initialised once.
  Api api{};
#define QD_BIND(name) bind(lib, #name, api.name)
  QD_BIND(FPDF_InitLibraryWithConfig);
  QD_BIND(FPDF_GetLastError);
  QD_BIND(FPDF_LoadDocument);
  QD_BIND(FPDF_LoadMemDocument64);
  QD_BIND(FPDF_CloseDocument);
  QD_BIND(FPDF_GetPageCount);
  QD_BIND(FPDF_LoadPage);
  QD_BIND(FPDF_ClosePage);
  QD_BIND(FPDF_GetPageWidthF);
  QD_BIND(FPDF_GetPageHeightF);
  QD_BIND(FPDFPage_GetRotation);
  QD_BIND(FPDF_GetPageBoundingBox);
  QD_BIND(FPDF_GetFormType);
  QD_BIND(FPDFDOC_InitFormFillEnvironment);
  QD_BIND(FPDFDOC_ExitFormFillEnvironment);
  QD_BIND(FORM_OnAfterLoadPage);
  QD_BIND(FORM_OnBeforeClosePage);
  QD_BIND(FPDF_FFLDraw);
  QD_BIND(FPDFPage_GetAnnotCount);
  QD_BIND(FPDFPage_GetAnnot);
  QD_BIND(FPDFPage_CloseAnnot);
  QD_BIND(FPDFAnnot_GetSubtype);
  QD_BIND(FPDFAnnot_GetFlags);
  QD_BIND(FPDFAnnot_SetFlags);
  QD_BIND(FPDFAnnot_GetRect);
  QD_BIND(FPDFAnnot_GetFormFieldType);
  QD_BIND(FPDFAnnot_GetFormFieldFlags);
  QD_BIND(FPDFAnnot_GetFormFieldValue);
  QD_BIND(FPDFAnnot_GetFontSize);
  QD_BIND(FPDFAnnot_GetFontColor);
  QD_BIND(FPDFBitmap_CreateEx);
  QD_BIND(FPDFBitmap_FillRect);
  QD_BIND(FPDFBitmap_GetBuffer);
  QD_BIND(FPDFBitmap_GetStride);
  QD_BIND(FPDFBitmap_Destroy);
  QD_BIND(FPDF_RenderPageBitmapWithMatrix);
  QD_BIND(FPDFPage_CountObjects);
  QD_BIND(FPDFPage_GetObject);
  QD_BIND(FPDFPageObj_GetType);
  QD_BIND(FPDFPageObj_GetMatrix);
  QD_BIND(FPDFPageObj_GetBounds);
  QD_BIND(FPDFPageObj_GetFillColor);
  QD_BIND(FPDFPageObj_GetStrokeColor);
  QD_BIND(FPDFPageObj_HasTransparency);
  QD_BIND(FPDFFormObj_CountObjects);
  QD_BIND(FPDFFormObj_GetObject);
  QD_BIND(FPDFTextObj_GetTextRenderMode);
  QD_BIND(FPDFTextObj_SetTextRenderMode);
  QD_BIND(FPDFPageObj_SetIsActive);
  QD_BIND(FPDFPageObj_SetFillColor);
  QD_BIND(FPDFPageObj_SetStrokeColor);
  QD_BIND(FPDFPageObj_GetStrokeWidth);
  QD_BIND(FPDFPath_GetDrawMode);
  QD_BIND(FPDFImageObj_GetBitmap);
  QD_BIND(FPDFImageObj_SetBitmap);
#undef QD_BIND

  FPDF_LIBRARY_CONFIG config{};
  config.version = 2;
  api.FPDF_InitLibraryWithConfig(&config);
  return api;
}

}  // namespace

std::string library_path() {
  try {
    return find_library();
  } catch (const qd::pdf::LibraryError&) {
    return {};  // a probe for display: an empty path says none was found
  }
}

const Api& api() {
  // A failed load is retried on the next call, so the error reaches every caller.
  static std::mutex m;
  static std::optional<Api> loaded;
  std::lock_guard<std::mutex> guard(m);
  if (!loaded) loaded = load();
  return *loaded;
}

}  // namespace qd::pdfium
