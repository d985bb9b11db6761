#include "platform/instance.h"

#include "platform/paths.h"
#include "platform/win32/winutil.h"

namespace sf::platform {

// The mutex handle is never closed: the system releases it when the process ends.
Result<bool> single(const std::filesystem::path& dataFolder) {
  auto name = win::toWide(instanceName(fromPath(dataFolder)));
  HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!m) return win::lastError("无法创建实例锁");
  return GetLastError() != ERROR_ALREADY_EXISTS;
}

}  // namespace sf::platform
