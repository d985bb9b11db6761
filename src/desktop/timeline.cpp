#include "desktop/timeline.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace sf::desktop {

namespace {

// The value of the form's last "act" field: what the form posts.
std::string actOf(const desktopForm& form) {
  std::string act;
  for (const control* f : form.fields)
    if (f->name == "act") act = f->value;
  return act;
}

template <class F>
void eachControl(const desktopPage& page, F&& f) {
  for (const auto* column : {&page.left, &page.body})
    for (const auto& ln : *column)
      for (control* c : ln) f(*c);
}

std::string formatted(const char* format, long long n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

std::string finishList(const control& c, const timing::printTimes& t, int& shown,
                       std::chrono::system_clock::time_point now) {
  auto found = t.runs.find(c.name);
  if (found == t.runs.end()) return {};
  const auto& run = found->second;
  std::int64_t copies = run.copies, pages = (copies + 1) / 2;
  if (shown < 0 || shown >= pages) shown = 0;
  std::string text = "◷  ";
  for (std::int64_t n = 2 * std::int64_t(shown) + 1; n <= std::min(copies, 2 * std::int64_t(shown) + 2); ++n) {
    if (n > 2 * shown + 1) text += "　·　";
    text += formatted("第 %lld 盘预计完成　", n + run.before) + timing::finishClock(now, timing::finish(t, run, n));
  }
  if (pages >= 2) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "　›  %d/%lld", shown + 1, static_cast<long long>(pages));
    text += buf;
  }
  return text;
}

}  // namespace

http::values estimateValues(const desktopPage& page, const valueReader& read) {
  http::values out;
  std::set<const desktopForm*> seen;
  eachControl(page, [&](control& c) {
    if (c.kind != "button" || !c.form || !seen.insert(c.form).second) return;
    auto act = actOf(*c.form);
    if (act != "plan" && act != "row" && act != "export") return;
    auto values = formValues(*c.form, &c, read);
    if (act == "row") {
      auto index = http::firstValue(values, "index");
      if (!index.empty()) out["qty_" + index] = {http::firstValue(values, "copies")};
      return;
    }
    if (act == "export") out["liveOptions"] = {"1"};
    for (auto& [name, list] : values) out[name] = std::move(list);
  });
  return out;
}

std::string estimateKey(const http::values& values) {
  return http::encodeValues(values);
}

std::optional<std::string> timelineText(const control& c, const timing::printTimes& t, std::string_view page,
                                        int& shown, std::chrono::system_clock::time_point now) {
  const std::string& k = c.kind;
  if (k == "timeStop") return finishList(c, t, shown, now);
  if (k == "gramTotal") {
    if (t.grams < 0) return "总克数\n待估算";
    char buf[64];
    std::snprintf(buf, sizeof buf, "总克数\n%.1f g", t.grams);
    return buf;
  }
  if (k == "timeTotal") return (page == "queue" ? "打印总时长\n" : "总打印时间　") + timing::durationText(t.total);
  if (k == "plateCount") return t.count < 0 ? std::string("打印盘数\n—") : formatted("打印盘数\n%lld", t.count);
  return std::nullopt;
}

void fillTimeline(desktopPage& page, const timing::timingSource& src, std::chrono::system_clock::time_point now) {
  auto t = timing::preview(src, estimateValues(page, initialValues));
  eachControl(page, [&](control& c) {
    int shown = 0;
    if (auto text = timelineText(c, t, src.page, shown, now)) c.label = std::move(*text);
  });
}

}  // namespace sf::desktop
