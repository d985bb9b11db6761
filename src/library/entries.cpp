/*
 * Renames, pins and reorders the entries of the Catalog in place. Category and pin state together
 * form the group an entry belongs to; togglePin counts within it and moveEntry looks for
 * neighbours in it. The order is simply that of the stored list, with the groups mixed.
 */
#include "library/entries.h"

#include <utility>

#include "base/utf8.h"
#include "library/lists.h"

namespace sf::library {

namespace {

bool pinned(const json& e) {
  // Anything but a stored true counts as unpinned, so an erased pin and one set to false mean the
  // same.
  return doc::at(e, "pinned") == true;
}
std::string categoryOf(const json& e) {
  return doc::str(doc::at(e, "categoryID"));
}

}  // namespace

Result<void> renameSlice(store::state& s, std::string_view id, std::string_view name, std::string_view category) {
  auto* entries = doc::find(s.Catalog, "entries");
  json* e = entries ? doc::byID(*entries, id) : nullptr;
  if (!e) return fail("切片不存在");
  auto clean = std::string(base::trimSpace(name));
  if (clean.empty() || base::runeCount(clean) > kSliceNameLimit) return fail("请输入切片名称");
  if (!category.empty() && !doc::byID(doc::at(s.Catalog, "categories"), category)) return fail("未知分类");
  (*e)["customName"] = clean;
  // Must run before the category is overwritten below, as it compares with the old one.
  if (categoryOf(*e) != category) e->erase("pinned");
  if (category.empty())
    e->erase("categoryID");
  else
    (*e)["categoryID"] = std::string(category);
  return {};
}

Result<void> togglePin(store::state& s, std::string_view id) {
  auto* entries = doc::find(s.Catalog, "entries");
  json* e = entries ? doc::byID(*entries, id) : nullptr;
  if (!e) return fail("找不到切片");
  if (pinned(*e)) {
    (*e)["pinned"] = false;
    return {};
  }
  int count = 0;
  for (const auto* other : doc::rows(*entries))
    if (categoryOf(*other) == categoryOf(*e) && pinned(*other)) ++count;
  // The entry itself is unpinned here and not in the count: with 2 others pinned it becomes the
  // third, with 3 it is refused.
  if (count >= kPinsPerCategory) return fail("每个分类最多置顶 3 份切片");
  (*e)["pinned"] = true;
  return {};
}

Result<void> moveEntry(store::state& s, std::string_view id, direction d) {
  auto* entries = doc::find(s.Catalog, "entries");
  json* e = entries ? doc::byID(*entries, id) : nullptr;
  if (!e) return fail("找不到切片");
  auto& list = *entries;
  // Finds the position by address, which relies on byID having returned an element of this same
  // list.
  std::size_t at = 0;
  while (&list[at] != e) ++at;
  auto sameGroup = [&](const json& other) {
    return other.is_object() && categoryOf(other) == categoryOf(*e) && pinned(other) == pinned(*e);
  };
  // The neighbour's position, or `at` itself when there is none.
  std::size_t other = at;
  if (d == direction::up) {
    for (std::size_t i = at; i-- > 0;)
      if (sameGroup(list[i])) {
        other = i;
        break;
      }
  } else {
    for (std::size_t i = at + 1; i < list.size(); ++i)
      if (sameGroup(list[i])) {
        other = i;
        break;
      }
  }
  // Only two places change: for entries A1, B1, A2 of categories A and B, moving A2 up gives A2,
  // B1, A1.
  if (other != at) std::swap(list[other], list[at]);
  return {};
}

}  // namespace sf::library
