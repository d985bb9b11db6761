// The Catalog document's top-level keys and its readers for the other folders. The library owns the
// Catalog: "categories" (the user's slice categories) and "entries" (one object per stored slice, with its
// "id"). Code outside the library and the store's document, migration and sweep files reaches the Catalog
// through these names rather than spelling the keys.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/error.h"
#include "doc/values.h"
#include "store/documents.h"
#include "store/import.h"
#include "store/workspace.h"

namespace sf::library {

inline constexpr std::string_view kCatalogCategories = "categories";
inline constexpr std::string_view kCatalogEntries = "entries";

// Catalog "entries" as stored (a shared null when missing).
inline const nlohmann::json& catalogEntries(const store::state& s) {
  return doc::at(s.Catalog, kCatalogEntries);
}

// Catalog "categories" as stored (a shared null when missing).
inline const nlohmann::json& catalogCategories(const store::state& s) {
  return doc::at(s.Catalog, kCatalogCategories);
}

// The entry whose "id" is `id`; nullptr when there is none.
inline const nlohmann::json* catalogEntry(const store::state& s, std::string_view id) {
  return doc::byID(catalogEntries(s), id);
}

// Imports one uploaded slice (store::add) and appends its new entry to Catalog "entries" of `catalog`,
// making the Catalog an object and "entries" a list when they are not. A duplicate or refused file leaves
// the Catalog as it was.
Result<store::addedSlice> importSlice(const store::workspace& ws, nlohmann::json& catalog, std::string_view fileName,
                                      std::string_view categoryID, const store::reader& in,
                                      const store::sliceFactsReader& readFacts);

}  // namespace sf::library
