/*
 * Joins a product's slices with the library to find the plates that can be used. Each slice is
 * looked up in the catalog, its plate yields become candidates keyed by slice and plate number,
 * and compatible compares such a plate with the product's present components. Candidates hold
 * copies, so later changes to the documents do not reach them.
 */
#include "production/products.h"

#include <algorithm>

#include "doc/values.h"
#include "library/catalog.h"

namespace sf::production {

std::string candidate::key() const {
  // Slice k7, plate 3 gives k7_3. accept and batchCost build the same text from a batch row, so
  // the format must stay equal in all of them.
  return ID + "_" + std::to_string(N);
}

std::vector<candidate> candidates(const store::state& s, const json& product) {
  std::vector<candidate> out;
  const auto& entries = library::catalogEntries(s);
  for (const auto* slice : doc::rows(doc::at(product, "slices"))) {
    auto id = doc::str(doc::at(*slice, "id"));
    const auto* entry = doc::byID(entries, id);
    if (!entry) continue;  // the library entry was deleted
    auto name = doc::title(*entry);
    for (const auto* plate : doc::rows(doc::at(*slice, "plates")))
      out.push_back({id, doc::num(doc::at(*plate, "number")), *plate, name});
  }
  return out;
}

std::map<std::string, candidate> candidatesMap(const store::state& s, const json& product) {
  std::map<std::string, candidate> out;
  for (auto& c : candidates(s, product)) {
    // Made before the move, which would take away the ID it reads.
    auto key = c.key();
    out.insert_or_assign(std::move(key), std::move(c));
  }
  return out;
}

const json* component(const json& product, std::string_view code) {
  for (const auto* c : doc::rows(doc::at(product, "assembly"))) {
    const auto& value = doc::at(*c, "code");
    if (value.is_string() && value.get_ref<const std::string&>() == code) return c;
  }
  return nullptr;
}

bool compatible(const candidate& c, const json& product) {
  auto outputs = doc::rows(doc::at(c.P, "output"));
  // Without this, a plate with no output would pass, as the loop would have nothing to check.
  if (outputs.empty()) return false;
  for (const auto* o : outputs) {
    const auto* part = component(product, doc::str(doc::at(*o, "code")));
    if (!part || doc::at(*part, "external") == true) return false;
    if (doc::num(doc::at(*o, "quantity")) < 1) return false;
    if (!sameColors(doc::at(*part, "colorIDs"), doc::at(*o, "colorIDs"))) return false;
  }
  return true;
}

bool sameColors(const json& a, const json& b) {
  auto x = doc::liststr(a), y = doc::liststr(b);
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return x == y;
}

json without(const json& list, std::string_view key, std::string_view text) {
  json out = json::array();
  for (const auto* o : doc::rows(list))
    if (doc::str(doc::at(*o, key)) != text) out.push_back(*o);
  return out;
}

}  // namespace sf::production
