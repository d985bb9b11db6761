/*
 * Turns the forms on a page into inputs for timing::preview, and its estimate back into label
 * texts and a rack drawing. refreshTimeline is the incremental path: values, key, estimate and
 * texts are each redone only when the stage before shows a change, with all memory kept in the
 * caller's timelineClock. fillTimeline takes the same path once, from the initial values and
 * without a clock. The rack functions count seconds from the start of the work, so adding now to
 * an offset gives a clock time.
 */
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

// Visits the left column before the body, line by line. That order decides which button
// estimateValues takes for a form. The page is const but the controls it points to are not, so
// callers can rewrite labels through it.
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

// Shows two copies per page: 5 copies make 3 pages, and shown = 1 gives copies 3 and 4. An
// out-of-range shown is reset in the caller's variable. A run missing from the estimate gives an
// empty text, which clears the label.
std::string finishList(const control& c, const timing::printTimes& t, int& shown,
                       std::chrono::system_clock::time_point now) {
  auto found = t.runs.find(c.name);
  if (found == t.runs.end()) return {};
  const auto& run = found->second;
  std::int64_t copies = run.copies, pages = (copies + 1) / 2;
  if (shown < 0 || shown >= pages) shown = 0;
  std::string text;
  for (std::int64_t n = 2 * std::int64_t(shown) + 1; n <= std::min(copies, 2 * std::int64_t(shown) + 2); ++n) {
    // The separator goes before the second copy of the page only. The printed number adds
    // run.before, while timing::finish takes the copy's number within its run.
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
  // The paging here must stay the same as in finishList. If the two differ, refreshTimeline can
  // skip a label whose text has changed.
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
    // The form is marked as seen only once a button of it turns up, so earlier fields do not use
    // it up. The first button supplies the values; later buttons of the same form are ignored.
    if (!c.is(controlKind::button) || !c.form || !seen.insert(c.form).second) return;
    auto act = actOf(*c.form);
    if (act != "plan" && act != "row" && act != "export") return;
    auto values = formValues(*c.form, &c, read);
    if (act == "row") {
      // A row with index 3 and copies 5 becomes qty_3 = 5. A row without an index is left out, as
      // its count could not be tied to a run.
      auto index = http::firstValue(values, "index");
      if (!index.empty()) out["qty_" + index] = {http::firstValue(values, "copies")};
      return;
    }
    if (act == "export") out["liveOptions"] = {"1"};
    // Where two forms send the same name, the form visited later wins.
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
      // No value means "leave this label alone", unlike an empty string, which replaces it.
      return std::nullopt;
  }
}

// Keep these types in step with the cases of timelineText: a type missing here is filled by
// fillTimeline but never refreshed afterwards.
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
  // The page is recognised by address and textsControls points into it. newPage clears textsPage,
  // so a new page that lands on the old address is still collected afresh.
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
    // A changed field that encodes to the same key keeps the old estimate and its texts.
    if (!clock.clockValid || key != clock.clockKey) {
      clock.clockData = timing::preview(src, values);
      clock.clockKey = std::move(key);
      clock.clockValid = true;
      clock.textsValid = false;
    }
    clock.clockFieldsChanged = false;
  }
  auto second = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  // Comparing the pages as well lets a turned finish list show at once, within the same second.
  if (clock.textsValid && clock.textsSecond == second && clock.textsPages == clock.clockPages) return;

  // In a new second only the finish clocks can change, and a finish clock's text only when its moment
  // enters another minute or today's date changes. That holds where the local minutes start with the UTC
  // minutes (every zone offset in use is whole minutes), which the stamps at both ends of this minute show.
  std::string nowStamp = platform::stamp(second - platform::kAppleEpoch);
  std::string today = nowStamp.substr(0, nowStamp.rfind(' '));
  // The double remainder keeps the result right before 1970: 125 gives 120, and -5 gives -60.
  std::int64_t minuteStart = second - ((second % 60) + 60) % 60;
  bool aligned =
      platform::stamp(minuteStart - platform::kAppleEpoch) == platform::stamp(minuteStart + 59 - platform::kAppleEpoch);
  // With full set, each label is made again; otherwise only finish lists whose key differs are.
  bool full =
      !clock.textsValid || !aligned || today != clock.textsDay || clock.textsKeys.size() != clock.textsControls.size();
  clock.textsKeys.resize(clock.textsControls.size());
  for (std::size_t i = 0; i < clock.textsControls.size(); ++i) {
    control* c = clock.textsControls[i];
    bool stop = c->is(controlKind::timeStop);
    if (!full && !stop) continue;  // the figures do not depend on the clock
    int shown = 0;
    // A list that was never turned has no entry; it shows page 0 and none is created for it.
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
  // Copied after the loop, because the loop may have reset a page number; an earlier copy would
  // differ on the next call and cause a needless pass.
  clock.textsPages = clock.clockPages;
}

