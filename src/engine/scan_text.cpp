#include "engine/scan_text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "engine/deskew.h"
#include "engine/log.h"
#include "engine/rtl.h"
#include "engine/scan_fill.h"
#include "engine/scan_graphics.h"
#include "text/text.h"

namespace qd::engine {

namespace pdf = qd::pdf;

namespace {

// Renders are kept under this many pixels: a poster is recognised at a lower
// resolution rather than costing gigabytes.
constexpr double MAX_OCR_PIXELS = 60e6;

std::vector<std::string> tokens(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

double overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

// Two lines lie on one another: they share most of their height and some width.
bool same_place(const Box& a, const Box& b) {
  const double h = std::min(a[3] - a[1], b[3] - b[1]);
  return h > 0 && overlap(a[1], a[3], b[1], b[3]) >= 0.5 * h && overlap(a[0], a[2], b[0], b[2]) > 0;
}

int shared_words(std::vector<std::string> a, std::vector<std::string> b) {
  std::ranges::sort(a);
  std::ranges::sort(b);
  std::vector<std::string> both;
  std::ranges::set_intersection(a, b, std::back_inserter(both));
  return static_cast<int>(both.size());
}

std::string joined_words(const PlacedLine& line) {
  std::string text;
  for (const PlacedWord& word : line.words) text += (text.empty() ? "" : " ") + word.text;
  return text;
}

GrayImage grey_of(const pdf::Pixmap& pixmap) {
  GrayImage image;
  image.width = pixmap.width;
  image.height = pixmap.height;
  image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = pixmap.samples.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(pixmap.stride);
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(pixmap.n);
      const int level = pixmap.n >= 3 ? (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000 : p[0];
      image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(level);
    }
  }
  return image;
}

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The recognition most sure of itself among the guesses, trying the next only
// while the best so far is unsure.
std::optional<Recognition> best_recognition(const GrayImage& image, const std::vector<std::string>& guesses, int dpi) {
  std::optional<Recognition> best;
  for (const std::string& languages : guesses) {
    std::optional<Recognition> r = recognise(image, languages, dpi);
    if (r && (!best || r->mean_confidence > best->mean_confidence)) best = std::move(r);
    if (best && best->mean_confidence >= CONFIDENT_ENGLISH) break;
  }
  return best;
}

double mean_confidence(const OcrLine& line) {
  double sum = 0.0;
  for (const OcrWord& word : line.words) sum += word.confidence;
  return line.words.empty() ? 0.0 : sum / static_cast<double>(line.words.size());
}

// A tall piece read as a line turned to run up the page, unless it reads with
// more confidence as it stands (`across`, its reading as it stands: a lone
// "1" is tall too).
std::optional<OcrLine> read_upward(const GrayImage& image, const PixelBox& piece, const std::vector<OcrLine>& across,
                                   const std::string& languages, int dpi) {
  const GrayImage turned = turned_upright(image, piece);
  const auto up = recognise_lines(turned, {{0, 0, turned.width, turned.height}}, languages, dpi);
  const auto best = [](const std::vector<OcrLine>* lines) {
    return lines != nullptr && !lines->empty() ? mean_confidence(lines->front()) : -1.0;
  };
  const std::vector<OcrLine>* up_lines = up ? &up->front() : nullptr;
  if (best(up_lines) < 0.0 && best(&across) < 0.0) return std::nullopt;
  if (best(&across) >= best(up_lines)) return across.front();
  OcrLine line = up_lines->front();
  line.upward = true;
  line.box = box_before_turn(line.box, piece);
  for (OcrWord& word : line.words) word.box = box_before_turn(word.box, piece);
  return line;
}

// The page's layout analysis passes over text it takes for part of a picture
// (the numbers along a chart's axes, a line beside a seal), and reads small
// words set apart poorly. What it passed over or was unsure of is read again
// piece by piece, each piece as one line; what that reads with confidence
// stands, in place of the unsure words it lies on. Unsure words are read again
// only on a page of `figures`: in running text the page's reading, which sees
// whole lines, reads them better than a piece alone.
void read_what_was_passed_over(const GrayImage& image, Recognition& recognition, int dpi, bool figures) {
  // A word standing tall is a turned line read across, whatever it reads as;
  // outside prose, a lone letter or digit is as often a piece of a curve.
  const auto count = [](const std::string& text, UBool (*is)(UChar32)) {
    return std::ranges::count_if(qd::text::utf8_to_u32(text), [&](char32_t c) { return is(static_cast<UChar32>(c)) != 0; });
  };
  std::vector<std::vector<bool>> sure;
  std::vector<PixelBox> read;
  for (const OcrLine& line : recognition.lines) {
    const bool prose =
        std::ranges::any_of(line.words, [&](const OcrWord& w) { return count(w.text, u_isalpha) >= PROSE_WORD_LETTERS; });
    std::vector<bool>& flags = sure.emplace_back();
    for (const OcrWord& word : line.words) {
      const bool tall = word.box.y1 - word.box.y0 >= TURNED_RATIO * (word.box.x1 - word.box.x0);
      const bool lone = !prose && count(word.text, u_isalnum) < SURE_MIN_LETTERS;
      flags.push_back(trusted_word(word) &&
                      (!figures || (word.confidence >= SURE_WORD_CONFIDENCE && !tall && !lone)));
      if (flags.back()) read.push_back(word.box);
    }
  }
  const std::optional<PassedOver> left = passed_over(image, read, dpi);
  if (!left) return;
  std::vector<PixelBox> boxes;
  for (const PassedOver::Piece& piece : left->pieces) boxes.push_back(piece.box);
  const auto across = recognise_lines(left->image, boxes, recognition.languages, dpi);
  if (!across) return;
  std::vector<OcrLine> rest;
  for (std::size_t i = 0; i < left->pieces.size(); ++i) {
    const std::vector<OcrLine>& lines = (*across)[i];
    if (!left->pieces[i].turned) {
      rest.insert(rest.end(), lines.begin(), lines.end());
    } else if (auto line = read_upward(left->image, boxes[i], lines, recognition.languages, dpi)) {
      rest.push_back(std::move(*line));
    }
  }
  std::vector<OcrLine> added;
  // A piece is often a fragment of a curve or a legend's dash: only what is
  // read with confidence stands.
  for (OcrLine line : rest) {
    std::erase_if(line.words, [](const OcrWord& word) {
      return word.confidence < PASSED_OVER_CONFIDENCE || !trusted_word(word);
    });
    if (!line.words.empty()) added.push_back(std::move(line));
  }
  for (std::size_t i = 0; i < recognition.lines.size(); ++i) {
    std::vector<OcrWord>& words = recognition.lines[i].words;
    std::vector<OcrWord> kept;
    for (std::size_t k = 0; k < words.size(); ++k) {
      const bool replaced = !sure[i][k] && std::ranges::any_of(added, [&](const OcrLine& other) {
        return std::ranges::any_of(other.words, [&](const OcrWord& w) { return overlap(w.box, words[k].box); });
      });
      if (!replaced) kept.push_back(std::move(words[k]));
    }
    words = std::move(kept);
  }
  std::erase_if(recognition.lines, [](const OcrLine& line) { return line.words.empty(); });
  for (OcrLine& line : added) recognition.lines.push_back(std::move(line));
}

PixelBox pixels_of(const Box& box, double scale) {
  return {static_cast<int>(std::floor((box[0] - WORD_PAD) * scale)),
          static_cast<int>(std::floor((box[1] - WORD_PAD) * scale)),
          static_cast<int>(std::ceil((box[2] + WORD_PAD) * scale)),
          static_cast<int>(std::ceil((box[3] + WORD_PAD) * scale))};
}

}  // namespace

namespace detail {

std::vector<PlacedLine> placed_lines(const Recognition& recognition, double skew, int width, int height, double px_per_pt) {
  std::vector<PlacedLine> out;
  for (const OcrLine& line : recognition.lines) {
    const auto fresh = [&] {
      PlacedLine p;
      p.size = line.size_px / px_per_pt;
      p.upward = line.upward;
      return p;
    };
    PlacedLine p = fresh();
    const auto flush = [&] {
      if (!p.words.empty()) out.push_back(std::move(p));
      p = fresh();
    };
    const OcrWord* before = nullptr;
    for (const OcrWord& word : line.words) {
      if (!trusted_word(word)) continue;
      // Words far apart on one row are pieces of their own (the numbers along
      // the axes of charts side by side, a table's cells): one text box for
      // them all would set them a space apart.
      if (before != nullptr && !line.upward && std::max(word.box.x0 - before->box.x1, before->box.x0 - word.box.x1) >
                                   SCAN_PIECE_GAP * std::max(line.size_px, 1.0)) {
        flush();
      }
      before = &word;
      const PointBox b = turn_box_back(word.box, skew, width, height);
      const Box box{b.x0 / px_per_pt, b.y0 / px_per_pt, b.x1 / px_per_pt, b.y1 / px_per_pt};
      p.box = p.words.empty() ? box
                              : Box{std::min(p.box[0], box[0]), std::min(p.box[1], box[1]), std::max(p.box[2], box[2]),
                                    std::max(p.box[3], box[3])};
      p.words.push_back({word.text, box});
    }
    flush();
  }
  return out;
}

}  // namespace detail

bool trusted_word(const OcrWord& word) {
  const std::u32string text = qd::text::utf8_to_u32(word.text);
  const bool blank = std::ranges::all_of(text, [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); });
  if (blank) return false;
  const auto alphanumerics = std::ranges::count_if(text, [](char32_t c) { return u_isalnum(static_cast<UChar32>(c)); });
  // The recogniser is unsure of many a good word that opens a right-to-left
  // line (d16: "إشارة" at 18, "10/04/2024" at 0); a fleck read as letters is
  // short.
  if (word.confidence < MIN_WORD_CONFIDENCE) return alphanumerics >= MIN_UNSURE_LENGTH;
  return alphanumerics > 0 || word.confidence >= MIN_MARK_CONFIDENCE;
}

