// The main window: creation, the message loop, the window procedure, timers and scrolling.
#include "desktop/win32/window.h"

#include <shellapi.h>

#include <algorithm>

#include "base/wide.h"
#include "desktop/win32/interaction.h"
#include "platform/syserror.h"

namespace sf::desktop {

namespace {

// Creates the main window, pumps its messages and tears it down again. runDesktop installs the
// hooks, opens the window, submits the first request and loops until the quit message.
// windowProcedure reaches the record through the shared gWindow, which openWindow sets before
// creating the window, and passes messages on to the drawing, timer and scrolling code. Size
// changes and edits start short timers, so a burst of them ends in one update. Results of
// background requests wait in an outcomeSlot guarded by a mutex.
nativeWindow* gWindow = nullptr;

// Logical sizes of the window and its smallest tracking size.
constexpr int kWindowWidth = 1120;
constexpr int kWindowHeight = 790;
constexpr int kMinWidth = 690;
constexpr int kMinHeight = 420;
constexpr int kWheelStep = 54;
constexpr int kLineStep = 30;

// The control whose widget is hwnd, or none.
control* controlOf(nativeWindow& w, HWND hwnd) {
  for (auto& [c, handle] : w.widgets)
    if (handle == hwnd) return c;
  return nullptr;
}

}  // namespace

// Returning false leaves the key to the later steps of the loop, where IsDialogMessageW may handle
// it.
bool enterKey(nativeWindow& w, const MSG& m) {
  if (m.message != WM_KEYDOWN || m.wParam != VK_RETURN || !w.page) return false;
  control* field = controlOf(w, GetFocus());
  // A field without a form is refused, as it would otherwise match a button that has none either.
  if (!field || (!field->is(controlKind::edit) && !field->is(controlKind::password)) || !field->form) return false;
  for (auto& ln : w.page->body)
    for (auto& c : ln)
      if (c->is(controlKind::button) && c->form == field->form) {
        w.activate(*c);
        return true;
      }
  return false;
}

namespace {

void eraseBackground(nativeWindow& w, HDC dc) {
  RECT r;
  GetClientRect(w.h, &r);
  FillRect(dc, &r, w.bgBrush);
  if (w.page && w.page->login) {
    RECT band = r;
    // sideWidth works in logical pixels, so its result is scaled before painting.
    band.right = w.scale(sideWidth(*w.page, w.width));
    FillRect(dc, &band, w.sideBrush);
  }
}

LRESULT controlColours(nativeWindow& w, UINT msg, HDC dc, HWND child, WPARAM wp, LPARAM lp) {
  // Tested first, so a swatch keeps its own brush even in the side column of the login page.
  if (auto s = w.swatches.find(child); s != w.swatches.end()) return reinterpret_cast<LRESULT>(s->second);
  if (w.page && w.page->login && w.sideHandles.count(child)) {
    SetTextColor(dc, RGB(255, 255, 255));
    // Has to equal the colour of sideBrush, or the text would stand on visible boxes. The same
    // goes for bgBrush below.
    SetBkColor(dc, RGB(54, 58, 69));
    return reinterpret_cast<LRESULT>(w.sideBrush);
  }
  if (msg == WM_CTLCOLORSTATIC) {
    if (auto t = w.textColours.find(child); t != w.textColours.end()) SetTextColor(dc, t->second);
    SetBkColor(dc, RGB(247, 247, 247));
    return reinterpret_cast<LRESULT>(w.bgBrush);
  }
  return DefWindowProcW(w.h, msg, wp, lp);
}

void onTimer(nativeWindow& w, UINT_PTR id) {
  switch (id) {
    case kTimerMonitor:
      // A request in flight or the login page skips the whole tick; the timer keeps running and
      // tries again.
      if (w.busy || !w.page || w.page->login) return;
      // A widget that changes without telling the window (a list box sends no selection notice) is read
      // here at the latest.
      w.clockFieldsChanged = true;
      if (w.hooks.refreshTimeline) w.hooks.refreshTimeline(w);
      // Reloads when the route names no page or names the monitor; other pages get just the
      // timeline refresh.
      if (auto p = http::queryValue(w.route, "page"); p.empty() || p == "monitor") w.submit("GET", w.route);
      return;
    case kTimerResize: {
      // Win32 timers repeat, so this one is stopped to fire once per burst.
      KillTimer(w.h, kTimerResize);
      int before = w.width;
      w.size();
      if (w.busy) return;
      // A change of height alone needs no new layout, just new scroll limits and positions; a new
      // width calls for a full draw.
      if (w.width == before)
        w.setScroll(w.scroll);
      else
        w.draw(true);
      return;
    }
    case kTimerEdit:
      KillTimer(w.h, kTimerEdit);
      if (w.hooks.refreshTimeline) w.hooks.refreshTimeline(w);
      return;
  }
}

void onScroll(nativeWindow& w, int code) {
  // The result may lie outside the page, as setScroll takes the offset it applies from scrollFor.
  int pos = w.scroll;
  switch (code) {
    case SB_LINEUP:
      pos -= kLineStep;
      break;
    case SB_LINEDOWN:
      pos += kLineStep;
      break;
    case SB_PAGEUP:
      pos -= w.height;
      break;
    case SB_PAGEDOWN:
      pos += w.height;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
      SCROLLINFO si{sizeof si, SIF_TRACKPOS};
      // Read from the scroll bar because the message itself carries just 16 bits of position.
      if (GetScrollInfo(w.h, SB_VERT, &si)) pos = si.nTrackPos;
      break;
    }
    case SB_TOP:
      pos = 0;
      break;
    case SB_BOTTOM:
      pos = w.total;
      break;
    default:
      return;
  }
  w.setScroll(pos);
}

}  // namespace

