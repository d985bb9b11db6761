#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/paths.h"

extern char** environ;

namespace sf::platform {

namespace {

Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args, bool search) {
  std::vector<char*> argv;
  std::string prog = program;
  argv.push_back(prog.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int r = search ? ::posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv.data(), environ)
                 : ::posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv.data(), environ);
  if (r != 0) return fail("无法启动程序 " + program + "：" + std::strerror(r), r);
  return pid;
}

// A detached child is reaped by a background thread so it never lingers as a zombie of ours.
Result<void> detached(const std::string& program, const std::vector<std::string>& args, bool search) {
  auto pid = TRY(spawn(program, args, search));
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace

Result<void> startDetached(const std::filesystem::path& program, std::string_view arg) {
  return detached(fromPath(program), {std::string(arg)}, false);
}

Result<void> openWithDefault(const std::filesystem::path& file) {
  return detached("xdg-open", {fromPath(file)}, true);
}

Result<int> runAndWait(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto pid = TRY(spawn(fromPath(program), args, false));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::string("无法等待程序结束：") + std::strerror(errno), errno);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::vector<std::string> utf8Args(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace sf::platform
