// `inspect`: facts about one page as JSON, for debugging and for measuring extraction.
#include <charconv>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/inspect_model.h"
#include "engine/extraction.h"
#include "engine/log.h"
#include "fonts/faces.h"
#include "pdfbackend/document.h"
#include "pdfbackend/interpreter.h"
#include "text/text.h"

namespace qd::app {
namespace {

nlohmann::json key_json(const qd::pdf::DocumentKey& key) {
  nlohmann::json j;
  j["kind"] = key.kind;
  if (key.kind == "file") {
    j["path"] = key.path;
    j["size"] = key.size;
    j["mtime_ns"] = key.mtime_ns;
  } else {
    j["sha1"] = key.sha1;
  }
  return j;
}

nlohmann::json page_json(qd::pdf::Document& doc, qd::pdf::Page& page) {
  nlohmann::json j;
  j["page"] = page.number() + 1;
  j["page_count"] = doc.page_count();
  j["width"] = page.rect().width();
  j["height"] = page.rect().height();
  j["rotation"] = page.rotation();
  const auto& box = page.box();
  j["box"] = {box[0], box[1], box[2], box[3]};
  j["unrotated"] = {page.unrotated().first, page.unrotated().second};
  j["key"] = key_json(doc.key());
  return j;
}

// What the page interpreter collected: counts, and the glyph characters in
// content order (image markers left out) with their geometry, for checking
// extraction by eye.
nlohmann::json glyphs_json(qd::pdf::Page& page) {
  const qd::pdf::PageParse& parsed = page.parsed();
  std::u32string chars;
  std::size_t glyphs = 0;
  nlohmann::json records = nlohmann::json::array();
  for (const auto& entry : parsed.glyphs()) {
    if (const auto* g = std::get_if<qd::pdf::GlyphRecord>(&entry)) {
      chars += g->c;
      ++glyphs;
      records.push_back({qd::text::u32_to_utf8(std::u32string(1, g->c)), g->px, g->py, g->qx, g->qy, g->extra});
    }
  }
  nlohmann::json j;
  j["ok"] = parsed.ok();
  j["runs"] = parsed.runs.size();
  j["paths"] = parsed.paths().size();
  j["images"] = parsed.images().size();
  j["glyphs"] = glyphs;
  j["chars"] = qd::text::u32_to_utf8(chars);
  // character, origin, end point, whether it is a code point without a glyph
  j["records"] = std::move(records);
  return j;
}

nlohmann::json box_json(const qd::pdf::Box& b) { return {b[0], b[1], b[2], b[3]}; }

nlohmann::ordered_json text_box_json(const qd::pdf::Box& b) { return {b[0], b[1], b[2], b[3]}; }

// The structured text with the keys the engine reads, for "dict" and "rawdict".
nlohmann::ordered_json text_page_json(const qd::pdf::TextPage& page) {
  nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
  for (const auto& block : page.blocks) {
    nlohmann::ordered_json b;
    b["type"] = static_cast<int>(block.type);
    b["number"] = block.number;
    b["bbox"] = text_box_json(block.bbox);
    if (block.type == qd::pdf::BlockType::image) {
      blocks.push_back(std::move(b));
      continue;
    }
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    for (const auto& line : block.lines) {
      nlohmann::ordered_json spans = nlohmann::ordered_json::array();
      for (const auto& span : line.spans) {
        nlohmann::ordered_json s;
        s["size"] = span.size;
        s["flags"] = span.flags;
        s["bidi"] = span.bidi;
        s["char_flags"] = span.char_flags;
        s["font"] = span.font;
        s["color"] = span.color;
        s["alpha"] = span.alpha;
        s["ascender"] = span.ascender;
        s["descender"] = span.descender;
        s["origin"] = {span.origin.x, span.origin.y};
        s["bbox"] = text_box_json(span.bbox);
        if (page.chars) {
          nlohmann::ordered_json chars = nlohmann::ordered_json::array();
          for (const auto& ch : span.chars) {
            nlohmann::ordered_json c{{"origin", {ch.origin.x, ch.origin.y}},
                                     {"bbox", text_box_json(ch.bbox)},
                                     {"c", qd::text::u32_to_utf8(std::u32string(1, ch.c))}};
            if (ch.bare) c["bare"] = true;
            if (ch.upright != ch.bbox) c["upright"] = text_box_json(ch.upright);
            chars.push_back(std::move(c));
          }
          s["chars"] = std::move(chars);
        } else {
          s["text"] = span.text;
        }
        spans.push_back(std::move(s));
      }
      lines.push_back({{"spans", std::move(spans)},
                       {"wmode", line.wmode},
                       {"dir", {line.dir.x, line.dir.y}},
                       {"bbox", text_box_json(line.bbox)}});
    }
    b["lines"] = std::move(lines);
    blocks.push_back(std::move(b));
  }
  return {{"width", page.width}, {"height", page.height}, {"blocks", std::move(blocks)}};
}

nlohmann::json point_json(const qd::pdf::Point& p) { return {p.x, p.y}; }

// Every drawing record with its fill and segments.
nlohmann::json drawings_json(qd::pdf::Page& page) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& d : page.get_drawings()) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : d.items()) {
      nlohmann::json i = nlohmann::json::array({std::string(1, item.kind)});
      for (const auto& p : item.points) i.push_back(point_json(p));
      items.push_back(std::move(i));
    }
    const auto fill = d.fill(page);
    out.push_back({{"rect", {d.rect.x0, d.rect.y0, d.rect.x1, d.rect.y1}},
                   {"type", d.type},
                   {"fill", fill ? nlohmann::json(*fill) : nlohmann::json(nullptr)},
                   {"items", std::move(items)}});
  }
  return out;
}

