/*
 * Builds an error from errno, saved first because the string work after it may change it.
 */
#include "platform/syserror.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace sf::platform {

std::unexpected<Error> lastError(std::string_view what) {
  int code = errno;
  return fail(errorKind::system, std::string(what) + "：" + std::strerror(code), code);
}

}  // namespace sf::platform
