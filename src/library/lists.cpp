#include "library/lists.h"

#include "gcode/scanner.h"

namespace sf::library {

json& listIn(json& doc, std::string_view key) {
  if (!doc.is_object()) doc = json::object();
  auto& list = doc[std::string(key)];
  if (!list.is_array()) list = json::array();
  return list;
}

std::string_view trimmed(std::string_view s) {
  return gcode::trimSpace(s);
}

void dropPlanLink(json& queue) {
  if (!queue.is_object()) return;
  for (auto key : {"planID", "batch", "printer"}) queue.erase(key);
}

}  // namespace sf::library
