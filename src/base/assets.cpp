/*
 * Finds embedded files by binary search, so detail::kAssets must stay sorted by name in byte
 * order. The returned views point into that table and copy nothing.
 */
#include "base/assets.h"

#include <algorithm>

namespace sf::base {

std::optional<std::string_view> asset(std::string_view name) {
  const auto* begin = detail::kAssets;
  const auto* end = detail::kAssets + detail::kAssetCount;
  const auto* it = std::lower_bound(
      begin, end, name, [](const detail::assetEntry& e, std::string_view n) { return std::string_view(e.name) < n; });
  // The search yields the first name not less than the wanted one, so a miss can land on a
  // neighbour.
  if (it == end || std::string_view(it->name) != name) return std::nullopt;
  return std::string_view(it->data, it->size);
}

std::vector<std::string_view> assetNames() {
  std::vector<std::string_view> names;
  names.reserve(detail::kAssetCount);
  for (std::size_t i = 0; i < detail::kAssetCount; ++i) names.emplace_back(detail::kAssets[i].name);
  return names;
}

}  // namespace sf::base
