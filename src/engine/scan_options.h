#pragma once
// What a conversion does with scanned pages. Off by default: a scan is then
// written as its picture, with its hidden text layer only as its description.
#include <string>

namespace qd::engine {

struct ScanOptions {
  // Recognise the text of scanned pages and write it as editable text.
  bool editable = false;
  // Recognition languages joined by '+', as "eng+ara"; empty: chosen per page
  // from the installed data and the script the page shows.
  std::string languages;

  friend bool operator==(const ScanOptions&, const ScanOptions&) = default;
};

}  // namespace qd::engine
