/*
 * Opens a PDF from a path or from owned bytes through PDFium, keeps the document and form-fill
 * handles in a shared holder, and hands out pages from a small most-recently-used cache. Every
 * PDFium call here runs under one process-wide recursive mutex. A document's key comes from file
 * metadata or from a SHA-1 of its bytes. When loading reports a format error and a repaired copy
 * is returned, that copy is loaded from memory instead. Pages share the handles and are released
 * before the document closes. get_pixmap renders a page or a clip into a packed RGB Pixmap that
 * tobytes encodes as JPEG or PNG.
 */
#include "pdfbackend/document.h"
#include "pdfbackend/load_guard.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "pdfbackend/image_codec.h"
#include "pdfbackend/pdfium_loader.h"
#include "text/text.h"

namespace qd::pdf {

namespace fs = std::filesystem;
using namespace qd::pdfium;

// Owns the PDFium document and its form-fill environment. Pages share it so that a
// page dropped from the cache but still held can close itself against a live form.
struct PdfiumHandles {
  FPDF_DOCUMENT doc = nullptr;
  FPDF_FORMHANDLE form = nullptr;
  std::unique_ptr<FPDF_FORMFILLINFO> form_info;  // PDFium keeps a pointer to it

  PdfiumHandles() = default;
  PdfiumHandles(const PdfiumHandles&) = delete;
  PdfiumHandles& operator=(const PdfiumHandles&) = delete;
  // close nulls each handle after freeing it, so running it from the destructor after an explicit
  // close frees nothing a second time.
  ~PdfiumHandles() { close(); }

  void close() {
    std::lock_guard<std::recursive_mutex> guard(detail::lock());
    // The form environment was set up against this document, so it is exited before the document
    // is closed.
    if (form) api().FPDFDOC_ExitFormFillEnvironment(form);
    form = nullptr;
    if (doc) api().FPDF_CloseDocument(doc);
    doc = nullptr;
  }
};

namespace detail {
// Recursive because holders call on while locked: Document::close takes it, then Page::release and
// PdfiumHandles::close take it again.
std::recursive_mutex& lock() {
  static std::recursive_mutex m;
  return m;
}
}  // namespace detail

namespace {

std::string file_name_of(const std::string& path) {
  // An empty path means the document was opened from bytes.
  return path.empty() ? std::string("<memory>") : fs::path(path).filename().string();
}

// Each digest byte becomes two lowercase hex digits, high nibble first: 0xA7 gives "a7", so a
// 20-byte SHA-1 gives 40 characters.
std::string sha1_hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha1(), nullptr) != 1) {
    throw std::runtime_error("cannot compute a SHA-1 digest");
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// A stat failure throws with errno, and a folder throws OpenError. The modification time is packed
// into nanoseconds: 2 s and 5 ns give 2000000005.
DocumentKey key_of_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot open " + path);
  }
  if (S_ISDIR(st.st_mode)) throw OpenError(path + " is a folder, not a PDF file");
  DocumentKey key;
  key.kind = "file";
  key.path = fs::canonical(path).string();
  key.size = static_cast<std::uintmax_t>(st.st_size);
  key.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return key;
}

// Codes without a case, including ones PDFium may add, are reported by number.
std::string load_failure(unsigned long code, const std::string& name) {
  switch (code) {
    case FPDF_ERR_FILE:
      return "cannot open " + name + ": the file cannot be read";
    case FPDF_ERR_FORMAT:
      return "cannot open " + name + ": not a PDF file, or damaged beyond repair";
    case FPDF_ERR_SECURITY:
      return "cannot open " + name + ": its security handler is not supported";
    default:
      return "cannot open " + name + ": PDFium error " + std::to_string(code);
  }
}

}  // namespace

