#pragma once
// Big-endian field access for tests that edit font files in memory to make a
// font that shows one fault.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qd::test {

inline unsigned get16(const std::string& b, std::size_t at) {
  return static_cast<unsigned>(static_cast<std::uint8_t>(b[at])) << 8 | static_cast<std::uint8_t>(b[at + 1]);
}
inline std::uint32_t get32(const std::string& b, std::size_t at) { return get16(b, at) << 16 | get16(b, at + 2); }
inline void put16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v >> 8);
  b[at + 1] = static_cast<char>(v);
}

}  // namespace qd::test
