#include "library/categories.h"

#include "base/ids.h"
#include "base/utf8.h"
#include "library/lists.h"

namespace sf::library {

Result<std::string> addCategory(store::state& s, std::string_view name, std::string_view id) {
  auto clean = std::string(trimmed(name));
  if (clean.empty() || base::runeCount(clean) > kCategoryNameLimit) return fail("请填写分类名称");
  for (const auto* c : store::rows(store::at(s.Catalog, "categories"))) {
    if (!id.empty() && store::str(store::at(*c, "id")) == id) continue;
    if (base::equalFold(store::str(store::at(*c, "name")), clean)) return fail("已有同名分类");
  }
  auto& categories = listIn(s.Catalog, "categories");
  if (!id.empty()) {
    auto* c = store::byID(categories, id);
    if (!c) return fail("分类不存在");
    (*c)["name"] = clean;
    return std::string(id);
  }
  auto fresh = base::uid();
  categories.push_back({{"id", fresh}, {"name", clean}});
  return fresh;
}

Result<void> dropCategory(store::state& s, std::string_view id, std::string_view confirm) {
  if (confirm != "yes") return fail("请确认删除分类");
  if (auto* categories = store::find(s.Catalog, "categories"); categories && categories->is_array()) {
    auto& list = *categories;
    for (std::size_t i = list.size(); i-- > 0;)
      if (list[i].is_object() && store::str(store::at(list[i], "id")) == id) list.erase(i);
  }
  if (auto* entries = store::find(s.Catalog, "entries")) {
    for (auto* e : store::rows(*entries)) {
      if (!e->contains("categoryID") || store::str(store::at(*e, "categoryID")) != id) continue;
      e->erase("categoryID");
      e->erase("pinned");
    }
  }
  return {};
}

}  // namespace sf::library
