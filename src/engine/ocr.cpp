#include "engine/ocr.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/leptonica_pix.h"
#include "text/text.h"

namespace qd::engine {

namespace fs = std::filesystem;

namespace {

using detail::PixPtr;

// A recogniser is ended on every way out: it holds its language models.
class Recogniser {
 public:
  Recogniser() : api_(std::make_unique<tesseract::TessBaseAPI>()) {}
  ~Recogniser() { api_->End(); }
  Recogniser(const Recogniser&) = delete;
  Recogniser& operator=(const Recogniser&) = delete;
  tesseract::TessBaseAPI& operator*() { return *api_; }
  tesseract::TessBaseAPI* operator->() { return api_.get(); }

 private:
  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

std::string text_of(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level) {
  const std::unique_ptr<char[]> text(it.GetUTF8Text(level));
  return text ? std::string(text.get()) : std::string();
}

PixelBox box_of(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level) {
  PixelBox box;
  it.BoundingBox(level, &box.x0, &box.y0, &box.x1, &box.y1);
  return box;
}

void grow(PixelBox& into, const PixelBox& box) {
  into.x0 = std::min(into.x0, box.x0);
  into.y0 = std::min(into.y0, box.y0);
  into.x1 = std::max(into.x1, box.x1);
  into.y1 = std::max(into.y1, box.y1);
}

// Marked 300 dpi as before; the recogniser is told the render's own resolution.
PixPtr recognition_pix(const GrayImage& image) {
  PixPtr pix = detail::to_pix(image);
  if (pix) pixSetResolution(pix.get(), 300, 300);
  return pix;
}

// The word's text built from its characters, digit runs in printed order.
std::string word_text(const tesseract::ResultIterator& word) {
  std::vector<std::string> chars;
  std::vector<PixelBox> boxes;
  tesseract::ResultIterator symbol(word);
  while (true) {
    chars.push_back(text_of(symbol, tesseract::RIL_SYMBOL));
    boxes.push_back(box_of(symbol, tesseract::RIL_SYMBOL));
    if (symbol.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) || !symbol.Next(tesseract::RIL_SYMBOL)) {
      break;
    }
  }
  return detail::printed_digit_order(chars, boxes);
}

bool is_digit(const std::string& c) {
  const std::u32string u = qd::text::utf8_to_u32(c);
  return u.size() == 1 && u_charType(static_cast<UChar32>(u[0])) == U_DECIMAL_DIGIT_NUMBER;
}

// Separators that stay inside a printed number: 12.5, 1,000, 12:30, 01/02/2024.
bool joins_digits(const std::string& c) { return c == "." || c == "," || c == ":" || c == "/" || c == "-"; }

}  // namespace

namespace detail {

std::string printed_digit_order(const std::vector<std::string>& chars, const std::vector<PixelBox>& boxes) {
  std::vector<std::size_t> order(chars.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::size_t i = 0;
  while (i < chars.size()) {
    if (!is_digit(chars[i])) {
      ++i;
      continue;
    }
    // The run ends at its last digit: a separator after it belongs to the text.
    std::size_t end = i + 1, last_digit = i;
    while (end < chars.size() && (is_digit(chars[end]) || joins_digits(chars[end]))) {
      if (is_digit(chars[end])) last_digit = end;
      ++end;
    }
    end = last_digit + 1;
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(end),
                     [&](std::size_t a, std::size_t b) { return boxes[a].x0 + boxes[a].x1 < boxes[b].x0 + boxes[b].x1; });
    i = end;
  }
  std::string out;
  for (const std::size_t k : order) out += chars[k];
  return out;
}

void restore_arabic_commas(std::vector<std::string>& words) {
  static const std::string OPEN = "\u00AB", CLOSE = "\u00BB", COMMA = "\u060C";
  int open = 0;
  for (std::string& word : words) {
    std::string out;
    bool after_arabic = false;
    std::size_t i = 0;
    while (i < word.size()) {
      if (word.compare(i, OPEN.size(), OPEN) == 0) {
        ++open;
        out += OPEN;
        i += OPEN.size();
        after_arabic = false;
        continue;
      }
      if (word.compare(i, CLOSE.size(), CLOSE) == 0) {
        if (open > 0) {
          --open;
          out += CLOSE;
        } else {
          out += after_arabic ? COMMA : CLOSE;
        }
        i += CLOSE.size();
        continue;  // a run of them after one word stays a run of commas
      }
      const std::size_t start = i;
      UChar32 c = 0;
      U8_NEXT(word.data(), i, word.size(), c);
      after_arabic = c >= 0x0600 && c <= 0x06FF && u_isalpha(c);
      out.append(word, start, i - start);
    }
    word = std::move(out);
  }
}

}  // namespace detail

std::string tessdata_dir() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0') return prefix;
  return "/usr/share/tesseract-ocr/5/tessdata";
}

