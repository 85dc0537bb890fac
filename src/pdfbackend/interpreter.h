#pragma once
// Runs a page's content streams and hands what they draw to a Collector, and
// keeps the result of each page in a small process-wide cache so that the two
// open copies of a file share one interpretation.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdfbackend/collector.h"
#include "pdfbackend/content_tokens.h"
#include "pdfbackend/document.h"
#include "pdfbackend/parser_pages.h"
#include "text/text.h"

namespace qd::pdf {

// What one page's content drew. Shared read-only by every open copy of the file.
struct Parsed {
  std::vector<GlyphEntry> glyphs;
  std::vector<Run> runs;
  std::vector<PathRecord> paths;
  std::vector<ImageEntry> images;
  std::vector<ImageName> image_names;
  std::vector<bool> image_slow;
  bool ok = true;  // false when the page was not found or its run ended on an error
  // What could not be read and changed the result, one line per distinct
  // problem ("font F3 (Foo): widths could not be read - default widths used").
  std::vector<std::string> problems;
};

// A page's view of its parse result: everything shared except the run records,
// which each page edits on its own copy.
struct PageParse {
  std::shared_ptr<const Parsed> shared;
  std::vector<Run> runs;

  const std::vector<GlyphEntry>& glyphs() const { return shared->glyphs; }
  const std::vector<PathRecord>& paths() const { return shared->paths; }
  const std::vector<ImageEntry>& images() const { return shared->images; }
  const std::vector<ImageName>& image_names() const { return shared->image_names; }
  const std::vector<bool>& image_slow() const { return shared->image_slow; }
  bool ok() const { return shared->ok; }
  const std::vector<std::string>& problems() const { return shared->problems; }
};

// Forms nested deeper than this are not run: each level is a native stack frame.
inline constexpr int MAX_FORM_DEPTH = 32;
// Decoded content one page may read, forms included; a stream that would go
// beyond it is skipped whole, so that a decompression bomb costs that stream's
// content, not the process.
inline constexpr std::size_t MAX_CONTENT_BYTES = std::size_t{256} << 20;
// Forms drawing forms many times each multiply: ten levels of ten draws are
// ten billion draws from a few hundred bytes. Past this many draws on one page
// further forms are not run.
inline constexpr std::size_t MAX_FORM_DRAWS = 100'000;

// What one page may still cost, shared by its interpreter and those of its
// forms: the content bytes above count every time a form is drawn again.
struct PageBudget {
  std::size_t content_bytes = MAX_CONTENT_BYTES;
  std::size_t form_draws = MAX_FORM_DRAWS;
};

class Interpreter {
 public:
  Interpreter(ParserState& parser, Collector& collector);

  // Sets up the resources, resets the state to the given CTM and runs the streams.
  void render_contents(QPDFObjectHandle resources, const std::vector<QPDFObjectHandle>& streams,
                       const Matrix& ctm);

  // A fresh interpreter for a form: it will not run the streams that led to it.
  Interpreter subinterp() const;

 private:
  struct GraphicsState {
    Matrix ctm = IDENTITY;
    ColorState colors;
    TextState text;
  };
  enum class Code : std::uint8_t;
  struct Dispatch {
    Code code;
    int nargs;
  };

  Interpreter(ParserState& parser, Collector& collector, int depth, std::shared_ptr<PageBudget> budget);
  void init_resources(QPDFObjectHandle resources);
  void execute(const std::vector<QPDFObjectHandle>& streams);
  const Dispatch& dispatch(Op op);
  void call(Code code, std::vector<Operand>& args);
  void apply_pending_clip();
  void paint(bool stroke, bool fill, bool even_odd);
  void show(const std::vector<TextElement>& seq);
  void next_line();
  void set_color(bool stroking);
  void draw_xobject(const std::string& name);
  void draw_inline_image(const InlineImage& image);
  void begin_marked(const Operand& properties);

  ParserState& parser_;
  Collector& collector_;
  int depth_;
  std::shared_ptr<PageBudget> budget_;
  QPDFObjectHandle resources_;
  std::map<std::string, std::shared_ptr<const PdfFont>> fonts_;
  std::map<std::string, QPDFObjectHandle> xobjects_;
  std::map<std::string, ColorSpace> spaces_;
  std::shared_ptr<const PdfFont> default_font_;

  GraphicsState gs_;
  std::vector<GraphicsState> saved_;
  std::size_t unsaved_q_ = 0;  // q beyond the saved-state bound, matched by Q
  Path path_;
  std::vector<Operand> operands_;
  bool clip_pending_ = false;
  std::vector<Dispatch> dispatch_cache_;
  std::vector<QPDFObjGen> stream_ids_;
  std::vector<QPDFObjGen> parent_stream_ids_;
};

namespace detail {

// The page's result, from the cache or interpreted now. page_box is the page's
// (left, bottom, right, top).
std::shared_ptr<const Parsed> parse_page(Document& document, int index, const Box& page_box);
// The page interpreted now, bypassing the cache and needing only the parser's
// own view of the file, so that it runs without the rendering library.
std::shared_ptr<Parsed> interpret_page(ParserState& parser, int index, const Box& page_box);

inline constexpr std::size_t PARSED_MAX = 6;

// Empties the parse cache (tests).
void clear_parse_cache();
// How many results the parse cache holds, and how many pages were interpreted
// since the process started (tests).
std::size_t parse_cache_size();
std::size_t pages_interpreted();
}  // namespace detail

}  // namespace qd::pdf
