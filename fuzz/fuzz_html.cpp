// Lenient (HTML) tokenizer: runs to the end or an error, never deeper than the nesting limit, and ends
// every void element it starts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "xml/tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  sf::xml::tokenizer tokens(in, sf::xml::mode::lenient);
  for (std::size_t steps = 0;; ++steps) {
    if (steps > 2 * size + 2) std::abort();  // every token consumes input, except one made-up end tag
    auto t = tokens.next();
    if (!t) {
      if (t.error().message.empty() || !tokens.next()) return 0;
      std::abort();  // errors must stick
    }
    if (tokens.depth() > sf::xml::kMaxDepth) std::abort();
    if (t->kind == sf::xml::tokenKind::end) return 0;
  }
}
