#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.h"

namespace sf::platform {

// The lock file stays open (and locked) until the process ends; the system releases the lock then.
Result<bool> single(const std::filesystem::path& dataFolder) {
  auto p = dataFolder / ".instance.lock";
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errorKind::system, "无法创建实例锁 " + fromPath(p) + "：" + std::strerror(errno), errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return false;
    return fail(errorKind::system, "无法锁定实例锁 " + fromPath(p) + "：" + std::strerror(err), err);
  }
  return true;
}

}  // namespace sf::platform