std::optional<rackPicture> rackPictureOf(const timing::printTimes& t, const std::vector<choice>& runs) {
  if (t.total <= 0 || t.count <= 0) return std::nullopt;
  // The runs that print, in the order they print.
  struct placedRun {
    std::size_t index;
    const timing::timeRun* run;
  };
  std::vector<placedRun> order;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    auto found = t.runs.find(runs[i].value);
    // Skips runs that are not in the estimate or have no copies, and takes a repeated run key
    // once, so its plates are not drawn twice.
    if (found == t.runs.end() || found->second.copies < 1 || !seen.insert(runs[i].value).second) continue;
    order.push_back({i, &found->second});
  }
  if (order.empty()) return std::nullopt;
  std::stable_sort(order.begin(), order.end(),
                   [](const placedRun& a, const placedRun& b) { return a.run->before < b.run->before; });

  rackPicture out;
  out.total = t.total;
  out.copies = t.count <= kMaxRackBars;
  std::map<std::string, int> colours;
  for (const auto& [index, run] : order) {
    // The size is read before the insertion, so groups A, B, A get colours 0, 1, 0.
    int colour = colours.emplace(runs[index].group, static_cast<int>(colours.size())).first->second;
    // Takes plate numbers across the rack and converts them to copies within the run: with before
    // = 3, plate 4 is copy 1. If that copy is done at 5000 and takes 3600 seconds, the bar starts
    // at 1400. One unknown time drops the whole picture.
    auto bar = [&](std::int64_t first, std::int64_t last) {
      std::int64_t firstDone = timing::finish(t, *run, first - run->before);
      std::int64_t end = timing::finish(t, *run, last - run->before);
      if (firstDone < 0 || end < 0) return false;
      out.bars.push_back({index, first, last, firstDone - run->seconds, end, colour});
      return true;
    };
    if (out.copies) {
      for (std::int64_t n = 1; n <= run->copies; ++n)
        if (!bar(run->before + n, run->before + n)) return std::nullopt;
    } else if (!bar(run->before + 1, run->before + run->copies)) {
      return std::nullopt;
    }
  }

  // Where the rack loads end: after every `size` plates of each span, short of the last plate.
  std::set<std::int64_t> rackEnds;  // plate numbers after which a reload comes
  if (t.batches) {
    std::int64_t at = 0;
    for (const auto& span : *t.batches)
      for (std::int64_t r = 0; r < span.repeats && at < t.count && std::ssize(rackEnds) < kMaxRackBars; ++r) {
        // With 10 plates and a span of size 4 repeated 3 times, at becomes 4, 8, 12 and the ends
        // are 4 and 8. A size below 1 counts as 1, so at keeps advancing.
        at += std::max<std::int64_t>(span.size, 1);
        if (at < t.count) rackEnds.insert(at);
      }
  }
  // Finds the last run whose before is at most plate - 1, which relies on order being sorted. With
  // runs at before 0 and 5, plate 5 is copy 5 of the first and plate 6 is copy 1 of the second.
  auto plateEnd = [&](std::int64_t plate) -> std::int64_t {
    auto it = std::upper_bound(order.begin(), order.end(), plate - 1,
                               [](std::int64_t p, const placedRun& r) { return p < r.run->before; });
    if (it == order.begin()) return -1;
    const auto& run = *std::prev(it)->run;
    return timing::finish(t, run, plate - run.before);
  };
  for (std::int64_t plate : rackEnds)
    if (auto end = plateEnd(plate); end >= 0) out.racks.push_back(end);

  // Bars that cover a whole run hide the gaps between its plates, so changes are listed only with
  // one bar per plate.
  if (out.copies) {
    for (std::size_t i = 1; i < out.bars.size(); ++i) {
      const auto &before = out.bars[i - 1], &now = out.bars[i];
      // A real pause gives a span. With a zero gap a zero-length span is still recorded, except at
      // a rack end when t.final is false.
      if (now.start > before.end || (t.gap == 0 && !(rackEnds.count(before.last) && !t.final)))
        out.changes.push_back({before.end, now.start});
    }
    if (t.final) out.changes.push_back({out.bars.back().end, t.total});
  }
  return out;
}

