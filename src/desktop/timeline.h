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

// The rack on a time axis, as the queue and plan pages draw it: times in seconds from the start of the work
// (which the finish clocks put at now).
struct rackBar {
  std::size_t run = 0;     // index into the timeline control's runs
  std::int64_t first = 0;  // the plate (numbered from 1 across the rack) the bar starts with
  std::int64_t last = 0;   // and ends with: one plate copy, or every copy of a run on a long rack
  std::int64_t start = 0;  // when its first plate starts
  std::int64_t end = 0;    // when its last plate is done
  int colour = 0;          // colour index: runs of one slice share it, in order of first appearance
};
struct rackSpan {
  std::int64_t start = 0, end = 0;
};
struct rackPicture {
  std::int64_t total = 0;           // seconds of the whole work, the last change included
  std::vector<rackBar> bars;        // in time order
  std::vector<rackSpan> changes;    // the plate changes (a zero-length span: a change that takes no time)
  std::vector<std::int64_t> racks;  // where one rack load ends and the next begins (a manual reload)
  bool copies = true;               // one bar per plate copy; false: one per run (too many plates to draw)
};

// More plates than this are drawn one bar per run.
inline constexpr std::int64_t kMaxRackBars = 240;

// The picture of an estimate whose runs the timeline control names (by run key, in `runs` order by when
// they print); none when the work is empty or its time unknown.
std::optional<rackPicture> rackPictureOf(const timing::printTimes& t, const std::vector<choice>& runs);

// What hovering a bar says: the plates, what they are and when they are done.
std::string rackTip(const rackBar& bar, const std::vector<choice>& runs, std::chrono::system_clock::time_point now);

// The hour marks of a time axis from `now` over `total` seconds: every local full hour (or every 2, 3, 6, 12
// or 24 hours, the first step at least `minStep` seconds) strictly inside the span; the text "HH:00", or the
// date "MM-DD" at midnight.
struct rackTick {
  std::int64_t at = 0;
  std::string text;
};
std::vector<rackTick> rackTicks(std::chrono::system_clock::time_point now, std::int64_t total, std::int64_t minStep);

// Fills the labels of the page's timeline controls as the window shows them when the page arrives:
// the estimate of the values as the markup set them up, the first finish list of every run.
void fillTimeline(desktopPage& page, const timing::timingSource& src, std::chrono::system_clock::time_point now);

}  // namespace sf::desktop