nativeWindow* currentWindow() {
  return gWindow;
}

LRESULT send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return SendMessageW(hwnd, msg, wp, lp);
}

void freeGDI(HGDIOBJ handle) {
  if (handle) DeleteObject(handle);
}

void outcomeSlot::put(outcome o) {
  // An outcome not yet taken is replaced, since the slot holds one.
  std::lock_guard lock(mu_);
  slot_ = std::move(o);
}

std::optional<outcome> outcomeSlot::take() {
  std::lock_guard lock(mu_);
  auto o = std::move(slot_);
  // A moved-from optional still counts as filled, so without the reset the next take would return
  // a hollow outcome.
  slot_.reset();
  return o;
}

HFONT nativeWindow::font(int size, int weight) const {
  // A negative height asks for character height rather than cell height. Size 17 at 120 DPI gives
  // -21.
  return CreateFontW(-(size * dpi / 96), 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0,
                     L"Microsoft YaHei");
}

void nativeWindow::size() {
  RECT r{};
  GetClientRect(h, &r);
  width = toLogical(r.right, dpi);
  height = toLogical(r.bottom, dpi);
}

void nativeWindow::setScroll(int position) {
  // The side column scrolls only as far as its own content needs.
  int sideBottom = 0;
  // The lowest edge of the side widgets plus a margin of 8; 0 when there are none.
  for (auto& p : side) sideBottom = std::max(sideBottom, p.y + p.h + 8);
  auto offsets = scrollFor(position, total, height, sideBottom);
  scroll = offsets.body;
  // With this range and page the thumb stops at total - height: for 2000 and 700 the last position
  // is 1300.
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, total - 1, static_cast<UINT>(std::max(height, 0)), scroll,
                0};
  SetScrollInfo(h, SB_VERT, &si, TRUE);
  auto move = [this](const placed& p, int offset) {
    // Starts from the stored unscrolled place each time, so repeated scrolling does not accumulate
    // errors.
    auto r = onScreen(widgetBox{.x = p.x, .y = p.y, .w = p.w, .h = p.h}, offset, dpi);
    SetWindowPos(p.hwnd, nullptr, r.x, r.y, r.w, r.h, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  for (auto& p : side) move(p, offsets.side);
  for (auto& p : parts) move(p, scroll);
}

void nativeWindow::clearQueueDrag() {
  // An installed hook takes over the clearing completely; the two pointers are reset here just
  // when there is none.
  if (hooks.stopQueueDrag) {
    hooks.stopQueueDrag(*this);
    return;
  }
  queueDrag = nullptr;
  queueHover = nullptr;
}

LRESULT CALLBACK windowProcedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  nativeWindow* w = gWindow;
  // Messages sent while CreateWindowExW runs arrive before the handle is known.
  if (w && !w->h && msg == WM_NCCREATE) w->h = hwnd;
  // Also covers messages that arrive after closeWindow has cleared the handle.
  if (!w || hwnd != w->h) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      // Setting a timer that is already running restarts it, so while the border is dragged the
      // 130 ms count from the latest change.
      if (wp != SIZE_MINIMIZED) SetTimer(hwnd, kTimerResize, 130, nullptr);
      return 0;
    case WM_CLOSE:
      if (w->busy)
        w->message("当前操作正在进行，请在完成后退出。", MB_ICONINFORMATION);
      else
        DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND:
      eraseBackground(*w, reinterpret_cast<HDC>(wp));
      return 1;
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
      mm->ptMinTrackSize = {w->scale(kMinWidth), w->scale(kMinHeight)};
      return 0;
    }
    case WM_DRAWITEM:
      // Each drawer returns false for a control it does not know, which passes the item to the
      // next.
      if (w->drawMark(*reinterpret_cast<DRAWITEMSTRUCT*>(lp))) return TRUE;
      if (w->drawRack(*reinterpret_cast<DRAWITEMSTRUCT*>(lp))) return TRUE;
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (w->drawSwitch(reinterpret_cast<NMHDR*>(lp), result)) return result;
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
    case WM_COMMAND: {
      int code = HIWORD(wp);
      // Whatever a widget reports may have changed a value the timeline reads.
      if (lp) w->clockFieldsChanged = true;
      // Code 0 is a button click and 1 a combo box selection change. Restarting the timer merges
      // quick typing into one refresh.
      if (!w->busy && (code == EN_CHANGE || code == 1 || code == 0)) SetTimer(hwnd, kTimerEdit, 120, nullptr);
      if (code == 0) {
        if (auto b = w->buttons.find(LOWORD(wp)); b != w->buttons.end()) w->activate(*b->second);
      }
      return 0;
    }
    case WM_TIMER:
      onTimer(*w, wp);
      return 0;
    case WM_VSCROLL:
      onScroll(*w, LOWORD(wp));
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      return controlColours(*w, msg, reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp), wp, lp);
    case WM_MOUSEWHEEL:
      // Multiplying first keeps partial notches: a delta of 30 moves 30 * 54 / 120 = 13. A
      // positive delta scrolls up.
      w->setScroll(w->scroll - GET_WHEEL_DELTA_WPARAM(wp) * kWheelStep / WHEEL_DELTA);
      return 0;
    case WM_CAPTURECHANGED:
      // Losing the mouse capture ends a row drag that would otherwise never see its button
      // release.
      if (w->queueDrag) w->clearQueueDrag();
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_DROPFILES:
      // Without a hook the drop handle is released here.
      if (w->hooks.droppedFiles)
        w->hooks.droppedFiles(*w, reinterpret_cast<HDROP>(wp));
      else
        DragFinish(reinterpret_cast<HDROP>(wp));
      return 0;
    case kDoneMessage:
      w->done();
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

