// Zip throughput: streaming a big deflated plate program out of an archive, and writing one at the fastest
// level. Goal: reading at hundreds of MB/s. Also the export's parts on one thread, per deflate engine
// (deflating chunks, inflating them, the MD5 every output byte takes twice), from which the export's CPU
// floor follows.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "platform/crypto.h"
#include "platform/paths.h"
#include "zip/chunk_deflater.h"
#include "zip/engine.h"
#include "zip/reader.h"
#include "zip/restart_inflater.h"
#include "zip/writer.h"

namespace {

// The generator has a fixed seed, so every call in one build returns the same text and runs can be
// compared. Random coordinates from 0 to 255.99 keep the lines from being trivially repetitive for
// the deflater.
std::string plateChunk() {
  std::string s;
  std::mt19937 rng(7);
  while (s.size() < (1u << 20))
    s += "G1 X" + std::to_string(rng() % 25600 / 100.0) + " Y" + std::to_string(rng() % 25600 / 100.0) + " E" +
         std::to_string(rng() % 1000 / 1000.0) + "\n";
  // The loop stops only after passing 1 MiB, so the last move is cut, usually mid-line. The exact
  // size matters because the byte counts below treat one chunk as 1 MiB.
  s.resize(1u << 20);
  return s;
}

// One fixed path shared by every benchmark that touches the disk. Each of them removes the file
// when it finishes, so none reads an archive left by another.
std::filesystem::path archivePath() {
  return std::filesystem::temp_directory_path() / sf::platform::toPath("sf-bench-zip.zip");
}

void writeArchive(std::size_t mib, sf::zip::compression method) {
  static const std::string chunk = plateChunk();
  auto zw = sf::zip::writer::create(archivePath());
  if (!zw || !zw->begin("Metadata/plate_1.gcode", {.method = method})) std::abort();
  for (std::size_t i = 0; i < mib; ++i)
    if (!zw->write(chunk)) std::abort();
  // The order matters: end closes the member, finish completes the archive, and close releases the
  // file before a reader opens it.
  if (!zw->end() || !zw->finish() || !zw->close()) std::abort();
}

void streamRead(benchmark::State& state, sf::zip::compression method) {
  const std::size_t mib = 64;
  // Written before the timed loop, so only reading is measured.
  writeArchive(mib, method);
  std::string buf(64 * 1024, '\0');
  for (auto _ : state) {
    // Reopened in each iteration because a member is read forward to its end. The time therefore
    // includes opening the archive as well as inflating.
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
  // Multiplication binds tighter than the shift, so this is (iterations * 64) << 20. Ten
  // iterations give 671,088,640 bytes, counted uncompressed whatever the method.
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

// 64 MiB of plate text through one engine's chunk deflater on the caller's thread.
void BM_deflateChunks(benchmark::State& state) {
  const auto with = static_cast<sf::zip::engine>(state.range(0));
  // An engine left out of this build is reported as skipped, so its row never shows a time that
  // belongs to another engine.
  if (!sf::zip::engineBuilt(with)) return state.SkipWithError("engine not built");
  static const std::string chunk = plateChunk();
  auto d = sf::zip::chunkDeflater::create(sf::zip::kFastest, sf::zip::chunkDeflater::kChunk, 0, with).value();
  std::uint64_t compressed = 0;
  for (auto _ : state) {
    // Reset in each iteration, since the deflater outlives the loop and the source has to supply
    // its 64 chunks again.
    int left = 64;
    auto in = [&](std::span<char> buf) -> sf::Result<std::size_t> {
      // Calls 1 to 64 each deliver 1 MiB and the 65th returns 0, which ends the input. The counter
      // is then -1, so the deflater must not ask again after that zero.
      if (left-- == 0) return 0;
      // The whole chunk is copied without looking at the buffer's size, so the buffer handed in
      // must hold at least 1 MiB.
      std::copy(chunk.begin(), chunk.end(), buf.begin());
      return chunk.size();
    };
    if (!d.deflate(in, [](std::string_view) -> sf::Result<void> { return {}; })) std::abort();
    compressed = d.compressedSize();
  }
  state.SetLabel(std::string(sf::zip::engineName(with)) + ", " + std::to_string(compressed) + " bytes");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (64u << 20)));
}

// The same 64 MiB written as one chunked member, inflated back from its restart points on one thread.
void BM_inflateRuns(benchmark::State& state) {
  const auto with = static_cast<sf::zip::engine>(state.range(0));
  if (!sf::zip::engineBuilt(with)) return state.SkipWithError("engine not built");
  static const std::string chunk = plateChunk();
  std::vector<sf::zip::restart> points;
  {
    auto d = sf::zip::chunkDeflater::create(sf::zip::kFastest, sf::zip::chunkDeflater::kChunk, 0, with).value();
    auto zw = sf::zip::writer::create(archivePath()).value();
    if (!zw.beginRaw("Metadata/plate_1.gcode")) std::abort();
    int left = 64;
    std::uint64_t written = 0;
    auto in = [&](std::span<char> buf) -> sf::Result<std::size_t> {
      if (left-- == 0) return 0;
      std::copy(chunk.begin(), chunk.end(), buf.begin());
      return chunk.size();
    };
    auto out = [&](std::string_view c, std::size_t n) -> sf::Result<void> {
      // The restart point is recorded before written advances, so it holds the offset where this
      // chunk begins. If the first two chunks compress to 300 and 310 bytes, the first three
      // points start at 0, 300 and 610.
      points.push_back({written, n});
      written += c.size();
      return zw.writeRaw(c);
    };
    // The && chain runs left to right, so the CRC and size are read only after deflateChunks has
    // consumed all the input.
    if (!d.deflateChunks(in, out) || !zw.endRaw(d.crc(), d.size()) || !zw.finish() || !zw.close()) std::abort();
  }
  // Opened once outside the loop, unlike in streamRead, so the timing covers inflating from the
  // points alone.
  auto zr = sf::zip::reader::open(archivePath()).value();
  for (auto _ : state) {
    auto ok = sf::zip::inflateFrom(
        zr, zr.entries()[0], points, [](std::string_view) -> sf::Result<void> { return {}; }, 0, with);
    if (!ok) std::abort();
  }
  state.SetLabel(std::string(sf::zip::engineName(with)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (64u << 20)));
  std::filesystem::remove(archivePath());
}

void BM_md5(benchmark::State& state) {
  static const std::string chunk = plateChunk();
  for (auto _ : state) {
    sf::platform::digest md5(sf::platform::digest::kind::md5);
    for (int i = 0; i < 64; ++i) md5.update(chunk.data(), chunk.size());
    // Using the finished hash keeps the compiler from dropping the work.
    benchmark::DoNotOptimize(md5.hex());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (64u << 20)));
}

}  // namespace

// The arguments 0 and 1 are cast to the engine enum, giving one row per engine.
BENCHMARK(BM_deflateChunks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inflateRuns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_md5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_readDeflated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_readStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_writeFastest)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