bool is_scanned(const PageModel& pm, double cover) {
  if (pm.picture_only || !pm.lines.empty()) return false;
  if (!pm.scan_lines.empty()) return true;
  return pm.is_raster_only() && pm.n_images <= SCAN_MAX_IMAGES && cover >= SCAN_COVER;
}

double image_cover(pdf::Page& page, const LogSink& log) {
  try {
    const auto [width, height] = page.unrotated();
    if (!(width > 0 && height > 0)) return 0.0;
    const pdf::Rect area(0, 0, width, height);
    double covered = 0.0;
    for (const pdf::ImageInfo& info : page.get_image_info()) {
      if (info.name == "shading") continue;
      const pdf::Rect r = pdf::Rect(info.bbox) & area;
      if (!r.is_empty()) covered += r.width() * r.height();
    }
    return std::min(1.0, covered / (width * height));
  } catch (const std::exception& e) {
    log.warning(page_warning(page.number() + 1, std::string("images could not be listed (") + e.what() +
                                                    ") - the page is not taken for a scan"));
    return 0.0;
  }
}

double scan_resolution(pdf::Page& page) {
  try {
    double best_area = 0.0, dpi = 0.0;
    for (const pdf::ImageInfo& info : page.get_image_info()) {
      const double w = info.bbox[2] - info.bbox[0], h = info.bbox[3] - info.bbox[1];
      if (info.name == "shading" || !(w > 0 && h > 0) || w * h <= best_area) continue;
      best_area = w * h;
      // Painted turned by a right angle, its rows run down the page.
      const auto even = [](double a, double b) { return std::abs(a - b) <= 0.05 * std::max(a, b); };
      const double across = 72.0 * info.pixel_width / w, down = 72.0 * info.pixel_height / h;
      const double across_turned = 72.0 * info.pixel_height / w, down_turned = 72.0 * info.pixel_width / h;
      dpi = even(across, down) ? (across + down) / 2 : even(across_turned, down_turned) ? (across_turned + down_turned) / 2 : 0.0;
    }
    return dpi;
  } catch (const std::exception&) {
    // Unknown: recognition_dpi then takes the usual resolution, which any scan reads at.
    return 0.0;
  }
}

