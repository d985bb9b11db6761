#include "platform/process.h"

#include "platform/paths.h"
#include "platform/win32/winutil.h"

#include <shellapi.h>

namespace sf::platform {

namespace {

// Quotes one argument by the rules CommandLineToArgvW reads back.
std::wstring quoteArg(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t slashes = 0;
    while (i < a.size() && a[i] == L'\\') {
      ++i;
      ++slashes;
    }
    if (i == a.size()) {
      out.append(slashes * 2, L'\\');
      break;
    }
    if (a[i] == L'"') {
      out.append(slashes * 2 + 1, L'\\');
      out += L'"';
    } else {
      out.append(slashes, L'\\');
      out += a[i];
    }
  }
  out += L'"';
  return out;
}

Result<PROCESS_INFORMATION> create(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring cmd = quoteArg(program.wstring());
  for (auto& a : args) cmd += L" " + quoteArg(win::toWide(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return win::lastError("无法启动程序 " + fromPath(program));
  return pi;
}

}  // namespace

Result<void> startDetached(const std::filesystem::path& program, std::string_view arg) {
  auto pi = TRY(create(program, {std::string(arg)}));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

Result<void> openWithDefault(const std::filesystem::path& file) {
  auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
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

std::vector<std::string> utf8Args(int, char**) {
  int n = 0;
  LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(win::toUtf8(w[i]));
  LocalFree(w);
  return out;
}

}  // namespace sf::platform
