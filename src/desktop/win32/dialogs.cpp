// The common file dialogs: opening (one or several files), saving, the filters of file fields.
// The window header brings windows.h, which the dialog header builds on.
// clang-format off
#include "desktop/win32/interaction.h"
#include <commdlg.h>
// clang-format on

#include <algorithm>
#include <cstdio>

#include "base/utf8.h"
#include "base/wide.h"

namespace sf::desktop {

namespace {

// Counted in wchar_t units, as nMaxFile is. With several files chosen, the folder and all the
// names share this one buffer.
constexpr std::size_t kNameBuffer = 32768;

}  // namespace

// Splits at NULs, then decides by the number of strings: a lone string is a complete path,
// otherwise the first is the folder of all the others. So C:\a, b.3mf, c.3mf gives C:\a\b.3mf and
// C:\a\c.3mf.
std::vector<std::string> pickedPaths(const wchar_t* buffer, std::size_t size) {
  std::vector<std::wstring> parts;
  std::size_t at = 0;
  // An empty string ends the list, so a buffer starting with NUL gives no paths. The size check
  // comes first to keep the read inside the buffer.
  while (at < size && buffer[at] != L'\0') {
    std::size_t end = at;
    while (end < size && buffer[end] != L'\0') ++end;
    parts.emplace_back(buffer + at, end - at);
    at = end + 1;
  }
  std::vector<std::string> out;
  if (parts.size() == 1) {
    out.push_back(base::narrow(parts[0]));
  } else if (parts.size() > 1) {
    std::wstring folder = parts[0];
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    for (std::size_t i = 1; i < parts.size(); ++i) out.push_back(base::narrow(folder + parts[i]));
  }
  return out;
}

Error dialogError(unsigned long code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%04lx", code);
  return Error{"文件选择窗口出错（" + std::string(hex) + "）", static_cast<int>(code), errorKind::system};
}

Result<std::vector<std::string>> fileDialog(nativeWindow& w, std::string_view title, std::string_view filterName,
                                            std::string_view pattern, std::string_view initialName,
                                            std::string_view defaultExtension, dialogMode mode) {
  // The dialog expects name NUL pattern NUL and one more NUL to end the list. The NULs are
  // appended one at a time because a string literal would stop at the first.
  std::wstring filter = base::wide(filterName);
  filter += L'\0';
  filter += base::wide(pattern);
  filter += L'\0';
  filter += L'\0';

  std::wstring buffer(kNameBuffer, L'\0');
  auto initial = base::wide(initialName);
  // Leaves at least one unit of the buffer as NUL, so that even a cut initial name is terminated.
  initial.resize(std::min(initial.size(), kNameBuffer - 1));
  std::copy(initial.begin(), initial.end(), buffer.begin());

  auto titleText = base::wide(title);
  auto extension = base::wide(defaultExtension);
  std::wstring programs;
  if (defaultExtension == "exe") {
    // The first call gives the length with its NUL, the second the length without it, so the last
    // resize drops the terminator.
    if (DWORD n = GetEnvironmentVariableW(L"ProgramFiles", nullptr, 0); n > 0) {
      programs.resize(n);
      programs.resize(GetEnvironmentVariableW(L"ProgramFiles", programs.data(), n));
    }
  }

  // The structure only points into the local strings above, so they must stay alive and unchanged
  // until the dialog returns.
  OPENFILENAMEW o{};
  o.lStructSize = sizeof o;
  o.hwndOwner = w.h;
  o.lpstrFilter = filter.c_str();
  o.nFilterIndex = 1;
  o.lpstrFile = buffer.data();
  o.nMaxFile = static_cast<DWORD>(kNameBuffer);
  o.lpstrTitle = titleText.c_str();
  // OFN_EXPLORER gives the NUL-separated answer that pickedPaths splits; OFN_NOCHANGEDIR keeps
  // browsing from moving the process's working directory.
  o.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  o.Flags |= mode == dialogMode::save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST;
  if (mode == dialogMode::openMany) o.Flags |= OFN_ALLOWMULTISELECT;
  if (!extension.empty()) o.lpstrDefExt = extension.c_str();
  if (!programs.empty()) o.lpstrInitialDir = programs.c_str();

  BOOL ok = mode == dialogMode::save ? GetSaveFileNameW(&o) : GetOpenFileNameW(&o);
  if (!ok) {
    // The dialog returns FALSE both for cancelling and for failing; only a nonzero code here means
    // failure.
    DWORD code = CommDlgExtendedError();
    if (code == 0) return std::vector<std::string>{};
    return std::unexpected(dialogError(code));
  }
  return pickedPaths(buffer.data(), buffer.size());
}

Result<std::vector<std::string>> pickFiles(nativeWindow& w, const control& field) {
  std::string name = "成品切片 (*.3mf)", pattern = "*.3mf";
  if (!field.accept.empty()) {
    // ".png,.jpg" -> "*.png;*.jpg"
    pattern.clear();
    std::string_view rest = field.accept;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      auto ext = base::trimSpace(rest.substr(0, comma));
      // Without a comma, substr above took the whole rest, and emptying it ends the loop.
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (ext.empty()) continue;
      if (!pattern.empty()) pattern += ';';
      pattern += "*" + std::string(ext);
    }
    name = field.files.empty() ? pattern : field.files;
  }
  return fileDialog(w, "选择文件", name, pattern, "", "", field.multi ? dialogMode::openMany : dialogMode::open);
}

// The extension comes without its dot: "3mf" yields the filter "3MF 文件" with "*.3mf" and is also
// the suffix added to a name typed without one.
Result<std::string> saveDialog(nativeWindow& w, std::string_view defaultName, std::string_view extension) {
  auto chosen = fileDialog(w, "保存到电脑", base::upperASCII(extension) + " 文件", "*." + std::string(extension),
                           defaultName, extension, dialogMode::save);
  if (!chosen) return std::unexpected(chosen.error());
  if (chosen->empty()) return std::string();
  return chosen->front();
}

}  // namespace sf::desktop