Document::Document(std::optional<std::string> path, std::optional<std::vector<std::uint8_t>> stream,
                   InstalledFaceLookup installed)
    : installed_faces_(std::move(installed)) {
  // When both are given, the bytes are loaded and the path only names the document in messages.
  if (!path && !stream) throw std::invalid_argument("a path or a stream is required");
  name_ = path.value_or("");
  stream_ = std::move(stream);
  if (stream_) {
    key_.kind = "mem";
    key_.sha1 = sha1_hex(*stream_);
  } else {
    key_ = key_of_file(name_);
  }

  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  const Api& pdf = api();
  FPDF_DOCUMENT doc = stream_ ? pdf.FPDF_LoadMemDocument64(stream_->data(), stream_->size(), nullptr)
                              : pdf.FPDF_LoadDocument(name_.c_str(), nullptr);
  // PDFium's last error is read only after a failed load.
  unsigned long err = doc ? FPDF_ERR_SUCCESS : pdf.FPDF_GetLastError();
  if (err == FPDF_ERR_FORMAT) {
    // A file cut short lacks the cross-reference table and trailer the library
    // needs to find anything; our parser rebuilds both from the objects, and
    // the library reads its rewrite, on which the parser then works too.
    if (auto repaired = repaired_copy(stream_ ? &*stream_ : nullptr, name_)) {
      stream_ = std::move(*repaired);
      // The key is rebuilt from scratch so that the file's path, size and time do not linger in a
      // memory key.
      key_ = DocumentKey{};
      key_.kind = "mem";
      key_.sha1 = sha1_hex(*stream_);
      doc = pdf.FPDF_LoadMemDocument64(stream_->data(), stream_->size(), nullptr);
      err = doc ? FPDF_ERR_SUCCESS : pdf.FPDF_GetLastError();
      // Any failure of the repaired copy is reported as a format error, whatever code PDFium gave,
      // so it never reads as a password request either.
      if (!doc) err = FPDF_ERR_FORMAT;
    }
  }
  if (!doc) {
    // A password-protected document is left without handles: page_count gives 0 and page throws.
    if (err == FPDF_ERR_PASSWORD) {
      needs_pass_ = true;
      return;
    }
    throw OpenError(load_failure(err, file_name_of(name_)));
  }
  handles_ = std::make_shared<PdfiumHandles>();
  handles_->doc = doc;
  // The library takes a page tree's /Count on trust, so a tree claiming a
  // million pages over two would give a million blank pages; our parser
  // counts the pages the tree leads to.
  page_count_ = std::max(0, pdf.FPDF_GetPageCount(doc));
  // The parser's count only lowers PDFium's, never raises it, and an empty parser result keeps
  // PDFium's. A tree claiming 1000000 pages with 2 reachable gives 2.
  if (const auto& parsed = parser_pages(); !parsed.empty() && parsed.size() < static_cast<std::size_t>(page_count_)) {
    page_count_ = static_cast<int>(parsed.size());
  }
  if (pdf.FPDF_GetFormType(doc) != FORMTYPE_NONE) {
    auto info = std::make_unique<FPDF_FORMFILLINFO>();
    // The block is zeroed, then its leading int is set to 2. It moves into the handles only when
    // initialisation succeeds, because PDFium keeps the pointer.
    std::memset(info->bytes, 0, sizeof info->bytes);
    const int version = 2;
    std::memcpy(info->bytes, &version, sizeof version);
    if (FPDF_FORMHANDLE form = pdf.FPDFDOC_InitFormFillEnvironment(doc, info.get())) {
      handles_->form = form;
      handles_->form_info = std::move(info);
      forms_ = true;
    }
  }
}

Document::~Document() { close(); }

int Document::page_count() const {
  if (!handles_ || !handles_->doc) return 0;
  return page_count_;
}

// A negative index counts from the end: -1 of 10 pages is page 9. A cache hit moves its entry to
// the back; the front is the least recently used and is evicted first. Expired weak entries are
// pruned so that handed_out_ does not grow with every load.
std::shared_ptr<Page> Document::page(int index) {
  if (!handles_ || !handles_->doc) throw std::runtime_error("document is encrypted");
  const int count = page_count();
  if (index < 0) index += count;
  if (index < 0 || index >= count) throw std::out_of_range("page not in document");
  for (auto it = pages_.begin(); it != pages_.end(); ++it) {
    if (it->first == index) {
      pages_.splice(pages_.end(), pages_, it);
      return pages_.back().second;
    }
  }
  auto page = std::make_shared<Page>(*this, index);
  pages_.emplace_back(index, page);
  // Held pages stay usable; a page nobody holds any more closes itself.
  while (pages_.size() > static_cast<std::size_t>(PAGES_OPEN)) pages_.pop_front();
  std::erase_if(handed_out_, [](const std::weak_ptr<Page>& w) { return w.expired(); });
  handed_out_.push_back(page);
  return page;
}

std::vector<std::shared_ptr<Page>> Document::pages() {
  std::vector<std::shared_ptr<Page>> out;
  // Each page goes through the cache, which keeps only the last PAGES_OPEN, but the returned
  // vector keeps every page alive.
  for (int i = 0, n = page_count(); i < n; ++i) out.push_back(page(i));
  return out;
}

// Indices come in cache order, least recently used first.
std::vector<int> Document::open_page_indices() const {
  std::vector<int> out;
  for (const auto& entry : pages_) out.push_back(entry.first);
  return out;
}

// Held pages are released before the handles close. The mutex is held throughout, so no render
// runs between the two steps.
void Document::close() {
  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  // Pages a caller still holds must let go of PDFium before the document goes.
  for (auto& weak : handed_out_) {
    if (auto page = weak.lock()) page->release();
  }
  handed_out_.clear();
  pages_.clear();
  if (handles_) handles_->close();
  handles_.reset();
  parser_.reset();  // closes the parser's file; parse results stay cached by key
}

