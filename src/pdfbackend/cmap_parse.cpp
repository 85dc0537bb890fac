// Reading a CMap file: a small tokenizer for its PostScript-like syntax and a
// reader of the sections that map codes.
#include "pdfbackend/cmap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "pdfbackend/glyph_names.h"

namespace qd::pdf {

namespace {

// NUL counts as white space, as in PostScript, so it separates tokens like a space.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0'; }

// '%' ends a word, so a comment right after a keyword does not become part of it.
bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

// Returns -1 for anything else, which read_hex passes over.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// other covers '<<', '>>', a lone '>', ')', '{' and '}', which no section reads.
enum class Kind : std::uint8_t { number, string, name, keyword, array_open, array_close, other };

struct Token {
  Kind kind = Kind::other;
  std::string text;  // a string's bytes, a name without its '/', a keyword
  // Holds a value only for Kind::number; text keeps the word as written either way.
  double number = 0;
};

// The PostScript-like tokens of a CMap file. Dictionaries and procedures are
// not built, only passed over: the sections that matter are flat.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  // Returns false only at the end of data; every other call yields one token, so the parser sees
  // the whole file.
  bool next(Token& token) {
    skip_white_and_comments();
    if (pos_ >= data_.size()) return false;
    token.text.clear();
    token.number = 0;
    const char c = data_[pos_];
    if (c == '<' || c == '>') {
      // '<<' and '>>' are dictionary brackets and are passed over as other, while a single '<'
      // opens a hex string.
      const bool doubled = pos_ + 1 < data_.size() && data_[pos_ + 1] == c;
      pos_ += doubled ? 2 : 1;
      token.kind = Kind::other;
      if (c == '<' && !doubled) {
        token.kind = Kind::string;
        read_hex(token.text);
      }
      return true;
    }
    ++pos_;
    switch (c) {
      case '(':
        token.kind = Kind::string;
        read_literal(token.text);
        return true;
      case '[':
        token.kind = Kind::array_open;
        return true;
      case ']':
        token.kind = Kind::array_close;
        return true;
      case ')':
      case '{':
      case '}':
        token.kind = Kind::other;
        return true;
      case '/':
        token.kind = Kind::name;
        // A '/' followed by a delimiter or white space gives a name with empty text.
        token.text = regular_run();
        return true;
      default:
        // Steps back so regular_run re-reads the first character of the word.
        --pos_;
        break;
    }
    const std::string_view word = regular_run();
    token.text = word;
    token.kind = Kind::keyword;
    // A word is a number when from_chars takes all of it after an optional '+': "+12" gives 12,
    // "1.5" gives 1.5, "12a" stays a keyword. Words such as "inf" or "nan" may parse too, which
    // cid_value later refuses.
    std::string_view digits = word;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) {
      token.kind = Kind::number;
      token.number = value;
    }
    return true;
  }

 private:
  // A comment stops before its line break, which the next pass of the loop skips as white space.
  void skip_white_and_comments() {
    while (pos_ < data_.size()) {
      if (is_white(data_[pos_])) {
        ++pos_;
      } else if (data_[pos_] == '%') {
        while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
      } else {
        return;
      }
    }
  }

  std::string_view regular_run() {
    const std::size_t start = pos_;
    while (pos_ < data_.size() && !is_white(data_[pos_]) && !is_delimiter(data_[pos_])) ++pos_;
    return data_.substr(start, pos_ - start);
  }

  // Digits up to '>'; anything else inside is passed over, and an odd last
  // digit is read as if followed by 0.
  void read_hex(std::string& out) {
    // high holds a first digit still waiting for its pair: "<4 1 z2>" gives 0x41, then 0x20 from
    // the lone 2.
    int high = -1;
    while (pos_ < data_.size() && data_[pos_] != '>') {
      const int digit = hex_value(data_[pos_++]);
      if (digit < 0) continue;
      if (high < 0) {
        high = digit;
      } else {
        out.push_back(static_cast<char>(high * 16 + digit));
        high = -1;
      }
    }
    if (high >= 0) out.push_back(static_cast<char>(high * 16));
    // Consumes the closing '>'; an unterminated string simply ends with the data.
    if (pos_ < data_.size()) ++pos_;
  }

