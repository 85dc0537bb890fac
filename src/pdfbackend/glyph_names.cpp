#include "pdfbackend/glyph_names.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace qd::pdf {

namespace {

struct GlyphTables {
  std::unordered_map<std::string, std::u32string> agl;
  std::unordered_map<std::string, std::u32string> dingbats;
  std::unordered_map<char32_t, std::string> preferred_name;
};

std::optional<std::uint32_t> parse_hex(std::string_view digits) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

bool is_scalar(std::uint32_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

bool all_hex(std::string_view s) {
  for (char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex) return false;
  }
  return true;
}

std::string hex_name(std::string_view prefix, char32_t c, int digits) {
  std::string name(prefix);
  std::array<char, 8> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<std::uint32_t>(c), 16);
  (void)error;
  std::string hex(buffer.data(), end);
  for (char& ch : hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (static_cast<int>(hex.size()) < digits) hex.insert(0, static_cast<std::size_t>(digits) - hex.size(), '0');
  return name + hex;
}

const GlyphTables& tables() {
  static std::once_flag once;
  static GlyphTables t;
  std::call_once(once, [] {
    const std::filesystem::path dir(detail::AGL_DIR);
    for (auto& [name, text] : detail::read_glyph_list(dir / "glyphlist.txt")) {
      if (text.size() == 1) t.preferred_name.emplace(text[0], name);  // the first name wins
      t.agl.emplace(std::move(name), std::move(text));
    }
    for (auto& [name, text] : detail::read_glyph_list(dir / "zapfdingbats.txt")) {
      t.dingbats.emplace(std::move(name), std::move(text));
    }
    // The new-fonts list names each character once, the way current fonts do.
    for (auto& [c, name] : detail::read_aglfn(dir / "aglfn.txt")) t.preferred_name[c] = std::move(name);
  });
  return t;
}

std::u32string part_text(std::string_view part, bool dingbats, const GlyphTables& t) {
  if (part.empty()) return {};
  const std::string key(part);
  if (dingbats) {
    if (auto it = t.dingbats.find(key); it != t.dingbats.end()) return it->second;
  }
  if (auto it = t.agl.find(key); it != t.agl.end()) return it->second;
  return detail::unicode_form_text(part);
}

}  // namespace

namespace detail {

std::vector<std::pair<std::string, std::u32string>> read_glyph_list(const std::filesystem::path& file) {
  std::vector<std::pair<std::string, std::u32string>> entries;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto semicolon = line.find(';');
    if (semicolon == std::string::npos || semicolon == 0) continue;
    std::u32string text;
    std::istringstream codes(line.substr(semicolon + 1));
    std::string code;
    bool valid = true;
    while (codes >> code) {
      const auto value = parse_hex(code);
      if (!value || !is_scalar(*value)) {
        valid = false;
        break;
      }
      text.push_back(static_cast<char32_t>(*value));
    }
    if (valid && !text.empty()) entries.emplace_back(line.substr(0, semicolon), std::move(text));
  }
  return entries;
}

std::unordered_map<char32_t, std::string> read_aglfn(const std::filesystem::path& file) {
  std::unordered_map<char32_t, std::string> names;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto first = line.find(';');
    const auto second = first == std::string::npos ? first : line.find(';', first + 1);
    if (second == std::string::npos) continue;
    const auto value = parse_hex(std::string_view(line).substr(0, first));
    if (!value || !is_scalar(*value)) continue;
    names.emplace(static_cast<char32_t>(*value), line.substr(first + 1, second - first - 1));
  }
  return names;
}

std::u32string unicode_form_text(std::string_view part) {
  if (part.size() >= 7 && part.substr(0, 3) == "uni" && (part.size() - 3) % 4 == 0 && all_hex(part.substr(3))) {
    std::u32string text;
    for (std::size_t i = 3; i < part.size(); i += 4) {
      const auto value = parse_hex(part.substr(i, 4));
      if (!value || !is_scalar(*value)) return {};
      text.push_back(static_cast<char32_t>(*value));
    }
    return text;
  }
  if (part.size() >= 5 && part.size() <= 7 && part[0] == 'u' && all_hex(part.substr(1))) {
    const auto value = parse_hex(part.substr(1));
    if (value && is_scalar(*value)) return std::u32string(1, static_cast<char32_t>(*value));
  }
  return {};
}

}  // namespace detail

std::u32string glyph_name_text(std::string_view name, bool dingbats) {
  const auto dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  const GlyphTables& t = tables();
  std::u32string text;
  while (true) {
    const auto underscore = name.find('_');
    text += part_text(name.substr(0, underscore), dingbats, t);
    if (underscore == std::string_view::npos) break;
    name.remove_prefix(underscore + 1);
  }
  return text;
}

std::string glyph_name_for(char32_t c) {
  const GlyphTables& t = tables();
  if (auto it = t.preferred_name.find(c); it != t.preferred_name.end()) return it->second;
  return c <= 0xFFFF ? hex_name("uni", c, 4) : hex_name("u", c, 5);
}

}  // namespace qd::pdf