void* Page::form_handle() const { return handles_ ? handles_->form : nullptr; }

Page::Page(Document& parent, int number) : parent_(&parent), handles_(parent.handles_), number_(number) {
  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  const Api& pdf = api();
  ParserState& parser = parent.parser_state();
  // Whether a page is refused is judged once per page number and kept in the parser state, so a
  // refused page throws again without a second judgement.
  auto judged = parser.load_refusals.find(number);
  if (judged == parser.load_refusals.end()) {
    judged = parser.load_refusals.emplace(number, detail::page_load_refusal(parser, number)).first;
  }
  if (judged->second) {
    throw OpenError("cannot load page " + std::to_string(number + 1) + " of " + file_name_of(parent.name()) +
                    ": " + *judged->second);
  }
  FPDF_PAGE page = pdf.FPDF_LoadPage(handles_->doc, number);
  if (!page) {
    throw OpenError("cannot load page " + std::to_string(number + 1) + " of " +
                    file_name_of(parent.name()));
  }
  handle_ = page;
  if (handles_->form) pdf.FORM_OnAfterLoadPage(page, handles_->form);
  rect_ = Rect(0.0, 0.0, pdf.FPDF_GetPageWidthF(page), pdf.FPDF_GetPageHeightF(page));
  // PDFium gives quarter turns, so 3 becomes 270 degrees.
  rotation_ = (pdf.FPDFPage_GetRotation(page) % 4) * 90;
  FS_RECTF bbox{};
  if (pdf.FPDF_GetPageBoundingBox(page, &bbox)) {
    box_ = {bbox.left, bbox.bottom, bbox.right, bbox.top};
  } else {
    // Without a box, the displayed size before rotation still places the page.
    const bool turned = rotation_ == 90 || rotation_ == 270;
    // With rotation 90 and a displayed rect of 792 by 612, the box becomes 0, 0, 612, 792.
    box_ = {0.0, 0.0, turned ? rect_.y1 : rect_.x1, turned ? rect_.x1 : rect_.y1};
  }
  unrotated_ = {box_[2] - box_[0], box_[3] - box_[1]};
}

Page::~Page() { release(); }

// The early return on a null handle makes a second call do nothing. The document is closed only
// when its handle still exists, because after PdfiumHandles::close the page's handle must not be
// passed to PDFium.
void Page::release() {
  if (!handle_) return;
  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  auto page = static_cast<FPDF_PAGE>(handle_);
  handle_ = nullptr;
  objects_.reset();  // their handles die with the page
  path_objects_.reset();
  retouched_.reset();
  if (handles_ && handles_->doc) {
    if (handles_->form) api().FORM_OnBeforeClosePage(page, handles_->form);
    api().FPDF_ClosePage(page);
  }
  handles_.reset();
}

std::string Page::describe() const {
  // The number here is zero-based, while load errors add one.
  return "page " + std::to_string(number_) + " of " + (parent_->name().empty() ? "<memory>" : parent_->name());
}