// The distinct images and the record of every image or shading painted.
nlohmann::json images_json(qd::pdf::Page& page) {
  nlohmann::json images = nlohmann::json::array();
  for (const auto& image : page.get_images()) {
    images.push_back({{"object_number", image.object_number ? nlohmann::json(*image.object_number) : nullptr},
                      {"name", image.name}});
  }
  nlohmann::json info = nlohmann::json::array();
  for (const auto& record : page.get_image_info()) {
    info.push_back({{"bbox", box_json(record.bbox)}, {"name", record.name}});
  }
  return {{"images", std::move(images)}, {"info", std::move(info)}};
}

}  // namespace

long parse_page_number(const std::string& text) {
  long number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size() || number < 1) {
    throw UsageError("--page takes a page number from 1, not '" + text + "'");
  }
  return number;
}

int run_inspect(const InspectOptions& opts) {
  const std::string& pdf = opts.pdf;
  const std::string& what = opts.what;
  const long page_number = opts.page;
  if (what != "page" && what != "glyphs" && what != "text" && what != "dict" && what != "rawdict" &&
      what != "drawings" && what != "images" && what != "model" && what != "lines") {
    std::cerr << "quirelle-davoz: --what takes one of: page, glyphs, text, dict, rawdict, drawings, images, model, "
                 "lines\n";
    return EXIT_USAGE;
  }
  try {
    auto doc = qd::pdf::open(pdf, qd::fonts::same_outline_face);
    if (doc->needs_pass()) {
      std::cerr << "quirelle-davoz: " << pdf << " is password-protected\n";
      return EXIT_FILE_FAILED;
    }
    if (page_number > doc->page_count()) {
      std::cerr << "quirelle-davoz: " << pdf << " has " << doc->page_count() << " page(s), not " << page_number
                << "\n";
      return EXIT_FILE_FAILED;
    }
    auto page = doc->page(static_cast<int>(page_number - 1));
    if (what == "text") {
      std::cout << page->plain_text() << std::flush;
      return EXIT_DONE;
    }
    if (what == "dict" || what == "rawdict") {
      const auto text = std::get<std::shared_ptr<const qd::pdf::TextPage>>(page->get_text(what));
      // Font names come from the file; a stray byte must not lose the page.
      const auto replace = nlohmann::ordered_json::error_handler_t::replace;
      std::cout << text_page_json(*text).dump(2, ' ', false, replace) << std::endl;
      return EXIT_DONE;
    }
    if (what == "model" || what == "lines") {
      const qd::engine::PageModel pm = qd::engine::extract_page(*page, qd::engine::standard_streams());
      if (what == "lines") {
        std::cout << model_lines(pm) << std::flush;
      } else {
        // Texts come from the file; a stray byte must not lose the page.
        std::cout << model_json(pm).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
      }
      return EXIT_DONE;
    }
    if (what == "drawings" || what == "images") {
      const nlohmann::json out = what == "drawings" ? drawings_json(*page) : images_json(*page);
      // Image names come from the file; a stray byte must not lose the page.
      std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
      return EXIT_DONE;
    }
    const nlohmann::json out = what == "glyphs" ? glyphs_json(*page) : page_json(*doc, *page);
    std::cout << out.dump(2) << std::endl;
    return EXIT_DONE;
  } catch (const std::exception& e) {
    std::cerr << "quirelle-davoz: " << pdf << ": " << e.what() << "\n";
    return EXIT_FILE_FAILED;
  }
}

}  // namespace qd::app
