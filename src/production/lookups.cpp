/*
 * Derives the keys and product pointers by which plans, runs and stock are matched.
 */
#include "production/lookups.h"

#include "store/values.h"

namespace sf::production {

std::string sku(const json& product, const json& component) {
  auto code = store::str(store::at(component, "stockCode"));
  if (!code.empty()) return code;
  return store::str(store::at(product, "id")) + "/" + store::str(store::at(component, "code"));
}

const json* planProduct(const store::state& s, const json& plan) {
  const auto& snapshot = store::at(plan, "snapshot");
  // The plan's own snapshot wins over the book, so later edits of the product do not change the
  // plan.
  if (snapshot.is_object()) return &snapshot;
  return store::byID(store::at(s.Book, "products"), store::str(store::at(plan, "product")));
}

// Slice "ab" and plate 2 give "ab_2".
std::string runKey(const json& run) {
  const auto& id = store::at(run, "id");
  return store::str(store::at(id, "slice")) + "_" + std::to_string(store::num(store::at(id, "plate")));
}

}  // namespace sf::production
