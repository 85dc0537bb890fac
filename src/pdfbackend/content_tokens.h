#pragma once
// Reads decoded content-stream bytes (a page's content streams joined with one
// line feed, or a form's stream) into a flat sequence of operands and operator
// tokens, in content order, for the page interpreter.
//
// The reader is tolerant: nothing in the bytes makes it fail. Unreadable bytes
// are skipped, containers left open by an operator are dropped, and whatever is
// still open at the end of the data is dropped.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qd::pdf {

namespace detail {
// The process-wide table of operator tokens: keyword bytes to their one token.
// It only grows.
class OpTable;
OpTable& ops();
}  // namespace detail

struct OpRecord {
  std::string name;    // the keyword's bytes read as Latin-1, in UTF-8
  std::uint32_t id{};  // dense, in order of first sight across the process
};

// An operator token. There is exactly one record per keyword for the life of
// the process, so tokens compare by address and a dispatch table can be a
// vector indexed by id(). Distinct from every operand type, so that a name or a
// string can never be taken for an operator.
class Op {
 public:
  const std::string& name() const { return record_->name; }
  std::uint32_t id() const { return record_->id; }
  friend bool operator==(Op a, Op b) { return a.record_ == b.record_; }

 private:
  friend class detail::OpTable;
  explicit Op(const OpRecord* record) : record_(record) {}
  const OpRecord* record_;
};

// The token of a keyword (its bytes as they appear in content), made on first
// sight. Safe to call from any thread.
Op intern_op(std::string_view keyword);
// How many operator tokens exist so far; every id() is below it.
std::size_t op_count();

struct Name {
  // The name after #-escape decoding: UTF-8 text, or, when `raw`, the decoded
  // bytes as they are because they are not valid UTF-8.
  std::string text;
  bool raw = false;
  friend bool operator==(const Name&, const Name&) = default;
};

struct Operand;
struct InlineImage;

using Array = std::vector<Operand>;

// A mapping from key text to value in order of first insertion; a later pair
// with the same key replaced the earlier value in place.
struct Dict {
  std::vector<std::pair<std::string, Operand>> entries;

  const Operand* find(std::string_view key) const;
};

// Everything an operand can be; std::string is a byte string (literal or
// hexadecimal). Op is the operator token of a step, and a value only inside an
// inline image's dictionary, whose frame collects keywords like any other item
// (/Decode null, say). An inline image is shared because it is immutable and
// may carry megabytes of data.
using OperandVariant = std::variant<std::int64_t, double, bool, Name, std::string, Array, Dict,
                                    std::shared_ptr<const InlineImage>, Op>;

struct Operand : OperandVariant {
  using OperandVariant::OperandVariant;
  using OperandVariant::operator=;
};

// One step of the content: an operator token (holds Op) or an operand.
using Token = Operand;

struct InlineImage {
  Dict dict;
  std::string data;  // still encoded, as it stood between ID and EI
};

// Reads one content's tokens on demand. Holds a view of the data, which must
// outlive it.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view data);

  // The next token; false once the data is used up.
  bool next(Token& out);

  // Beyond this many open arrays, dictionaries and inline images, further
  // openings still pair with their closings but keep nothing: the too-deep
  // value is dropped from its parent. Values nested without bound would make
  // every consumer that walks or destroys them recurse without bound.
  static constexpr std::size_t MAX_DEPTH = 256;

 private:
  enum class Frame : std::uint8_t { array, dict, image };
  struct OpenFrame {
    Frame kind;
    std::vector<Operand> items;
  };
  struct CachedOp {
    std::uint64_t key = 0;  // the keyword's bytes and length packed; 0 for an empty slot
    std::optional<Op> op;
  };
  static constexpr std::size_t OP_CACHE_SLOTS = 64;

  bool read_one(Token& out);
  // A value goes to the innermost open frame, or out when none is open.
  template <class Value>
  bool deliver(Value&& value, Token& out) {
    if (!deep_.empty()) return false;  // part of a value too deep to keep
    if (!frames_.empty()) {
      frames_.back().items.emplace_back(std::forward<Value>(value));
      return false;
    }
    out = std::forward<Value>(value);
    return true;
  }
  bool keyword(std::string_view word, Token& out);
  bool operator_token(std::string_view word, Token& out);
  bool read_inline_image(Token& out);
  void open(Frame kind);
  bool close(Frame kind, Token& out);
  void discard_frames();
  Op lookup(std::string_view word);
  std::size_t find_gt(std::size_t from);

  std::string_view data_;
  std::size_t pos_ = 0;
  std::optional<Op> pending_;  // EI, due right after its inline image

  // Frames up to MAX_DEPTH keep their items; deeper ones keep only their kind.
  std::vector<OpenFrame> frames_;
  std::vector<Frame> deep_;

  // The inline image whose ID is still to come. While its frame is open it is
  // at stack position open_image_; after an operator dropped all frames, the
  // items it had collected wait in orphan_items_ for the ID.
  enum class ImageState : std::uint8_t { none, on_stack, orphaned };
  ImageState image_state_ = ImageState::none;
  std::size_t open_image_ = 0;
  std::vector<Operand> orphan_items_;

  // A hex string's '>' is searched at most once per stretch of data: the last
  // search's answer is reused while the next '<' lies before it.
  std::size_t gt_searched_from_ = std::string_view::npos;
  std::size_t gt_found_at_ = std::string_view::npos;

  // Short keywords to their tokens, so that the shared table's lock is taken
  // once per operator per run rather than once per occurrence.
  std::array<CachedOp, OP_CACHE_SLOTS> op_cache_{};
};

// All tokens of the data in one pass.
std::vector<Token> tokens(std::string_view data);

namespace detail {

// A literal string whose '(' lies just before i: its bytes and the position
// after its closing ')' (or the end of the data when it is never closed).
std::pair<std::string, std::size_t> read_literal_string(std::string_view data, std::size_t i);

// The name for the bytes after a '/'.
Name make_name(std::string_view raw);

// The text a dictionary key takes when the content put something other than a
// name there.
std::string key_text(const Operand& key);

}  // namespace detail

}  // namespace qd::pdf
