#include "pdfbackend/content_tokens.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "text/text.h"

namespace qd::pdf {

namespace {

enum ByteClass : std::uint8_t { REGULAR, SEPARATOR, DELIMITER };

constexpr std::array<std::uint8_t, 256> make_byte_classes() {
  std::array<std::uint8_t, 256> classes{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r', '\0'}) classes[c] = SEPARATOR;
  for (unsigned char c : {'[', ']', '(', ')', '<', '>', '{', '}', '/', '%'}) classes[c] = DELIMITER;
  return classes;
}
constexpr std::array<std::uint8_t, 256> BYTE_CLASS = make_byte_classes();

constexpr std::uint8_t byte(char c) { return static_cast<std::uint8_t>(c); }
constexpr bool is_separator(char c) { return BYTE_CLASS[byte(c)] == SEPARATOR; }
constexpr bool is_regular(char c) { return BYTE_CLASS[byte(c)] == REGULAR; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::size_t regular_run_end(std::string_view data, std::size_t p) {
  while (p < data.size() && is_regular(data[p])) ++p;
  return p;
}

// Finds the next place of one byte with memchr, remembering what it has
// searched, so that no byte of the data is searched twice for the same byte
// however often the caller asks.
struct ByteFinder {
  char byte;
  std::size_t found = std::string_view::npos;  // the last place found
  std::size_t searched_to = 0;                 // no other place before this

  // The first place at or after from and before limit, else limit. Neither
  // from nor limit may move backwards between calls.
  std::size_t next(std::string_view data, std::size_t from, std::size_t limit) {
    if (found != std::string_view::npos && found >= from) return std::min(found, limit);
    const std::size_t start = std::max(from, searched_to);
    if (start >= limit) return limit;
    const void* hit = std::memchr(data.data() + start, byte, limit - start);
    if (!hit) {
      found = std::string_view::npos;
      searched_to = limit;
      return limit;
    }
    found = static_cast<std::size_t>(static_cast<const char*>(hit) - data.data());
    searched_to = found + 1;
    return found;
  }
};

constexpr std::array<double, 23> EXACT_POWERS_OF_TEN = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// text is the number token without a '+' (from_chars refuses one); digits is
// the same without any sign.
double parse_real(std::string_view text, bool negative, std::string_view digits, std::size_t digit_count,
                  std::size_t fraction_digits) {
  // The digits as an integer up to 2^53 and a power of ten up to 10^22 are both
  // exact doubles, so one division rounds correctly: the value from_chars gives.
  if (digit_count <= 19 && fraction_digits < EXACT_POWERS_OF_TEN.size()) {
    std::uint64_t mantissa = 0;
    for (char c : digits) {
      if (c != '.') mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (mantissa <= (std::uint64_t{1} << 53)) {
      const double value = static_cast<double>(mantissa) / EXACT_POWERS_OF_TEN[fraction_digits];
      return negative ? -value : value;
    }
  }
  double value = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc::result_out_of_range) {
    // Hundreds of digits: too large for a double when a digit before the point
    // is not 0, else too small.
    const std::size_t nonzero = digits.find_first_of("123456789");
    const bool huge = nonzero != std::string_view::npos && nonzero < digits.find('.');
    value = huge ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative) value = -value;
  }
  return value;
}

struct NumberToken {
  enum Kind { NONE, DROPPED, INTEGER, REAL } kind = NONE;
  std::size_t end = 0;
  std::int64_t integer = 0;
  double real = 0;
};

// Optional sign, then digits with an optional point and more digits, or a
// point and digits; the longest such text at p.
NumberToken read_number(std::string_view data, std::size_t p) {
  const std::size_t start = p, n = data.size();
  NumberToken token;
  bool negative = false;
  if (data[p] == '+' || data[p] == '-') {
    negative = data[p] == '-';
    ++p;
  }
  const std::size_t digits_begin = p;
  while (p < n && is_digit(data[p])) ++p;
  const std::size_t integer_digits = p - digits_begin;
  bool point = false;
  std::size_t fraction_digits = 0;
  if (p < n && data[p] == '.') {
    point = true;
    const std::size_t fraction_begin = ++p;
    while (p < n && is_digit(data[p])) ++p;
    fraction_digits = p - fraction_begin;
  }
  if (integer_digits == 0 && !point) return token;  // a sign alone begins a keyword
  token.end = p;
  if (integer_digits == 0 && fraction_digits == 0) {
    token.kind = NumberToken::DROPPED;
    return token;
  }
  const std::string_view digits = data.substr(digits_begin, p - digits_begin);
  // from_chars takes a '-' but no '+'.
  const std::string_view text = negative ? data.substr(start, p - start) : digits;
  if (!point && integer_digits <= 18) {
    std::int64_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    token.kind = NumberToken::INTEGER;
    token.integer = negative ? -value : value;
    return token;
  }
  if (!point) {
    std::int64_t value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc{}) {
      token.kind = NumberToken::INTEGER;
      token.integer = value;
      return token;
    }
    // Integers beyond 64 bits become the nearest real rather than wrapping.
  }
  token.kind = NumberToken::REAL;
  token.real = parse_real(text, negative, digits, integer_digits + fraction_digits, fraction_digits);
  return token;
}

std::string decode_hex_string(std::string_view body) {
  std::string bytes;
  bytes.reserve(body.size() / 2 + 1);
  int waiting = -1;  // a hex digit still looking for its partner
  for (char c : body) {
    if (is_separator(c)) continue;
    const int value = hex_value(c);
    if (waiting >= 0) {
      if (value >= 0) {
        bytes += static_cast<char>(waiting * 16 + value);
        waiting = -1;
        continue;
      }
      bytes += static_cast<char>(waiting);
      waiting = -1;
    }
    if (value >= 0) {
      waiting = value;
    } else {
      bytes += '\0';
    }
  }
  if (waiting >= 0) bytes += static_cast<char>(waiting);
  return bytes;
}

std::string dict_key(Operand&& key) {
  if (Name* name = std::get_if<Name>(&key)) return std::move(name->text);
  return detail::key_text(key);
}

// Pairs of items to a mapping; the last value of a repeated key wins, in the
// place of its first appearance. Past a few pairs the repeated-key check goes
// through a hash index, so that a huge hostile dictionary stays linear.
Dict make_dict(std::vector<Operand>&& items) {
  constexpr std::size_t LINEAR_PAIRS = 16;
  const std::size_t pairs = items.size() / 2;
  Dict dict;
  dict.entries.reserve(pairs);  // no reallocation: the index views the keys in place
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t k = 0; k < pairs; ++k) {
    std::string key = dict_key(std::move(items[2 * k]));
    Operand& value = items[2 * k + 1];
    std::size_t found = dict.entries.size();
    if (pairs > LINEAR_PAIRS) {
      if (const auto it = index.find(key); it != index.end()) found = it->second;
    } else {
      for (std::size_t e = 0; e < dict.entries.size(); ++e) {
        if (dict.entries[e].first == key) {
          found = e;
          break;
        }
      }
    }
    if (found < dict.entries.size()) {
      dict.entries[found].second = std::move(value);
    } else {
      dict.entries.emplace_back(std::move(key), std::move(value));
      if (pairs > LINEAR_PAIRS) index.emplace(dict.entries.back().first, found);
    }
  }
  return dict;
}

bool is_ascii85_filter(const Dict& dict) {
  const Operand* filter = dict.find("F");
  if (!filter) filter = dict.find("Filter");
  if (!filter) return false;
  const Name* first = std::get_if<Name>(filter);
  if (const Array* list = std::get_if<Array>(filter); list && !list->empty()) {
    first = std::get_if<Name>(&list->front());
  }
  return first && !first->raw && (first->text == "A85" || first->text == "ASCII85Decode");
}

}  // namespace

