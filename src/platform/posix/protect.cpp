// No per-user data-protection service here: nothing is protected, so nothing secret reaches the disk.
#include "platform/protect.h"

namespace sf::platform {

Result<std::string> protect(std::string_view bytes, bool seal) {
  if (bytes.empty()) return fail("会话为空");
  return fail("本系统不提供会话保护");
}

}  // namespace sf::platform
