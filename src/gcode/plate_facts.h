// What a sliced file's summary says of one plate: the one reader of those facts for the import, the
// product's plate yields, the check before export, the time estimates and `swapforge-cli inspect`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xml/node.h"

namespace sf::gcode {

// One filament the plate uses, as the summary lists it.
struct plateFilament {
  std::string slot;   // its "id": the AMS slot or the external spool
  std::string type;   // "PLA", "PETG", …
  std::string color;  // as written ("#FFFFFF" or "#FFFFFFFF")
  double grams = 0;   // "used_g"
  double metres = 0;  // "used_m"
};

struct plateFacts {
  double seconds = 0;        // the slicer's "prediction"
  double grams = 0;          // "weight"
  std::string nozzle;        // "nozzle_diameters" as written
  std::string printerModel;  // "printer_model_id"
  std::vector<plateFilament> filaments;

  // The prediction in whole seconds, the fraction dropped.
  std::int64_t wholeSeconds() const;
};

// The facts of a plate's summary element. Numbers that do not read as a non-negative real are 0.
plateFacts factsOf(const xml::node& plate);

}  // namespace sf::gcode
