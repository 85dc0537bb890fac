#pragma once
// The encoding built into an embedded Type 1 or CFF font program: which glyph
// each one-byte code selects, by name. A symbolic simple font without a base
// encoding (the usual TeX font) means its codes through this encoding.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qd::pdf {

// Glyph name per code, "" where the program encodes nothing. None when the
// program cannot be read, is a TrueType/OpenType program, or names no glyph.
std::optional<std::array<std::string, 256>> builtin_encoding(std::string_view program);

}  // namespace qd::pdf
