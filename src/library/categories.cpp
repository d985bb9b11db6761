/*
 * Adds, renames and deletes the slice categories in the Catalog, changing the given state in
 * memory. Entries point to a category by its id, so a rename leaves them alone while a deletion
 * has to visit them.
 */
#include "library/categories.h"

#include "base/utf8.h"
#include "library/lists.h"
#include "platform/ids.h"

namespace sf::library {

Result<std::string> addCategory(store::state& s, std::string_view name, std::string_view id) {
  auto clean = std::string(base::trimSpace(name));
  if (clean.empty() || base::runeCount(clean) > kCategoryNameLimit) return fail("请填写分类名称");
  for (const auto* c : doc::rows(doc::at(s.Catalog, "categories"))) {
    // A category does not clash with itself, so a rename may change only the letter case.
    if (!id.empty() && doc::str(doc::at(*c, "id")) == id) continue;
    if (base::equalFold(doc::str(doc::at(*c, "name")), clean)) return fail("已有同名分类");
  }
  auto& categories = listIn(s.Catalog, "categories");
  if (!id.empty()) {
    auto* c = doc::byID(categories, id);
    if (!c) return fail("分类不存在");
    (*c)["name"] = clean;
    return std::string(id);
  }
  auto fresh = platform::uid();
  categories.push_back({{"id", fresh}, {"name", clean}});
  return fresh;
}

Result<void> dropCategory(store::state& s, std::string_view id, std::string_view confirm) {
  if (confirm != "yes") return fail("请确认删除分类");
  if (auto* categories = doc::find(s.Catalog, "categories"); categories && categories->is_array()) {
    auto& list = *categories;
    // Going backwards keeps the positions still to be visited valid after an erase.
    for (std::size_t i = list.size(); i-- > 0;)
      if (list[i].is_object() && doc::str(doc::at(list[i], "id")) == id) list.erase(i);
  }
  if (auto* entries = doc::find(s.Catalog, "entries")) {
    for (auto* e : doc::rows(*entries)) {
      if (!e->contains("categoryID") || doc::str(doc::at(*e, "categoryID")) != id) continue;
      e->erase("categoryID");
      // Pins are limited per category; a kept pin would count among the uncategorised ones and
      // could exceed their limit.
      e->erase("pinned");
    }
  }
  return {};
}

}  // namespace sf::library
