#pragma once
// Opening PDFs through PDFium, their pages, and rendering pages to RGB rasters.
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdfbackend/errors.h"
#include "pdfbackend/geometry.h"
#include "pdfbackend/glyph_shapes.h"
#include "pdfbackend/drawings.h"
#include "pdfbackend/page_edits.h"
#include "pdfbackend/page_images.h"
#include "pdfbackend/page_objects.h"
#include "pdfbackend/text_model.h"

namespace qd::pdf {

class Page;
struct PdfiumHandles;
struct ParserPage;
struct ParserState;
struct PageParse;

// Identifies the content of an opened file: equal for two documents opened on
// the same unchanged input, so that per-page work can be shared between them.
struct DocumentKey {
  std::string kind;  // "file" or "mem"
  std::string path;  // real path (kind "file")
  std::uintmax_t size = 0;
  std::int64_t mtime_ns = 0;
  std::string sha1;  // 40 lowercase hex digits (kind "mem")

  friend bool operator==(const DocumentKey&, const DocumentKey&) = default;
  friend auto operator<=>(const DocumentKey&, const DocumentKey&) = default;
};

// An opaque RGB raster, rows top to bottom, no padding.
struct Pixmap {
  int width = 0;
  int height = 0;
  int n = 3;
  int stride = 0;
  std::vector<std::uint8_t> samples;
  bool alpha = false;

  // "png" (any case) or anything unknown gives PNG; "jpg"/"jpeg" give JPEG of quality 95.
  std::vector<std::uint8_t> tobytes(std::string_view output = "png") const;
};

// A filled text field of an interactive form as its widget shows it.
struct TextField {
  Rect rect;                 // the widget's box in page coordinates
  std::string value;         // UTF-8; lines apart by "\n" in a multi-line field
  double font_size = 0;      // points; 0 when the field sizes its text to fit
  std::uint32_t color = 0;   // 0xRRGGBB
  bool multiline = false;
};

struct RenderOptions {
  double dpi = 72.0;
  bool annots = true;
  std::optional<Rect> clip;  // in displayed-page coordinates
};

// Renders larger than this many bytes of raster are refused before PDFium is asked.
inline constexpr std::uint64_t MAX_RENDER_BYTES = 1ull << 30;

class Document {
 public:
  // At least one of path and stream is required; with both, the bytes are opened
  // and keyed and the path only names the document. Without `installed`, no
  // glyph is read by its shape.
  Document(std::optional<std::string> path, std::optional<std::vector<std::uint8_t>> stream,
           InstalledFaceLookup installed = {});
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const std::string& name() const { return name_; }
  bool needs_pass() const { return needs_pass_; }
  const DocumentKey& key() const { return key_; }
  bool has_forms() const { return forms_; }
  int page_count() const;
  int size() const { return page_count(); }

  // Negative indices count from the end. Throws "document is encrypted" without
  // a PDFium document and "page not in document" out of range.
  std::shared_ptr<Page> page(int index);
  std::shared_ptr<Page> operator[](int index) { return page(index); }
  // The displayed size of page `index` (rotation applied) as our parser reads
  // its dictionary, without loading it; none when it cannot be told.
  std::optional<std::pair<double, double>> page_size(int index);
  std::vector<std::shared_ptr<Page>> pages();

  // Page indices held open, least recently used first (for tests and diagnostics).
  std::vector<int> open_page_indices() const;

  void close();

  // Number of large images of this document already converted (image preparation).
  int converted = 0;

  // --- PDF parser state (parser_pages.cpp) ---
  // The parser's pages, opened on first use and kept; empty when the parser
  // cannot read the file.
  const std::vector<ParserPage>& parser_pages();
  // The parser with its page list, font cache and font information table.
  ParserState& parser_state();

 private:
  friend class Page;
  std::string name_;
  std::optional<std::vector<std::uint8_t>> stream_;
  InstalledFaceLookup installed_faces_;
  bool needs_pass_ = false;
  bool forms_ = false;
  int page_count_ = 0;
  DocumentKey key_;
  std::shared_ptr<PdfiumHandles> handles_;
  std::list<std::pair<int, std::shared_ptr<Page>>> pages_;  // least recently used first
  std::vector<std::weak_ptr<Page>> handed_out_;
  // Declared after stream_: the parser reads those bytes, so it must go first.
  std::shared_ptr<ParserState> parser_;
};

inline constexpr int PAGES_OPEN = 3;

class Page {
 public:
  Page(Document& parent, int number);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  Document& parent() const { return *parent_; }
  int number() const { return number_; }
  const Rect& rect() const { return rect_; }
  int rotation() const { return rotation_; }
  // (left, bottom, right, top) in PDF user space: media box cut by crop box.
  const std::array<double, 4>& box() const { return box_; }
  std::pair<double, double> unrotated() const { return unrotated_; }
  // A box in page coordinates (the unrotated page, as the structured text
  // gives them) moved to the displayed page, which renders show. Corners move
  // without reordering, so an inverted (empty) box stays inverted.
  Rect displayed(const Rect& box) const;

  Pixmap get_pixmap(const RenderOptions& options = {});
  Pixmap get_pixmap(double dpi) { return get_pixmap(RenderOptions{dpi, true, std::nullopt}); }

  // "page {number} of {name}"
  std::string describe() const;

