// Throughput of the plate scanner and of the combined-output builder on a generated ~200 MB plate program
// (realistic line mix: short moves, comment lines, one head-wrap segment per layer).
//
//   build/<dir>/bin/bench_convert --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "gcode/archive.h"
#include "gcode/convert.h"
#include "gcode/scanner.h"
#include "platform/files.h"
#include "support/slice_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace sf;

struct corpus {
  fs::path dir;
  fs::path slice;
  std::string program;
  corpus() {
    dir = fs::temp_directory_path() / sf::platform::tempName("swapforge-bench-");
    fs::create_directories(dir);
    // About 100 KB per layer, 2,000 layers.
    program = test::makeProgram({.layers = 2000, .movesPerLayer = 3500}).text;
    slice = dir / "big.gcode.3mf";
    test::sliceShape shape;
    shape.plates[0].program = program;
    test::writeSlice(slice, shape);
  }
  ~corpus() { (void)sf::platform::removeAll(dir); }
};

corpus& data() {
  static corpus c;
  return c;
}

void report(benchmark::State& state, std::size_t bytesPerIteration) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytesPerIteration));
  state.counters["MB"] = static_cast<double>(bytesPerIteration) / 1e6;
}

// The line loop alone: program in memory, nothing written.
void scanInMemory(benchmark::State& state) {
  auto& c = data();
  for (auto _ : state) {
    gcode::stringSource in(c.program);
    gcode::discardSink out;
    auto r = gcode::scanProgram(in, out, gcode::pitVisit::strip);
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  report(state, c.program.size());
}
BENCHMARK(scanInMemory)->Unit(benchmark::kMillisecond);

// What the import does: inflate the member, digest it, scan it.
void scanMember(benchmark::State& state) {
  auto& c = data();
  for (auto _ : state) {
    auto a = gcode::opened(c.slice);
    if (!a) {
      state.SkipWithError(a.error().message.c_str());
      break;
    }
    gcode::discardSink out;
    auto r = gcode::scan(*a, 1, out);
    if (!r) state.SkipWithError(r.error().message.c_str());
  }
  report(state, c.program.size());
}
BENCHMARK(scanMember)->Unit(benchmark::kMillisecond);

// The whole export: scan, deflate each distinct piece once, append the copies, digest, verify, rename.
void convertCopies(benchmark::State& state) {
  auto& c = data();
  const auto copies = state.range(0);
  const fs::path out = c.dir / "out.gcode.3mf";
  for (auto _ : state) {
    auto r = gcode::convert({{c.slice, 1, copies}}, {.profile = "tk450-electric", .waitSeconds = 30}, out);
    if (!r) state.SkipWithError(r.error().message.c_str());
  }
  report(state, c.program.size() * static_cast<std::size_t>(copies));
}
BENCHMARK(convertCopies)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
