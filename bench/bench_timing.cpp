// The timeline's costs on the window thread: the estimate of a 200-row queue (after the timing source was
// made, with the stored slices gone, so any disk access would show as a failure), the placing of a
// 200-run plan, and the portable half of an unchanged timeline refresh (estimate values from the page's
// forms, the cache key, every timeline text) over the real queue page of 200 rows.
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
  desktop::desktopPage page;
  bool ready = false;

  shop() {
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
    auto built = desktop::buildDesktopPage(n->markup);
    if (!built) return;
    page = std::move(*built);
    (void)platform::removeAll(ws->dir / "slices");  // from here on the estimate has nothing to read
    typed = desktop::estimateValues(page, desktop::initialValues);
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
  std::vector<const desktop::control*> controls;
  for (auto& ln : s.page.body)
    for (auto* c : ln) controls.push_back(c);
  for (auto _ : state) {
    auto values = desktop::estimateValues(s.page, desktop::initialValues);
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

}  // namespace

BENCHMARK_MAIN();
