#pragma once
// The output device of the page interpreter: it records, in content order and
// in page coordinates, every glyph shown, one run record per text-showing
// operation, every painted path, and every image and shading. These records
// are the shared formats the text model, drawing access and page edits read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "pdfbackend/font_info.h"
#include "pdfbackend/geometry.h"
#include "pdfbackend/pdf_font.h"

namespace qd::pdf {

struct InlineImage;

// A colour space as the interpreter knows it: its family name and how many
// components a colour in it has.
struct ColorSpace {
  std::string name = "DeviceGray";
  int ncomponents = 1;
  friend bool operator==(const ColorSpace&, const ColorSpace&) = default;
};

// One number (gray), a sequence of numbers, or, for a pattern, the pattern's
// name with any numbers given before it.
struct ColorValue {
  std::vector<double> values{0.0};
  bool scalar = true;    // one number given as one number, not a sequence of one
  std::string pattern;   // a pattern's resource name; ignored by colour conversion
  friend bool operator==(const ColorValue&, const ColorValue&) = default;
};

struct ColorState {
  ColorSpace ncs;
  ColorValue ncolor;
  ColorSpace scs;
  ColorValue scolor;
};

// One glyph. Flat on purpose: a floor plan may carry millions of them.
struct GlyphRecord {
  char32_t c = 0;
  double px = 0, py = 0;    // origin on the baseline
  double qx = 0, qy = 0;    // origin advanced by the glyph's width, spacing left out
  double ax = 0, ay = 0;    // ascender vector
  double dx = 0, dy = 0;    // descender vector
  double size = 0;          // sqrt |det| of the text rendering matrix
  double dirx = 1, diry = 0;
  int run = 0;              // index into the page's run records
  bool extra = false;       // a character with no glyph of its own
  bool bare = false;        // the code itself: no ToUnicode entry, no glyph name that means anything
  int bt = 0;               // BT operators met so far on the page
  std::optional<Box> clip;  // may be inverted (an empty clip)
};

// Where an image or shading was painted, in glyph-stream order.
struct ImageMarker {
  Box box{};
};

using GlyphEntry = std::variant<GlyphRecord, ImageMarker>;

// One per text-showing operator. Pages keep private copies: colours, mode,
// pairing and liveness are filled in and edited later per open copy.
struct Run {
  std::shared_ptr<const FontInfo> font;
  int mode = 0;
  ColorSpace ncs;
  ColorValue ncolor;
  ColorSpace scs;
  ColorValue scolor;
  std::optional<std::uint32_t> fill;    // 0xRRGGBB
  std::optional<std::uint32_t> stroke;  // 0xRRGGBB
  double alpha = 1.0;
  double salpha = 1.0;
  const void* obj = nullptr;  // the paired renderer text object, if any
  bool alive = true;
  int nglyphs = 0;
};

struct PathRecord {
  Box box{};
  bool filled = false;
  bool stroked = false;
  std::string kinds;           // 'l' or 'c' per segment
  std::vector<double> points;  // x, y pairs: 2 points per line, 4 per curve
  ColorSpace ncs;
  ColorValue ncolor;
  // Resolved once, when drawing access first asks, on a record otherwise shared
  // read-only between the open copies of a file.
  mutable std::optional<std::uint32_t> fill_rgb;
};

struct ImageEntry {
  Box box{};         // unclipped, page coordinates
  std::string name;  // resource name, inline image identifier, or "shading"
  double pixel_width = 0;  // the image's own samples; 0 for a shading
  double pixel_height = 0;
};

struct ImageName {
  std::string name;
  std::optional<int> object_number;
};

// The font-information table of a document: one FontInfo per font object. The
// font is kept alive with its entry so that its address never names another.
struct FontInfoEntry {
  std::shared_ptr<const PdfFont> font;
  std::shared_ptr<const FontInfo> info;
};
using FontInfoTable = std::unordered_map<const PdfFont*, FontInfoEntry>;

// The part of the text state a text-showing operation reads and updates.
struct TextState {
  std::shared_ptr<const PdfFont> font;  // none before any Tf
  double size = 0;                      // Tfs
  double scaling = 100;                 // Tz, percent
  double char_spacing = 0;              // Tc
  double word_spacing = 0;              // Tw
  double leading = 0;                   // TL
  double rise = 0;                      // Ts
  std::optional<int> render_mode;       // Tr
  Matrix line_matrix = IDENTITY;        // at the start of the current line
  double pen_x = 0, pen_y = 0;          // from the line matrix's origin, text space
};

// A TJ element: a number moves the pen, a byte string is shown.
using TextElement = std::variant<double, std::string>;

struct PathSegment {
  char op = 'm';  // m l c v y h
  std::array<double, 6> v{};
};
using Path = std::vector<PathSegment>;

// What the slow-image test reads from an image's dictionary.
struct ImageTraits {
  bool masked = false;
  double width = 0;
  double height = 0;
  std::string space;  // the colour space's family name
};
ImageTraits image_traits(QPDFObjectHandle stream);
ImageTraits image_traits(const InlineImage& image);

namespace detail {

// True for a large image without masks whose colour space the renderer
// converts anew at every render: worth converting to RGB once.
bool slow_image(const ImageTraits& traits);

// 0xRRGGBB for a colour the renderer gives no RGB for; black when unknown.
std::uint32_t fallback_rgb(const ColorSpace* space, const ColorValue& value);

}  // namespace detail

// Records of one kind kept for one page: far beyond any real page (a floor
// plan of 20 MB carries about a million), so that only hostile content loses
// its excess instead of exhausting memory.
inline constexpr std::size_t MAX_RECORDS = 4'000'000;
// Marked-content nesting kept; deeper openings are only counted, so that their
// closings still pair.
inline constexpr std::size_t MAX_OPEN_TAGS = 4096;

namespace detail {
// For each character of a marked-content replacement text, the held glyph it
// replaces (only as many as there are glyphs).
std::vector<std::size_t> replacement_glyphs(std::u32string_view text, std::span<const GlyphRecord> held);
}  // namespace detail

class Collector {
 public:
  // page_box: (left, bottom, right, top) in PDF user space.
  Collector(const Box& page_box, FontInfoTable& fontinfo);