std::vector<std::string> installed_languages() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(tessdata_dir(), ec)) {
    if (entry.path().extension() != ".traineddata") continue;
    const std::string name = entry.path().stem().string();
    if (name != "osd" && name != "equ") out.push_back(name);
  }
  std::ranges::sort(out);
  return out;
}

namespace {

// Starts a recogniser on the image; false when it cannot.
bool start(Recogniser& api, const GrayImage& image, const std::string& languages, int dpi, PixPtr& pix) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    return false;
  }
  if (api->Init(tessdata_dir().c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) return false;
  // Quiet: the recogniser's own chatter would interleave with the log.
  api->SetVariable("debug_file", "/dev/null");
  pix = recognition_pix(image);
  if (!pix) return false;
  api->SetImage(pix.get());
  api->SetSourceResolution(dpi);
  return true;
}

// The lines the recogniser read last, appended to `result`.
void read_lines(Recogniser& api, Recognition& result) {
  const std::size_t first = result.lines.size();
  const std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
  if (!it) return;
  it->Begin();
  do {
    if (it->Empty(tesseract::RIL_WORD)) continue;
    if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || result.lines.size() == first) {
      OcrLine line;
      line.box = box_of(*it, tesseract::RIL_TEXTLINE);
      float row_height = 0, descenders = 0, ascenders = 0;
      it->RowAttributes(&row_height, &descenders, &ascenders);
      line.size_px = row_height;
      result.lines.push_back(std::move(line));
    }
    OcrWord word;
    word.text = word_text(*it);
    word.box = box_of(*it, tesseract::RIL_WORD);
    word.confidence = it->Confidence(tesseract::RIL_WORD);
    if (word.text.empty()) continue;
    OcrLine& line = result.lines.back();
    if (line.words.empty()) line.box = word.box;
    grow(line.box, word.box);
    line.words.push_back(std::move(word));
  } while (it->Next(tesseract::RIL_WORD));
  const auto from = result.lines.begin() + static_cast<std::ptrdiff_t>(first);
  result.lines.erase(std::remove_if(from, result.lines.end(), [](const OcrLine& line) { return line.words.empty(); }),
                     result.lines.end());
  for (auto line = result.lines.begin() + static_cast<std::ptrdiff_t>(first); line != result.lines.end(); ++line) {
    std::vector<std::string> texts;
    for (const OcrWord& word : line->words) texts.push_back(word.text);
    detail::restore_arabic_commas(texts);
    for (std::size_t i = 0; i < texts.size(); ++i) line->words[i].text = std::move(texts[i]);
  }
}

}  // namespace

std::optional<Recognition> recognise(const GrayImage& image, const std::string& languages, int dpi) {
  Recogniser api;
  PixPtr pix;
  if (!start(api, image, languages, dpi, pix)) return std::nullopt;
  api->SetPageSegMode(tesseract::PSM_AUTO);
  if (api->Recognize(nullptr) != 0) return std::nullopt;
  Recognition result;
  result.languages = languages;
  result.mean_confidence = api->MeanTextConf();
  read_lines(api, result);
  return result;
}

std::optional<std::vector<std::vector<OcrLine>>> recognise_lines(const GrayImage& image,
                                                                 const std::vector<PixelBox>& pieces,
                                                                 const std::string& languages, int dpi) {
  Recogniser api;
  PixPtr pix;
  if (!start(api, image, languages, dpi, pix)) return std::nullopt;
  api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  std::vector<std::vector<OcrLine>> out(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const PixelBox& piece = pieces[i];
    if (piece.x1 <= piece.x0 || piece.y1 <= piece.y0) continue;
    api->SetRectangle(piece.x0, piece.y0, piece.x1 - piece.x0, piece.y1 - piece.y0);
    if (api->Recognize(nullptr) != 0) continue;
    Recognition read;
    read_lines(api, read);
    out[i] = std::move(read.lines);
  }
  return out;
}

}  // namespace qd::engine