// ---------------------------------------------------------------------------
// Operator tokens

namespace detail {

class OpTable {
 public:
  Op intern(std::string_view keyword) {
    {
      std::shared_lock read(mutex_);
      if (const auto it = records_.find(keyword); it != records_.end()) return Op(&it->second);
    }
    std::unique_lock write(mutex_);
    const auto [it, inserted] = records_.try_emplace(std::string(keyword));
    if (inserted) {
      it->second.name = qd::text::latin1_to_utf8(keyword);
      it->second.id = static_cast<std::uint32_t>(records_.size() - 1);
    }
    return Op(&it->second);
  }

  std::size_t size() const {
    std::shared_lock read(mutex_);
    return records_.size();
  }

 private:
  struct KeywordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  mutable std::shared_mutex mutex_;
  // Elements of an unordered_map never move, so tokens may point into it.
  std::unordered_map<std::string, OpRecord, KeywordHash, std::equal_to<>> records_;
};

OpTable& ops() {
  static OpTable table;
  return table;
}

}  // namespace detail

Op intern_op(std::string_view keyword) { return detail::ops().intern(keyword); }

std::size_t op_count() { return detail::ops().size(); }

// ---------------------------------------------------------------------------
// Values

const Operand* Dict::find(std::string_view key) const {
  for (const auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

namespace detail {

std::pair<std::string, std::size_t> read_literal_string(std::string_view data, std::size_t i) {
  const std::size_t n = data.size();
  std::string bytes;
  std::size_t depth = 1;
  // The searches for '(' and backslash stop at the next ')' and the next '(',
  // so that none looks beyond the end of the string.
  ByteFinder close{')'}, open{'('}, backslash{'\\'};
  while (i < n) {
    const std::size_t next_close = close.next(data, i, n);
    const std::size_t next_open = open.next(data, i, next_close);
    const std::size_t special = backslash.next(data, i, next_open);
    bytes.append(data.substr(i, special - i));
    i = special;
    if (i == n) break;
    const char c = data[i];
    if (c == '(') {
      ++depth;
      bytes += '(';
      ++i;
    } else if (c == ')') {
      if (--depth == 0) return {std::move(bytes), i + 1};
      bytes += ')';
      ++i;
    } else {  // backslash
      if (i + 1 == n) return {std::move(bytes), n};
      const char e = data[i + 1];
      if (e >= '0' && e <= '7') {
        unsigned value = 0;
        std::size_t k = i + 1;
        for (; k < n && k < i + 4 && data[k] >= '0' && data[k] <= '7'; ++k) value = value * 8 + unsigned(data[k] - '0');
        bytes += static_cast<char>(value & 0xFF);
        i = k;
        continue;
      }
      switch (e) {
        case 'b': bytes += '\b'; break;
        case 't': bytes += '\t'; break;
        case 'n': bytes += '\n'; break;
        case 'f': bytes += '\f'; break;
        case 'r': bytes += '\r'; break;
        case '(':
        case ')':
        case '\\': bytes += e; break;
        case '\r':
          if (i + 2 < n && data[i + 2] == '\n') ++i;  // the line feed goes too
          break;
        default: break;  // the backslash and its byte are both dropped
      }
      i += 2;
    }
  }
  return {std::move(bytes), n};
}

Name make_name(std::string_view raw) {
  Name name;
  if (raw.find('#') == std::string_view::npos) {
    name.text.assign(raw);
  } else {
    name.text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '#' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
        name.text += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
        i += 2;
      } else {
        name.text += raw[i];
      }
    }
  }
  name.raw = !qd::text::is_utf8(name.text);
  return name;
}

std::string key_text(const Operand& key) {
  struct Render {
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const {
      std::array<char, 32> buffer{};
      return std::string(buffer.data(), std::to_chars(buffer.data(), buffer.data() + buffer.size(), v).ptr);
    }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(const Name& v) const { return v.text; }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const Op& v) const { return v.name(); }
    std::string operator()(const Array& v) const {
      std::string text = "[";
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) text += ' ';
        text += key_text(v[i]);
      }
      return text += ']';
    }
    std::string operator()(const Dict& v) const {
      std::string text = "<<";
      for (const auto& [k, item] : v.entries) {
        text += '/';
        text += k;
        text += ' ';
        text += key_text(item);
        text += ' ';
      }
      return text += ">>";
    }
    std::string operator()(const std::shared_ptr<const InlineImage>&) const { return "BI"; }
  };
  return std::visit(Render{}, static_cast<const OperandVariant&>(key));
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Tokenizer