double recognition_dpi(double native) {
  return native >= NATIVE_MIN_DPI && native <= NATIVE_MAX_DPI ? native : OCR_DPI;
}

std::vector<std::string> language_guesses(const std::string& own_text, const std::vector<std::string>& installed) {
  const auto has = [&](const std::string& lang) { return std::ranges::find(installed, lang) != installed.end(); };
  // A script's language with English beside it: scans mix in Latin words.
  const auto with_english = [&](const std::string& lang) {
    if (!has(lang)) return std::string();
    return has("eng") && lang != "eng" ? lang + "+eng" : lang;
  };
  int arabic = 0, persian = 0, hebrew = 0, latin = 0;
  for (const char32_t c : qd::text::utf8_to_u32(own_text)) {
    if (c >= 0x0590 && c <= 0x05FF) ++hebrew;
    else if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0xFB50 && c <= 0xFEFF)) ++arabic;
    else if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) ++latin;
    // Letters Persian writes and Arabic does not.
    if (c == 0x067E || c == 0x0686 || c == 0x0698 || c == 0x06AF) ++persian;
  }
  std::vector<std::string> guesses;
  const auto add = [&](const std::string& languages) {
    if (!languages.empty() && std::ranges::find(guesses, languages) == guesses.end()) guesses.push_back(languages);
  };
  // A right-to-left page reads better without English beside its own
  // language, unless a good part of it is Latin: the Latin model then takes
  // some of its words for Latin ones.
  const auto script = [&](const std::string& lang, int letters) {
    return latin * 4 >= letters ? with_english(lang) : (has(lang) ? lang : std::string());
  };
  if (hebrew > std::max(arabic, latin)) add(script("heb", hebrew));
  if (arabic > std::max(hebrew, latin)) add(script(persian > 0 && has("fas") ? "fas" : "ara", arabic));
  if (latin > std::max(arabic, hebrew)) add(with_english("eng"));
  if (!guesses.empty()) return guesses;
  add(with_english("eng"));
  add(with_english("ara"));
  add(with_english("heb"));
  if (guesses.empty() && !installed.empty()) guesses.push_back(installed.front());
  return guesses;
}

