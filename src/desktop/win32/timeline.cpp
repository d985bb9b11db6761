// The timeline widgets: plate count, total time and filament in the page title, the finish clocks under
// each queue row or plan run. Runs after every layout, 120 ms after an edit and every 45 seconds; the
// portable refresh reads the fields only after a widget reported a change, estimates only when the values
// changed, and this writes a widget only when its text changed.
#include "desktop/timeline.h"

#include <algorithm>
#include <chrono>

#include "base/wide.h"
#include "desktop/win32/window.h"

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
  refreshTimeline(
      *this, *page, *src, [this](const control& c) { return read(c); }, std::chrono::system_clock::now(),
      [this](control& c) {
        auto widget = widgets.find(&c);
        if (widget == widgets.end()) return;
        auto wide = base::wide(c.label);
        send(widget->second, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
      });
}

int nativeWindow::runCopies(std::string_view name) const {
  if (!clockValid) return 0;
  auto run = clockData.runs.find(std::string(name));
  if (run == clockData.runs.end()) return 0;
  return static_cast<int>(std::min<std::int64_t>(run->second.copies, 1'000'000'000));
}

}  // namespace sf::desktop
