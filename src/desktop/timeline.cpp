#include "desktop/timeline.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

#include "platform/clock.h"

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
  std::string text;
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

// What a finish list's text is made of besides the estimate: the page shown and the minute (UTC) in which
// each of its copies is done; -1 for an unknown time.
std::vector<std::int64_t> finishKey(const control& c, const timing::printTimes& t, int shown, std::int64_t nowUnix) {
  auto found = t.runs.find(c.name);
  if (found == t.runs.end()) return {};
  const auto& run = found->second;
  std::int64_t copies = run.copies, pages = (copies + 1) / 2;
  if (shown < 0 || shown >= pages) shown = 0;
  std::vector<std::int64_t> key{shown};
  for (std::int64_t n = 2 * std::int64_t(shown) + 1; n <= std::min(copies, 2 * std::int64_t(shown) + 2); ++n) {
    std::int64_t f = timing::finish(t, run, n), at = 0;
    if (f < 0)
      key.push_back(-1);
    else if (__builtin_add_overflow(nowUnix, f, &at))
      key.push_back(std::numeric_limits<std::int64_t>::max());
    else
      key.push_back(at / 60);
  }
  return key;
}

}  // namespace

http::values estimateValues(const desktopPage& page, const valueReader& read) {
  http::values out;
  std::set<const desktopForm*> seen;
  eachControl(page, [&](control& c) {
    if (!c.is(controlKind::button) || !c.form || !seen.insert(c.form).second) return;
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
  switch (c.type) {
    case controlKind::timeStop:
      return finishList(c, t, shown, now);
    case controlKind::gramTotal: {
      if (t.grams < 0) return "总克数\n待估算";
      char buf[64];
      std::snprintf(buf, sizeof buf, "总克数\n%.1f g", t.grams);
      return buf;
    }
    case controlKind::timeTotal:
      return (page == "queue" ? "打印总时长\n" : "总打印时间　") + timing::durationText(t.total);
    case controlKind::plateCount:
      return t.count < 0 ? std::string("打印盘数\n—") : formatted("打印盘数\n%lld", t.count);
    default:
      return std::nullopt;
  }
}

static bool isTimeline(const control& c) {
  switch (c.type) {
    case controlKind::timeStop:
    case controlKind::gramTotal:
    case controlKind::timeTotal:
    case controlKind::plateCount:
      return true;
    default:
      return false;
  }
}

void refreshTimeline(timelineClock& clock, const desktopPage& page, const timing::timingSource& src,
                     const valueReader& read, std::chrono::system_clock::time_point now,
                     const std::function<void(control&)>& written) {
  if (clock.textsPage != &page) {
    clock.textsPage = &page;
    clock.textsControls.clear();
    eachControl(page, [&](control& c) {
      if (isTimeline(c)) clock.textsControls.push_back(&c);
    });
    clock.clockFieldsChanged = true;
    clock.textsValid = false;
  }
  if (clock.clockFieldsChanged || !clock.clockValid) {
    auto values = estimateValues(page, read);
    auto key = estimateKey(values);
    if (!clock.clockValid || key != clock.clockKey) {
      clock.clockData = timing::preview(src, values);
      clock.clockKey = std::move(key);
      clock.clockValid = true;
      clock.textsValid = false;
    }
    clock.clockFieldsChanged = false;
  }
  auto second = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  if (clock.textsValid && clock.textsSecond == second && clock.textsPages == clock.clockPages) return;

  // In a new second only the finish clocks can change, and a finish clock's text only when its moment
  // enters another minute or today's date changes. That holds where the local minutes start with the UTC
  // minutes (every zone offset in use is whole minutes), which the stamps at both ends of this minute show.
  std::string nowStamp = platform::stamp(second - platform::kAppleEpoch);
  std::string today = nowStamp.substr(0, nowStamp.rfind(' '));
  std::int64_t minuteStart = second - ((second % 60) + 60) % 60;
  bool aligned =
      platform::stamp(minuteStart - platform::kAppleEpoch) == platform::stamp(minuteStart + 59 - platform::kAppleEpoch);
  bool full =
      !clock.textsValid || !aligned || today != clock.textsDay || clock.textsKeys.size() != clock.textsControls.size();
  clock.textsKeys.resize(clock.textsControls.size());
  for (std::size_t i = 0; i < clock.textsControls.size(); ++i) {
    control* c = clock.textsControls[i];
    bool stop = c->is(controlKind::timeStop);
    if (!full && !stop) continue;  // the figures do not depend on the clock
    int shown = 0;
    auto entry = stop ? clock.clockPages.find(c->name) : clock.clockPages.end();
    if (entry != clock.clockPages.end()) shown = entry->second;
    if (stop) {
      auto key = finishKey(*c, clock.clockData, shown, second);
      if (!full && key == clock.textsKeys[i]) continue;
      clock.textsKeys[i] = std::move(key);
    }
    auto text = timelineText(*c, clock.clockData, src.page, shown, now);
    if (entry != clock.clockPages.end()) entry->second = shown;
    if (!text || *text == c->label) continue;
    c->label = std::move(*text);
    if (written) written(*c);
  }
  clock.textsDay = std::move(today);
  clock.textsValid = true;
  clock.textsSecond = second;
  clock.textsPages = clock.clockPages;
}

void fillTimeline(desktopPage& page, const timing::timingSource& src, std::chrono::system_clock::time_point now) {
  auto t = timing::preview(src, estimateValues(page, initialValues));
  eachControl(page, [&](control& c) {
    int shown = 0;
    if (auto text = timelineText(c, t, src.page, shown, now)) c.label = std::move(*text);
  });
}

}  // namespace sf::desktop
