#pragma once
// Text recognition of a page picture through Tesseract: words with their boxes
// and lines in reading order, on an upright (already deskewed) grey image.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qd::engine {

// 8-bit grey raster, rows without padding, 0 black.
struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// x0, y0, x1, y1 in pixels of the recognised image.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// Whether two boxes share any pixel.
inline bool overlap(const PixelBox& a, const PixelBox& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

struct OcrWord {
  std::string text;  // UTF-8, logical order
  PixelBox box;
  float confidence = 0.0f;  // 0 to 100
};

struct OcrLine {
  std::vector<OcrWord> words;  // reading order
  PixelBox box;
  // The height of the line's letters from ascender to descender, pixels: the
  // font size the line was set in.
  double size_px = 0.0;
  // Read turned: the line runs up the page, its letters' tops to the left.
  bool upward = false;
};

struct Recognition {
  std::vector<OcrLine> lines;  // reading order
  std::string languages;       // what was asked of the recogniser
  double mean_confidence = 0.0;
};

// The directory Tesseract reads its language data from: TESSDATA_PREFIX when
// set, else the Debian packages' folder.
std::string tessdata_dir();

// The languages whose data is installed, sorted ("eng", "ara", ...); no "osd".
std::vector<std::string> installed_languages();

// Recognises the image in `languages` ("eng+ara"); none when the recogniser
// cannot start with them or fails. `dpi` is the image's resolution.
std::optional<Recognition> recognise(const GrayImage& image, const std::string& languages, int dpi);

// Recognises each of `pieces` of the image as one line of text: per piece,
// in the order given, the lines read in it (none where nothing is read).
// Word boxes are in the whole image's pixels. None when the recogniser cannot
// start.
std::optional<std::vector<std::vector<OcrLine>>> recognise_lines(const GrayImage& image,
                                                                 const std::vector<PixelBox>& pieces,
                                                                 const std::string& languages, int dpi);

namespace detail {

// A word's characters with digit runs put in the order they are printed (left
// to right), from each character's box: the recogniser stores some runs inside
// right-to-left text reversed. `chars` and `boxes` are of equal length.
std::string printed_digit_order(const std::vector<std::string>& chars, const std::vector<PixelBox>& boxes);

// A line's words with the Arabic comma restored where the recogniser read it
// as a closing guillemet: after an Arabic letter, with no opening guillemet
// before it on the line for it to close.
void restore_arabic_commas(std::vector<std::string>& words);

}  // namespace detail
}  // namespace qd::engine
