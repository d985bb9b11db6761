/*
 * Asks Windows for two locations: the user's local application data folder and the running
 * executable.
 */
#include <windows.h>

#include <shlobj.h>

#include "platform/paths.h"
#include "platform/win32/winutil.h"

namespace sf::platform {

Result<std::filesystem::path> cacheFolder() {
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  if (FAILED(hr) || !raw) {
    // The caller owns this buffer even when the call fails.
    if (raw) CoTaskMemFree(raw);
    return win::lastError("无法取得本地应用数据文件夹", static_cast<DWORD>(hr));
  }
  std::filesystem::path p(raw);
  CoTaskMemFree(raw);
  return p;
}

std::filesystem::path selfPath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    // A return equal to the buffer size means the path was cut off, so the size doubles (260, 520,
    // ...) and the call is repeated.
    buf.resize(buf.size() * 2);
  }
}

}  // namespace sf::platform