  // depth counts unescaped parentheses, so balanced ones stay in the string and only the ')' that
  // closes the outermost is dropped. An escaped parenthesis, like any unlisted escape, is kept as
  // its own character without touching depth.
  void read_literal(std::string& out) {
    int depth = 1;
    while (pos_ < data_.size()) {
      char c = data_[pos_++];
      if (c == '\\' && pos_ < data_.size()) {
        c = data_[pos_++];
        switch (c) {
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case '\n':
          case '\r':
            // A backslash before a line break joins lines: both are dropped.
            continue;
          default:
            if (c >= '0' && c <= '7') {
              int value = c - '0';
              // Up to three octal digits in all: "\101" gives the byte 0x41.
              for (int i = 0; i < 2 && pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '7'; ++i) {
                value = value * 8 + (data_[pos_++] - '0');
              }
              c = static_cast<char>(value);
            }
        }
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        return;
      }
      out.push_back(c);
    }
  }

  std::string_view data_;
  std::size_t pos_ = 0;
};

// Big-endian: bytes 0x81 0x40 give 0x8140. Empty or longer than four bytes is no code, so such
// entries are dropped.
std::optional<std::uint32_t> code_value(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > 4) return std::nullopt;
  std::uint32_t value = 0;
  for (char b : bytes) value = (value << 8) | static_cast<std::uint8_t>(b);
  return value;
}

