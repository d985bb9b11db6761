/*
 * Builds the slice summary of a combined program and retargets its thumbnail references. Each
 * queued plate goes through add(), which scales its figures by the copies and merges its filament
 * elements by id. Once the plates are added, rewriteSummary() turns the totals into the single
 * plate element left under root. retargetThumbnails() works on text alone and shares no state with
 * the totals.
 */
#include "gcode/summary.h"

#include <charconv>
#include <cmath>

#include "base/numeric.h"
#include "base/utf8.h"
#include "gcode/archive.h"

namespace sf::gcode {

std::string twoDecimals(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  if (ec != std::errc()) return "0.00";
  return std::string(buf, end);
}

std::string wholeNumber(double v) {
  double r = std::nearbyint(v);  // the default rounding mode: to nearest, ties to even
  // Infinity and NaN would otherwise be printed as words, since to_chars accepts them.
  if (!std::isfinite(r)) return "0";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 0);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

Result<void> summaryTotals::add(const xml::node& plate, std::int64_t copies) {
  const double k = static_cast<double>(copies);
  copies_ += copies;
  prediction_ += base::numeric(plate.meta("prediction")) * k;
  weight_ += base::numeric(plate.meta("weight")) * k;
  for (const auto& f : plate.Children) {
    if (f.XMLName.Local != "filament") continue;
    std::string id = f.attr("id");
    if (id.empty()) continue;
    auto it = merged_.find(id);
    // The first filament with an id supplies the attributes. Its usage restarts at 0 because the
    // loop below adds this plate's share, copies included.
    if (it == merged_.end()) {
      xml::node m;
      m.XMLName = f.XMLName;
      m.Attr = f.Attr;
      m.set("used_g", "0");
      m.set("used_m", "0");
      it = merged_.emplace(id, std::move(m)).first;
    }
    xml::node& m = it->second;
    if (m.attr("type") != f.attr("type") || !base::equalFold(m.attr("color"), f.attr("color")))
      return fail("同一槽位的材质或颜色冲突");
    // The sum is stored as text, so it is rounded after each plate: 1.004 at 2 copies gives 2.008,
    // kept as "2.01", and the next plate adds to 2.01.
    for (const char* key : {"used_g", "used_m"})
      m.set(key, twoDecimals(base::numeric(m.attr(key)) + base::numeric(f.attr(key)) * k));
    for (const char* key : {"used_for_object", "used_for_support"})
      if (f.attr(key) == "true") m.set(key, "true");
  }
  return {};
}

std::vector<xml::node> summaryTotals::filaments() const {
  std::vector<xml::node> out;
  out.reserve(merged_.size());
  for (const auto& [id, m] : merged_) out.push_back(m);  // std::map orders ids bytewise, as text
  return out;
}

void rewriteSummary(xml::node& root, const xml::node& firstPlate, const summaryTotals& totals, std::int64_t waitSeconds,
                    std::int64_t plateChanges) {
  // Copied before the children of root are erased, so firstPlate may itself be one of them.
  xml::node plate = firstPlate;
  plate.put("index", "1");
  plate.put("prediction",
            wholeNumber(totals.prediction() + static_cast<double>(waitSeconds) * static_cast<double>(plateChanges)));
  plate.put("weight", twoDecimals(totals.weight()));
  std::erase_if(plate.Children, [](const xml::node& c) { return c.XMLName.Local == "filament"; });
  for (auto& f : totals.filaments()) plate.Children.push_back(std::move(f));
  std::erase_if(root.Children, [](const xml::node& c) { return c.XMLName.Local == "plate"; });
  root.Children.push_back(std::move(plate));
}

std::string retargetThumbnails(std::string_view rels) {
  // By hand, the same as replacing "/Metadata/plate_[0-9]+(_small)?\.png" with "/Metadata/plate_1${1}.png".
  constexpr std::string_view prefix = "/Metadata/plate_";
  std::string out;
  out.reserve(rels.size());
  std::size_t at = 0;
  for (;;) {
    std::size_t hit = rels.find(prefix, at);
    if (hit == std::string_view::npos) break;
    std::size_t p = hit + prefix.size();
    std::size_t digits = p;
    while (digits < rels.size() && rels[digits] >= '0' && rels[digits] <= '9') ++digits;
    std::string_view rest = rels.substr(digits);
    std::size_t tail = 0;
    bool small = false;
    if (digits > p) {
      if (rest.starts_with("_small.png"))
        tail = 10, small = true;
      else if (rest.starts_with(".png"))
        tail = 4;
    }
    // No match: copy through the prefix and search on from just behind it, so the loop moves
    // forward and a second prefix that follows directly is still found.
    if (tail == 0) {
      out.append(rels.substr(at, p - at));
      at = p;
      continue;
    }
    out.append(rels.substr(at, hit - at));
    out.append(small ? "/Metadata/plate_1_small.png" : "/Metadata/plate_1.png");
    // In "/Metadata/plate_12_small.png" the digits end after "12" and tail is 10, so the search
    // resumes right behind ".png".
    at = digits + tail;
  }
  out.append(rels.substr(at));
  return out;
}

}  // namespace sf::gcode
