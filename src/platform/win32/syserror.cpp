#include "platform/syserror.h"

#include "platform/win32/winutil.h"

namespace sf::platform {

std::unexpected<Error> lastError(std::string_view what) {
  return win::lastError(what, GetLastError());
}

}  // namespace sf::platform
