/*
 * The Windows side of the same helpers, built on CreateProcessW and handle inheritance. Both
 * runProgram and accountService go through start(), which hands the process handle to its caller
 * to close. runProgram closes it after the wait, while accountService keeps it in pid until its
 * destructor. Handles meant for the child must be inheritable, and the parent closes its own
 * copies once the child has started.
 */
#ifdef _WIN32

#include <windows.h>
// After windows.h.
#include <psapi.h>

#include "platform/paths.h"
#include "platform/win32/winutil.h"
#include "support/programs.h"
#include "support/temp.h"

namespace sf::test {

namespace {

// The TRUE makes the handle inheritable, without which the child could not use it as a standard
// stream. A failure gives INVALID_HANDLE_VALUE, not null.
HANDLE inheritable(const std::filesystem::path& p, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts the program with the given standard handles (inherited); the process handle, or null.
HANDLE start(const std::filesystem::path& program, const std::vector<std::string>& args, HANDLE in, HANDLE out,
             HANDLE err) {
  // Kept in a local variable because CreateProcessW needs a command line buffer it may write to.
  auto cmd = platform::win::commandLine(program, args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // Without this flag the three handles are ignored.
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi))
    return nullptr;
  // Only the process handle is needed for waiting and for the exit code, so the thread's is closed
  // at once.
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

}  // namespace

std::filesystem::path programDir() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  // n is the number of characters copied, so the path is cut there and not at the end of the
  // buffer.
  return std::filesystem::path(std::wstring(buf, n)).parent_path();
}

std::filesystem::path buildProgram(std::string_view name) {
  return programDir() / platform::toPath(std::string(name) + ".exe");
}

ranProgram runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::string& input, const std::filesystem::path& scratch) {
  auto in = scratch / "stdin", out = scratch / "stdout", err = scratch / "stderr";
  writeAll(in, input);
  HANDLE i = inheritable(in, GENERIC_READ, OPEN_EXISTING), o = inheritable(out, GENERIC_WRITE, CREATE_ALWAYS),
         e = inheritable(err, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE process = start(program, args, i, o, e);
  // The child holds its own copies by now. These are closed even when the start failed, so that
  // path leaks nothing.
  CloseHandle(i), CloseHandle(o), CloseHandle(e);
  ranProgram r;
  // The code stays -1 and both texts stay empty.
  if (!process) return r;
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  // Large codes turn negative: a crash with 0xC0000005 reads as -1073741819.
  r.code = static_cast<int>(code);
  r.out = readAll(out);
  r.err = readAll(err);
  return r;
}

accountService::accountService(const std::filesystem::path& program, const std::filesystem::path& data,
                               const std::vector<std::string>& extra) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return;
  // The pipe is created with both ends inheritable, but only the write end is meant for the child.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::vector<std::string> all{"serve",       "--listen", "127.0.0.1:0", "--data", platform::fromPath(data),
                               "--hash-cost", "minimal"};
  all.insert(all.end(), extra.begin(), extra.end());
  HANDLE process = start(program, all, GetStdHandle(STD_INPUT_HANDLE), writeEnd, GetStdHandle(STD_ERROR_HANDLE));
  // While this copy is open, ReadFile would wait forever for a child that ended without printing a
  // line.
  CloseHandle(writeEnd);
  if (!process) {
    CloseHandle(readEnd);
    return;
  }
  pid = reinterpret_cast<std::intptr_t>(process);
  // The first line names the address it listens on.
  std::string line;
  char c;
  DWORD got = 0;
  while (ReadFile(readEnd, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
  CloseHandle(readEnd);
  // Output in text mode ends lines with "\r\n". The loop stops at the line feed, and the carriage
  // return left over would become part of url.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  auto at = line.find("http://");
  if (at != std::string::npos) url = line.substr(at);
}

accountService::~accountService() {
  if (pid == -1) return;
  // No signal to send: a console program without a console of ours can only be ended.
  auto process = reinterpret_cast<HANDLE>(pid);
  TerminateProcess(process, 1);
  // TerminateProcess returns before the process is gone. Waiting lets its open files be released
  // before the test removes the data folder.
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

std::int64_t peakMemoryKiB(const accountService& service) {
  PROCESS_MEMORY_COUNTERS counters{};
  // The check for -1 must come first, because that value is also the pseudo handle of the current
  // process and would measure the test program itself.
  if (service.pid == -1 || !GetProcessMemoryInfo(reinterpret_cast<HANDLE>(service.pid), &counters, sizeof counters))
    return -1;
  return static_cast<std::int64_t>(counters.PeakWorkingSetSize / 1024);
}

}  // namespace sf::test

#endif
