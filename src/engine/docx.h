#pragma once
// Writes page models as a Word file: one page per model, the page artwork as a
// picture behind the text, the editable text as text boxes in front of it.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/docx_template.h"
#include "engine/log.h"
#include "engine/page_model.h"

namespace qd::engine {

// Writes the pages, in order, to out (replacing any file there). Sections follow
// the page size; failures to embed, parse or save propagate. With a date the
// same pages always give the same bytes; without one the file is dated now.
// Faces that cannot be embedded are warned of on `log`.
void write_docx(const std::vector<PageModel>& pages, const std::filesystem::path& out, const LogSink& log,
                std::optional<std::time_t> date = std::nullopt);

namespace detail {

inline constexpr double EMU_PER_PT = 12700.0;
inline constexpr double WORD_MAX_PAGE_PT = 1584.0;  // 22 inches, Word's longest page side
inline constexpr double PAGE_MARGIN_PT = 18.0;
inline constexpr std::size_t DESCRIPTION_LIMIT = 8000;  // code points of scan text in a picture's description

// The factor that shrinks a page whose longer side exceeds Word's limit; 1.0 for
// every page that fits. Its picture and text boxes shrink by the same factor.
double page_scale(double width, double height);

// Namespace declarations for the outermost element of every fragment: all seven
// prefixes, and the WordprocessingML one alone.
inline constexpr std::string_view NS = docx_template::ALL_DECLARATIONS;
inline constexpr std::string_view NS_W = docx_template::W_DECLARATION;

// Code points XML 1.0 forbids in any form, even as character references.
bool is_xml_illegal(char32_t c);

// Text safe for element content and double-quoted attributes: XML-illegal code
// points (and malformed UTF-8) removed, then & < > " escaped. Apostrophes stay.
std::string esc(std::string_view text);

// Points to EMU, halves to the even neighbour; NaN gives 0, and lengths past
// 2^62 EMU either way are held there.
std::int64_t emu(double points);

// The opening of a floating shape positioned from the page's top-left corner,
// from <wp:anchor> to <wp:wrapNone/>: its relativeHeight is its shape id, and
// it lies behind the text or in front of it. Positions and sizes in EMU.
std::string anchor_head(const std::string& id, bool behind, std::int64_t x, std::int64_t y, const std::string& cx,
                        const std::string& cy);

// The run holding a page's artwork: anchored at the page's top-left corner,
// w x h points, behind the text, its relativeHeight equal to its shape id.
std::string picture_xml(int shape_id, std::string_view name, std::string_view descr, std::string_view rid, double w,
                        double h);

// Shape ids of one written file, pictures and text boxes alike: 1, 2, 3, ... in
// writing order. Each shape's id is also its stacking height, so later shapes lie in front.
struct IdCounter {
  int last = 0;
  int next_id() { return ++last; }
};

}  // namespace detail
}  // namespace qd::engine