Result<void> openWindow(nativeWindow& w, app::app& a) {
  w.a = &a;
  w.dpi = 96;
  // Set before CreateWindowExW, because the procedure needs the record for the messages sent
  // during creation.
  gWindow = &w;
  // Comes before the DPI is read; a process that is not DPI aware would be told 96. The fonts
  // below depend on the result.
  SetProcessDPIAware();
  if (HDC screen = GetDC(nullptr)) {
    int d = GetDeviceCaps(screen, LOGPIXELSX);
    // Values under 72 are not believed and leave the default of 96.
    if (d > 71) w.dpi = d;
    ReleaseDC(nullptr, screen);
  }
  w.instance = GetModuleHandleW(nullptr);
  w.normal = w.font(17, 400);
  w.bold = w.font(20, 650);
  w.heading = w.font(28, 650);
  w.brand = w.font(33, 700);
  w.sideBrush = CreateSolidBrush(RGB(54, 58, 69));
  w.bgBrush = CreateSolidBrush(RGB(247, 247, 247));

  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = windowProcedure;
  wc.hInstance = w.instance;
  wc.hIcon = LoadIconW(w.instance, MAKEINTRESOURCEW(1));
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = w.bgBrush;
  wc.lpszClassName = kWindowClass;
  // A second window in one process (tests) finds the class already there; its procedure is the same.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    // The error is captured before closeWindow, whose own calls could overwrite it.
    auto err = platform::lastError("无法注册窗口类");
    closeWindow(w);
    return err;
  }

  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  int width = std::min(w.scale(kWindowWidth), sw);
  int height = std::min(w.scale(kWindowHeight), sh - 36);
  auto title = base::wide(kTitle);
  HWND hwnd =
      CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_CLIPCHILDREN,
                      (sw - width) / 2, (sh - height) / 2, width, height, nullptr, nullptr, w.instance, nullptr);
  if (!hwnd) {
    auto err = platform::lastError("无法创建窗口");
    closeWindow(w);
    return err;
  }
  w.h = hwnd;
  // The first layout is made while the window is hidden, so it appears with its widgets in place.
  w.draw(false);
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  SetTimer(hwnd, kTimerMonitor, 45000, nullptr);
  return {};
}

