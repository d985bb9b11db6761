// Other programs of the build run from a test: a program run to its end with a given standard input, and
// the local account service on an ephemeral loopback port. Both sit beside the test program.
// (programs.cpp on POSIX, programs_win32.cpp on Windows.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sf::test {

// The folder of the running test program (where the build puts every program).
std::filesystem::path programDir();
// The program of the build with that name (".exe" added on Windows).
std::filesystem::path buildProgram(std::string_view name);

struct ranProgram {
  int code = -1;
  std::string out, err;
  std::string firstLine() const { return out.substr(0, out.find('\n')); }
  // The output after the first line.
  std::string rest() const { return out.substr(out.find('\n') + 1); }
};

// Runs the program to its end; output and errors go through files in `scratch`.
ranProgram runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::string& input, const std::filesystem::path& scratch);

// "swapforge-account-service serve" on 127.0.0.1:0 with its data in `data` and the cheapest password
// hashing unless `extra` (more serve options, appended) says otherwise; stopped when it goes away.
struct accountService {
  std::intptr_t pid = -1;  // the process id; on Windows the process handle
  std::string url;         // empty when it did not start

  accountService(const std::filesystem::path& program, const std::filesystem::path& data,
                 const std::vector<std::string>& extra = {});
  ~accountService();
  accountService(const accountService&) = delete;
  accountService& operator=(const accountService&) = delete;
};

// The peak of the program's resident memory in KiB (VmHWM; the peak working set on Windows), or -1.
std::int64_t peakMemoryKiB(const accountService& service);

}  // namespace sf::test