Tokenizer::Tokenizer(std::string_view data) : data_(data) {}

bool Tokenizer::next(Token& out) {
  if (pending_) {
    out = *pending_;
    pending_.reset();
    return true;
  }
  const std::size_t n = data_.size();
  while (true) {
    while (pos_ < n && is_separator(data_[pos_])) ++pos_;
    if (pos_ >= n) break;
    if (read_one(out)) return true;
  }
  frames_.clear();
  deep_.clear();
  image_state_ = ImageState::none;
  orphan_items_.clear();
  return false;
}

// Reads the token at pos_ (not a separator); true when it produced one.
bool Tokenizer::read_one(Token& out) {
  const std::size_t n = data_.size();
  const char c = data_[pos_];
  switch (c) {
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
    case '+': case '-': case '.': {
      const NumberToken number = read_number(data_, pos_);
      if (number.kind == NumberToken::NONE) break;  // a keyword that starts with a sign
      pos_ = number.end;
      if (number.kind == NumberToken::INTEGER) return deliver(number.integer, out);
      if (number.kind == NumberToken::REAL) return deliver(number.real, out);
      return false;
    }
    case '/': {
      const std::size_t end = regular_run_end(data_, pos_ + 1);
      Name name = detail::make_name(data_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end;
      return deliver(std::move(name), out);
    }
    case '(': {
      auto [bytes, end] = detail::read_literal_string(data_, pos_ + 1);
      pos_ = end;
      return deliver(std::move(bytes), out);
    }
    case '<': {
      if (pos_ + 1 < n && data_[pos_ + 1] == '<') {
        pos_ += 2;
        open(Frame::dict);
        return false;
      }
      const std::size_t gt = find_gt(pos_ + 1);
      if (gt == std::string_view::npos) {
        ++pos_;  // junk
        return false;
      }
      std::string bytes = decode_hex_string(data_.substr(pos_ + 1, gt - pos_ - 1));
      pos_ = gt + 1;
      return deliver(std::move(bytes), out);
    }
    case '>':
      if (pos_ + 1 < n && data_[pos_ + 1] == '>') {
        pos_ += 2;
        return close(Frame::dict, out);
      }
      ++pos_;  // junk
      return false;
    case '[':
    case '{':
      ++pos_;
      open(Frame::array);
      return false;
    case ']':
    case '}':
      ++pos_;
      return close(Frame::array, out);
    case '%':
      while (pos_ < n && data_[pos_] != '\r' && data_[pos_] != '\n') ++pos_;
      return false;
    case ')':
      ++pos_;  // junk
      return false;
    default:
      break;
  }
  const std::size_t end = regular_run_end(data_, pos_);
  const std::string_view word = data_.substr(pos_, end - pos_);
  pos_ = end;
  return keyword(word, out);
}

bool Tokenizer::keyword(std::string_view word, Token& out) {
  if (word == "true" || word == "false") return deliver(word == "true", out);
  if (word == "ID" && image_state_ != ImageState::none) return read_inline_image(out);
  if (word == "BI") {
    image_state_ = ImageState::on_stack;
    open_image_ = frames_.size() + deep_.size();
    orphan_items_.clear();
    open(Frame::image);
    return false;
  }
  return operator_token(word, out);
}

bool Tokenizer::operator_token(std::string_view word, Token& out) {
  const Op op = lookup(word);
  if (!deep_.empty() || !frames_.empty()) {
    if (!deep_.empty() ? deep_.back() == Frame::image : frames_.back().kind == Frame::image) {
      // Inside an inline image's dictionary an operator is one more item.
      if (deep_.empty()) frames_.back().items.emplace_back(op);
      return false;
    }
    discard_frames();
  }
  out = op;
  return true;
}

void Tokenizer::open(Frame kind) {
  if (deep_.empty() && frames_.size() < MAX_DEPTH) {
    frames_.push_back({kind, {}});
  } else {
    deep_.push_back(kind);
  }
}

bool Tokenizer::close(Frame kind, Token& out) {
  if (!deep_.empty()) {
    if (deep_.back() == kind) deep_.pop_back();
    return false;
  }
  if (frames_.empty() || frames_.back().kind != kind) return false;  // a stray closing is ignored
  std::vector<Operand> items = std::move(frames_.back().items);
  frames_.pop_back();
  if (kind == Frame::array) return deliver(Array(std::move(items)), out);
  return deliver(make_dict(std::move(items)), out);
}

void Tokenizer::discard_frames() {
  // The open inline image survives its frame: its ID still reads the data, so
  // that image bytes are never taken for operators.
  if (image_state_ == ImageState::on_stack) {
    orphan_items_.clear();
    if (open_image_ < frames_.size()) orphan_items_ = std::move(frames_[open_image_].items);
    image_state_ = ImageState::orphaned;
  }
  frames_.clear();
  deep_.clear();
}

bool Tokenizer::read_inline_image(Token& out) {
  std::vector<Operand> items;
  if (image_state_ == ImageState::on_stack) {
    if (open_image_ < frames_.size()) {
      items = std::move(frames_[open_image_].items);
      frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(open_image_));
    } else {
      deep_.erase(deep_.begin() + static_cast<std::ptrdiff_t>(open_image_ - frames_.size()));
    }
  } else {
    items = std::move(orphan_items_);
  }
  orphan_items_.clear();
  image_state_ = ImageState::none;

  auto image = std::make_shared<InlineImage>();
  image->dict = make_dict(std::move(items));
  const std::size_t n = data_.size();
  if (pos_ < n && is_separator(data_[pos_])) ++pos_;
  const std::size_t start = pos_;

  if (is_ascii85_filter(image->dict)) {
    const std::size_t marker = data_.find("~>", start);
    if (marker == std::string_view::npos) {
      image->data.assign(data_.substr(start));
      image->data += "~>";
      pos_ = n;
    } else {
      image->data.assign(data_.substr(start, marker + 2 - start));
      pos_ = marker + 2;
    }
  } else {
    // A separator, "EI", then a separator or the end: each "EI" is looked at
    // once, so the search is linear however often the bytes say "EI".
    std::size_t ei = data_.find("EI", start);
    while (ei != std::string_view::npos &&
           !(ei > start && is_separator(data_[ei - 1]) && (ei + 2 == n || is_separator(data_[ei + 2])))) {
      ei = data_.find("EI", ei + 1);
    }
    if (ei == std::string_view::npos) {
      image->data.assign(data_.substr(start));
      pos_ = n;
    } else {
      image->data.assign(data_.substr(start, ei - 1 - start));
      pos_ = ei + 2;
    }
  }
  std::string& bytes = image->data;
  if (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0) {
    bytes.resize(bytes.size() - 2);
  } else if (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n')) {
    bytes.pop_back();
  }

  out = std::shared_ptr<const InlineImage>(std::move(image));
  pending_ = lookup("EI");
  return true;
}

