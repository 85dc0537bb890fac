#include "support/type3_pdf.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <memory>
#include <sstream>
#include <stdexcept>

#include "support/mini_pdf.h"

namespace qd::test {
namespace {

constexpr std::string_view CHARS = " abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string glyph_name(char c) {
  static constexpr std::string_view DIGITS[] = {"zero", "one", "two",   "three", "four",
                                                "five", "six", "seven", "eight", "nine"};
  if (c == ' ') return "space";
  if (c >= '0' && c <= '9') return std::string(DIGITS[c - '0']);
  return std::string(1, c);
}

struct LibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// The outline as PDF path operators, quadratic pieces raised to cubic ones.
struct PathWriter {
  std::ostringstream out;
  FT_Vector at{};
  bool open = false;

  static PathWriter& of(void* user) { return *static_cast<PathWriter*>(user); }
  static int move(const FT_Vector* to, void* user) {
    PathWriter& w = of(user);
    if (w.open) w.out << "h\n";
    w.out << to->x << ' ' << to->y << " m\n";
    w.at = *to;
    w.open = true;
    return 0;
  }
  static int line(const FT_Vector* to, void* user) {
    PathWriter& w = of(user);
    w.out << to->x << ' ' << to->y << " l\n";
    w.at = *to;
    return 0;
  }
  static int conic(const FT_Vector* control, const FT_Vector* to, void* user) {
    PathWriter& w = of(user);
    const double c1x = w.at.x + 2.0 / 3 * (control->x - w.at.x), c1y = w.at.y + 2.0 / 3 * (control->y - w.at.y);
    const double c2x = to->x + 2.0 / 3 * (control->x - to->x), c2y = to->y + 2.0 / 3 * (control->y - to->y);
    w.out << c1x << ' ' << c1y << ' ' << c2x << ' ' << c2y << ' ' << to->x << ' ' << to->y << " c\n";
    w.at = *to;
    return 0;
  }
  static int cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    PathWriter& w = of(user);
    w.out << c1->x << ' ' << c1->y << ' ' << c2->x << ' ' << c2->y << ' ' << to->x << ' ' << to->y << " c\n";
    w.at = *to;
    return 0;
  }
};

// The font dictionary (object `first`) and its glyph procedures after it.
std::vector<std::string> type3_objects(const std::string& file, int first, double matrix_scale) {
  FT_Library raw_library = nullptr;
  if (FT_Init_FreeType(&raw_library) != 0) throw std::runtime_error("FreeType does not start");
  const std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library(raw_library);
  FT_Face raw_face = nullptr;
  if (FT_New_Face(library.get(), file.c_str(), 0, &raw_face) != 0) throw std::runtime_error("cannot open " + file);
  const std::unique_ptr<FT_FaceRec_, FaceDeleter> face(raw_face);

  std::vector<std::string> procs;
  std::ostringstream charprocs, widths, differences;
  for (const char c : CHARS) {
    if (FT_Load_Char(face.get(), static_cast<unsigned char>(c), FT_LOAD_NO_SCALE) != 0) {
      throw std::runtime_error("cannot load " + std::string(1, c) + " from " + file);
    }
    const FT_GlyphSlot slot = face->glyph;
    PathWriter writer;
    const FT_Outline_Funcs funcs{&PathWriter::move, &PathWriter::line, &PathWriter::conic, &PathWriter::cubic, 0, 0};
    FT_Outline_Decompose(&slot->outline, &funcs, &writer);
    FT_BBox box{};
    FT_Outline_Get_CBox(&slot->outline, &box);
    std::ostringstream proc;
    proc << slot->metrics.horiAdvance << " 0 " << box.xMin << ' ' << box.yMin << ' ' << box.xMax << ' ' << box.yMax
         << " d1\n";
    if (writer.open) proc << writer.out.str() << "h f\n";
    const std::string name = glyph_name(c);
    charprocs << '/' << name << ' ' << first + 1 + static_cast<int>(procs.size()) << " 0 R ";
    differences << static_cast<int>(c) << " /" << name << ' ';
    procs.push_back(stream_object(proc.str()));
  }
  for (int code = ' '; code <= 'z'; ++code) {
    const bool drawn = CHARS.find(static_cast<char>(code)) != std::string_view::npos;
    if (drawn && FT_Load_Char(face.get(), static_cast<FT_ULong>(code), FT_LOAD_NO_SCALE) == 0) {
      widths << face->glyph->metrics.horiAdvance << ' ';
    } else {
      widths << "0 ";
    }
  }
  const double unit = matrix_scale / face->units_per_EM;
  std::ostringstream dict;
  // The box of the font's ascender and descender, as careful producers write
  // it: the whole font's box, accents and all, would make every character's
  // box reach into the lines above and below.
  dict << "<< /Type /Font /Subtype /Type3 /FontBBox [" << face->bbox.xMin << ' ' << face->descender << ' '
       << face->bbox.xMax << ' ' << face->ascender << "] /FontMatrix [" << unit << " 0 0 " << unit
       << " 0 0] /CharProcs << " << charprocs.str() << ">> /Encoding << /Type /Encoding /Differences ["
       << differences.str() << "] >> /FirstChar 32 /LastChar 122 /Widths [" << widths.str()
       << "] /Resources << >> >>";
  std::vector<std::string> objects{dict.str()};
  objects.insert(objects.end(), procs.begin(), procs.end());
  return objects;
}

}  // namespace

std::string type3_pdf(const std::vector<std::string>& font_files, const std::vector<Type3Page>& pages,
                      double matrix_scale) {
  const int n = static_cast<int>(pages.size());
  // 1 catalog, 2 page tree, 3 Helvetica, a page and its content per page, then the fonts.
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::vector<std::vector<std::string>> fonts;
  std::ostringstream resources;
  resources << "/F1 3 0 R ";
  int next = 4 + 2 * n;
  for (std::size_t i = 0; i < font_files.size(); ++i) {
    fonts.push_back(type3_objects(font_files[i], next, matrix_scale));
    resources << "/T" << i + 1 << ' ' << next << " 0 R ";
    next += static_cast<int>(fonts.back().size());
  }
  std::ostringstream kids;
  for (int i = 0; i < n; ++i) {
    const Type3Page& page = pages[static_cast<std::size_t>(i)];
    kids << 4 + 2 * i << " 0 R ";
    std::ostringstream dict;
    dict << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " << page.rotate << " /Resources << /Font << "
         << resources.str() << ">> >> /Contents " << 5 + 2 * i << " 0 R >>";
    objects.push_back(dict.str());
    objects.push_back(stream_object(page.content));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids.str() + "] /Count " + std::to_string(n) + " >>";
  for (const auto& font : fonts) objects.insert(objects.end(), font.begin(), font.end());
  return make_pdf_objects(objects);
}

std::string show_text(std::string_view font, double size, double x, double y, std::string_view text) {
  std::ostringstream out;
  out << "BT /" << font << ' ' << size << " Tf " << x << ' ' << y << " Td (" << text << ") Tj ET\n";
  return out.str();
}

std::string paragraph(std::string_view font, double size, double x, double y, double leading) {
  static constexpr std::string_view LINES[] = {
      "The quick brown fox jumps over the lazy dog",
      "Pack my box with five dozen liquor jugs 0123456789",
      // Spaced, since serifed capitals set solid touch and are cut as one.
      "H E F I K L M N T U V W X Y Z G Q R O S P bdpqg",
  };
  std::string out;
  for (const std::string_view line : LINES) {
    out += show_text(font, size, x, y, line);
    y -= leading > 0 ? leading : 1.25 * size;
  }
  return out;
}

}  // namespace qd::test
