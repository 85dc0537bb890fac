#pragma once
// What every written Word file must be, whatever went into it: a zip archive
// that opens, every XML part well-formed XML 1.0 text, and none of the
// structural faults the tests look for (content types, relationships,
// prefixes, page sizes, drawing ids). Word refuses or repairs a whole file for
// one broken part, so a fuzz target stops on the first one.
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "support/docx_check.h"

namespace qd::fuzz {

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline bool is_xml_part(std::string_view name) {
  return name.ends_with(".xml") || name.ends_with(".rels");
}

// The first thing in `xml` that is not XML 1.0 text in UTF-8, or nothing.
inline std::string first_illegal(std::string_view xml) {
  std::size_t k = 0;
  while (k < xml.size()) {
    const auto lead = static_cast<unsigned char>(xml[k]);
    std::size_t length = 1;
    char32_t c = lead;
    if (lead >= 0x80) {
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07;
      } else {
        return "byte " + std::to_string(lead) + " that starts no UTF-8 character at " + std::to_string(k);
      }
      if (k + length > xml.size()) return "UTF-8 cut at " + std::to_string(k);
      for (std::size_t j = 1; j < length; ++j) {
        const auto next = static_cast<unsigned char>(xml[k + j]);
        if ((next & 0xC0) != 0x80) return "broken UTF-8 at " + std::to_string(k);
        c = (c << 6) | (next & 0x3F);
      }
      const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
      if (overlong || c > 0x10FFFF) return "overlong or out-of-range UTF-8 at " + std::to_string(k);
    }
    const bool legal = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                       (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!legal) return "code point " + std::to_string(static_cast<unsigned long>(c)) + " at " + std::to_string(k);
    k += length;
  }
  return {};
}

inline void check_docx(const std::filesystem::path& file) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) fail("not a zip archive (libzip error " + std::to_string(error) + ")");
  bool has_document = false;
  bool has_types = false;
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const char* raw_name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (!raw_name) fail("an entry without a name");
    const std::string name = raw_name;
    has_document = has_document || name == "word/document.xml";
    has_types = has_types || name == "[Content_Types].xml";
    if (!is_xml_part(name)) continue;
    zip_stat_t st;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) fail(name + ": no size");
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    zip_file_t* part = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!part) fail(name + ": cannot be opened");
    const zip_int64_t got = bytes.empty() ? 0 : zip_fread(part, bytes.data(), bytes.size());
    zip_fclose(part);
    if (got != static_cast<zip_int64_t>(bytes.size())) fail(name + ": short read");
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
    if (!parsed) {
      fail(name + ": " + parsed.description() + " at byte " + std::to_string(parsed.offset));
    }
    // pugixml takes what XML 1.0 forbids in text (control characters, broken
    // UTF-8, surrogates, U+FFFE and U+FFFF) without complaint; Word does not.
    if (const std::string bad = first_illegal(bytes); !bad.empty()) fail(name + ": " + bad);
  }
  zip_discard(archive);
  if (!has_document) fail("no word/document.xml");
  if (!has_types) fail("no [Content_Types].xml");
  if (const auto problems = qd::test::docx_problems(file); !problems.empty()) fail(problems.front());
}

}  // namespace qd::fuzz
