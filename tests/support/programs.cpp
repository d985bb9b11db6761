/*
 * Runs other programs on POSIX with fork and execv. runProgram sends the three standard streams
 * through files and waits for the end, so a child with much output cannot block on a full pipe.
 * accountService instead keeps its child running and reads one line from a pipe to learn the
 * address, and its destructor ends the child through the stored pid.
 */
#ifndef _WIN32

#include "support/programs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support/temp.h"

namespace sf::test {

std::filesystem::path programDir() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

std::filesystem::path buildProgram(std::string_view name) {
  return programDir() / name;
}

ranProgram runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::string& input, const std::filesystem::path& scratch) {
  auto in = scratch / "stdin", out = scratch / "stdout", err = scratch / "stderr";
  writeAll(in, input);
  pid_t pid = fork();
  if (pid == 0) {
    int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
        e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(i, 0), dup2(o, 1), dup2(e, 2);
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings in `all`, which must not change or go away before execv.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit ends the child without running the exit handlers or
    // flushing the buffers it copied from the test program.
    _exit(127);
  }
  ranProgram r;
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal has no exit code and reports -1.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readAll(out);
  r.err = readAll(err);
  return r;
}

accountService::accountService(const std::filesystem::path& program, const std::filesystem::path& data,
                               const std::vector<std::string>& extra) {
  int fds[2];
  // Leaves pid at -1 and url empty, and the destructor then has nothing to stop.
  if (pipe(fds) != 0) return;
  std::vector<std::string> all{program.string(), "serve",       "--listen",    "127.0.0.1:0",
                               "--data",         data.string(), "--hash-cost", "minimal"};
  all.insert(all.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  pid = child;
  // The parent must drop its copy of the write end. Otherwise the read below would never see the
  // end of the pipe if the child died before printing a line.
  close(fds[1]);
  // The first line names the address it listens on.
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  auto at = line.find("http://");
  if (at != std::string::npos) url = line.substr(at);
}

accountService::~accountService() {
  // This check matters beyond the failed start: kill with -1 signals every process it may, and
  // with 0 the whole process group.
  if (pid <= 0) return;
  kill(static_cast<pid_t>(pid), SIGTERM);
  waitpid(static_cast<pid_t>(pid), nullptr, 0);
}

std::int64_t peakMemoryKiB(const accountService& service) {
  // With pid -1 there is no such file, so the loop does not run and the result is -1.
  std::ifstream in("/proc/" + std::to_string(service.pid) + "/status");
  std::string line;
  // "VmHWM:" has six characters. For "VmHWM:   5120 kB", stoll skips the spaces, stops at the unit
  // and gives 5120.
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
  return -1;
}

}  // namespace sf::test

#endif
