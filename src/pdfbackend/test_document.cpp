#include "pdfbackend/test_document.h"

#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <string>

namespace qd::pdf {
namespace {

// Fixed notation: a PDF number has no exponent.
std::string decimal(double value) {
  char buf[400];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, result.ptr);
}

// Exactly two decimals of the stored binary value, rounded once.
std::string two_decimals(double value) {
  char buf[400];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  return std::string(buf, result.ptr);
}

// The text as the bytes of a PDF literal string in WinAnsi-compatible Latin-1,
// with the delimiters and the escape character escaped.
std::string latin1_literal(std::string_view utf8) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto size = static_cast<std::int32_t>(utf8.size());
  for (std::int32_t i = 0; i < size;) {
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, size, c);
    if (c == '\\' || c == '(' || c == ')') out += '\\';
    out += c <= 0xFF ? static_cast<char>(c) : '?';
  }
  return out;
}

void append(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

std::string xref_entry(std::size_t offset) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", offset);
  return buf;
}

}  // namespace

std::vector<std::uint8_t> make_test_pdf(std::string_view text, double width, double height) {
  const std::string content = "q 0.2 0.5 0.8 rg 60 " + two_decimals(height - 200) + " 240 140 re f Q BT /F1 18 Tf 72 " +
                              two_decimals(height - 300) + " Td (" + latin1_literal(text) + ") Tj ET";
  const std::array<std::string, 5> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + decimal(width) + " " + decimal(height) +
          "] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };

  std::vector<std::uint8_t> pdf;
  // The comment of four high bytes tells transfer programs the file is binary.
  append(pdf, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  std::array<std::size_t, objects.size()> offsets{};
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets[i] = pdf.size();
    append(pdf, std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n");
  }
  const std::size_t xref = pdf.size();
  append(pdf, "xref\n0 6\n0000000000 65535 f \n");
  for (std::size_t offset : offsets) append(pdf, xref_entry(offset));
  append(pdf, "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return pdf;
}

}  // namespace qd::pdf
