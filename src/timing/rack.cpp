#include "timing/rack.h"

#include <cstdlib>
#include <vector>

#include "doc/values.h"
#include "library/catalog.h"
#include "platform/clock.h"
#include "timing/estimate.h"

namespace sf::timing {

namespace {

using json = nlohmann::json;

// Racks hold a few dozen plates; a longer sequence is not a rack this estimate is for.
constexpr std::int64_t kMaxPlates = 10'000;

// Predicted seconds of one plate of a slice, from its library entry; -1 when unknown.
std::int64_t plateSeconds(const store::state& s, const json& row) {
  const auto* entry = library::catalogEntry(s, doc::str(doc::at(row, "slice")));
  if (!entry) return kUnknown;
  auto v = doc::num(doc::at(doc::at(*entry, "plateSeconds"), doc::str(doc::at(row, "plate"))));
  return v > 0 ? v : kUnknown;
}

// Seconds between two plates of the batch: the wait after each change, and the change itself when the
// batch belongs to a plan that says how long one takes.
std::int64_t gapOf(const store::state& s, const json& batch) {
  auto wait = doc::num(doc::at(doc::at(batch, "options"), "waitSeconds"));
  std::int64_t change = 0;
  if (auto plan = doc::str(doc::at(batch, "plan")); !plan.empty())
    if (const auto* p = doc::byID(doc::at(s.Book, "plans"), plan))
      change = doc::num(doc::at(doc::at(*p, "machine"), "changeSeconds"));
  return std::max<std::int64_t>(wait, 0) + std::max<std::int64_t>(change, 0);
}

}  // namespace

std::optional<rackPlace> rackPlaceOf(const store::state& s, const json& batch, const json& printer,
                                     std::chrono::system_clock::time_point now) {
  auto state = doc::str(doc::at(printer, "state"));
  if (state != "RUNNING" && state != "PAUSE") return std::nullopt;
  const auto& started = doc::at(batch, "machineStarted");
  if (!started.is_number()) return std::nullopt;

  std::vector<std::int64_t> plates;  // predicted seconds of every plate in order
  for (const auto* row : doc::rows(doc::at(batch, "rows"))) {
    auto seconds = plateSeconds(s, *row);
    auto copies = doc::num(doc::at(*row, "copies"));
    if (seconds < 0 || copies < 0 || copies > kMaxPlates - static_cast<std::int64_t>(plates.size()))
      return std::nullopt;
    plates.insert(plates.end(), static_cast<std::size_t>(copies), seconds);
  }
  if (plates.empty()) return std::nullopt;
  auto gap = gapOf(s, batch);
  bool final = doc::at(doc::at(batch, "options"), "finalSwap") == true;

  auto unix = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  std::int64_t elapsed = std::max<std::int64_t>(unix - platform::kAppleEpoch - doc::num(started), 0);
  std::int64_t left = std::max<std::int64_t>(doc::num(doc::at(printer, "remaining")), 0) * 60;
  std::int64_t reported = elapsed + left;  // the end of the current plate, counted from the start

  std::size_t best = 0;
  std::int64_t end = 0, bestDistance = -1;
  for (std::size_t k = 0; k < plates.size(); ++k) {
    end += plates[k] + (k > 0 ? gap : 0);
    auto distance = std::llabs(end - reported);
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = k;
    }
  }
  rackPlace out;
  out.count = static_cast<std::int64_t>(plates.size());
  out.plate = static_cast<std::int64_t>(best) + 1;
  out.finish = left;
  for (std::size_t k = best + 1; k < plates.size(); ++k) out.finish += gap + plates[k];
  if (final) out.finish += gap;
  if (out.plate < out.count || final) out.nextChange = left;
  return out;
}

std::string rackText(const rackPlace& place, std::chrono::system_clock::time_point now) {
  std::string text = "估算：第 " + std::to_string(place.plate) + " / " + std::to_string(place.count) + " 盘";
  if (place.nextChange >= 0) text += "　下次换盘 " + finishClock(now, place.nextChange);
  return text + "　整架完成 " + finishClock(now, place.finish);
}

}  // namespace sf::timing
