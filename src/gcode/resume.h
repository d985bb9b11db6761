// Printing a rack again from one of its plates: the jobs of a combined output with the plates before plate
// n (counted over every copy, from 1) left out, so that the night can go on where a plate failed.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "gcode/convert.h"

namespace sf::gcode {

// Plates of the jobs in all.
std::int64_t plateTotal(const std::vector<job>& jobs);

// The jobs from plate n on: whole jobs before it dropped, the job it falls in keeping its copies from it.
// n outside 1 to the plates in all fails with "续打盘号应为 1 至 %d".
Result<std::vector<job>> fromPlate(const std::vector<job>& jobs, std::int64_t n);

}  // namespace sf::gcode
