#pragma once
// Big-endian field access, table lookup and collections, for tests that edit
// font files in memory to make a font that shows one fault.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qd::test {

inline unsigned get16(const std::string& b, std::size_t at) {
  return static_cast<unsigned>(static_cast<std::uint8_t>(b[at])) << 8 | static_cast<std::uint8_t>(b[at + 1]);
}
inline std::uint32_t get32(const std::string& b, std::size_t at) { return get16(b, at) << 16 | get16(b, at + 2); }
inline void put16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v >> 8);
  b[at + 1] = static_cast<char>(v);
}

inline void put32(std::string& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v >> 16);
  put16(b, at + 2, v & 0xFFFF);
}

// Position of the table directory record for `tag` in a font that starts at `base`.
inline std::size_t table_record(const std::string& font, std::string_view tag, std::size_t base = 0) {
  const unsigned count = get16(font, base + 4);
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t at = base + 12 + 16 * i;
    if (font.compare(at, 4, tag) == 0) return at;
  }
  throw std::runtime_error("no table " + std::string(tag));
}

// A TrueType collection of the given fonts, each with its table offsets moved
// to its place in the collection.
inline std::string make_collection(const std::vector<std::string>& fonts) {
  std::string out = "ttcf";
  out.append(8 + 4 * fonts.size(), '\0');
  put32(out, 4, 0x00010000);
  put32(out, 8, static_cast<std::uint32_t>(fonts.size()));
  for (std::size_t k = 0; k < fonts.size(); ++k) {
    out.resize((out.size() + 3) / 4 * 4, '\0');
    const std::size_t base = out.size();
    put32(out, 12 + 4 * k, static_cast<std::uint32_t>(base));
    out += fonts[k];
    for (unsigned i = 0; i < get16(out, base + 4); ++i) {
      const std::size_t offset_at = base + 12 + 16 * i + 8;
      put32(out, offset_at, get32(out, offset_at) + static_cast<std::uint32_t>(base));
    }
  }
  return out;
}

}  // namespace qd::test
