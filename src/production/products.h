// How production looks at a product: the slice plates that can make its parts (candidates), whether a
// plate still yields what the product's components ask for, and list removal by a member.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "store/documents.h"

namespace sf::production {

using json = nlohmann::json;

// One plate of an associated slice that exists in the library.
struct candidate {
  std::string ID;      // the slice's entry id
  std::int64_t N = 0;  // plate number
  json P;              // the plate yield object
  std::string Name;    // title of the library entry

  // ID, "_" and N; plan runs have the same key (runKey).
  std::string key() const;
};

// Every plate yield of every product slice whose entry is still in the library, in order.
std::vector<candidate> candidates(const store::state& s, const json& product);
// The same by key; a later equal key replaces an earlier one.
std::map<std::string, candidate> candidatesMap(const store::state& s, const json& product);

// The plate yields only printed components of the product, each at least once and in the component's
// colours.
bool compatible(const candidate& c, const json& product);

// Both values read as lists of texts hold the same members with the same multiplicity.
bool sameColors(const json& a, const json& b);

// The objects of the list whose member `key`, printed as text, differs from `text`.
json without(const json& list, std::string_view key, std::string_view text);

// The component of the product with this code, or nullptr.
const json* component(const json& product, std::string_view code);

}  // namespace sf::production
