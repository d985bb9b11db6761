// The timeline's costs on the window thread: the estimate of a 200-row queue (after the timing source was
// made, with the stored slices gone, so any disk access would show as a failure), the estimate of a plan of
// 200 runs and its placing alone, everything a refresh could compute (estimate values from the page's
// forms, the cache key, every timeline text) over the real queue page of 200 rows, and the refresh the
// window runs with nothing changed.
//
//   build/native/bin/bench_timing
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/handlers.h"
#include "app/screens.h"
#include "desktop/bridge.h"
#include "desktop/timeline.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ids.h"
#include "store/documents.h"
#include "store/workspace.h"
#include "support/slice_fixture.h"
#include "timing/estimate.h"
#include "timing/preflight.h"

namespace {

namespace fs = std::filesystem;
using namespace sf;
using json = nlohmann::json;

constexpr int kRows = 200;

// A signed-in workbench whose queue has 200 rows over 20 slices of 10 plates each; the Catalog keeps no
// per-plate values, so the timing source reads every slice file once.
struct shop {
  fs::path dir;
  std::unique_ptr<app::app> a;
  std::shared_ptr<const timing::timingSource> source;
  timing::formValues typed;
  page::desktopPage page;
  bool ready = false;

  // keep: the slice files stay (for the check before export, which reads each of them).
  explicit shop(bool keep = false) {
    dir = fs::temp_directory_path() / platform::tempName("swapforge-bench-");
    fs::create_directories(dir);
    if (!app::loadScreens()) return;
    a = app::makeApp(dir);
    auto ws = store::openWorkspace(store::accountRoot(dir, "bench"));
    if (!ws) return;
    a->work = *ws;
    a->t = {"bench", "token", platform::unixNow() + 3600};
    auto s = *store::load(ws->home, ws->dir);
    test::sliceShape shape;
    shape.plates.clear();
    for (int p = 1; p <= 10; ++p)
      shape.plates.push_back(
          test::plateShape{.number = p, .prediction = std::to_string(900 + 37 * p), .weight = "8.5"});
    auto entries = json::array(), rows = json::array();
    for (int i = 0; i < kRows / 10; ++i) {
      auto id = platform::uid();
      test::writeSlice(ws->slice(id), shape);
      entries.push_back({{"id", id}, {"filename", std::to_string(i) + ".3mf"}});
      for (int p = 1; p <= 10; ++p) rows.push_back({{"slice", id}, {"plate", p}, {"copies", 1 + (i + p) % 5}});
    }
    s.Catalog["entries"] = entries;
    s.Queue["rows"] = rows;
    s.Queue["options"]["waitSeconds"] = 90;
    if (!store::save(ws->home, ws->dir, s)) return;

    auto n = desktop::navigate(*a, "GET", "/?page=queue", {}, {});
    if (!n || !a->timing) return;
    source = a->timing;
    auto built = page::buildDesktopPage(n->markup);
    if (!built) return;
    page = std::move(*built);
    if (!keep) (void)platform::removeAll(ws->dir / "slices");  // from here on the estimate has nothing to read
    typed = desktop::estimateValues(page, page::initialValues);
    ready = timing::preview(*source, typed).total > 0;
  }
  ~shop() { (void)platform::removeAll(dir); }
};

shop& data() {
  static shop s;
  return s;
}

void previewQueue(benchmark::State& state) {
  auto& s = data();
  if (!s.ready) return state.SkipWithError("the queue could not be prepared");
  for (auto _ : state) {
    auto t = timing::preview(*s.source, s.typed);
    benchmark::DoNotOptimize(t.total);
  }
  state.counters["rows"] = kRows;
}
BENCHMARK(previewQueue)->Unit(benchmark::kMicrosecond);

// The check before export of the same queue, as the queue page makes it: every slice summary read once.
void preflightQueue(benchmark::State& state) {
  static shop s(true);
  if (!s.ready) return state.SkipWithError("the queue could not be prepared");
  auto docs = *store::load(s.a->work->home, s.a->work->dir);
  for (auto _ : state) {
    auto p = timing::check(*s.a->work, docs, std::chrono::system_clock::now());
    benchmark::DoNotOptimize(p.plates);
  }
  state.counters["rows"] = kRows;
  state.counters["slices"] = kRows / 10;
}
BENCHMARK(preflightQueue)->Unit(benchmark::kMillisecond);

// Documents with one product of 26 components over 20 slices of 10 plates, and a plan of one run per plate
// (200 runs, 1 to 7 copies) on a rack of 12.
store::state planShop() {
  store::state s;
  s.Catalog = {{"entries", json::array()}};
  json assembly = json::array(), slices = json::array(), runs = json::array();
  for (int c = 0; c < 26; ++c)
    assembly.push_back({{"code", std::string(1, char('A' + c))}, {"quantity", 1 + c % 3}, {"colorIDs", json::array()}});
  for (int i = 0; i < 20; ++i) {
    auto id = "S" + std::to_string(i);
    s.Catalog["entries"].push_back({{"id", id}, {"name", "slice " + std::to_string(i) + ".3mf"}});
    json plates = json::array();
    for (int p = 1; p <= 10; ++p) {
      int n = i * 10 + p;
      plates.push_back(
          {{"number", p},
           {"seconds", 1800 + (n * 37) % 5400},
           {"grams", 40.5},
           {"nozzle", n % 17 == 0 ? "0.6" : "0.4"},
           {"uses", json::array({{{"slot", "1"}, {"type", "PLA"}, {"hex", n % 2 ? "#00AE42" : "#FFFFFF"}}})},
           {"output", json::array({{{"code", std::string(1, char('A' + n % 26))},
                                    {"quantity", 1 + n % 4},
                                    {"colorIDs", json::array()}}})}});
      runs.push_back({{"id", {{"slice", id}, {"plate", p}}}, {"copies", 1 + n % 7}});
    }
    slices.push_back({{"id", id}, {"plates", plates}});
  }
  json product = {{"id", "P"}, {"name", "大件"}, {"assembly", assembly}, {"slices", slices}};
  json plan = {
      {"id", "PLAN"},
      {"product", "P"},
      {"target", 10000},
      {"machine",
       {{"profile", "tk450-electric"}, {"capacity", 12}, {"finalSwap", false}, {"wait", 30}, {"changeSeconds", 90}}},
      {"snapshot", product},
      {"runs", runs}};
  s.Book = {{"products", json::array({product})}, {"plans", json::array({plan})}};
  s.Queue = json::object();
  s.History = json::array();
  return s;
}

// The plan page's estimate: 200 runs, their plates' seconds from the product's candidates, the rack loads
// from the batching, then the placing.
void previewPlan(benchmark::State& state) {
  timing::timingSource src;
  src.page = "plan";
  src.s = planShop();
  src.plan = src.s.Book["plans"][0];
  auto first = timing::preview(src, {});
  if (first.total <= 0 || first.runs.size() != 200 || !first.batches)
    return state.SkipWithError("the plan could not be estimated");
  for (auto _ : state) {
    auto t = timing::preview(src, {});
    benchmark::DoNotOptimize(t.total);
  }
  state.counters["runs"] = static_cast<double>(first.runs.size());
  state.counters["plates"] = static_cast<double>(first.count);
}
BENCHMARK(previewPlan)->Unit(benchmark::kMicrosecond);

// A plan's estimate once its runs and batches are known: 200 runs in rack-sized batches.
void placePlan(benchmark::State& state) {
  std::vector<timing::timeInput> runs;
  for (int i = 0; i < kRows; ++i)
    runs.push_back({platform::uid() + "_" + std::to_string(1 + i % 8), 1800 + i, 1 + i % 7});
  std::vector<timing::batchSpan> batches{{8, 80}, {5, 1}};
  for (auto _ : state) {
    auto t = timing::calculateTimes(runs, 120, false, batches);
    benchmark::DoNotOptimize(t.total);
  }
}
BENCHMARK(placePlan)->Unit(benchmark::kMicrosecond);

// What an unchanged refresh computes besides the window's messages: the values, the key compared with
// the cached one, and every timeline text (finish clocks included).
void unchangedRefresh(benchmark::State& state) {
  auto& s = data();
  if (!s.ready) return state.SkipWithError("the queue could not be prepared");
  auto cached = timing::preview(*s.source, s.typed);
  auto cachedKey = desktop::estimateKey(s.typed);
  std::vector<const page::control*> controls;
  for (auto& ln : s.page.body)
    for (auto* c : ln) controls.push_back(c);
  for (auto _ : state) {
    auto values = desktop::estimateValues(s.page, page::initialValues);
    if (desktop::estimateKey(values) != cachedKey) return state.SkipWithError("the key changed");
    auto now = std::chrono::system_clock::now();
    std::size_t bytes = 0;
    for (auto* c : controls) {
      int shown = 0;
      if (auto text = desktop::timelineText(*c, cached, s.source->page, shown, now)) bytes += text->size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(unchangedRefresh)->Unit(benchmark::kMicrosecond);

// The timeline refresh itself (what the window runs 120 ms after an edit and every 45 s, less the window's
// messages) with nothing changed: no widget reported a change, so no field is read, nothing is encoded or
// estimated, and in the same second of the clock no text is made. Each read counts as a field the window
// would have asked its widget for.
void unchangedTimeline(benchmark::State& state) {
  auto& s = data();
  if (!s.ready) return state.SkipWithError("the queue could not be prepared");
  desktop::timelineClock clock;
  std::int64_t reads = 0, written = 0;
  auto reader = [&](const page::control& c) {
    ++reads;
    return page::initialValues(c);
  };
  auto now = std::chrono::system_clock::now();
  desktop::refreshTimeline(clock, s.page, *s.source, reader, now, [&](page::control&) { ++written; });
  reads = written = 0;
  // Each iteration one second later when asked: the finish clocks are made again (the 45 s timer's case).
  bool newSecond = state.range(0) == 1;
  for (auto _ : state) {
    if (newSecond) now += std::chrono::seconds(1);
    desktop::refreshTimeline(clock, s.page, *s.source, reader, now, [&](page::control&) { ++written; });
  }
  if (reads != 0) state.SkipWithError("an unchanged refresh read the fields");
  state.counters["written"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kAvgIterations);
}
BENCHMARK(unchangedTimeline)->Arg(0)->Arg(1)->ArgName("newSecond")->Unit(benchmark::kMicrosecond);

// After a keystroke: every field read through the initial-value reader, the key built and compared with the
// cached one (the same values), and no text made in the same second.
void refreshAfterAnEdit(benchmark::State& state) {
  auto& s = data();
  if (!s.ready) return state.SkipWithError("the queue could not be prepared");
  desktop::timelineClock clock;
  auto now = std::chrono::system_clock::now();
  desktop::refreshTimeline(clock, s.page, *s.source, page::initialValues, now, {});
  for (auto _ : state) {
    clock.clockFieldsChanged = true;
    desktop::refreshTimeline(clock, s.page, *s.source, page::initialValues, now, {});
  }
}
BENCHMARK(refreshAfterAnEdit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