std::vector<std::optional<std::string>> own_layer_texts(const std::vector<PlacedLine>& recognised,
                                                        const std::vector<LinePtr>& own) {
  std::vector<std::optional<std::string>> out(recognised.size());
  if (own.empty()) return out;
  std::vector<std::vector<std::size_t>> on_own(own.size());
  std::vector<std::vector<std::size_t>> on_recognised(recognised.size());
  for (std::size_t i = 0; i < recognised.size(); ++i) {
    for (std::size_t j = 0; j < own.size(); ++j) {
      if (!own[j] || !same_place(recognised[i].box, own[j]->bbox)) continue;
      on_recognised[i].push_back(j);
      on_own[j].push_back(i);
    }
  }
  int matched = 0, recognised_words = 0, own_words = 0;
  for (const LinePtr& line : own) {
    if (line) own_words += static_cast<int>(tokens(line->text()).size());
  }
  for (std::size_t i = 0; i < recognised.size(); ++i) {
    std::vector<std::string> read;
    for (const PlacedWord& word : recognised[i].words) read.push_back(word.text);
    recognised_words += static_cast<int>(read.size());
    std::vector<std::string> theirs;
    for (const std::size_t j : on_recognised[i]) {
      for (std::string& t : tokens(own[j]->text())) theirs.push_back(std::move(t));
    }
    matched += shared_words(read, theirs);
  }
  const int total = std::max(recognised_words, own_words);
  if (total == 0 || matched < OWN_LAYER_AGREEMENT * total) return out;
  for (std::size_t i = 0; i < recognised.size(); ++i) {
    if (on_recognised[i].size() == 1 && on_own[on_recognised[i].front()].size() == 1) {
      out[i] = own[on_recognised[i].front()]->text();
    }
  }
  return out;
}

std::uint32_t text_colour(const std::vector<std::uint32_t>& inks) {
  if (inks.empty()) return 0;
  std::vector<std::uint32_t> sorted = inks;
  const auto level = [](std::uint32_t c) { return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF); };
  std::ranges::sort(sorted, {}, level);
  const std::uint32_t c = sorted[sorted.size() / 2];
  const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  // A scan greys black ink; what reads as dark and colourless was black.
  const bool dark = r + g + b < 3 * 110 && std::max({r, g, b}) - std::min({r, g, b}) < 60;
  return dark ? 0 : c;
}

std::vector<LinePtr> scan_lines_to_text(const std::vector<PlacedLine>& lines,
                                        const std::vector<std::optional<std::string>>& texts,
                                        const std::vector<std::uint32_t>& colours) {
  std::vector<LinePtr> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const PlacedLine& placed_line = lines[i];
    const std::string text = i < texts.size() && texts[i] ? *texts[i] : joined_words(placed_line);
    if (text.empty()) continue;
    auto line = std::make_shared<Line>();
    Span span;
    span.text = text;
    span.bbox = placed_line.box;
    span.font = "Arial";
    // Halves: lines of one paragraph, measured a little apart, stay one size.
    span.size = std::clamp(std::round(placed_line.size * 2.0) / 2.0, 4.0, 96.0);
    span.color = i < colours.size() ? colours[i] : 0;
    const LetterCount letters = count_letters(qd::text::utf8_to_u32(text));
    line->base_rtl = letters.rtl > letters.ltr;
    if (placed_line.upward) line->direction = {0.0, -1.0};
    line->spans.push_back(std::move(span));
    line->bbox = placed_line.box;
    out.push_back(std::move(line));
  }
  return out;
}

