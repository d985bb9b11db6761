// The timeline texts: plate count, total time and filament of the page's work and the finish clock of
// each copy, from the values on screen (saved or not). Portable, so that the window and the command-line
// page model show the same figures from the same estimate.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/model.h"
#include "http/url.h"
#include "timing/estimate.h"

namespace sf::desktop {

// The values an estimate reads, gathered from the page's forms through `read`: each queue row form gives
// "qty_" + its row index = the repeat count typed there; the plate-change settings form adds
// "liveOptions" and its fields; the planner's form adds its fields.
http::values estimateValues(const desktopPage& page, const valueReader& read);

// The cache key of estimate values: URL-encoded, names sorted.
std::string estimateKey(const http::values& values);

// The text of a timeline control ("timeStop", "plateCount", "timeTotal", "gramTotal") for the estimate;
// none for any other control. `page` is the timing source's page. `shown` is the page of a finish list:
// it is put back to 0 when it is past the run's last page.
std::optional<std::string> timelineText(const control& c, const timing::printTimes& t, std::string_view page,
                                        int& shown, std::chrono::system_clock::time_point now);

// The timeline's state for the page on screen (the window holds it): the last estimate under the encoded
// values it was made from, the finish-list pages shown, and what the texts were last made from, so that a
// refresh with nothing changed reads no field, encodes nothing and makes no text.
struct timelineClock {
  std::string clockKey;                   // the URL-encoded values of the last estimate
  bool clockValid = false;                // clockData belongs to clockKey; cleared when a new page arrives
  timing::printTimes clockData;           // the last estimate
  std::map<std::string, int> clockPages;  // "timeStop" name -> 0-based page of its finish list shown
  bool clockFieldsChanged = true;         // a field may have changed since the values were last read

  // What the labels were last made from: the page (and its timeline controls), the estimate, the shown
  // pages and the second of the clock.
  const desktopPage* textsPage = nullptr;
  std::vector<control*> textsControls;
  bool textsValid = false;
  std::int64_t textsSecond = 0;
  std::map<std::string, int> textsPages;
  std::string textsDay;                              // today's date then
  std::vector<std::vector<std::int64_t>> textsKeys;  // per timeline control: what its finish list shows

  // A new page arrived: nothing of the last one is reused.
  void newPage() {
    clockValid = false;
    clockPages.clear();
    clockFieldsChanged = true;
    textsValid = false;
    textsPage = nullptr;
  }
};

// Brings the labels of the page's timeline controls up to date with the values on screen: reads the values
// (through `read`) only when a field may have changed, estimates only when they encode differently from the
// last estimate, and makes the texts only when the estimate, the shown pages or the clock's second changed.
// `written` is called for each control whose label changed.
void refreshTimeline(timelineClock& clock, const desktopPage& page, const timing::timingSource& src,
                     const valueReader& read, std::chrono::system_clock::time_point now,
                     const std::function<void(control&)>& written);

// Fills the labels of the page's timeline controls as the window shows them when the page arrives:
// the estimate of the values as the markup set them up, the first finish list of every run.
void fillTimeline(desktopPage& page, const timing::timingSource& src, std::chrono::system_clock::time_point now);

}  // namespace sf::desktop
