// The process-wide cache of page parse results, and the page's own view of its result.
#include <list>
#include <mutex>
#include <utility>

#include "pdfbackend/interpreter.h"
#include "pdfbackend/read_problems.h"

namespace qd::pdf {

namespace {

// Entries are keyed by (document key, page index), least recently used first. `interpreted` counts
// the parses parse_page has run, and clearing the entries does not reset it.
struct ParseCache {
  std::list<std::pair<std::pair<DocumentKey, int>, std::shared_ptr<const Parsed>>> entries;  // LRU first
  std::size_t interpreted = 0;
};

ParseCache& parse_cache() {
  static ParseCache cache;  // guarded by detail::lock()
  return cache;
}

// The problems of the fonts the page showed text in, told on every page that
// uses them: a page read again after the cache let it go must tell them again.
void add_font_problems(const Collector& collector, const FontInfoTable& fontinfo,
                       std::vector<std::string>& problems) {
  // Each font's own problems are joined by those its FontInfoTable entry records, and each is
  // reported with the font's names in front. For example, resource F1 with base font Helvetica and
  // line "x" gives "font F1 (Helvetica): x". An empty base font gives "font F1: x".
  for (const auto& [resource_name, font] : collector.fonts_used) {
    std::vector<std::string> lines = font->problems();
    if (const auto it = fontinfo.find(font.get()); it != fontinfo.end() && it->second.info) {
      for (const std::string& line : it->second.info->problems) add_problem(lines, line);
    }
    for (const std::string& line : lines) {
      std::string problem = "font ";
      problem += resource_name;
      if (!font->base_font().empty()) {
        problem += " (";
        problem += font->base_font();
        problem += ")";
      }
      problem += ": ";
      problem += line;
      add_problem(problems, std::move(problem));
    }
  }
}

}  // namespace

namespace detail {

// An index outside the parser's pages gives ok=false, a single problem and empty results. If the
// content throws, ok is set to false, but everything collected before the damage is still kept.
std::shared_ptr<Parsed> interpret_page(ParserState& parser, int index, const Box& page_box) {
  auto result = std::make_shared<Parsed>();
  if (index < 0 || static_cast<std::size_t>(index) >= parser.pages.size()) {
    result->ok = false;
    result->problems.emplace_back("the parser could not find the page - its text and drawings are not read");
  } else {
    ParserPage page = parser.pages[static_cast<std::size_t>(index)];
    Collector collector(page_box, parser.fontinfo);
    if (page.resources_unreadable) {
      add_problem(collector.problems, "resources could not be read - the fonts, images and colours they name are lost");
    }
    try {
      Interpreter interpreter(parser, collector);
      interpreter.render_contents(page.resources, page.content_streams(), IDENTITY);
    } catch (const std::exception&) {
      result->ok = false;
      add_problem(collector.problems, "the page's content could not be read to its end - what follows the damage is lost");
    }
    // This runs after the catch, so it also closes the tags left open by content that stopped
    // early.
    collector.close_open_tags();
    result->problems = std::move(collector.problems);
    // Font problems are appended after the content's own problems.
    add_font_problems(collector, parser.fontinfo, result->problems);
    result->glyphs = std::move(collector.glyphs);
    result->runs = std::move(collector.runs);
    result->paths = std::move(collector.paths);
    result->images = std::move(collector.images);
    result->image_names = std::move(collector.image_names);
    result->image_slow = std::move(collector.image_slow);
  }
  return result;
}

// The lookup and the store each take the lock, but the interpretation between them holds it only
// if the caller already did. Two callers may therefore interpret the same page at once.
std::shared_ptr<const Parsed> parse_page(Document& document, int index, const Box& page_box) {
  auto key = std::make_pair(document.key(), index);
  {
    std::lock_guard<std::recursive_mutex> guard(detail::lock());
    auto& entries = parse_cache().entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->first == key) {
        // A hit moves to the end, as the most recently used entry.
        entries.splice(entries.end(), entries, it);
        return entries.back().second;
      }
    }
  }

  std::shared_ptr<const Parsed> result = interpret_page(document.parser_state(), index, page_box);

  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  auto& cache = parse_cache();
  ++cache.interpreted;
  auto& entries = cache.entries;
  // Another call may have stored this key while the page was interpreted; dropping that entry
  // keeps each key in the list once.
  entries.remove_if([&](const auto& e) { return e.first == key; });
  entries.emplace_back(std::move(key), result);
  while (entries.size() > PARSED_MAX) entries.pop_front();
  return result;
}

}  // namespace detail

// The first call wraps the shared, const result together with its own copy of the runs, and
// map_runs then runs once for this page.
PageParse& Page::parsed() {
  if (!parsed_) {
    auto shared = detail::parse_page(*parent_, number_, box_);
    parsed_ = std::make_shared<PageParse>(PageParse{shared, shared->runs});
    map_runs();
  }
  return *parsed_;
}

namespace detail {

void clear_parse_cache() {
  std::lock_guard<std::recursive_mutex> guard(lock());
  parse_cache().entries.clear();
}

std::size_t parse_cache_size() {
  std::lock_guard<std::recursive_mutex> guard(lock());
  return parse_cache().entries.size();
}

std::size_t pages_interpreted() {
  std::lock_guard<std::recursive_mutex> guard(lock());
  return parse_cache().interpreted;
}

}  // namespace detail

}  // namespace qd::pdf
