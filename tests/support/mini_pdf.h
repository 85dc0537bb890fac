#pragma once
// Writes small, valid PDFs for tests: pages of any size, rotation and content.
#include <memory>
#include <string>
#include <vector>

#include "pdfbackend/document.h"

namespace qd::test {

struct MiniPage {
  double width = 612;
  double height = 792;
  int rotate = 0;
  std::string content;   // content stream; may use /F1 (Helvetica)
  std::string crop_box;  // e.g. "[0 0 300 400]"; empty for none

  MiniPage(double w = 612, double h = 792, int rot = 0, std::string stream = {}, std::string crop = {})
      : width(w), height(h), rotate(rot), content(std::move(stream)), crop_box(std::move(crop)) {}
};

std::string make_pdf(const std::vector<MiniPage>& pages);

// A PDF of the given objects, numbered from 1 in order; object 1 must be the
// catalog. For tests that need forms, resources or several content streams.
std::string make_pdf_objects(const std::vector<std::string>& objects);

// One page of 612 x 792 with /F1 Helvetica as object 4 and `resources` added
// to its resource dictionary. `extra_objects` are numbered from 5 in order; the
// content stream comes after them.
std::string make_page_pdf(const std::string& content, const std::string& resources = {},
                          const std::vector<std::string>& extra_objects = {});

// A stream object's text with its /Length filled in; `dict_entries` go inside
// the dictionary as they are.
std::string stream_object(const std::string& data, const std::string& dict_entries = {});

// A file whose one page (after a good 300 x 400 page when `good_page`) draws
// forms that draw each other far beyond any real page, so that it cannot be
// loaded: converting it writes that page blank with a warning. The page's
// /MediaBox is `media_box`.
std::string pdf_with_unloadable_page(bool good_page, const std::string& media_box = "[0 0 612 792]");

// The PDF opened from its bytes, as the program opens a file.
std::unique_ptr<qd::pdf::Document> open_pdf_bytes(const std::string& pdf);

}  // namespace qd::test
