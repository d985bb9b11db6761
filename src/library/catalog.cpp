/*
 * Hands an upload to the store and files the entry it returns in the Catalog.
 */
#include "library/catalog.h"

namespace sf::library {

Result<store::addedSlice> importSlice(const store::workspace& ws, nlohmann::json& catalog, std::string_view fileName,
                                      std::string_view categoryID, const store::reader& in,
                                      const store::sliceFactsReader& readFacts) {
  auto added = TRY(store::add(ws, doc::at(catalog, kCatalogCategories), doc::at(catalog, kCatalogEntries), fileName,
                              categoryID, in, readFacts));
  if (!added.stored) return added;
  if (!catalog.is_object()) catalog = nlohmann::json::object();
  auto& entries = catalog[kCatalogEntries];
  if (!entries.is_array()) entries = nlohmann::json::array();
  entries.push_back(std::move(added.entry));
  // The entry now lives in the list, so the result carries null instead of a moved-from value;
  // read the entry from the Catalog.
  added.entry = nullptr;
  return added;
}

}  // namespace sf::library