  // The raw PDFium page handle, valid while the page is open (for the PDF layer only).
  void* raw_handle() const { return handle_; }
  // The document's form handle; nullptr without an interactive form (for the PDF layer only).
  void* form_handle() const;

  // --- Filled text fields of an interactive form (form_fields.cpp) ---
  // The visible text fields that hold a value, in annotation order.
  std::vector<TextField> text_fields();
  // Hides those fields' widgets from this page's renders, so that a value
  // written as text is not also in the picture; the number hidden.
  int hide_text_fields();

  // --- Interpretation of the page's content (parse_cache.cpp) ---
  // Made on first use from the shared parse result; the run records are this
  // page's own copies, free to edit.
  PageParse& parsed();

  // --- PDFium's objects of the page (page_objects.cpp) ---
  // Built on first use and kept: edits switch objects off, never remove them,
  // so indices into the list stay valid.
  const std::vector<PageObject>& objects();

  // --- Drawings and images (drawings.cpp, page_images.cpp) ---
  // One record per painted path, in content order; made anew by each call.
  std::vector<Drawing> get_drawings();
  // The fill colour of path `index` of the parse result: from the renderer's
  // matching path object when there is one, else from the content's colour.
  // Resolved once per parse result and kept in the shared path record.
  Rgb path_fill(std::size_t index);
  // The distinct images, in order of first appearance; shadings are not listed.
  std::vector<PageImage> get_images();
  // One record per image or shading painted, in content order.
  std::vector<ImageInfo> get_image_info();
  // Replaces large, slowly rendered images by RGB bitmaps once the page is
  // worth it; get_pixmap calls it before every render.
  void prepare_images();

  // --- Structured text (text_model.cpp, text_runs.cpp) ---
  // kind is "text", "dict" or "rawdict" in any case; anything else throws
  // std::invalid_argument "unsupported text format '{kind}'". "text" gives the
  // plain text, the others the page's cached structure. Code that knows what
  // it wants calls text_page or plain_text instead.
  TextResult get_text(std::string_view kind);
  // The page's cached structure: characters one by one ("rawdict") or each
  // span's text as a whole ("dict").
  std::shared_ptr<const TextPage> text_page(TextDetail level);
  std::string plain_text();
  // One record per text run that has a glyph, in run order.
  std::vector<TraceRecord> get_texttrace();
  // Forgets the structured text, so that the next get_text rebuilds it from
  // the runs as they now stand (after an edit of the page's text).
  void invalidate();
  // Whether the runs were paired one to one with the renderer's text objects;
  // none before the parse result was first made.
  std::optional<bool> mapped() const { return mapped_; }

  // --- Edits in memory before a render (page_edits.cpp) ---
  // Rectangles are in page coordinates, like the structured text's boxes.
  // Switches every text object, forms included, to the invisible render mode;
  // returns how many took the change.
  int hide_text();
  // Switches off every text object, or with rectangles those whose bounds
  // overlap one of them with positive area (an empty list switches off none).
  // Returns the number of characters still on the page.
  int remove_text(const std::optional<std::vector<Rect>>& rects = std::nullopt);
  // Switches off the path objects lying inside a rectangle (covered) or
  // overlapping one; returns how many were switched off.
  int remove_paths(const std::vector<Rect>& rects, bool covered = true);
  // What the last get_pixmap drew otherwise than the file asks, one line per
  // distinct problem (for the conversion's warnings).
  const std::vector<std::string>& render_problems() const { return render_problems_; }

 private:
  friend class Document;
  friend std::vector<RetouchedPath>& detail::retouched_paths(Page& page);
  friend void detail::prepare_retouched(Page& page, double scale);
  void release();  // closes the PDFium page; idempotent

  Document* parent_;
  std::shared_ptr<PdfiumHandles> handles_;
  int number_;
  void* handle_ = nullptr;
  Rect rect_;
  int rotation_ = 0;
  std::array<double, 4> box_{};
  std::pair<double, double> unrotated_{};
  std::shared_ptr<PageParse> parsed_;
  std::optional<std::vector<PageObject>> objects_;
  // The path objects matched against path records; reset with objects_.
  const detail::PathObjects& path_objects();
  std::optional<detail::PathObjects> path_objects_;
  bool images_ready_ = false;  // image preparation settled for this page

  // Pairs the runs with the renderer's text objects and takes their colours,
  // opacity and render mode; once, when the parse result is first made.
  void map_runs();
  std::optional<bool> mapped_;
  TextCache text_cache_;
  bool removed_all_text_ = false;  // page edits: all text removed from unpaired runs
  bool hidden_ = false;            // page edits: all text switched to render mode 3
  // Page edits: paths whose opacity follows the scale, built at the first render.
  std::optional<std::vector<RetouchedPath>> retouched_;
  std::optional<double> retouched_scale_;   // the scale their alphas were last set for
  std::vector<std::string> render_problems_;  // what that scale's render draws otherwise than the file
};

// Opens a PDF from a path.
std::unique_ptr<Document> open(const std::string& path, InstalledFaceLookup installed = {});
// Opens a PDF held in memory; the bytes are copied.
std::unique_ptr<Document> open(std::span<const std::uint8_t> bytes, InstalledFaceLookup installed = {});

// Library name to version text, for information only.
const std::map<std::string, std::string>& libraries();

namespace detail {
// One re-entrant lock for the layer: every PDFium call and every module cache.
std::recursive_mutex& lock();
}  // namespace detail

}  // namespace qd::pdf
