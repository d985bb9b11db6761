// The timeline texts: plate count, total time and filament of the page's work and the finish clock of
// each copy, from the values on screen (saved or not). Portable, so that the window and the command-line
// page model show the same figures from the same estimate.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/page.h"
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

// Fills the labels of the page's timeline controls as the window shows them when the page arrives:
// the estimate of the values as the markup set them up, the first finish list of every run.
void fillTimeline(desktopPage& page, const timing::timingSource& src, std::chrono::system_clock::time_point now);

}  // namespace sf::desktop