void drawingResources::freeResources() {
  // Goes before the fonts, as a font must not be deleted while selected into a context.
  if (measureDC) DeleteDC(measureDC);
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(normal), static_cast<HGDIOBJ>(bold), static_cast<HGDIOBJ>(heading),
                    static_cast<HGDIOBJ>(brand), static_cast<HGDIOBJ>(sideBrush), static_cast<HGDIOBJ>(bgBrush)})
    freeGDI(o);
  *this = drawingResources{};
}

void closeWindow(nativeWindow& w) {
  // On a normal exit the user has already destroyed the window by closing it, and just the
  // resources remain to be freed.
  if (w.h && IsWindow(w.h)) {
    w.reset();
    DestroyWindow(w.h);
  }
  w.h = nullptr;
  // Freed after the window, whose controls and painting use these fonts and brushes. The members
  // are reset, so a second call frees nothing.
  w.freeResources();
  if (gWindow == &w) gWindow = nullptr;
}

Result<void> runDesktop(app::app& a) {
  nativeWindow w;
  installShellHooks(w);
  // On failure openWindow has already cleaned up, so the error can be returned directly.
  TRY(openWindow(w, a));
  w.submit("GET", "/", {}, {}, {}, true);
  MSG m;
  for (;;) {
    // GetMessageW has three outcomes: 0 for the quit message, -1 for an error, and any other value
    // for a message.
    BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got == 0) break;
    if (got == -1) {
      auto err = platform::lastError("无法读取窗口消息");
      closeWindow(w);
      return err;
    }
    // The order matters: dragging sees the message first, then the Enter rule, and
    // IsDialogMessageW last, because it would treat Enter as its own default-button key.
    if (w.hooks.queueMouse && w.hooks.queueMouse(w, m)) continue;
    if (enterKey(w, m)) continue;
    if (w.h && IsDialogMessageW(w.h, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  closeWindow(w);
  return {};
}

bool focusExisting() {
  HWND other = FindWindowW(kWindowClass, nullptr);
  if (!other) return false;
  // Bringing a minimised window to the front does not restore it, so that is done first.
  if (IsIconic(other)) ShowWindow(other, SW_RESTORE);
  SetForegroundWindow(other);
  return true;
}

}  // namespace sf::desktop