Pixmap Page::get_pixmap(const RenderOptions& options) {
  if (!handle_) throw std::runtime_error(describe() + " is closed");
  // The negated comparison also rejects NaN.
  if (!(options.dpi > 0.0) || !std::isfinite(options.dpi)) {
    throw std::invalid_argument("the resolution must be a positive number of dots per inch");
  }
  // The scale is pixels per point: 150 dpi gives about 2.0833.
  const double s = options.dpi / 72.0;
  const double W = rect_.width(), H = rect_.height();
  Rect area = options.clip ? (*options.clip & rect_) : rect_;
  // The 0.001 margin stops floating error from adding a pixel: 1275.0004 rounds up to 1275, not
  // 1276. A 612 by 792 page at 150 dpi gives 1275 by 1650 pixels.
  const double px0 = std::floor(area.x0 * s + 0.001), py0 = std::floor(area.y0 * s + 0.001);
  const double px1 = std::ceil(area.x1 * s - 0.001), py1 = std::ceil(area.y1 * s - 0.001);
  // An empty clip still yields a 1 by 1 bitmap.
  const double wd = std::max(1.0, px1 - px0), hd = std::max(1.0, py1 - py0);
  // The size is computed in double so that a huge resolution cannot overflow an int before the
  // budget check.
  const double bytes = wd * hd * 3.0;
  if (bytes > static_cast<double>(MAX_RENDER_BYTES)) {
    throw OutOfMemoryError("cannot allocate a " + std::to_string(static_cast<long long>(wd)) + "x" +
                           std::to_string(static_cast<long long>(hd)) + " bitmap: a render may use at most " +
                           std::to_string(MAX_RENDER_BYTES >> 20) + " MiB - choose a lower resolution");
  }
  const int w = static_cast<int>(wd), h = static_cast<int>(hd);

  int flags = FPDF_REVERSE_BYTE_ORDER;
  if (options.annots) flags |= FPDF_ANNOT;

  prepare_images();

  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  detail::prepare_retouched(*this, s);
  const Api& pdf = api();
  UniqueBitmap bitmap(pdf.FPDFBitmap_CreateEx(w, h, FPDFBitmap_BGR, nullptr, 0));
  if (!bitmap) {
    throw OutOfMemoryError("cannot allocate a " + std::to_string(w) + "x" + std::to_string(h) + " bitmap");
  }
  // The bitmap has no alpha, so it is filled white before the page paints over it.
  pdf.FPDFBitmap_FillRect(bitmap.get(), 0, 0, w, h, 0xFFFFFFFFul);
  // The matrix scales points to pixels and shifts the clip's corner to the bitmap's origin.
  const FS_MATRIX matrix{static_cast<float>(s), 0.0f, 0.0f, static_cast<float>(s),
                         static_cast<float>(-px0), static_cast<float>(-py0)};
  const FS_RECTF clip{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)};
  auto page = static_cast<FPDF_PAGE>(handle_);
  pdf.FPDF_RenderPageBitmapWithMatrix(bitmap.get(), page, &matrix, &clip, flags);
  if (options.annots && handles_->form) {
    // Form fields are drawn at full page size in pixels, offset by the clip's corner, so that they
    // line up with the rendered content.
    pdf.FPDF_FFLDraw(handles_->form, bitmap.get(), page, static_cast<int>(-px0), static_cast<int>(-py0),
                     static_cast<int>(std::nearbyint(W * s)), static_cast<int>(std::nearbyint(H * s)), 0, flags);
  }
  const int stride = pdf.FPDFBitmap_GetStride(bitmap.get());
  const auto* buffer = static_cast<const std::uint8_t*>(pdf.FPDFBitmap_GetBuffer(bitmap.get()));
  // A stride below three bytes per pixel would make the row copies read short rows.
  if (!buffer || stride < w * 3) throw std::runtime_error("PDFium returned no pixels for " + describe());

  Pixmap pm;
  pm.width = w;
  pm.height = h;
  pm.stride = w * 3;
  const std::size_t row = static_cast<std::size_t>(w) * 3;
  // A packed buffer is copied in one piece; otherwise row by row, dropping each row's padding.
  if (static_cast<std::size_t>(stride) == row) {
    pm.samples.assign(buffer, buffer + row * static_cast<std::size_t>(h));
  } else {
    pm.samples.resize(row * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
      std::memcpy(pm.samples.data() + row * static_cast<std::size_t>(y),
                  buffer + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y), row);
    }
  }
  return pm;
}

// The format name is matched without regard to case, and any name other than jpg or jpeg gives
// PNG.
std::vector<std::uint8_t> Pixmap::tobytes(std::string_view output) const {
  const std::string lower = qd::text::ascii_lower(output);
  const RgbView view{width, height, stride, samples};
  if (lower == "jpg" || lower == "jpeg") return encode_jpeg(view, JPEG_QUALITY);
  return encode_png(view);
}

std::unique_ptr<Document> open(const std::string& path, InstalledFaceLookup installed) {
  return std::make_unique<Document>(path, std::nullopt, std::move(installed));
}

std::unique_ptr<Document> open(std::span<const std::uint8_t> bytes, InstalledFaceLookup installed) {
  // The bytes are copied into a vector the Document owns, and PDFium reads that vector.
  return std::make_unique<Document>(std::nullopt, std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                    std::move(installed));
}

const std::map<std::string, std::string>& libraries() {
  // The table is built once. A failing api() only changes the reported version to "?".
  static const std::map<std::string, std::string> table = [] {
    bool loaded = true;
    try {
      api();
    } catch (const std::exception&) {
      loaded = false;  // for information only: the version then reads "?"
    }
    return std::map<std::string, std::string>{{"pdfium", loaded ? PDFIUM_VERSION : "?"},
                                              {"pdfium package", PACKAGE_VERSION}};
  }();
  return table;
}

// Maps a box in unrotated page space to displayed space. With rotation 90, w 612 and h 792, the
// box 0, 0, 100, 50 becomes 742, 0, 792, 100.
Rect Page::displayed(const Rect& b) const {
  const auto [w, h] = unrotated_;
  switch (rotation_) {
    case 90:
      return {h - b.y1, b.x0, h - b.y0, b.x1};
    case 180:
      return {w - b.x1, h - b.y1, w - b.x0, h - b.y0};
    case 270:
      return {b.y0, w - b.x1, b.y1, w - b.x0};
    default:
      return b;
  }
}

}  // namespace qd::pdf
