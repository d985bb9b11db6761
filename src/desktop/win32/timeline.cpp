// The timeline widgets: plate count, total time and filament in the page title, the finish clocks under
// each queue row or plan run. Runs after every layout, 120 ms after an edit and every 45 seconds; the
// portable refresh reads the fields only after a widget reported a change, estimates only when the values
// changed, and this writes a widget only when its text changed.
#include "desktop/timeline.h"

#include <algorithm>
#include <chrono>

#include "base/wide.h"
#include "desktop/win32/window.h"
#include "platform/clock.h"

namespace sf::desktop {

namespace {

std::string pageOf(std::string_view route) {
  auto q = route.find('?');
  if (q == std::string_view::npos) return {};
  return http::firstValue(http::queryValues(route.substr(q + 1)), "page");
}

}  // namespace

void nativeWindow::updateTimeline() {
  if (busy || !page || !a) return;
  // No request is in flight, so the renderer cannot replace the source while it is used here.
  std::shared_ptr<const timing::timingSource> src = a->timing;
  // A request that failed after rendering another page leaves that page's source; it must not fill
  // the figures of the page still on screen.
  if (!src || src->page != pageOf(route)) return;
  auto now = std::chrono::system_clock::now();
  refreshTimeline(
      *this, *page, *src, [this](const control& c) { return read(c); }, now,
      [this](control& c) {
        auto widget = widgets.find(&c);
        if (widget == widgets.end()) return;
        auto wide = base::wide(c.label);
        send(widget->second, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
      });
  refreshRacks(now);
}

int nativeWindow::runCopies(std::string_view name) const {
  if (!clockValid) return 0;
  auto run = clockData.runs.find(std::string(name));
  if (run == clockData.runs.end()) return 0;
  return static_cast<int>(std::min<std::int64_t>(run->second.copies, 1'000'000'000));
}

}  // namespace sf::desktop

namespace sf::desktop {

namespace {

// Colours of the slices' bars, in order of first appearance, then round again.
constexpr COLORREF kRackColours[] = {RGB(100, 59, 179), RGB(46, 134, 193), RGB(39, 174, 96),  RGB(230, 126, 34),
                                     RGB(192, 57, 43),  RGB(22, 160, 133), RGB(183, 149, 11), RGB(127, 140, 141)};
constexpr COLORREF kTrack = RGB(232, 232, 232);
constexpr COLORREF kChange = RGB(120, 120, 120);
constexpr COLORREF kRack = RGB(51, 51, 51);
constexpr COLORREF kNow = RGB(208, 69, 59);
constexpr COLORREF kLabel = RGB(85, 85, 85);

// Where the parts of a timeline picture go, in device pixels of its client area.
struct rackGeometry {
  int x0 = 0, x1 = 0;               // the time axis: the start (now) and the end of the work
  int bandTop = 0, bandBottom = 0;  // the bars
  int labelTop = 0, bottom = 0;     // the clock marks
  std::int64_t total = 0;

  rackGeometry(const nativeWindow& w, int width, int height, std::int64_t seconds) : total(seconds) {
    x0 = w.scale(5);  // room for the pointer at now
    x1 = std::max(x0 + 1, width - w.scale(2));
    bandTop = w.scale(8);
    bandBottom = w.scale(36);
    labelTop = w.scale(41);
    bottom = height;
  }
  int x(std::int64_t at) const {
    if (total <= 0) return x0;
    at = std::clamp<std::int64_t>(at, 0, total);
    return x0 + static_cast<int>(static_cast<std::int64_t>(x1 - x0) * at / total);
  }
};

std::string clockOf(std::chrono::system_clock::time_point now) {
  auto second = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  auto stamp = platform::stamp(second - platform::kAppleEpoch);
  return stamp.size() >= 16 ? stamp.substr(11, 5) : std::string();
}

// Fills with the DC's own brush: a picture of many bars makes no brush per bar.
void fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  RECT r{left, top, right, bottom};
  SetDCBrushColor(dc, colour);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

int textWidth(HDC dc, std::string_view text) {
  auto t = base::wide(text);
  SIZE size{};
  GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &size);
  return size.cx;
}

// Draws a text at a left edge (or right-aligned to `right` when left < 0); returns the span it took.
std::pair<int, int> label(HDC dc, std::string_view text, int left, int right, int top, int bottom) {
  int width = textWidth(dc, text);
  if (left < 0) left = right - width;
  auto t = base::wide(text);
  RECT r{left, top, left + width, bottom};
  DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
  return {left, left + width};
}

}  // namespace

void nativeWindow::timeline(const widgetBox& b) {
  // Not registered as a button: a click on the picture sends nothing.
  HWND s = makeControl(L"STATIC", "", SS_OWNERDRAW | SS_NOTIFY, 0, b.side, nullptr);
  if (!s) return;
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, h, nullptr, instance, nullptr);
  if (tip) {
    send(tip, TTM_SETMAXTIPWIDTH, 0, scale(520));
    send(tip, WM_SETFONT, reinterpret_cast<WPARAM>(normal), FALSE);
  }
  // Until the timeline fills it (no estimate yet): an empty track from now.
  racks[s] = rackWidget{b.c, tip, b.w, b.h, std::nullopt, {}, std::chrono::system_clock::now()};
  place(s, b.side, b.x, b.y, b.w, b.h);
}

void nativeWindow::refreshRacks(std::chrono::system_clock::time_point now) {
  auto minute = std::chrono::floor<std::chrono::minutes>(now).time_since_epoch().count();
  std::string from = (clockValid ? clockKey : std::string("-")) + "|" + std::to_string(minute);
  for (auto& [hwnd, rack] : racks) {
    if (rack.madeFrom == from) continue;
    rack.madeFrom = from;
    rack.now = now;
    rack.picture = clockValid && rack.c ? rackPictureOf(clockData, rack.c->choices) : std::nullopt;
    if (rack.tip) {
      // One tool per bar, where the bar is drawn.
      for (int n = static_cast<int>(send(rack.tip, TTM_GETTOOLCOUNT, 0, 0)); n > 0; --n) {
        TTTOOLINFOW ti{};
        ti.cbSize = TTTOOLINFOW_V2_SIZE;
        if (!send(rack.tip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&ti))) break;
        send(rack.tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
      }
      if (rack.picture) {
        rackGeometry g(*this, scale(rack.w), scale(rack.h), rack.picture->total);
        for (std::size_t i = 0; i < rack.picture->bars.size(); ++i) {
          const auto& bar = rack.picture->bars[i];
          auto text = base::wide(rackTip(bar, rack.c->choices, now));
          TTTOOLINFOW ti{};
          ti.cbSize = TTTOOLINFOW_V2_SIZE;
          ti.uFlags = TTF_SUBCLASS;
          ti.hwnd = hwnd;
          ti.uId = i;
          ti.rect = RECT{g.x(bar.start), g.bandTop, std::max(g.x(bar.end), g.x(bar.start) + 1), g.bandBottom};
          ti.lpszText = text.data();
          send(rack.tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        }
      }
    }
    InvalidateRect(hwnd, nullptr, FALSE);
  }
}

// The bars on their track, the plate changes hatched between them, a heavy line where a rack load ends, the
// line at now with its clock on the left and the finish clock under the end, hour marks between.
bool nativeWindow::drawRack(const DRAWITEMSTRUCT& item) {
  auto found = racks.find(item.hwndItem);
  if (found == racks.end()) return false;
  const rackWidget& rack = found->second;
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  int saved = SaveDC(dc);
  FillRect(dc, &r, bgBrush);
  const auto* pic = rack.picture ? &*rack.picture : nullptr;
  rackGeometry g(*this, r.right - r.left, r.bottom - r.top, pic ? pic->total : 0);
  fill(dc, g.x0, g.bandTop, g.x1, g.bandBottom, kTrack);

  if (pic) {
    for (const auto& bar : pic->bars) {
      int left = g.x(bar.start), right = std::max(g.x(bar.end), left + 1);
      fill(dc, left, g.bandTop, right, g.bandBottom, kRackColours[bar.colour % std::size(kRackColours)]);
    }
    HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, kChange);
    int lastMark = -1000000;
    for (const auto& change : pic->changes) {
      int left = g.x(change.start), right = g.x(change.end);
      if (right - left >= scale(3)) {
        fill(dc, left, g.bandTop, right, g.bandBottom, kTrack);
        RECT hr{left, g.bandTop, right, g.bandBottom};
        SetBkMode(dc, TRANSPARENT);
        FillRect(dc, &hr, hatch);
        lastMark = right;
      } else if (left - lastMark >= scale(4)) {
        // Too short to hatch: a thin mark where the plates change.
        fill(dc, left, g.bandTop, left + std::max(1, scale(1)), g.bandBottom, kChange);
        lastMark = left;
      }
    }
    freeGDI(hatch);
    for (std::int64_t at : pic->racks) {
      int x = g.x(at);
      fill(dc, x - scale(1), g.bandTop - scale(6), x + std::max(1, scale(1)), g.bandBottom + scale(2), kRack);
    }
  }
  // The end of the work and the line at now.
  fill(dc, g.x1 - std::max(1, scale(1)), g.bandTop - scale(4), g.x1 + std::max(1, scale(1)), g.bandBottom + scale(5),
       kRack);
  fill(dc, g.x0 - scale(1), g.bandTop - scale(2), g.x0 + std::max(1, scale(1)), g.bandBottom + scale(5), kNow);
  // A small pointer over the line at now.
  SetDCBrushColor(dc, kNow);
  SelectObject(dc, GetStockObject(DC_BRUSH));
  SelectObject(dc, GetStockObject(NULL_PEN));
  POINT pointer[] = {{g.x0 - scale(5), 0}, {g.x0 + scale(5) + 1, 0}, {g.x0, g.bandTop - scale(1)}};
  Polygon(dc, pointer, 3);

  SelectObject(dc, normal);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kLabel);
  std::string start = "现在 " + clockOf(rack.now);
  std::string end = "完成 " + timing::finishClock(rack.now, pic ? pic->total : -1);
  int startRight = label(dc, start, g.x0, 0, g.labelTop, g.bottom).second;
  int endLeft = g.x1 - textWidth(dc, end);
  if (endLeft > startRight + scale(12)) label(dc, end, -1, g.x1, g.labelTop, g.bottom);
  if (pic) {
    int spacing = scale(72);
    std::int64_t minStep = g.x1 > g.x0 ? pic->total * spacing / (g.x1 - g.x0) : pic->total;
    int free = startRight + scale(12);
    for (const auto& tick : rackTicks(rack.now, pic->total, minStep)) {
      int x = g.x(tick.at);
      fill(dc, x, g.bandBottom, x + std::max(1, scale(1)), g.bandBottom + scale(4), kLabel);
      int half = textWidth(dc, tick.text) / 2;
      if (x - half < free || x + half > endLeft - scale(12)) continue;
      free = label(dc, tick.text, x - half, 0, g.labelTop, g.bottom).second + scale(12);
    }
  }
  RestoreDC(dc, saved);
  return true;
}

}  // namespace sf::desktop
