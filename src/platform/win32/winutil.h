// Small helpers shared by the Windows implementations of the platform layer.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace sf::platform::win {

// The first call measures and the second fills. Empty text returns early because the API treats a
// length of zero as an error.
inline std::wstring toWide(std::string_view s) {
  if (s.empty()) return {};
  // The explicit length means the view needs no terminator and none ends up in the result.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

inline std::string toUtf8(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// The system's text for an error code, without the trailing line break.
inline std::string systemMessage(DWORD code) {
  wchar_t* buf = nullptr;
  // With ALLOCATE_BUFFER the system stores a new buffer's address through this argument, hence the
  // cast. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are supplied for
  // them.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring w = n && buf ? std::wstring(buf, n) : L"";
  if (buf) LocalFree(buf);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.')) w.pop_back();
  if (w.empty()) return "系统错误 " + std::to_string(code);
  return toUtf8(w);
}

// The default argument is evaluated at each call, so it picks up the calling thread's error there;
// callers that hold a code of another kind pass it.
inline std::unexpected<Error> lastError(std::string_view what, DWORD code = GetLastError()) {
  return fail(errorKind::system, std::string(what) + "：" + systemMessage(code), static_cast<int>(code));
}

// Quotes one argument by the rules CommandLineToArgvW reads back.
inline std::wstring quoteArg(std::wstring_view a) {
  // An empty argument still needs quotes, or it would vanish from the command line.
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(a);
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t slashes = 0;
    for (; i < a.size() && a[i] == L'\\'; ++i) ++slashes;
    if (i == a.size()) {
      // Doubled so that the last backslash does not escape the closing quote: two trailing ones
      // become four.
      out.append(slashes * 2, L'\\');
      break;
    }
    // Backslashes are special only before a quote: one followed by a quote becomes three, which
    // reads back as one backslash and a literal quote. Elsewhere they stay as they are.
    out.append(a[i] == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    out += a[i];
  }
  return out + L"\"";
}

// A program and its UTF-8 arguments as one command line.
inline std::wstring commandLine(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring cmd = quoteArg(program.wstring());
  for (const auto& a : args) cmd += L" " + quoteArg(toWide(a));
  return cmd;
}

}  // namespace sf::platform::win
