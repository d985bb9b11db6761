/*
 * Follows the references between Book records and builds the text keys that identify components
 * and plan runs.
 */
#include "production/book.h"

#include "doc/values.h"

namespace sf::production {

std::string sku(const json& product, const json& component) {
  auto code = doc::str(doc::at(component, "stockCode"));
  if (!code.empty()) return code;
  return doc::str(doc::at(product, "id")) + "/" + doc::str(doc::at(component, "code"));
}

const json* planProduct(const store::state& s, const json& plan) {
  const auto& snapshot = doc::at(plan, "snapshot");
  // A snapshot wins, so later edits to the Book's product do not reach this plan. The result
  // points into `plan` or `s` and owns nothing.
  if (snapshot.is_object()) return &snapshot;
  return doc::byID(doc::at(s.Book, "products"), doc::str(doc::at(plan, "product")));
}

// Slice "ab12" with plate 3 gives "ab12_3".
std::string runKey(const json& run) {
  const auto& id = doc::at(run, "id");
  return doc::str(doc::at(id, "slice")) + "_" + std::to_string(doc::num(doc::at(id, "plate")));
}

}  // namespace sf::production
