// `inspect`: facts about one page as JSON, for debugging and for measuring extraction.
#include <charconv>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/cli.h"
#include "pdfbackend/document.h"
#include "pdfbackend/interpreter.h"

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
// content order (image markers left out), for checking extraction by eye.
nlohmann::json glyphs_json(qd::pdf::Page& page) {
  const qd::pdf::PageParse& parsed = page.parsed();
  std::u32string chars;
  std::size_t glyphs = 0;
  for (const auto& entry : parsed.glyphs()) {
    if (const auto* g = std::get_if<qd::pdf::GlyphRecord>(&entry)) {
      chars += g->c;
      ++glyphs;
    }
  }
  nlohmann::json j;
  j["ok"] = parsed.ok();
  j["runs"] = parsed.runs.size();
  j["paths"] = parsed.paths().size();
  j["images"] = parsed.images().size();
  j["glyphs"] = glyphs;
  j["chars"] = qd::pdf::detail::u32_to_utf8(chars);
  return j;
}

}  // namespace

int run_inspect(const std::vector<std::string>& args) {
  std::string pdf, what = "page";
  long page_number = 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--page" || a == "--what") && i + 1 < args.size()) {
      const std::string& v = args[++i];
      if (a == "--what") {
        what = v;
        continue;
      }
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), page_number);
      if (ec != std::errc() || end != v.data() + v.size() || page_number < 1) {
        std::cerr << "quirelle-davoz: --page takes a page number from 1, not '" << v << "'\n";
        return 2;
      }
    } else if (!a.empty() && a[0] != '-' && pdf.empty()) {
      pdf = a;
    } else {
      std::cerr << "quirelle-davoz: unexpected argument " << a << "\n" << usage_text();
      return 2;
    }
  }
  if (pdf.empty()) {
    std::cerr << "quirelle-davoz: inspect needs a PDF file\n" << usage_text();
    return 2;
  }
  if (what != "page" && what != "glyphs") {
    std::cerr << "quirelle-davoz: --what takes one of: page, glyphs\n";
    return 2;
  }
  try {
    auto doc = qd::pdf::open(pdf);
    if (doc->needs_pass()) {
      std::cerr << "quirelle-davoz: " << pdf << " is password-protected\n";
      return 1;
    }
    if (page_number > doc->page_count()) {
      std::cerr << "quirelle-davoz: " << pdf << " has " << doc->page_count() << " page(s), not " << page_number
                << "\n";
      return 1;
    }
    auto page = doc->page(static_cast<int>(page_number - 1));
    const nlohmann::json out = what == "glyphs" ? glyphs_json(*page) : page_json(*doc, *page);
    std::cout << out.dump(2) << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "quirelle-davoz: " << pdf << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace qd::app
