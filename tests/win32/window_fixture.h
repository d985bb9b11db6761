// A real workbench window on the (virtual) display, over the shared app test desk: pages are laid out
// from markup, message boxes are recorded instead of shown, and the message queue is pumped on demand.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/desk.h"
#include "base/wide.h"
#include "desktop/win32/window.h"

namespace sf::desktop {

struct shownBox {
  std::string text;
  UINT style;
};

inline std::string windowText(HWND h) {
  wchar_t buf[1024] = {};
  GetWindowTextW(h, buf, 1024);
  return base::narrow(buf);
}

inline std::string className(HWND h) {
  wchar_t buf[256] = {};
  GetClassNameW(h, buf, 256);
  return base::narrow(buf);
}

// A page document with a side column and a body.
inline std::string screen(std::string_view side, std::string_view body) {
  return "<html><body><div class=\"side\">" + std::string(side) + "</div><div class=\"main\">" + std::string(body) +
         "</div></body></html>";
}

// The program's manifest selects common controls 6 (themed buttons that send the custom-draw
// notifications the switches use); the test program gets the same through an activation context.
inline void useCommonControls6() {
  static HANDLE context = [] {
    static const char manifest[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"><dependency>"
        "<dependentAssembly><assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
        "version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>"
        "</dependentAssembly></dependency></assembly>";
    wchar_t dir[MAX_PATH], file[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, L"sfm", 0, file);
    HANDLE f = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(f, manifest, sizeof manifest - 1, &n, nullptr);
    CloseHandle(f);
    ACTCTXW ctx{sizeof ctx};
    ctx.lpSource = file;
    HANDLE h = CreateActCtxW(&ctx);
    DeleteFileW(file);
    return h;
  }();
  static bool active = [] {
    ULONG_PTR cookie = 0;
    return context != INVALID_HANDLE_VALUE && ActivateActCtx(context, &cookie);
  }();
  (void)active;
}

class winDesk {
 public:
  app::desk d;
  nativeWindow w;
  std::vector<shownBox> boxes;
  int answer = IDNO;

  explicit winDesk(app::pages p = app::pages::stub) : d(p) {
    useCommonControls6();
    auto opened = openWindow(w, d.a);
    EXPECT_TRUE(opened) << opened.error().message;
    w.hooks.messageBox = [this](nativeWindow&, std::string_view text, UINT style) {
      boxes.push_back({std::string(text), style});
      return answer;
    };
  }
  ~winDesk() {
    closeWindow(w);
    pump();
  }

  // Handles every waiting message.
  void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) continue;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }

  // Pumps until the condition holds (true) or ten seconds pass (false).
  bool pumpUntil(const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      pump();
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Resizes the window so that its client area is cw x ch device pixels, and lays the page out again.
  void client(int cw, int ch) {
    for (int round = 0; round < 3; ++round) {
      RECT wr, cr;
      GetWindowRect(w.h, &wr);
      GetClientRect(w.h, &cr);
      int fw = (wr.right - wr.left) - cr.right, fh = (wr.bottom - wr.top) - cr.bottom;
      SetWindowPos(w.h, nullptr, 0, 0, cw + fw, ch + fh, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
      pump();
      w.draw(true);
      GetClientRect(w.h, &cr);
      if (cr.right == cw && cr.bottom == ch) return;
    }
  }

  // Shows the page of this markup, as a new page arrives.
  void show(const std::string& markup) {
    auto built = buildDesktopPage(markup);
    ASSERT_TRUE(built) << built.error().message;
    w.page = std::make_shared<desktopPage>(std::move(*built));
    w.markup = markup;
    w.scroll = 0;
    w.draw(false);
  }

  // The page's controls of a kind, in line order (body after side).
  std::vector<control*> all(std::string_view kind) {
    std::vector<control*> out;
    for (auto* col : {&w.page->left, &w.page->body})
      for (auto& ln : *col)
        for (control* c : ln)
          if (c->kind == kind) out.push_back(c);
    return out;
  }

  const placed* where(HWND h) {
    for (auto* list : {&w.side, &w.parts})
      for (auto& p : *list)
        if (p.hwnd == h) return &p;
    return nullptr;
  }

  // The widget's rectangle in client coordinates of the main window.
  RECT onScreen(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    MapWindowPoints(nullptr, w.h, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }

  // Answers page requests with this markup as HTML, counting them.
  void servePages(std::function<std::string(const http::request&)> page) {
    d.a.render = [this, page](app::app&, http::responseWriter& out, http::request& r) {
      ++rendered;
      out.header().set("Content-Type", "text/html; charset=utf-8");
      (void)out.write(page(r));
    };
  }
  std::atomic<int> rendered = 0;
};

}  // namespace sf::desktop
