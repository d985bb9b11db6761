// Answers the next common file dialog of this process from another thread, the way a user does: reads what
// it shows, types into its file name box and presses Open/Save (or Cancel). The window thread meanwhile sits
// in the dialog's own message loop.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/wide.h"

namespace sf::desktop {

struct seenDialog {
  bool found = false;
  std::string title;
  std::string filter;  // the selected filter's display name
  std::string name;    // the file name box as the dialog opened
};

class dialogDriver {
 public:
  // Each entry is typed and confirmed in turn (a folder first navigates there); none cancels.
  explicit dialogDriver(std::vector<std::string> typed) : typed_(std::move(typed)) {
    thread_ = std::thread([this] { run(); });
  }
  ~dialogDriver() { finish(); }

  // Waits for the answer to be given; what the dialog showed.
  const seenDialog& finish() {
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

 private:
  static HWND findDialog() {
    struct search {
      HWND found = nullptr;
    } s;
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          wchar_t cls[64] = {};
          GetClassNameW(h, cls, 64);
          if (pid == GetCurrentProcessId() && IsWindowVisible(h) && std::wstring(cls) == L"#32770") {
            reinterpret_cast<search*>(lp)->found = h;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
  }

  static std::string text(HWND h) {
    wchar_t buf[1024] = {};
    SendMessageW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf));
    return base::narrow(buf);
  }

  // The file name box: a combo box (cmb13) in explorer-style dialogs, an edit (edt1) in some versions.
  static HWND nameBox(HWND dlg) {
    if (HWND c = GetDlgItem(dlg, 0x47c)) return c;
    return GetDlgItem(dlg, 0x480);
  }

  void run() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    HWND dlg = nullptr;
    while (!(dlg = findDialog()) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!dlg) return;
    // The dialog fills its controls after it shows; wait for the filter list.
    HWND filter = GetDlgItem(dlg, 0x470);
    while (filter && SendMessageW(filter, CB_GETCOUNT, 0, 0) <= 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen_.found = true;
    seen_.title = text(dlg);
    if (filter) {
      auto i = SendMessageW(filter, CB_GETCURSEL, 0, 0);
      wchar_t buf[512] = {};
      if (i >= 0) SendMessageW(filter, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      seen_.filter = base::narrow(buf);
    }
    HWND box = nameBox(dlg);
    if (box) seen_.name = text(box);
    if (typed_.empty()) {
      SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
      return;
    }
    for (auto& t : typed_) {
      auto w = base::wide(t);
      SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w.c_str()));
      SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDOK)));
    }
  }

  std::vector<std::string> typed_;
  seenDialog seen_;
  std::thread thread_;
};

}  // namespace sf::desktop
