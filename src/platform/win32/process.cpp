/*
 * Starts other programs in three ways: left to themselves, run to their end, or supervised as a
 * child tied to a job object. The first two go through create(), while child::start() makes its
 * own launch because the job must exist first and the process must wait suspended. For a child,
 * ended() is the one place that reads the exit code; exitCode() and stop() both rely on it and on
 * the value it keeps.
 */
#include "platform/process.h"

#include <optional>

#include "platform/paths.h"
#include "platform/win32/winutil.h"

#include <shellapi.h>

namespace sf::platform {

namespace {

// On success the caller owns both handles in the result and has to close them.
Result<PROCESS_INFORMATION> create(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring cmd = win::commandLine(program, args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
  if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return win::lastError("无法启动程序 " + fromPath(program));
  return pi;
}

}  // namespace

Result<void> startDetached(const std::filesystem::path& program, std::string_view arg) {
  auto pi = TRY(create(program, {std::string(arg)}));
  // Closing the handles only gives up our references; the program runs on.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

Result<void> openWithDefault(const std::filesystem::path& file) {
  auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32; anything lower is itself the error code.
  if (r <= 32) return win::lastError("无法打开 " + fromPath(file), static_cast<DWORD>(r));
  return {};
}

Result<int> runAndWait(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto pi = TRY(create(program, args));
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

struct child::impl {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  // Empty while the process runs; once set, the process is not asked again.
  std::optional<int> code;

  bool ended() {
    if (code) return true;
    // A zero timeout makes this a poll. The exit code alone could not tell, because 259 means
    // "still active" but is also a value a program may return.
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) return false;
    DWORD c = 0;
    GetExitCodeProcess(process, &c);
    code = static_cast<int>(c);
    return true;
  }
  ~impl() {
    if (process) CloseHandle(process);
    if (job) CloseHandle(job);  // ends whatever is still in it
  }
};

Result<std::unique_ptr<child>> child::start(const std::filesystem::path& program,
                                            const std::vector<std::string>& args) {
  // Owns the handles from the start, so each early return below closes the job.
  auto p = std::make_unique<impl>();
  // The job ends the program when its last handle closes: ours, which the system closes however this
  // process ends.
  p->job = CreateJobObjectW(nullptr, nullptr);
  if (!p->job) return win::lastError("无法启动程序 " + fromPath(program));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(p->job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  std::wstring cmd = win::commandLine(program, args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Suspended until it is in the job, so not even its first instructions run outside it.
  if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                      nullptr, nullptr, &si, &pi))
    return win::lastError("无法启动程序 " + fromPath(program));
  AssignProcessToJobObject(p->job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  p->process = pi.hProcess;
  std::unique_ptr<child> c(new child());
  c->p_ = std::move(p);
  return c;
}

child::~child() {
  stop();
}

std::optional<int> child::exitCode() {
  p_->ended();
  return p_->code;
}

void child::stop() {
  if (!p_ || p_->ended()) return;
  // The service keeps its data in SQLite, which a sudden end leaves consistent.
  TerminateProcess(p_->process, 1);
  // TerminateProcess returns before the process is gone, so this waits up to ten seconds to let
  // ended() record the exit code.
  WaitForSingleObject(p_->process, 10000);
  p_->ended();
}

long processId() {
  return static_cast<long>(GetCurrentProcessId());
}

// Ignores its parameters and splits the wide command line again, since narrow arguments need not
// arrive as UTF-8.
std::vector<std::string> utf8Args(int, char**) {
  int n = 0;
  LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(win::toUtf8(w[i]));
  // The array and its strings are one allocation, freed by one call.
  LocalFree(w);
  return out;
}

}  // namespace sf::platform
