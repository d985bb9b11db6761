// Where a printer is in a rack it runs. A combined file reports the progress of the plate it is on, not of
// the rack; the workbench knows the rack (the batch's plate sequence, each plate's predicted seconds, the
// change between plates, when the printer was first seen running it), so it estimates the plate number,
// the next plate change and the end of the rack, correcting the estimate with every status.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "store/documents.h"

namespace sf::timing {

struct rackPlace {
  std::int64_t plate = 0;        // from 1, never beyond count
  std::int64_t count = 0;        // plates of the rack
  std::int64_t nextChange = -1;  // seconds from now to the next plate change; -1 when none follows
  std::int64_t finish = 0;       // seconds from now to the end of the rack (the last change included)
};

// The place of a running or paused printer (a status answer's printer object) in the batch it runs, at
// `now`; none when the batch has not started, any plate's predicted time is unknown or the printer is
// not printing. The plate whose predicted end (from "machineStarted", with the change gaps) is nearest
// the end the printer reports (its remaining minutes from now) is taken.
std::optional<rackPlace> rackPlaceOf(const store::state& s, const nlohmann::json& batch, const nlohmann::json& printer,
                                     std::chrono::system_clock::time_point now);

// "估算：第 7 / 20 盘　下次换盘 今天 03:40　整架完成 明天 06:10" (no change part on the last plate).
std::string rackText(const rackPlace& place, std::chrono::system_clock::time_point now);

}  // namespace sf::timing
