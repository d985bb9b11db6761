// Slice categories of the Catalog: names trimmed, 1 to 60 characters, unique ignoring letter case.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "store/documents.h"

namespace sf::library {

inline constexpr std::size_t kCategoryNameLimit = 60;

// With an empty id creates a category and returns its new id; with an id renames that category.
Result<std::string> addCategory(store::state& s, std::string_view name, std::string_view id);

// Removes the category (confirm must be "yes"); its entries become uncategorised and lose their pin. An
// id that names no category is no error.
Result<void> dropCategory(store::state& s, std::string_view id, std::string_view confirm);

}  // namespace sf::library
