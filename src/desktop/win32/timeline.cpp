// The timeline widgets: plate count, total time and filament in the page title, the finish clocks under
// each queue row or plan run. Runs after every layout, 120 ms after an edit and every 45 seconds, so it
// estimates only when the values on screen changed and writes a widget only when its text changed.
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
  auto values = estimateValues(*page, [this](const control& c) { return read(c); });
  auto key = estimateKey(values);
  if (!clockValid || key != clockKey) {
    clockData = timing::preview(*src, values);
    clockKey = std::move(key);
    clockValid = true;
  }
  auto now = std::chrono::system_clock::now();
  for (auto& [c, widget] : widgets) {
    int shown = 0;
    auto entry = c->kind == "timeStop" ? clockPages.find(c->name) : clockPages.end();
    if (entry != clockPages.end()) shown = entry->second;
    auto text = timelineText(*c, clockData, src->page, shown, now);
    if (entry != clockPages.end()) entry->second = shown;
    if (!text || *text == c->label) continue;
    c->label = std::move(*text);
    auto wide = base::wide(c->label);
    send(widget, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
}

int nativeWindow::runCopies(std::string_view name) const {
  if (!clockValid) return 0;
  auto run = clockData.runs.find(std::string(name));
  if (run == clockData.runs.end()) return 0;
  return static_cast<int>(std::min<std::int64_t>(run->second.copies, 1'000'000'000));
}

}  // namespace sf::desktop
