// Time: document timestamps are whole seconds since 2001-01-01 00:00:00 UTC ("apple" seconds); the
// account service uses Unix seconds. Both are shown and read as local date and minute.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sf::platform {

// Unix time of 2001-01-01 00:00:00 UTC.
inline constexpr std::int64_t kAppleEpoch = 978'307'200;

std::int64_t unixNow();
// The current time as a document timestamp.
std::int64_t appleNow();

// The timestamp in the machine's local time zone as "YYYY-MM-DD HH:MM" (24-hour clock).
std::string stamp(std::int64_t appleSeconds);

// Reads what `stamp` writes, in the local time zone, after turning every "T" into a space; the hour may
// also have one digit ("2026-01-01 8:05"). Any other form, or a date or time that does not exist on the
// calendar, is an error.
Result<std::int64_t> localDate(std::string_view text);

}  // namespace sf::platform
