// Protection of secrets at rest for the current user (DPAPI on Windows). Where the system offers no such
// service, protecting fails: callers then keep the secret in memory only and never write it in the clear.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace sf::platform {

// seal = true protects `bytes`, false unprotects a blob protected earlier by the same user. Empty input
// fails with "会话为空".
Result<std::string> protect(std::string_view bytes, bool seal);

}  // namespace sf::platform
