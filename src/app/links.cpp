#include "app/links.h"

#include <algorithm>
#include <stdexcept>

namespace qd::app {

const std::vector<Feature> LOCKED_FEATURES = {
    {"xlsx", "Spreadsheet (.xlsx)", "Puts the tables of a PDF into spreadsheet sheets, one cell per table cell.", "format"},
    {"odt", "OpenDocument (.odt)", "Writes OpenDocument text files for office suites that prefer that format.", "format"},
    {"html", "Web page (.html)", "Writes a web page with the text and pictures of every PDF page.", "format"},
    {"styles", "Word styles", "Gives headings, lists and body text Word's own styles, so a table of contents builds itself.", "option"},
    {"flow", "Flowing text", "Writes the text as flowing paragraphs instead of boxes placed on the page.", "option"},
    {"tables", "Real tables", "Turns ruled tables into Word tables that can be sorted and resized.", "option"},
    {"headers", "Headers and footers", "Turns running heads and page numbers into real Word headers and footers.", "option"},
    {"watch", "Watched folders", "Converts every PDF that arrives in a chosen folder on its own.", "option"},
    {"passwords", "Protected PDFs", "Opens password-protected PDFs once you type the password.", "about"},
    {"merge", "One from many", "Combines several PDFs into a single Word document, in the order you choose.", "about"},
    {"review", "Side-by-side review", "Shows each Word page next to its PDF page so that you can check the result.", "about"},
};

std::vector<Feature> features(std::string_view where) {
  std::vector<Feature> rows;
  std::copy_if(LOCKED_FEATURES.begin(), LOCKED_FEATURES.end(), std::back_inserter(rows),
               [&](const Feature& f) { return f.where == where; });
  return rows;
}

const Feature& feature(std::string_view key) {
  for (const auto& f : LOCKED_FEATURES) {
    if (f.key == key) return f;
  }
  throw std::out_of_range("no feature " + std::string(key));
}

int feature_index(const Feature& feat) {
  for (std::size_t i = 0; i < LOCKED_FEATURES.size(); ++i) {
    if (LOCKED_FEATURES[i].key == feat.key) return static_cast<int>(i);
  }
  return -1;
}

const std::optional<std::string>& link_for(std::string_view purpose) {
  return purpose == SUPPORT_PURPOSE ? SUPPORT : UPGRADE;
}

Note coming_soon(std::string_view purpose) {
  if (purpose == SUPPORT_PURPOSE) {
    return {"Thank you for supporting Velloran!",
            "The page for supporting Velloran, the makers of Quirelle, opens here once the website is live."};
  }
  return {"Quirelle RAREDUVU is coming", "Quirelle RAREDUVU will be available from the Quirelle website soon."};
}

Note locked_message(const Feature& feat) {
  return {feat.title + " is part of " + std::string(PRODUCT), feat.description};
}

}  // namespace qd::app