Op Tokenizer::lookup(std::string_view word) {
  if (word.size() >= 8) return intern_op(word);
  // Byte by byte: a copy of a variable length into the key stalls the load.
  std::uint64_t key = std::uint64_t{word.size()} << 56;
  for (std::size_t i = 0; i < word.size(); ++i) key |= std::uint64_t{byte(word[i])} << (8 * i);
  CachedOp& slot = op_cache_[(key * 0x9E3779B97F4A7C15ull) >> 58];
  static_assert(OP_CACHE_SLOTS == 64, "the slot index takes the top 6 bits");
  if (slot.key != key || !slot.op) {
    slot.key = key;
    slot.op = intern_op(word);
  }
  return *slot.op;
}

// The first '>' at or after from. A '<' with no '>' after it is junk, and
// content made of such bytes would otherwise search to the end once per byte.
std::size_t Tokenizer::find_gt(std::size_t from) {
  const bool answered = gt_searched_from_ != std::string_view::npos && from >= gt_searched_from_ &&
                        (gt_found_at_ == std::string_view::npos || from <= gt_found_at_);
  if (!answered) {
    gt_searched_from_ = from;
    gt_found_at_ = data_.find('>', from);
  }
  return gt_found_at_;
}

std::vector<Token> tokens(std::string_view data) {
  std::vector<Token> all;
  // Typical content has a token every four to five bytes; growing past the
  // guess moves every token once.
  all.reserve(data.size() / 4 + 1);
  Tokenizer tokenizer(data);
  // Each token is read straight into its place in the vector.
  all.emplace_back();
  while (tokenizer.next(all.back())) all.emplace_back();
  all.pop_back();
  return all;
}

}  // namespace qd::pdf