std::string rackTip(const rackBar& bar, const std::vector<choice>& runs, std::chrono::system_clock::time_point now) {
  std::string text = bar.first == bar.last ? formatted("第 %lld 盘", bar.first)
                                           : formatted("第 %lld", bar.first) + formatted("–%lld 盘", bar.last);
  if (bar.run < runs.size()) text += "　" + runs[bar.run].label;
  return text + "　预计完成 " + timing::finishClock(now, bar.end);
}

std::vector<rackTick> rackTicks(std::chrono::system_clock::time_point now, std::int64_t total, std::int64_t minStep) {
  std::vector<rackTick> out;
  if (total <= 0) return out;
  std::int64_t hours = 0;
  // Picks the smallest listed step that is long enough: minStep 5000 gives 2 hours. Beyond a day
  // it rounds up to whole days, so 100000 gives 48 hours.
  for (std::int64_t h : {1, 2, 3, 6, 12, 24})
    if (h * 3600 >= minStep) {
      hours = h;
      break;
    }
  if (hours == 0) hours = (minStep + 86399) / 86400 * 24;
  auto second = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  std::string stamp = platform::stamp(second - platform::kAppleEpoch);  // "YYYY-MM-DD HH:MM"
  if (stamp.size() < 16) return out;
  int hour = (stamp[11] - '0') * 10 + (stamp[12] - '0'), minute = (stamp[14] - '0') * 10 + (stamp[15] - '0');
  // The next local full hour, then on to one the step divides (midnight for steps of a day or more).
  std::int64_t at = 3600 - minute * 60 - ((second % 60) + 60) % 60;
  std::int64_t h = (hour + 1) % 24;
  while (h % std::min<std::int64_t>(hours, 24) != 0) {
    at += 3600;
    h = (h + 1) % 24;
  }
  // The limit of 1000 marks bounds the work for a very long total.
  for (; at < total && out.size() < 1000; at += hours * 3600) {
    std::string t = platform::stamp(second + at - platform::kAppleEpoch);
    if (t.size() < 16) break;
    bool midnight = t.compare(11, 5, "00:00") == 0;
    out.push_back({at, midnight ? t.substr(5, 5) : t.substr(11, 5)});
  }
  return out;
}

void fillTimeline(desktopPage& page, const timing::timingSource& src, std::chrono::system_clock::time_point now) {
  auto t = timing::preview(src, estimateValues(page, initialValues));
  eachControl(page, [&](control& c) {
    int shown = 0;
    if (auto text = timelineText(c, t, src.page, shown, now)) c.label = std::move(*text);
  });
}

}  // namespace sf::desktop
