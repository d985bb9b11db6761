// The operating system's own account of the call that just failed, as a user message.
#pragma once

#include <expected>
#include <string_view>

#include "base/error.h"

namespace sf::platform {

// `what`, "：" and the system's text for the last error of this thread (GetLastError on Windows, errno
// elsewhere); the code travels with the error.
std::unexpected<Error> lastError(std::string_view what);

}  // namespace sf::platform