bool make_scan_editable(pdf::Page& page, PageModel& pm, double dpi, const ScanOptions& options, const LogSink& log) {
  const auto start = std::chrono::steady_clock::now();
  const std::string no = "    page " + std::to_string(pm.number);
  try {
    if (!(pm.width > 0 && pm.height > 0)) return false;
    const double ocr_dpi = std::min(recognition_dpi(scan_resolution(page)),
                                    72.0 * std::sqrt(MAX_OCR_PIXELS / (pm.width * pm.height)));
    const pdf::Pixmap render = page.get_pixmap(pdf::RenderOptions{ocr_dpi, false, std::nullopt});
    const GrayImage grey = grey_of(render);
    const double skew = measure_skew(grey);
    const std::vector<std::string> guesses =
        options.languages.empty() ? language_guesses(pm.scan_text(), installed_languages())
                                  : std::vector<std::string>{options.languages};
    if (guesses.empty()) {
      log.warning("  ! " + no.substr(4) + ": no recognition language is installed - the scan stays a picture");
      return false;
    }
    log.progress(no + ": recognising the scan (" + guesses.front() +
                 (guesses.size() > 1 ? ", else " + guesses.back() : std::string()) + ", turned " + fixed(skew, 2) +
                 " degrees)");
    GrayImage upright = skew == 0.0 ? grey : turned(grey, skew);
    std::optional<GrayImage> cleared = without_figures(upright, ocr_dpi);
    if (cleared) upright = std::move(*cleared);
    const int recognised_dpi = static_cast<int>(std::lround(ocr_dpi));
    std::optional<Recognition> recognition = best_recognition(upright, guesses, recognised_dpi);
    if (!recognition) {
      log.warning(page_warning(pm.number, "recognition in " + guesses.front() + " failed - the scan stays a picture"));
      return false;
    }
    read_what_was_passed_over(upright, *recognition, recognised_dpi, cleared.has_value());
    std::vector<PlacedLine> lines =
        detail::placed_lines(*recognition, skew, grey.width, grey.height, static_cast<double>(render.width) / pm.width);
    std::vector<std::optional<std::string>> texts = own_layer_texts(lines, pm.scan_lines);
    const bool own_used = std::ranges::any_of(texts, [](const auto& t) { return t.has_value(); });

    pdf::Pixmap background = page.get_pixmap(pdf::RenderOptions{dpi, true, std::nullopt});
    const double scale = static_cast<double>(background.width) / pm.width;
    std::vector<std::uint32_t> colours;
    int words = 0, kept = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::vector<std::uint32_t> inks;
      const std::size_t before = lines[i].words.size();
      std::erase_if(lines[i].words, [&](const PlacedWord& word) {
        const FillResult fill = fill_word(background, pixels_of(word.box, scale));
        if (fill.ink) inks.push_back(*fill.ink);
        // A box off the picture holds nothing to keep.
        if (fill.outcome == FillOutcome::not_paper || fill.outcome == FillOutcome::left_ink) ++kept;
        return fill.outcome != FillOutcome::filled;
      });
      words += static_cast<int>(lines[i].words.size());
      // The layer's text for the line would hold the words left in the picture.
      if (lines[i].words.size() != before) texts[i].reset();
      colours.push_back(text_colour(inks));
    }
    std::vector<PlacedLine> left;
    std::vector<std::optional<std::string>> left_texts;
    std::vector<std::uint32_t> left_colours;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].words.empty()) continue;
      left.push_back(std::move(lines[i]));
      left_texts.push_back(std::move(texts[i]));
      left_colours.push_back(colours[i]);
    }
    std::vector<std::uint8_t> png = background.tobytes("png");
    pm.lines = scan_lines_to_text(left, left_texts, left_colours);
    pm.background = std::move(png);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    log.progress(no + ": " + std::to_string(pm.lines.size()) + " line(s), " + std::to_string(words) +
                 " word(s) recognised in " + recognition->languages + " in " + fixed(seconds, 1) + " s" +
                 (own_used ? " (the page's own text layer agrees and is used)"
                           : pm.scan_lines.empty() ? "" : " (the page's own text layer disagrees - not used)"));
    if (kept > 0) {
      log.progress(no + ": " + std::to_string(kept) +
                   " word(s) do not lie on plain paper and stay in the picture, not editable");
    }
    return true;
  } catch (const std::exception& e) {
    log.warning(page_warning(pm.number, std::string("scan recognition failed (") + e.what() +
                                            ") - the scan stays a picture"));
    return false;
  }
}

}  // namespace qd::engine
