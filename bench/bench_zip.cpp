// Zip throughput: streaming a big deflated plate program out of an archive, and writing one at the fastest
// level. Goal: reading at hundreds of MB/s.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "platform/paths.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace {

std::string plateChunk() {
  std::string s;
  std::mt19937 rng(7);
  while (s.size() < (1u << 20))
    s += "G1 X" + std::to_string(rng() % 25600 / 100.0) + " Y" + std::to_string(rng() % 25600 / 100.0) + " E" +
         std::to_string(rng() % 1000 / 1000.0) + "\n";
  s.resize(1u << 20);
  return s;
}

std::filesystem::path archivePath() {
  return std::filesystem::temp_directory_path() / sf::platform::toPath("sf-bench-zip.zip");
}

void writeArchive(std::size_t mib, sf::zip::compression method) {
  static const std::string chunk = plateChunk();
  auto zw = sf::zip::writer::create(archivePath());
  if (!zw || !zw->begin("Metadata/plate_1.gcode", {.method = method})) std::abort();
  for (std::size_t i = 0; i < mib; ++i)
    if (!zw->write(chunk)) std::abort();
  if (!zw->end() || !zw->finish() || !zw->close()) std::abort();
}

void streamRead(benchmark::State& state, sf::zip::compression method) {
  const std::size_t mib = 64;
  writeArchive(mib, method);
  std::string buf(64 * 1024, '\0');
  for (auto _ : state) {
    auto zr = sf::zip::reader::open(archivePath());
    if (!zr) std::abort();
    auto m = zr->open(zr->entries()[0]);
    if (!m) std::abort();
    for (;;) {
      auto n = m->read(buf.data(), buf.size());
      if (!n) std::abort();
      if (*n == 0) break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mib << 20));
  std::filesystem::remove(archivePath());
}

void BM_readDeflated(benchmark::State& state) {
  streamRead(state, sf::zip::compression::deflate);
}
void BM_readStored(benchmark::State& state) {
  streamRead(state, sf::zip::compression::stored);
}

void BM_writeFastest(benchmark::State& state) {
  const std::size_t mib = 64;
  for (auto _ : state) writeArchive(mib, sf::zip::compression::deflate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mib << 20));
  std::filesystem::remove(archivePath());
}

}  // namespace

BENCHMARK(BM_readDeflated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_readStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_writeFastest)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
