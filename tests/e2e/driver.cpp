// Drives the running workbench from outside, one step per invocation, the way a user would: finds the
// window by its class, types into fields, presses buttons, answers dialogs. Every step waits for its
// condition with a deadline and exits 1 (saying what it saw) when it does not come.
//   driver slices DIR N              writes N sliced fixture files 1.3mf ... N.3mf into DIR
//   driver wait TEXT                 the window is idle and shows a control with this text
//   driver wait-edit TEXT            the window is idle and a text field holds TEXT
//   driver wait-count PREFIX N       the window is idle and exactly N controls' texts begin with PREFIX
//   driver box TEXT                  a message box holding TEXT is shown
//   driver set-edit N TEXT           types TEXT into the N-th text field (0-based, in page order)
//   driver replace-edit OLD NEW      types NEW into the first text field that holds OLD
//   driver click TEXT                presses the first button with this text
//   driver file-dialog               a file dialog is shown and ready
//   driver dialog TEXT...            in the open file dialog, types each TEXT and presses Open/Save
//   driver answer TEXT BUTTON        in the message box whose text holds TEXT presses BUTTON (yes, no, ok)
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/wide.h"
#include "platform/paths.h"
#include "support/slice_fixture.h"

namespace {

constexpr wchar_t kClass[] = L"Orvane.Swapforge.Workbench.Native";
constexpr char kIdleTitle[] = "栎舟 · 打印工作台";

std::string text(HWND h) {
  wchar_t buf[4096] = {};
  SendMessageTimeoutW(h, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, nullptr);
  return sf::base::narrow(buf);
}

std::string className(HWND h) {
  wchar_t buf[128] = {};
  GetClassNameW(h, buf, 128);
  return sf::base::narrow(buf);
}

std::vector<HWND> children(HWND parent) {
  std::vector<HWND> out;
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM lp) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

// Polls until found returns a window, for at most 60 s.
HWND waitFor(const std::function<HWND()>& found) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (HWND h = found()) return h;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

HWND mainWindow() {
  return FindWindowW(kClass, nullptr);
}

int failed(const std::string& what) {
  std::fprintf(stderr, "driver: %s\n", what.c_str());
  if (HWND w = mainWindow()) {
    std::fprintf(stderr, "  window title: %s\n", text(w).c_str());
    for (HWND c : children(w))
      if (IsWindowVisible(c)) std::fprintf(stderr, "  %s: %s\n", className(c).c_str(), text(c).c_str());
  } else {
    std::fprintf(stderr, "  no workbench window\n");
  }
  return 1;
}

// A visible child of the idle window passing the test.
HWND idleChild(const std::function<bool(HWND)>& want) {
  HWND w = mainWindow();
  if (!w || text(w) != kIdleTitle) return nullptr;
  for (HWND c : children(w))
    if (IsWindowVisible(c) && want(c)) return c;
  return nullptr;
}

std::vector<HWND> edits() {
  std::vector<HWND> out;
  if (HWND w = mainWindow())
    for (HWND c : children(w))
      if (IsWindowVisible(c) && className(c) == "Edit" && GetParent(c) == w) out.push_back(c);
  return out;
}

// A dialog box (#32770) owned by the workbench window, with the given control present.
HWND ownedDialog(const std::function<bool(HWND)>& want) {
  struct search {
    HWND owner;
    const std::function<bool(HWND)>* want;
    HWND found = nullptr;
  } s{mainWindow(), &want};
  if (!s.owner) return nullptr;
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<search*>(lp);
        if (IsWindowVisible(h) && className(h) == "#32770" && GetWindow(h, GW_OWNER) == s->owner && (*s->want)(h)) {
          s->found = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// A message box showing this text.
bool hasText(HWND box, const std::string& part) {
  for (HWND c : children(box))
    if (className(c) == "Static" && text(c).find(part) != std::string::npos) return true;
  return false;
}

void setText(HWND h, const std::string& t) {
  auto w = sf::base::wide(t);
  SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w.c_str()));
}

int run(const std::vector<std::string>& a) {
  if (a.empty()) return failed("no step");
  const std::string& step = a[0];

  if (step == "slices" && a.size() == 3) {
    auto dir = sf::platform::toPath(a[1]);
    // Distinct files: the library keeps one entry per file content.
    for (int i = 1; i <= std::stoi(a[2]); ++i) {
      sf::test::sliceShape shape;
      shape.plates[0].prediction = std::to_string(1000 + 60 * i);
      sf::test::writeSlice(dir / (std::to_string(i) + ".3mf"), shape);
    }
    return 0;
  }
  if (step == "wait" && a.size() == 2) {
    if (!waitFor([&] { return idleChild([&](HWND c) { return text(c) == a[1]; }); }))
      return failed("no \"" + a[1] + "\" on an idle window");
    return 0;
  }
  if (step == "wait-edit" && a.size() == 2) {
    if (!waitFor([&] { return idleChild([&](HWND c) { return className(c) == "Edit" && text(c) == a[1]; }); }))
      return failed("no text field holding \"" + a[1] + "\" on an idle window");
    return 0;
  }
  if (step == "wait-count" && a.size() == 3) {
    std::size_t want = std::stoul(a[2]);
    auto count = [&] {
      HWND w = mainWindow();
      std::size_t n = 0;
      if (w && text(w) == kIdleTitle)
        for (HWND c : children(w))
          if (IsWindowVisible(c) && text(c).starts_with(a[1])) ++n;
      return n == want ? w : HWND{};
    };
    if (!waitFor(count)) return failed(a[2] + " controls beginning with \"" + a[1] + "\" expected");
    return 0;
  }
  if (step == "box" && a.size() == 2) {
    HWND d = waitFor([&] { return ownedDialog([&](HWND h) { return hasText(h, a[1]); }); });
    if (!d) return failed("no message box with \"" + a[1] + "\"");
    return 0;
  }
  if (step == "set-edit" && a.size() == 3) {
    std::size_t n = std::stoul(a[1]);
    if (!waitFor([&] { return edits().size() > n ? edits()[n] : nullptr; })) return failed("no text field " + a[1]);
    setText(edits()[n], a[2]);
    return 0;
  }
  if (step == "replace-edit" && a.size() == 3) {
    HWND e = waitFor([&] {
      for (HWND c : edits())
        if (text(c) == a[1]) return c;
      return HWND{};
    });
    if (!e) return failed("no text field holding \"" + a[1] + "\"");
    setText(e, a[2]);
    return 0;
  }
  if (step == "click" && a.size() == 2) {
    HWND b = waitFor([&] {
      return idleChild([&](HWND c) { return className(c) == "Button" && text(c) == a[1] && IsWindowEnabled(c); });
    });
    if (!b) return failed("no button \"" + a[1] + "\"");
    // Posted: a click may open a modal dialog, which a sent message would wait for. Then its effect: a
    // request disables every button and replaces the page, a dialog disables the window.
    HWND w = GetParent(b);
    PostMessageW(w, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(b), BN_CLICKED), reinterpret_cast<LPARAM>(b));
    if (!waitFor([&] { return !IsWindow(b) || !IsWindowEnabled(b) || !IsWindowEnabled(w) ? w : HWND{}; }))
      return failed("pressing \"" + a[1] + "\" did nothing");
    return 0;
  }
  if (step == "file-dialog" && a.size() == 1) {
    HWND d = waitFor([] { return ownedDialog([](HWND h) { return GetDlgItem(h, 0x470) != nullptr; }); });
    if (!d) return failed("no file dialog");
    HWND filter = GetDlgItem(d, 0x470);
    waitFor([&] { return SendMessageW(filter, CB_GETCOUNT, 0, 0) > 0 ? filter : HWND{}; });
    return 0;
  }
  if (step == "dialog" && a.size() >= 2) {
    HWND d = waitFor([] { return ownedDialog([](HWND h) { return GetDlgItem(h, 0x470) != nullptr; }); });
    if (!d) return failed("no file dialog");
    // The dialog fills its filter list once it is shown; then it takes input.
    HWND filter = GetDlgItem(d, 0x470);
    waitFor([&] { return SendMessageW(filter, CB_GETCOUNT, 0, 0) > 0 ? filter : HWND{}; });
    HWND box = GetDlgItem(d, 0x47c);
    if (!box) box = GetDlgItem(d, 0x480);
    std::printf("%s | %s\n", text(d).c_str(), text(box).c_str());
    for (std::size_t i = 1; i < a.size(); ++i) {
      setText(box, a[i]);
      SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, IDOK)));
    }
    return 0;
  }
  if (step == "answer" && a.size() == 3) {
    int button = a[2] == "yes" ? IDYES : a[2] == "no" ? IDNO : IDOK;
    HWND d = waitFor([&] { return ownedDialog([&](HWND h) { return hasText(h, a[1]); }); });
    if (!d) return failed("no message box with \"" + a[1] + "\"");
    for (HWND c : children(d))
      if (className(c) == "Static" && !text(c).empty()) std::printf("%s\n", text(c).c_str());
    PostMessageW(d, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, button)));
    return 0;
  }
  return failed("unknown step " + step);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> a;
  for (int i = 1; i < argc; ++i) a.push_back(sf::base::narrow(argv[i]));
  LocalFree(argv);
  try {
    return run(a);
  } catch (const std::exception& e) {
    return failed(e.what());
  }
}
