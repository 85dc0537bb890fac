#pragma once
// The predefined CMaps and the CID-to-Unicode tables of the Adobe character
// collections, read from Debian's poppler-data at first use and kept for the
// life of the process. Safe to call from any thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdfbackend/cmap.h"

namespace qd::pdf {

// The predefined CMap of that name with the CMaps it uses, or nullptr when the
// machine has no such CMap. Identity-H and Identity-V need no file.
std::shared_ptr<const CMap> predefined_cmap(std::string_view name);

// What the CIDs of a character collection ("Adobe-Japan1") stand for: the
// collection's cidToUnicode table, else its "<collection>-UCS2" CMap.
struct CollectionText {
  std::vector<char32_t> by_cid;  // 0 where the table has no character
  std::shared_ptr<const CMap> ucs2;

  std::optional<std::u32string> text(std::uint32_t cid) const;
};

// nullptr when the machine knows nothing of the collection. Fonts keep the
// pointer, so that looking a CID up takes no lock.
std::shared_ptr<const CollectionText> collection_text(std::string_view collection);

namespace detail {

inline constexpr std::string_view POPPLER_DATA_DIR = "/usr/share/poppler";

// One hexadecimal Unicode value per line, the line number being the CID;
// 0 where a line is missing, unreadable or "0000".
std::vector<char32_t> read_cid_to_unicode(const std::filesystem::path& file);

// How the codes of a predefined CMap are themselves text, from its name.
CodeText code_text_of(std::string_view cmap_name);

}  // namespace detail

}  // namespace qd::pdf
