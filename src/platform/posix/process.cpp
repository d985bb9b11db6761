/*
 * Starts programs with posix_spawn and collects their end with waitpid. Detached starts leave the
 * waiting to a thread of their own, runAndWait blocks its caller, and a child object polls its
 * program and can end it. Where a code is returned, an end by signal becomes 128 plus the signal
 * number, so SIGKILL (9) gives 137.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/paths.h"

extern char** environ;

namespace sf::platform {

namespace {

// Builds a null-terminated argv with the program first, from local copies because posix_spawn
// takes pointers to writable characters. The spawn calls return their error code instead of
// setting errno, so r is what gets reported.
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
  if (r != 0) return fail(errorKind::system, "无法启动程序 " + program + "：" + std::strerror(r), r);
  return pid;
}

// A detached child is reaped by a background thread so it never lingers as a zombie of ours.
Result<void> detached(const std::string& program, const std::vector<std::string>& args, bool search) {
  auto pid = TRY(spawn(program, args, search));
  // The pid is captured by value because the thread outlives this call.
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
    if (errno != EINTR) return fail(errorKind::system, std::string("无法等待程序结束：") + std::strerror(errno), errno);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The exit code is kept because a pid can be reaped only once and its number may then be reused.
// Callers of reap hold mu, so exitCode and stop never wait for the same pid at once.
struct child::impl {
  pid_t pid = 0;
  std::mutex mu;
  std::optional<int> code;

  // Reaps the program without blocking; true once it has ended.
  bool reap(int options) {
    if (code) return true;
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, options)) < 0 && errno == EINTR) {
    }
    // Only WNOHANG leads here, while the program still runs; with options 0 the call blocks until
    // it ends.
    if (r == 0) return false;
    if (r < 0) {  // nothing left to wait for: someone else reaped it
      code = -1;
      return true;
    }
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return true;
  }
};

Result<std::unique_ptr<child>> child::start(const std::filesystem::path& program,
                                            const std::vector<std::string>& args) {
  std::string prog = fromPath(program);
  std::vector<std::string> copy = args;
  std::vector<char*> argv{prog.data()};
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // These opens happen in the new process before its program starts, so our own streams are
  // untouched.
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = 0;
  int r = ::posix_spawn(&pid, prog.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (r != 0) return fail(errorKind::system, "无法启动程序 " + prog + "：" + std::strerror(r), r);
  // The constructor is private, which rules out make_unique here.
  std::unique_ptr<child> c(new child());
  c->p_ = std::make_unique<impl>();
  c->p_->pid = pid;
  return c;
}

child::~child() {
  stop();
}

std::optional<int> child::exitCode() {
  std::lock_guard lock(p_->mu);
  p_->reap(WNOHANG);
  return p_->code;
}

void child::stop() {
  if (!p_) return;
  std::lock_guard lock(p_->mu);
  // Keeps signals away from a pid that has already been reaped, and makes a second stop, such as
  // the destructor's, return at once.
  if (p_->reap(WNOHANG)) return;
  ::kill(p_->pid, SIGTERM);
  // A few seconds to close its files, then no more asking.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls every 10 ms with mu held throughout, so an exitCode call on another thread waits until
  // stop is done.
  while (!p_->reap(WNOHANG)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(p_->pid, SIGKILL);
      // Blocks without a limit, since SIGKILL cannot be caught or ignored.
      p_->reap(0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

long processId() {
  return static_cast<long>(::getpid());
}

std::vector<std::string> utf8Args(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace sf::platform
