// Glyph boxes against a well-known extractor's word boxes (`pdftotext -bbox`)
// on real Latin pages: the words we would build from our glyph records must sit
// where that extractor puts them. Both readers give points from the top-left
// of the page with y down; it measures from the crop box and we from the media
// box cut by the crop box, which is the same corner on the pages chosen here
// (checked below through the page sizes).
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "pdfbackend/document.h"
#include "pdfbackend/geometry.h"
#include "pdfbackend/interpreter.h"
#include "support/test_support.h"

namespace qd::pdf {
namespace {

namespace fs = std::filesystem;

struct Word {
  std::string text;  // NFKC, UTF-8
  Box box{};         // x0, y0, x1, y1; y down
  // Ours only. The extractor takes a word's top and bottom from its first
  // glyph's font alone, so a word that changes font (a degree sign from a
  // symbol font inside a text word) is compared on the glyphs of its first
  // font for those two edges.
  double top = 0, bottom = 0;
  std::string font;  // the first glyph's
  double size = 0;   // the first glyph's
  // How far the box reaches left and right of the glyphs' baseline segments
  // because the ascender and descender vectors lean (an oblique made by
  // shearing the text matrix). The extractor's box ignores the slant.
  double slant_left = 0, slant_right = 0;
};

std::string nfkc(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return utf8;
  icu::UnicodeString out = norm->normalize(icu::UnicodeString::fromUTF8(utf8), status);
  if (U_FAILURE(status)) return utf8;
  std::string result;
  out.toUTF8String(result);
  return result;
}

std::string unescape(std::string_view s) {
  static const std::array<std::pair<std::string_view, char>, 5> entities{
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool replaced = false;
    if (s[i] == '&') {
      for (const auto& [name, c] : entities) {
        if (s.substr(i, name.size()) == name) {
          out += c;
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

std::string run_command(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[65536];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

struct Reference {
  double width = 0, height = 0;
  std::vector<Word> words;  // the extractor's reading order
};

// The XHTML `pdftotext -bbox` writes for one page (numbered from 1).
Reference their_words(const fs::path& file, int page) {
  const std::string n = std::to_string(page);
  const std::string xml =
      run_command("pdftotext -q -bbox -f " + n + " -l " + n + " '" + file.string() + "' - 2>/dev/null");
  Reference ref;
  if (const auto p = xml.find("<page "); p != std::string::npos) {
    std::sscanf(xml.c_str() + p, "<page width=\"%lf\" height=\"%lf\"", &ref.width, &ref.height);
  }
  for (std::size_t at = xml.find("<word "); at != std::string::npos; at = xml.find("<word ", at + 1)) {
    Word w;
    int consumed = 0;
    if (std::sscanf(xml.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%n", &w.box[0],
                    &w.box[1], &w.box[2], &w.box[3], &consumed) != 4 ||
        consumed == 0) {
      continue;
    }
    const std::size_t start = at + static_cast<std::size_t>(consumed);
    const std::size_t end = xml.find("</word>", start);
    if (end == std::string::npos) break;
    w.text = nfkc(unescape(std::string_view(xml).substr(start, end - start)));
    ref.words.push_back(std::move(w));
  }
  return ref;
}

// Words from our glyph stream: consecutive non-space glyphs on one baseline
// in one direction and one size, split where the pen jumps forward by more
// than a tenth of the font size (the extractor's own word-break gap) or moves
// backwards. The extractor also starts a new word where the size changes (an
// inline code sample in a smaller size followed by a comma), not where only
// the font does.
std::vector<Word> our_words(const PageParse& parsed) {
  std::vector<Word> words;
  std::u32string text;
  std::vector<Box> boxes, first_font_boxes;
  double base_left = 0, base_right = 0;
  const GlyphRecord* first = nullptr;
  const GlyphRecord* last = nullptr;
  auto font_of = [&](const GlyphRecord& g) -> const FontInfo* {
    const auto run = static_cast<std::size_t>(g.run);
    return run < parsed.runs.size() ? parsed.runs[run].font.get() : nullptr;
  };
  auto flush = [&] {
    if (!text.empty()) {
      Word w;
      w.text = nfkc(qd::text::u32_to_utf8(text));
      w.box = detail::union_(std::span<const Box>(boxes));
      const Box v = detail::union_(std::span<const Box>(first_font_boxes));
      w.top = v[1];
      w.bottom = v[3];
      w.font = font_of(*first) ? font_of(*first)->name : "?";
      w.size = first->size;
      if (std::abs(first->diry) < 1e-9) {
        w.slant_left = w.box[0] - base_left;
        w.slant_right = w.box[2] - base_right;
      }
      words.push_back(std::move(w));
    }
    text.clear();
    boxes.clear();
    first_font_boxes.clear();
    first = last = nullptr;
  };
  for (const auto& entry : parsed.glyphs()) {
    const auto* g = std::get_if<GlyphRecord>(&entry);
    if (!g) continue;
    if (g->c == 0 || u_isUWhiteSpace(static_cast<UChar32>(g->c))) {
      flush();
      continue;
    }
    if (last) {
      const double along = (g->px - last->qx) * last->dirx + (g->py - last->qy) * last->diry;
      const double across = std::abs((g->px - last->px) * -last->diry + (g->py - last->py) * last->dirx);
      const double size = std::max(last->size, g->size);
      const bool turned = std::abs(g->dirx - last->dirx) > 1e-3 || std::abs(g->diry - last->diry) > 1e-3;
      const bool resized = std::abs(g->size - last->size) > 0.01 * size;
      if (turned || resized || across > 0.2 * size || along > 0.1 * size || along < -0.3 * size) flush();
    }
    const Box b = detail::quad_bbox(g->px, g->py, g->qx, g->qy, g->ax, g->ay, g->dx, g->dy);
    if (!first) {
      first = g;
      base_left = std::min(g->px, g->qx);
      base_right = std::max(g->px, g->qx);
    }
    base_left = std::min({base_left, g->px, g->qx});
    base_right = std::max({base_right, g->px, g->qx});
    if (font_of(*g) == font_of(*first)) first_font_boxes.push_back(b);
    text.push_back(g->c);
    boxes.push_back(b);
    last = g;
  }
  flush();
  return words;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Match {
  const Word* theirs;
  const Word* ours;
  // Ours minus theirs: left, top, right, bottom, with the slant taken out.
  std::array<double, 4> delta() const { return difference(*ours, *theirs); }
  static std::array<double, 4> difference(const Word& ours, const Word& theirs) {
    return {ours.box[0] - ours.slant_left - theirs.box[0], ours.top - theirs.box[1],
            ours.box[2] - ours.slant_right - theirs.box[2], ours.bottom - theirs.box[3]};
  }
};

struct BoxCase {
  std::string file;
  int page;  // from 1
  // Fonts whose top and bottom the two readers take from different metrics
  // (see below); every other font's vertical edges must agree as they are.
  std::set<std::string> other_vertical_metrics;
};

class GlyphBoxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(GlyphBoxes, AgreeWithExtractorWordBoxes) {
  constexpr double TOLERANCE = 1.5;  // points
  const fs::path file = qd::test::corpus_file(GetParam().file);
  if (!fs::exists(file)) GTEST_SKIP() << "corpus not present";
  if (std::system("pdftotext -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext not installed";

  auto doc = open(file.string());
  auto page = doc->page(GetParam().page - 1);
  ASSERT_EQ(page->rotation(), 0) << "the extractor's boxes are in the rotated frame";
  const Reference ref = their_words(file, GetParam().page);
  ASSERT_FALSE(ref.words.empty());
  const auto& box = page->box();
  // Same size means the crop box lies inside the media box, so both readers'
  // top-left corners are the crop box's.
  ASSERT_NEAR(ref.width, box[2] - box[0], 0.01);
  ASSERT_NEAR(ref.height, box[3] - box[1], 0.01);

  const PageParse& parsed = page->parsed();
  const std::vector<Word> ours = our_words(parsed);

  // The extractor's words in its reading order, each matched to the nearest
  // unused word of ours with the same text: reading orders differ in columns
  // and tables, and a table column repeats the same figures a line apart.
  std::vector<bool> used(ours.size(), false);
  std::vector<Match> matches;
  std::vector<const Word*> unmatched;
  for (const Word& w : ref.words) {
    std::optional<std::size_t> pick;
    double best = 1e300;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      if (used[i] || ours[i].text != w.text) continue;
      const auto d = Match::difference(ours[i], w);
      const double distance = std::abs(d[0]) + std::abs(d[1]) + std::abs(d[2]) + std::abs(d[3]);
      if (distance < best) best = distance, pick = i;
    }
    if (!pick) {
      unmatched.push_back(&w);
      continue;
    }
    used[*pick] = true;
    matches.push_back({&w, &ours[*pick]});
  }
  const auto sheared = std::count_if(matches.begin(), matches.end(), [](const Match& m) {
    return std::abs(m.ours->slant_left) > 0.01 || std::abs(m.ours->slant_right) > 0.01;
  });

  // The vertical extent of a glyph box is the font's ascender and descender
  // as we read them: the descriptor's /Ascent and /Descent, or for a standard
  // face that is not embedded and has no descriptor, the line metrics of the
  // face we draw it with (Times-Roman 1.053 / -0.281 em). The extractor uses
  // the descriptor too, but for those faces its built-in font metrics
  // (Times-Roman 0.683 / -0.217 em). So on such fonts, and only on them, the
  // top and bottom differ by a constant number of ems without either reader
  // misplacing the text; measured on d03 p. 2 for Times-Roman: top -0.370 em,
  // bottom +0.064 em (-3.70 / +0.64 pt at 10 pt). Those fonts are named in the
  // case and their vertical edges must agree after taking away the font's
  // median difference in ems, which still catches a wrong baseline, size or
  // rise on some of their words; every other font's vertical edges, and every
  // font's horizontal edges, must agree as they are. The words of a font that
  // differs and is not named count as misplaced, so a new difference gets
  // looked at rather than absorbed.
  struct FontOffsets {
    std::vector<double> left, top, right, bottom;  // points
    std::vector<double> top_em, bottom_em;
  };
  std::map<std::string, FontOffsets> per_font;
  for (const Match& m : matches) {
    const auto d = m.delta();
    auto& f = per_font[m.ours->font];
    f.left.push_back(d[0]);
    f.top.push_back(d[1]);
    f.right.push_back(d[2]);
    f.bottom.push_back(d[3]);
    if (m.ours->size > 0) {
      f.top_em.push_back(d[1] / m.ours->size);
      f.bottom_em.push_back(d[3] / m.ours->size);
    }
  }
  std::map<std::string, std::pair<double, double>> em_offset;  // top, bottom
  std::ostringstream fonts;
  for (const auto& [font, f] : per_font) {
    const double top_em = median(f.top_em), bottom_em = median(f.bottom_em);
    const bool differs = std::abs(top_em) > 0.02 || std::abs(bottom_em) > 0.02;
    em_offset[font] = GetParam().other_vertical_metrics.count(font) ? std::pair{top_em, bottom_em}
                                                                     : std::pair{0.0, 0.0};
    fonts << "  " << font << ": " << f.left.size() << " words, median pt left " << median(f.left) << " top "
          << median(f.top) << " right " << median(f.right) << " bottom " << median(f.bottom)
          << (differs ? "; vertical conventions differ: top " + std::to_string(top_em) + " em, bottom " +
                            std::to_string(bottom_em) + " em"
                      : "")
          << "\n";
  }

  struct Offender {
    double worst;
    const Match* m;
  };
  std::vector<Offender> offenders;
  std::size_t good = 0;
  for (const Match& m : matches) {
    const auto d = m.delta();
    const auto [top_em, bottom_em] = em_offset[m.ours->font];
    const double worst = std::max({std::abs(d[0]), std::abs(d[2]), std::abs(d[1] - top_em * m.ours->size),
                                   std::abs(d[3] - bottom_em * m.ours->size)});
    if (worst <= TOLERANCE) {
      ++good;
    } else {
      offenders.push_back({worst, &m});
    }
  }
  const double share = static_cast<double>(good) / static_cast<double>(ref.words.size());
  std::cout << "[ boxes    ] " << GetParam().file << " p. " << GetParam().page << ": " << ref.words.size()
            << " words, " << matches.size() << " matched, " << good << " within " << TOLERANCE << " pt ("
            << share * 100 << " %); " << sheared << " sheared\n"
            << fonts.str();

  std::ostringstream report;
  std::sort(offenders.begin(), offenders.end(), [](const auto& a, const auto& b) { return a.worst > b.worst; });
  for (std::size_t i = 0; i < offenders.size() && i < 15; ++i) {
    const Match& m = *offenders[i].m;
    const auto d = m.delta();
    report << "  '" << m.theirs->text << "' [" << m.ours->font << "] theirs (" << m.theirs->box[0] << ", "
           << m.theirs->box[1] << ", " << m.theirs->box[2] << ", " << m.theirs->box[3] << ") ours - theirs ("
           << d[0] << ", " << d[1] << ", " << d[2] << ", " << d[3] << ")\n";
  }
  for (std::size_t i = 0; i < unmatched.size() && i < 15; ++i) {
    report << "  unmatched '" << unmatched[i]->text << "' at (" << unmatched[i]->box[0] << ", "
           << unmatched[i]->box[1] << ")\n";
  }
  EXPECT_GE(share, 0.95) << "worst offenders:\n" << report.str();
}

INSTANTIATE_TEST_SUITE_P(LatinPages, GlyphBoxes,
                         ::testing::Values(
                             // ReportLab: standard faces, not embedded, no descriptors.
                             BoxCase{"d03-reportlab-userguide-excerpt.pdf", 2,
                                     {"Times-Roman", "Times-Bold", "Times-Italic", "Courier"}},
                             // Distiller 3: embedded Type 1 with a degree sign from Symbol inside words.
                             BoxCase{"d01-agilent-msa2643-datasheet.pdf", 2, {}},
                             // LibreOffice 4: sizes changing inside a word, a sheared oblique.
                             BoxCase{"d08-hebrew-lexicon-doc.pdf", 1, {}},
                             BoxCase{"d02-gutenprint-users-manual.pdf", 5, {}},
                             BoxCase{"d24-lightyears-manual-truncated.pdf", 3, {}}),
                         [](const auto& info) {
                           return info.param.file.substr(0, 3) + "_p" + std::to_string(info.param.page);
                         });

}  // namespace
}  // namespace qd::pdf