std::optional<std::uint32_t> cid_value(double number) {
  // Refuses negatives, values past 32 bits and non-finite numbers; a fraction is cut, 12.7 giving
  // CID 12.
  if (!std::isfinite(number) || number < 0 || number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

// A name goes through the glyph-name table, a string is read as UTF-16BE: <00410042> gives "AB".
std::u32string destination_text(const Token& token) {
  if (token.kind == Kind::name) return glyph_name_text(token.text);
  return detail::utf16be_text(token.text);
}

}  // namespace

// Reads tokens into a CMap's sections. Entries are taken whole: a token that
// does not fit the entry being read drops that entry and may start the next,
// so that one damaged line costs only itself.
class CMapParser {
 public:
  explicit CMapParser(CMap& cmap) : cmap_(cmap) {}

  // Tokens inside an array return early and never become previous_, so after an array previous_ is
  // its '['. The swap makes the old previous token the caller's buffer, which Reader::next
  // overwrites.
  void feed(Token& token) {
    if (array_depth_ > 0) {
      array_token(token);
      return;
    }
    if (token.kind == Kind::keyword) {
      keyword(token);
    } else if (token.kind == Kind::array_open) {
      // Only a bfrange destination is an array worth reading; any other is passed over.
      const bool destination = section_ == Section::bfrange && pending_.size() == 2;
      if (!destination) pending_.clear();
      keep_array_ = destination;
      array_depth_ = 1;
      array_items_.clear();
    } else if (section_ != Section::none) {
      entry_token(token);
    } else {
      global_token(token);
    }
    std::swap(previous_, token);
  }

 private:
  enum class Section : std::uint8_t { none, codespace, cidrange, cidchar, notdefrange, notdefchar, bfchar, bfrange };

  // Returns the section a begin keyword opens, nullopt for any other word.
  static std::optional<Section> section_begun(std::string_view word) {
    if (word == "begincodespacerange") return Section::codespace;
    if (word == "begincidrange") return Section::cidrange;
    if (word == "begincidchar") return Section::cidchar;
    if (word == "beginnotdefrange") return Section::notdefrange;
    if (word == "beginnotdefchar") return Section::notdefchar;
    if (word == "beginbfchar") return Section::bfchar;
    if (word == "beginbfrange") return Section::bfrange;
    return std::nullopt;
  }

  // Two items for codespace, cidchar, notdefchar and bfchar; three for the range sections: low,
  // high and destination.
  static std::size_t arity(Section section) {
    switch (section) {
      case Section::codespace:
      case Section::cidchar:
      case Section::notdefchar:
      case Section::bfchar:
        return 2;
      default:
        return 3;
    }
  }

  // Whether the token can be item `slot` of an entry of the current section.
  bool fits(std::size_t slot, const Token& token) const {
    // Slot 0 is always the source code, a string; a bfrange's array destination never arrives
    // here, as feed sends arrays elsewhere.
    const bool string = token.kind == Kind::string;
    if (slot == 0) return string;
    switch (section_) {
      case Section::codespace:
        return string;
      case Section::cidrange:
      case Section::notdefrange:
        return slot == 1 ? string : token.kind == Kind::number;
      case Section::cidchar:
      case Section::notdefchar:
        return token.kind == Kind::number;
      case Section::bfchar:
        return string || token.kind == Kind::name;
      case Section::bfrange:
        return string;
      case Section::none:
        break;
    }
    return false;
  }

  void keyword(const Token& token) {
    // A begin keyword drops any half-read entry, even inside another section.
    if (const auto section = section_begun(token.text)) {
      section_ = *section;
      pending_.clear();
    } else if (section_ != Section::none) {
      // An end keyword, or anything else that breaks the entry being read.
      if (token.text.rfind("end", 0) == 0) section_ = Section::none;
      pending_.clear();
    } else if (token.text == "usecmap" && previous_.kind == Kind::name) {
      cmap_.usecmap_name_ = previous_.text;
    }
  }

  // Values count only right after their key: "/WMode 1" gives 1 and any other number gives 0. The
  // dictionary brackets around CIDSystemInfo come through as other tokens, so "/Registry (Adobe)"
  // inside it still matches.
  void global_token(const Token& token) {
    if (previous_.kind != Kind::name) return;
    if (token.kind == Kind::number && previous_.text == "WMode") {
      cmap_.wmode_ = token.number == 1 ? 1 : 0;
    } else if (token.kind == Kind::string && previous_.text == "Registry") {
      cmap_.registry_ = token.text;
    } else if (token.kind == Kind::string && previous_.text == "Ordering") {
      cmap_.ordering_ = token.text;
    }
  }

  // A token that does not fit drops the partial entry and, if it is a string, starts the next one.
  // In a cidrange, <00> <FF> <10> drops <00> <FF> and keeps <10> as a new low code.
  void entry_token(Token& token) {
    if (!fits(pending_.size(), token)) {
      pending_.clear();
      if (!fits(0, token)) return;
    }
    pending_.push_back(token);
    if (pending_.size() == arity(section_)) {
      apply();
      pending_.clear();
    }
  }

  // Nested arrays are counted so an inner ']' does not end the outer one; only strings and names
  // directly in a kept array are collected.
  void array_token(const Token& token) {
    if (token.kind == Kind::array_open) {
      ++array_depth_;
    } else if (token.kind == Kind::array_close) {
      if (--array_depth_ == 0 && keep_array_) {
        apply_array();
        pending_.clear();
      }
    } else if (array_depth_ == 1 && keep_array_ && (token.kind == Kind::string || token.kind == Kind::name)) {
      array_items_.push_back(token);
    }
  }

  void note_source_length(const std::string& code) {
    // A two-byte code sets bit 1, a one-byte code bit 0. Callers first check through code_value
    // that the code has one to four bytes, so the shift stays within the byte.
    cmap_.source_lengths_ |= static_cast<std::uint8_t>(1u << (code.size() - 1));
  }

  // The source length is noted once the low code is valid, even if the rest of the entry is then
  // refused.
  void apply() {
    const auto low = code_value(pending_[0].text);
    if (!low) return;
    note_source_length(pending_[0].text);
    switch (section_) {
      case Section::codespace:
        // The high bound is not checked here; add_codespace requires both bounds to have the same
        // length.
        add_codespace(pending_[0].text, pending_[1].text);
        break;
      case Section::cidrange:
      case Section::notdefrange: {
        const auto high = code_value(pending_[1].text);
        const auto cid = cid_value(pending_[2].number);
        if (!high || !cid) return;
        (section_ == Section::cidrange ? cmap_.cids_ : cmap_.notdefs_).assign(*low, *high, *cid);
        break;
      }
      case Section::cidchar:
      case Section::notdefchar:
        if (const auto cid = cid_value(pending_[1].number)) {
          (section_ == Section::cidchar ? cmap_.cids_ : cmap_.notdefs_).assign(*low, *low, *cid);
        }
        break;
      case Section::bfchar:
        // One code with one text, recorded with Step::none.
        add_text(*low, *low, destination_text(pending_[1]), CMap::Step::none);
        break;
      case Section::bfrange:
        if (const auto high = code_value(pending_[1].text)) {
          // The whole range shares one stored string and is recorded with Step::next_char; array
          // destinations use Step::next_string with one string per code.
          add_text(*low, *high, destination_text(pending_[2]), CMap::Step::next_char);
        }
        break;
      case Section::none:
        break;
    }
  }

  // Strings are appended in order from index first, so code low+i gets strings_[first+i]. The
  // range is cut to the items given: <10> <1F> with three items maps only 0x10 to 0x12.
  void apply_array() {
    if (pending_.size() != 2) return;
    const auto low = code_value(pending_[0].text);
    const auto high = code_value(pending_[1].text);
    if (!low || !high || *low > *high || array_items_.empty()) return;
    note_source_length(pending_[0].text);
    // Computed in 64 bits so the full range 0 to 0xFFFFFFFF gives 2^32 without wrapping.
    const std::uint64_t span = std::uint64_t{*high} - *low + 1;
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(span, array_items_.size()));
    const auto first = static_cast<std::uint32_t>(cmap_.strings_.size());
    for (std::uint32_t i = 0; i < count; ++i) cmap_.strings_.push_back(destination_text(array_items_[i]));
    cmap_.texts_.assign(*low, *low + (count - 1), CMap::TextRun{first, CMap::Step::next_string});
  }

  // Both bounds must have the same length of one to four bytes; from the 257th range on, ranges
  // are dropped. Byte positions past the length stay zero.
  void add_codespace(const std::string& low, const std::string& high) {
    if (low.size() != high.size() || low.empty() || low.size() > 4) return;
    if (cmap_.own_spaces_.size() >= CMap::MAX_CODESPACES) return;
    Codespace space{static_cast<int>(low.size()), {}, {}};
    for (std::size_t i = 0; i < space.low.size() && i < low.size(); ++i) {
      space.low[i] = static_cast<std::uint8_t>(low[i]);
      space.high[i] = static_cast<std::uint8_t>(high[i]);
    }
    cmap_.own_spaces_.push_back(space);
  }

  void add_text(std::uint32_t low, std::uint32_t high, std::u32string text, CMap::Step step) {
    // An empty text or a range whose low exceeds its high is dropped, and nothing is appended to
    // strings_.
    if (text.empty() || low > high) return;
    const auto index = static_cast<std::uint32_t>(cmap_.strings_.size());
    cmap_.strings_.push_back(std::move(text));
    cmap_.texts_.assign(low, high, CMap::TextRun{index, step});
  }

  CMap& cmap_;
  Section section_ = Section::none;
  // Cleared whenever an entry completes, is broken or a section begins or ends.
  std::vector<Token> pending_;  // the items of the entry being read
  Token previous_;              // for "/WMode 1", "/Name usecmap", "/Registry (Adobe)"
  // Above zero while inside an array; every token then goes to array_token.
  int array_depth_ = 0;
  // True only for an array that is a bfrange destination; other arrays are skipped whole.
  bool keep_array_ = false;
  std::vector<Token> array_items_;
};

CMap CMap::parse(std::string_view data) {
  CMap cmap;
  CMapParser parser(cmap);
  Reader reader(data);
  Token token;
  while (reader.next(token)) parser.feed(token);
  // Runs after every token is read, so the ranges decode uses reflect all the codespaces and
  // mappings.
  cmap.settle();
  return cmap;
}

}  // namespace qd::pdf
