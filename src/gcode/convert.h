// The combined output: one sliced file whose single plate runs every queued plate in turn, with the
// plate-change block at each change point.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/error.h"
#include "gcode/change.h"

namespace sf::gcode {

inline constexpr std::int64_t kMaxCopies = 99;

struct job {
  std::filesystem::path Path;  // the stored slice file
  std::int64_t Plate = 0;      // plate number in that file
  std::int64_t Copies = 0;     // 1 to 99
};

// Builds the combined file, verifies it and moves it to `output`, whose folder must exist. On failure
// nothing is written at `output` and no temporary file is left behind.
Result<void> convert(const std::vector<job>& jobs, const options& o, const std::filesystem::path& output);

// The refusals of convert's validation pass, without writing anything: an empty queue, copies out of range,
// a missing plate, differing or missing nozzles, one filament slot with two materials or colours, and the
// failures of opening a slice file. What convert would refuse anyway is refused with its own message.
Result<void> validateJobs(const std::vector<job>& jobs);

// Tests only: called with the finished temporary file just before it is read back and checked (a test
// damages it there); an empty function removes the hook.
void setVerifyHook(std::function<void(const std::filesystem::path&)> hook);

}  // namespace sf::gcode