  void render_string(TextState& ts, const std::vector<TextElement>& seq, const ColorState& colors);
  void paint_path(const ColorState& colors, bool stroke, bool fill, bool even_odd, const Path& path);
  void render_image(const std::string& name, const ImageTraits& traits, std::optional<int> object_number);
  void shade();

  void begin_figure(const Box& bbox, const Matrix& matrix);
  void end_figure();

  // A replacement text (UTF-32) makes the sequence's glyphs show that text.
  void begin_tag(std::optional<std::u32string> replacement);
  void end_tag();
  // Closes what is still open without applying replacement texts.
  void close_open_tags();

  void intersect_clip(const Box& user_lbrt);
  std::optional<Box> path_box(const Path& path) const;

  void count_bt() { ++bt_; }
  void push_clip() { clip_stack_.push_back(clip_); }
  void pop_clip() {
    if (clip_stack_.empty()) return;
    clip_ = clip_stack_.back();
    clip_stack_.pop_back();
  }
  const std::optional<Box>& clip() const { return clip_; }
  Matrix ctm = IDENTITY;

  // A page-unique identifier for the next inline image.
  std::string next_inline_name() { return "inline-image-" + std::to_string(++inline_images_); }

  std::vector<Run> runs;
  std::vector<GlyphEntry> glyphs;
  std::vector<PathRecord> paths;
  std::vector<ImageEntry> images;
  std::vector<ImageName> image_names;
  std::vector<bool> image_slow;
  // What went wrong while the page was read (read_problems.h).
  std::vector<std::string> problems;
  // The fonts text was shown in, by the resource name it was first selected
  // under, so that their problems are told with the page.
  std::vector<std::pair<std::string, std::shared_ptr<const PdfFont>>> fonts_used;
  void note_font_use(const std::string& resource_name, const std::shared_ptr<const PdfFont>& font);

 private:
  struct TagEntry {
    std::optional<std::u32string> replacement;  // none: a plain marker
    std::vector<GlyphRecord> held;
  };
  void emit(std::vector<GlyphRecord>&& records);
  std::shared_ptr<const FontInfo> info_for(const PdfFont* font) const;

  double left_;
  double top_;
  FontInfoTable& fontinfo_;
  std::vector<std::pair<Matrix, std::optional<Box>>> figures_;
  std::vector<TagEntry> tags_;
  std::size_t uncounted_tags_ = 0;  // opened beyond MAX_OPEN_TAGS
  int bt_ = 0;
  std::optional<Box> clip_;
  std::vector<std::optional<Box>> clip_stack_;
  int inline_images_ = 0;
};

}  // namespace qd::pdf
