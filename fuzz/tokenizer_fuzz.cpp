// Reads arbitrary bytes as content and walks every token, so that a value the
// tokenizer built wrongly shows up when it is visited or destroyed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sanitizer_defaults.h"
#include "pdfbackend/content_tokens.h"

namespace {

// Counts one per value plus the length of every string, name, operator name, dictionary key and
// inline image payload inside it, recursing through arrays and dictionaries so every part is
// touched; an array of names ab and c gives 1 + (1 + 2) + (1 + 1) = 6.
std::size_t visit(const qd::pdf::Operand& value) {
  using namespace qd::pdf;
  std::size_t n = 1;
  if (const auto* array = std::get_if<Array>(&value)) {
    for (const Operand& item : *array) n += visit(item);
  } else if (const auto* dict = std::get_if<Dict>(&value)) {
    for (const auto& [key, item] : dict->entries) n += key.size() + visit(item);
  } else if (const auto* image = std::get_if<std::shared_ptr<const InlineImage>>(&value)) {
    // An inline image's dictionary entries are walked directly, without counting the dictionary as
    // a value of its own.
    for (const auto& [key, item] : (*image)->dict.entries) n += key.size() + visit(item);
    n += (*image)->data.size();
  } else if (const auto* op = std::get_if<Op>(&value)) {
    n += op->name().size();
  } else if (const auto* name = std::get_if<Name>(&value)) {
    n += name->text.size();
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    n += text->size();
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qd::pdf::Tokenizer tokenizer(bytes);
  qd::pdf::Token token;
  // Volatile, so the visits are kept though their sum is never used.
  volatile std::size_t sink = 0;
  while (tokenizer.next(token)) sink = sink + visit(token);
  return 0;
}
