// The product actions: create or edit a product, add or replace a component, state what each plate of a
// slice yields, and the three removals. Each changes the documents in memory only; the dispatcher saves
// after success, so a failure half-way never reaches the file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "production/form.h"
#include "store/documents.h"
#include "store/workspace.h"

namespace sf::production {

using json = nlohmann::json;

inline constexpr std::uint64_t kMaxPhotoBytes = 8ull << 20;

// The uploaded product picture as padded Base64; empty when none was sent. The size and the header's
// pixel count are checked before anything is decoded.
Result<std::string> photo(const std::vector<http::filePart>& files);

// Every posted "color", each a built-in colour id or one of Book "filamentPalette" "custom".
Result<std::vector<std::string>> selectedColors(const formFields& f, const store::state& s,
                                                const std::vector<json>& builtin);

// Action "product": gives the id of the product saved (a new one when `id` names none).
Result<std::string> saveProduct(store::state& s, std::string_view id, const formFields& f,
                                const std::vector<json>& builtin);

// Action "component" on the product (nullptr when the form's id names none).
Result<void> saveComponent(store::state& s, json* product, const formFields& f, const std::vector<json>& builtin);

// Action "associate": reads the stored slice named by the form's "slice" for its plates.
Result<void> associate(store::state& s, const store::workspace& ws, json* product, const formFields& f);

// Actions "unlink", "delcomponent" and "deleteproduct".
Result<void> unlink(json* product, const formFields& f);
Result<void> deleteComponent(const store::state& s, json* product, const formFields& f);
Result<void> deleteProduct(store::state& s, const json* product, const formFields& f);

}  // namespace sf::production
