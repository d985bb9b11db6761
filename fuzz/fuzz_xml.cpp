// Strict XML: whatever parses must write out, parse back to the same tree and write identically.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "xml/node.h"
#include "xml/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto tree = sf::xml::parse(in);
  if (!tree) {
    // Rejecting input is a normal outcome, but the error must carry a message.
    if (tree.error().message.empty()) std::abort();
    return 0;
  }
  std::string once = sf::xml::write(*tree);
  auto again = sf::xml::parse(once);
  // The writer produced this text itself, so a parse error here aborts instead of counting as
  // rejected input.
  if (!again) {
    std::fprintf(stderr, "written output does not parse: %s\n%s\n", again.error().message.c_str(), once.c_str());
    std::abort();
  }
  if (!(*again == *tree)) {
    std::fprintf(stderr, "re-parsed tree differs\n%s\n", once.c_str());
    std::abort();
  }
  // Compared with the first output, not with the input, whose exact spelling the writer need not
  // keep.
  if (sf::xml::write(*again) != once) std::abort();
  return 0;
}
