// The files of assets/, compiled into the program.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace sf::base {

namespace detail {
struct assetEntry {
  const char* name;
  const char* data;
  std::size_t size;
};
extern const assetEntry kAssets[];
extern const std::size_t kAssetCount;
}  // namespace detail

// The embedded file with that name ("assets/style.css"), or none.
std::optional<std::string_view> asset(std::string_view name);

// Every embedded file name, sorted.
std::vector<std::string_view> assetNames();

}  // namespace sf::base
