// The Book document's records and how they point at each other: the stock key of a component, the product of
// a plan and the key of a plan run. Production owns Book (products, plans, batches, stock, prices); the
// colours and printer preferences it also holds belong to the library and the monitor.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "doc/values.h"
#include "store/documents.h"

namespace sf::production {

using json = nlohmann::json;

// Book's list of exported batches. Code outside production and the store's document, migration and sweep
// files reaches it through these rather than spelling the key.
inline constexpr std::string_view kBookBatches = "batches";

// Book "batches" as stored (a shared null when missing).
inline const json& bookBatches(const store::state& s) {
  return doc::at(s.Book, kBookBatches);
}

// The batch whose "id" is `id`; nullptr when there is none.
inline const json* bookBatch(const store::state& s, std::string_view id) {
  return doc::byID(bookBatches(s), id);
}

// The component's "stockCode" when not empty, else the product id, "/" and the component code.
std::string sku(const json& product, const json& component);

// The plan's "snapshot" when it is an object, else the product of Book "products" named by the plan's
// "product"; nullptr when there is none.
const json* planProduct(const store::state& s, const json& plan);

// Slice id, "_" and plate number of a run's "id".
std::string runKey(const json& run);

}  // namespace sf::production
