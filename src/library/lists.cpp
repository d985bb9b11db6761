/*
 * Change a caller's document in place; the reference listIn returns points into that document, so
 * it must not outlive the member.
 */
#include "library/lists.h"

#include "gcode/scanner.h"

namespace sf::library {

json& listIn(json& doc, std::string_view key) {
  if (!doc.is_object()) doc = json::object();
  auto& list = doc[std::string(key)];
  if (!list.is_array()) list = json::array();
  return list;
}

void dropPlanLink(json& queue) {
  if (!queue.is_object()) return;
  for (auto key : {"planID", "batch", "printer"}) queue.erase(key);
}

}  // namespace sf::library
