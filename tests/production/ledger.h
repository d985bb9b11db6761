// The shop's books as the production tests check them after every step: stock never below zero, never
// more held by unfinished plans than is on hand, and no plan holding more of a component than it needs.
// Only the tests use this; the program keeps the books right by construction.
#pragma once

#include <map>
#include <string>

#include "doc/values.h"
#include "production/book.h"
#include "store/documents.h"

namespace sf::app {

// "" when the books hold, else the first thing wrong.
inline std::string booksWrong(const store::state& s) {
  std::map<std::string, std::int64_t> onHand, held;
  if (const auto& stock = doc::at(s.Book, "stock"); stock.is_object())
    for (auto& [key, value] : stock.items()) {
      if (!value.is_number_integer()) return "stock " + key + " is not a whole number: " + value.dump();
      onHand[key] = value.get<std::int64_t>();
    }
  for (const auto* plan : doc::rows(doc::at(s.Book, "plans"))) {
    if (!doc::at(*plan, "finishedUnits").is_null()) continue;
    auto id = doc::str(doc::at(*plan, "id"));
    if (const auto& r = doc::at(*plan, "reserved"); r.is_object())
      for (auto& [key, value] : r.items()) {
        if (doc::num(value) < 0) return "plan " + id + " holds " + value.dump() + " of " + key;
        held[key] += doc::num(value);
      }
    const auto* product = production::planProduct(s, *plan);
    if (const auto& covered = doc::at(*plan, "componentReserved"); covered.is_object() && product)
      for (auto& [code, value] : covered.items()) {
        std::int64_t need = 0;
        for (const auto* c : doc::rows(doc::at(*product, "assembly")))
          if (doc::str(doc::at(*c, "code")) == code)
            need = doc::num(doc::at(*plan, "target")) * doc::num(doc::at(*c, "quantity"));
        if (doc::num(value) > need)
          return "plan " + id + " holds " + value.dump() + " of component " + code + ", needs " + std::to_string(need);
      }
  }
  for (auto& [key, n] : onHand)
    if (n < 0) return "stock " + key + " is " + std::to_string(n);
  for (auto& [key, n] : held)
    if (n > onHand[key])
      return "plans hold " + std::to_string(n) + " of " + key + ", on hand " + std::to_string(onHand[key]);
  return "";
}

}  // namespace sf::app
