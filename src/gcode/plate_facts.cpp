/*
 * Turns a plate's summary element into a plain record, with text kept as written and numbers
 * parsed, and caps the predicted time before it is cast to an integer.
 */
#include "gcode/plate_facts.h"

#include <algorithm>

#include "base/numeric.h"

namespace sf::gcode {

std::int64_t plateFacts::wholeSeconds() const {
  // An absurd prediction stays below the integer range.
  return static_cast<std::int64_t>(std::min(seconds, 9e15));
}

plateFacts factsOf(const xml::node& plate) {
  plateFacts f;
  f.seconds = base::numeric(plate.meta("prediction"));
  f.grams = base::numeric(plate.meta("weight"));
  f.nozzle = plate.meta("nozzle_diameters");
  f.printerModel = plate.meta("printer_model_id");
  for (const auto& child : plate.Children) {
    // Children of another kind are passed over; filaments keep the summary's order.
    if (child.XMLName.Local != "filament") continue;
    f.filaments.push_back({child.attr("id"), child.attr("type"), child.attr("color"),
                           base::numeric(child.attr("used_g")), base::numeric(child.attr("used_m"))});
  }
  return f;
}

}  // namespace sf::gcode
