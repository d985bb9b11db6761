// Production planning at shop scale: a product of 26 components, 200 candidate plates and a target of
// 10,000 units. Recommending the runs, cutting them into rack loads and summing them up, and rendering
// the plan page through the router, should each stay well under one frame (16 ms). The exact mode's search
// keeps to its 200 ms deadline.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "account/session.h"
#include "app/handlers.h"
#include "app/router.h"
#include "app/screens.h"
#include "platform/ids.h"
#include "platform/paths.h"
#include "production/exact.h"
#include "production/plans.h"
#include "store/documents.h"
#include "store/workspace.h"

namespace {

using json = nlohmann::json;

constexpr int kComponents = 26, kSlices = 20, kPlatesPerSlice = 10;

// Documents with one product and its associated slices; every plate yields one to three components.
sf::store::state shop() {
  sf::store::state s;
  s.Catalog = {{"entries", json::array()}};
  json assembly = json::array(), slices = json::array();
  for (int c = 0; c < kComponents; ++c)
    assembly.push_back({{"code", std::string(1, char('A' + c))}, {"quantity", 1 + c % 3}, {"colorIDs", json::array()}});
  const char* colors[] = {"#00AE42", "#FFFFFF", "#000000"};
  for (int i = 0; i < kSlices; ++i) {
    auto id = "S" + std::to_string(i);
    s.Catalog["entries"].push_back({{"id", id}, {"name", "slice " + std::to_string(i) + ".3mf"}});
    json plates = json::array();
    for (int p = 1; p <= kPlatesPerSlice; ++p) {
      json output = json::array();
      int n = i * kPlatesPerSlice + p;
      for (int k = 0; k < 1 + n % 3; ++k)
        output.push_back({{"code", std::string(1, char('A' + (n * 7 + k * 5) % kComponents))},
                          {"quantity", 1 + (n + k) % 6},
                          {"colorIDs", json::array()}});
      plates.push_back(
          {{"number", p},
           {"seconds", 1800 + (n * 37) % 5400},
           {"grams", 40.5},
           {"nozzle", n % 17 == 0 ? "0.6" : "0.4"},
           {"uses", json::array({{{"slot", "1"}, {"type", "PLA"}, {"hex", colors[n % 3]}, {"grams", 40.5}}})},
           {"output", output}});
    }
    slices.push_back({{"id", id}, {"plates", plates}});
  }
  json product = {{"id", "P"}, {"name", "大件"}, {"assembly", assembly}, {"slices", slices}};
  json plan = {
      {"id", "PLAN"},
      {"product", "P"},
      {"target", 10000},
      {"date", 800000000},
      {"printerID", "DEV"},
      {"machine",
       {{"profile", "tk450-electric"}, {"capacity", 12}, {"finalSwap", false}, {"wait", 0}, {"changeSeconds", 90}}},
      {"snapshot", product},
      {"runs", json::array()}};
  s.Book = {{"products", json::array({product})}, {"plans", json::array({plan})}};
  s.Queue = json::object();
  s.History = json::array();
  return s;
}

void recommendGroupsSummary(benchmark::State& state) {
  auto s = shop();
  const auto& product = s.Book["products"][0];
  auto plan = s.Book["plans"][0];
  std::int64_t plates = 0;
  for (auto _ : state) {
    auto runs = sf::production::recommend(s, product, 10000, nullptr, state.range(0) == 1);
    plan["runs"] = std::move(*runs);
    auto cut = sf::production::groups(s, plan);
    auto sum = sf::production::summary(s, plan);
    if (!cut) std::abort();
    plates = sum.plates;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["plates"] = static_cast<double>(plates);
}
BENCHMARK(recommendGroupsSummary)->Arg(0)->Arg(1)->ArgName("fast")->Unit(benchmark::kMillisecond);

// The exact mode on the largest shop it is meant for: 26 components, the first 40 plates as candidates.
// It must stop near its deadline (200 ms) whatever it has found; "proven" says whether it finished first.
void fewestPlates(benchmark::State& state) {
  auto s = shop();
  auto product = s.Book["products"][0];
  json slices = json::array();
  for (int i = 0; i < 4; ++i) slices.push_back(product["slices"][i]);
  product["slices"] = slices;
  std::int64_t plates = 0, greedy = 0;
  bool proven = false;
  for (auto _ : state) {
    auto best = sf::production::fewestPlates(s, product, state.range(0), nullptr);
    if (!best) std::abort();
    plates = best->plates;
    greedy = best->greedyPlates;
    proven = best->proven;
  }
  state.counters["plates"] = static_cast<double>(plates);
  state.counters["greedy"] = static_cast<double>(greedy);
  state.counters["proven"] = proven;
}
BENCHMARK(fewestPlates)->Arg(100)->Arg(10000)->ArgName("target")->Unit(benchmark::kMillisecond)->Iterations(5);

void planPage(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / sf::platform::toPath("sf-bench-plan-" + sf::platform::uid());
  sf::app::app a;
  a.base = dir;
  a.csrf = sf::platform::uid();
  a.token = sf::platform::uid();
  a.action = sf::app::dispatch;
  a.clear = sf::account::clear;
  if (!sf::app::loadScreens()) std::abort();
  a.render = sf::app::renderPage;
  auto ws = sf::store::openWorkspace(sf::store::accountRoot(dir, "bench"));
  if (!ws) std::abort();
  a.work = *ws;
  a.t = {"bench", "token", 4102444800};
  auto s = shop();
  auto& plan = s.Book["plans"][0];
  plan["runs"] = *sf::production::recommend(s, s.Book["products"][0], 10000, nullptr, false);
  if (!sf::store::save(ws->home, ws->dir, s)) std::abort();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = sf::http::request::make("GET", "http://desktop.invalid/?page=plan&id=PLAN");
    r->addCookie(a.cookie, a.token);
    sf::http::memoryResponse w;
    sf::app::browser(a, w, *r);
    if (w.code() != 200) std::abort();
    bytes = w.body().size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(planPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
