// The rules on font and style names: keys, style words, splitting a name into
// family and style, and the Word name a style implies.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "fonts/faces.h"
#include "text/text.h"

namespace qd::fonts {
namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains(text, w); });
}

bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// The style with every "italic" or "oblique" and the white space around it
// replaced by one space, trimmed: "Medium Italic" gives "Medium".
std::string without_slant_words(std::string_view style) {
  std::string out;
  std::size_t replaced_end = 0;  // white space before this belongs to an earlier replacement
  for (std::size_t i = 0; i < style.size();) {
    std::string_view word;
    for (std::string_view w : {std::string_view("italic"), std::string_view("oblique")}) {
      if (starts_with_ignoring_case(style, i, w)) word = w;
    }
    if (word.empty()) {
      out += style[i++];
      continue;
    }
    out.resize(qd::text::space_start(out, out.size(), replaced_end));
    out += ' ';
    replaced_end = out.size();
    i = qd::text::space_end(style, i + word.size());
  }
  return std::string(qd::text::trim_space(out));
}

// Style words longest first; among equal lengths weight words, italic words,
// width words, then the PostScript and file-name suffixes.
const std::vector<std::string_view>& style_words_longest_first() {
  static const std::vector<std::string_view> words = [] {
    std::vector<std::string_view> all;
    for (const detail::WeightWord& w : detail::WEIGHT_WORDS) all.push_back(w.word);
    all.insert(all.end(), detail::ITALIC_WORDS.begin(), detail::ITALIC_WORDS.end());
    all.insert(all.end(), detail::WIDTH_WORDS.begin(), detail::WIDTH_WORDS.end());
    // A variable font's file is often named for its axes rather than a style.
    all.insert(all.end(), {"mt", "ps", "psmt", "variable"});
    std::stable_sort(all.begin(), all.end(),
                     [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    return all;
  }();
  return words;
}

// `name` without its last `count` ASCII letters and digits (and whatever lies
// between them), so that a trailing word found in the normalised name is cut
// from the name itself even when punctuation follows or splits it.
std::string without_last_alnum(std::string_view name, std::size_t count) {
  std::size_t at = name.size();
  while (at > 0 && count > 0) {
    if (is_ascii_alnum(name[--at])) --count;
  }
  return std::string(name.substr(0, at));
}


}  // namespace

std::string norm(std::string_view text) {
  std::string lowered;
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    // Full case mapping can turn a non-ASCII letter into an ASCII one (the
    // Kelvin sign becomes k), so such text is lowered as Unicode first.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    text = lowered;
  }
  std::string key;
  key.reserve(text.size());
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (is_ascii_alnum(c)) key += c;
  }
  return key;
}

std::optional<int> style_weight(std::string_view style) {
  const std::string key = norm(style);
  for (const detail::WeightWord& w : detail::WEIGHT_WORDS) {
    if (contains(key, w.word)) return w.weight;
  }
  return std::nullopt;
}

bool style_italic(std::string_view style) { return contains_any(norm(style), detail::ITALIC_WORDS); }

std::pair<std::string, std::string> split_name(std::string_view name) {
  for (char separator : {',', '-'}) {
    const std::size_t at = name.rfind(separator);
    if (at != std::string_view::npos && at > 0) {
      return {std::string(name.substr(0, at)), std::string(name.substr(at + 1))};
    }
  }
  const std::string key = norm(name);
  for (const detail::WeightWord& w : detail::WEIGHT_WORDS) {
    if (key.size() > w.word.size() + 2 && key.ends_with(w.word)) {
      return {without_last_alnum(name, w.word.size()), std::string(w.word)};
    }
  }
  return {std::string(name), std::string()};
}

std::string strip_style_words(std::string key) {
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (std::string_view word : style_words_longest_first()) {
      if (key.size() > word.size() + 2 && key.ends_with(word)) {
        key.resize(key.size() - word.size());
        stripped = true;
      }
    }
  }
  return key;
}

bool has_width_word(std::string_view style) { return contains_any(norm(style), detail::WIDTH_WORDS); }

namespace detail {

bool only_style_words(std::string_view style) {
  std::string key = norm(style);
  for (bool stripped = true; stripped && !key.empty();) {
    stripped = false;
    for (std::string_view word : style_words_longest_first()) {
      if (key.ends_with(word)) {
        key.resize(key.size() - word.size());
        stripped = true;
        break;
      }
    }
  }
  return key.empty();
}

OfficeName office_from_style(const Face& face) {
  const std::string key = norm(face.style);
  if (std::find(RIBBI.begin(), RIBBI.end(), key) != RIBBI.end()) {
    return {face.family, contains(key, "bold"), contains(key, "italic")};
  }
  // Outside the four styles the weight is part of the family to Word, and only
  // the slant remains a flag.
  const std::string named = face.family + " " + without_slant_words(face.style);
  return {std::string(qd::text::trim_space(named)), false, face.italic};
}

}  // namespace detail

}  // namespace qd::fonts
