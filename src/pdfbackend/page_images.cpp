// Image records of a page, and the one-time conversion of large slow images.
#include "pdfbackend/page_images.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <tuple>

#include "pdfbackend/document.h"
#include "pdfbackend/interpreter.h"
#include "pdfbackend/pdfium_loader.h"

namespace qd::pdf {

namespace {

using RenderKey = std::pair<DocumentKey, int>;                // document, page index
using ConvertedKey = std::tuple<DocumentKey, int, std::size_t>;  // document, page index, image number

// Both lists are least recently used first and guarded by detail::lock(). They
// are keyed by content, not by Document, so that the two open copies of a file
// share the count and the bitmap.
std::list<std::pair<RenderKey, int>>& renders() {
  static std::list<std::pair<RenderKey, int>> RENDERS;
  return RENDERS;
}

std::list<std::pair<ConvertedKey, pdfium::UniqueBitmap>>& converted() {
  // The library is loaded first, so that its table outlives the bitmaps this
  // list still holds when the process ends.
  static std::list<std::pair<ConvertedKey, pdfium::UniqueBitmap>> CONVERTED =
      (static_cast<void>(pdfium::api()), std::list<std::pair<ConvertedKey, pdfium::UniqueBitmap>>{});
  return CONVERTED;
}

// Counts one more render of the page and returns how many were asked for.
int count_render(const RenderKey& key) {
  auto& list = renders();
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == key; });
  if (it == list.end()) {
    list.emplace_back(key, 0);
  } else {
    list.splice(list.end(), list, it);
  }
  const int count = ++list.back().second;
  while (list.size() > detail::RENDERS_MAX) list.pop_front();
  return count;
}

// The converted bitmap of an image, made from the image object on a miss;
// none when the renderer cannot decode it.
pdfium::FPDF_BITMAP converted_bitmap(const ConvertedKey& key, pdfium::FPDF_PAGEOBJECT image) {
  auto& list = converted();
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == key; });
  if (it != list.end()) {
    list.splice(list.end(), list, it);
    return list.back().second.get();
  }
  pdfium::UniqueBitmap bitmap(pdfium::api().FPDFImageObj_GetBitmap(image));
  if (!bitmap) return nullptr;
  list.emplace_back(key, std::move(bitmap));
  while (list.size() > detail::CONVERTED_MAX) list.pop_front();
  return list.back().second.get();
}

}  // namespace

std::vector<PageImage> Page::get_images() {
  std::vector<PageImage> out;
  for (const ImageName& image : parsed().image_names()) {
    PageImage entry{image.object_number, image.name};
    if (std::find(out.begin(), out.end(), entry) == out.end()) out.push_back(std::move(entry));
  }
  return out;
}

std::vector<ImageInfo> Page::get_image_info() {
  const auto [width, height] = unrotated_;
  std::vector<ImageInfo> out;
  for (const ImageEntry& image : parsed().images()) {
    ImageInfo info{image.box, image.name, image.pixel_width, image.pixel_height};
    if (image.name == "shading") {
      Box& b = info.bbox;
      b = {std::max(b[0], 0.0), std::max(b[1], 0.0), std::min(b[2], width), std::min(b[3], height)};
    }
    out.push_back(std::move(info));
  }
  return out;
}

void Page::prepare_images() {
  if (images_ready_) return;
  const PageParse& p = parsed();
  const std::vector<bool>& slow = p.image_slow();
  if (std::find(slow.begin(), slow.end(), true) == slow.end()) {
    images_ready_ = true;
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  // A page without text is usually a scan shown once; converting costs about
  // one render, so it waits until the page is rendered a second time.
  const int renders = count_render({parent_->key(), number_});
  if (renders < 2 && p.runs.empty()) return;
  images_ready_ = true;
  if (!handle_) return;

  std::vector<pdfium::FPDF_PAGEOBJECT> images;
  for (const PageObject& object : objects()) {
    if (object.kind == pdfium::FPDF_PAGEOBJ_IMAGE) images.push_back(object.handle);
  }
  // Paired by position: when the renderer and the parser disagree on the
  // images, no pairing can be trusted.
  if (images.size() != slow.size()) return;

  const pdfium::Api& pdf = pdfium::api();
  auto page = static_cast<pdfium::FPDF_PAGE>(handle_);
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (!slow[i] || parent_->converted >= detail::CONVERT_PER_DOC) continue;
    if (pdf.FPDFPageObj_HasTransparency(images[i])) continue;
    pdfium::FPDF_BITMAP bitmap = converted_bitmap({parent_->key(), number_, i}, images[i]);
    if (!bitmap) continue;
    // The image object keeps the pixels on its own, so the cache may drop the bitmap later.
    if (pdf.FPDFImageObj_SetBitmap(&page, 1, images[i], bitmap)) ++parent_->converted;
  }
}

namespace detail {

void clear_image_caches() {
  std::lock_guard<std::recursive_mutex> guard(lock());
  renders().clear();
  converted().clear();
}

std::size_t converted_bitmaps() {
  std::lock_guard<std::recursive_mutex> guard(lock());
  return converted().size();
}

}  // namespace detail

}  // namespace qd::pdf
