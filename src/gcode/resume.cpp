/*
 * Drops the first n - 1 copies of a job list by walking it with a count still to skip.
 */
#include "gcode/resume.h"

#include <string>

namespace sf::gcode {

std::int64_t plateTotal(const std::vector<job>& jobs) {
  std::int64_t total = 0;
  for (const auto& j : jobs) total += j.Copies;
  return total;
}

Result<std::vector<job>> fromPlate(const std::vector<job>& jobs, std::int64_t n) {
  auto total = plateTotal(jobs);
  if (n < 1 || n > total) return fail("续打盘号应为 1 至 " + std::to_string(total));
  std::vector<job> out;
  std::int64_t skip = n - 1;
  for (const auto& j : jobs) {
    if (skip >= j.Copies) {
      skip -= j.Copies;
      continue;
    }
    out.push_back(j);
    // Copies 3 and 2 with n = 3 become 1 and 2.
    out.back().Copies -= skip;
    skip = 0;
  }
  return out;
}

}  // namespace sf::gcode
