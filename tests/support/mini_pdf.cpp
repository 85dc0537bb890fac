#include "support/mini_pdf.h"

#include <cstdint>
#include <span>
#include <sstream>

#include "fonts/faces.h"

namespace qd::test {

std::string make_pdf(const std::vector<MiniPage>& pages) {
  std::vector<std::string> objects;  // object i+1
  const int n = static_cast<int>(pages.size());
  // 1: catalog, 2: pages, 3: font, then per page: page, content.
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::ostringstream kids;
  for (int i = 0; i < n; ++i) kids << (4 + 2 * i) << " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids.str() + "] /Count " + std::to_string(n) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < n; ++i) {
    const MiniPage& p = pages[static_cast<std::size_t>(i)];
    std::ostringstream page;
    page << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << p.width << " " << p.height << "]";
    if (!p.crop_box.empty()) page << " /CropBox " << p.crop_box;
    if (p.rotate) page << " /Rotate " << p.rotate;
    page << " /Resources << /Font << /F1 3 0 R >> >> /Contents " << (5 + 2 * i) << " 0 R >>";
    objects.push_back(page.str());
    objects.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content +
                      "\nendstream");
  }
  return make_pdf_objects(objects);
}

std::string make_pdf_objects(const std::vector<std::string>& objects) {
  std::ostringstream out;
  out << "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(static_cast<std::size_t>(out.tellp()));
    out << (i + 1) << " 0 obj\n" << objects[i] << "\nendobj\n";
  }
  const auto xref = static_cast<std::size_t>(out.tellp());
  out << "xref\n0 " << objects.size() + 1 << "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out << line;
  }
  out << "trailer\n<< /Size " << objects.size() + 1 << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
  return out.str();
}

std::string make_page_pdf(const std::string& content, const std::string& resources,
                          const std::vector<std::string>& extra_objects) {
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  objects.insert(objects.end(), extra_objects.begin(), extra_objects.end());
  objects.push_back(stream_object(content));
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> " +
               resources + " >> /Contents " + std::to_string(objects.size()) + " 0 R >>";
  return make_pdf_objects(objects);
}

std::string stream_object(const std::string& data, const std::string& dict_entries) {
  return "<< /Length " + std::to_string(data.size()) + " " + dict_entries + " >>\nstream\n" + data +
         "\nendstream";
}

std::unique_ptr<qd::pdf::Document> open_pdf_bytes(const std::string& pdf) {
  return qd::pdf::open(std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()),
                       qd::fonts::same_outline_face);
}

std::string pdf_with_unloadable_page(bool good_page, const std::string& media_box) {
  std::string bomb;
  for (int i = 0; i < 10; ++i) bomb += "/X Do ";
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      good_page ? "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>" : "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox " + media_box +
          " /Contents 6 0 R /Resources << /XObject << /X 7 0 R >> >> >>",
      qd::test::stream_object("0 0 1 rg 10 10 50 50 re f"),
      qd::test::stream_object(bomb),
  };
  for (int k = 0; k < 6; ++k) {
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 10 10]";
    objects.push_back(k + 1 < 6 ? qd::test::stream_object(bomb, form + " /Resources << /XObject << /X " +
                                                                  std::to_string(8 + k) + " 0 R >> >>")
                                : qd::test::stream_object("0 0 1 1 re f", form));
  }
  return qd::test::make_pdf_objects(objects);
}


}  // namespace qd::test
