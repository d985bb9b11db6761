// Reading a member back on several threads from the writer's restart points: the bytes come out in
// order and equal to the sequential read; damaged data and wrong points fail, and never pass.
#include "zip/restart_inflater.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/files.h"
#include "support/temp.h"
#include "zip/chunk_deflater.h"
#include "zip/helpers.h"
#include "zip/writer.h"

namespace sf::zip {
namespace {

// Text that compresses like G-code, with some randomness so chunks differ.
std::string sample(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n)
    s += "G1 X" + std::to_string(rng() % 25000) + " Y" + std::to_string(rng() % 25000) + " E0.0" +
         std::to_string(rng() % 100) + "\n";
  s.resize(n);
  return s;
}

struct member {
  std::filesystem::path path;
  std::vector<restart> points;
  std::string text;  // uncompressed
};

// Writes `text` deflated in chunks of `chunk` bytes, followed by a small piece repeated twice, as one raw
// member; notes every chunk start.
member write(const std::filesystem::path& path, const std::string& text, std::size_t chunk, engine with) {
  member m{path, {}, text};
  auto d = chunkDeflater::create(kFastest, chunk, chunkDeflater::kThreads, with).value();
  auto small = pieceDeflater::create(kFastest, with).value();
  auto zw = writer::create(path).value();
  EXPECT_TRUE(zw.beginRaw("Metadata/plate_1.gcode"));
  std::uint64_t written = 0;
  std::size_t at = 0;
  auto in = [&](std::span<char> buf) -> Result<std::size_t> {
    std::size_t n = std::min(buf.size(), text.size() - at);
    std::memcpy(buf.data(), text.data() + at, n);
    at += n;
    return n;
  };
  auto out = [&](std::string_view c, std::size_t n) -> Result<void> {
    m.points.push_back({written, n});
    written += c.size();
    return zw.writeRaw(c);
  };
  EXPECT_TRUE(d.deflateChunks(in, out));
  std::uint32_t crc = d.crc();
  std::uint64_t size = d.size();
  std::string piece;
  EXPECT_TRUE(small.begin([&](std::string_view c) -> Result<void> {
    piece.append(c);
    return {};
  }));
  EXPECT_TRUE(small.write("; end\n"));
  EXPECT_TRUE(small.end());
  for (int k = 0; k < 2; ++k) {
    m.points.push_back({written, small.size()});
    written += piece.size();
    EXPECT_TRUE(zw.writeRaw(piece));
    crc = size == 0 ? small.crc() : crc32Combine(crc, small.crc(), small.size());
    size += small.size();
    m.text += "; end\n";
  }
  EXPECT_TRUE(zw.endRaw(crc, size));
  EXPECT_TRUE(zw.finish());
  EXPECT_TRUE(zw.close());
  return m;
}

// Every pair of the build's engines: the one that wrote the member, the one that reads it.
struct enginePair {
  engine writing, reading;
  std::string name() const { return std::string(engineName(writing)) + " read by " + std::string(engineName(reading)); }
};
std::vector<enginePair> builtPairs() {
  std::vector<enginePair> all;
  for (engine w : test::builtEngines())
    for (engine r : test::builtEngines()) all.push_back({w, r});
  return all;
}

Result<std::string> readBack(const member& m, std::span<const restart> points, engine with, std::size_t threads = 2) {
  auto r = TRY(reader::open(m.path));
  const entry* e = r.find("Metadata/plate_1.gcode");
  std::string got;
  TRY(inflateFrom(
      r, *e, points,
      [&](std::string_view b) -> Result<void> {
        got.append(b);
        return {};
      },
      threads, with));
  return got;
}

TEST(restartInflater, givesTheMemberInOrderWithAnyNumberOfThreads) {
  sf::test::tempDir dir;
  for (const enginePair& pair : builtPairs()) {
    SCOPED_TRACE(pair.name());
    test::activeEngineScope scope(pair.reading);  // the sequential fallback reads with it too
    // Chunks smaller than a run, so runs gather several points; and one single chunk.
    for (std::size_t chunk : {std::size_t{64 * 1024}, std::size_t{3 << 20}}) {
      auto m = write(dir / "a.zip", sample(5 << 20, 1), chunk, pair.writing);
      for (std::size_t threads : {0, 1, 2, 3}) {
        auto got = readBack(m, m.points, pair.reading, threads);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_TRUE(*got == m.text) << "chunk " << chunk << " threads " << threads;
      }
      // No points, or points that do not describe the member: one sequential read, still right.
      auto shifted = m.points;
      shifted.front().offset = 1;
      for (const auto& points : {std::vector<restart>{}, shifted}) {
        auto got = readBack(m, points, pair.reading);
        ASSERT_TRUE(got);
        EXPECT_TRUE(*got == m.text);
      }
    }
  }
}

TEST(restartInflater, wrongPointsFailAndNeverPass) {
  sf::test::tempDir dir;
  for (const enginePair& pair : builtPairs()) {
    SCOPED_TRACE(pair.name());
    test::activeEngineScope scope(pair.reading);
    auto m = write(dir / "a.zip", sample(3 << 20, 2), 256 * 1024, pair.writing);
    ASSERT_GT(m.points.size(), 8u);
    // A point inside a chunk, a size moved from one point to the next, a point left out.
    auto inside = m.points;
    inside[4].offset += 7;
    auto missing = m.points;
    missing.erase(missing.begin() + 5);
    missing[4].size += m.points[5].size;
    // A start inside a chunk cannot decode.
    auto got = readBack(m, inside, pair.reading);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, errorKind::corrupt);
    // Sizes that do not match the chunks fail where they split two runs and change nothing inside one run:
    // either way no wrong byte comes out.
    for (std::size_t at : {std::size_t{1}, std::size_t{3}}) {
      auto moved = m.points;
      moved[at].size -= 10;
      moved[at + 1].size += 10;
      auto read = readBack(m, moved, pair.reading);
      if (read) {
        EXPECT_TRUE(*read == m.text);
      } else {
        EXPECT_EQ(read.error().kind, errorKind::corrupt);
      }
    }
    // Leaving a point out only joins two chunks: still a correct read.
    got = readBack(m, missing, pair.reading);
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got == m.text);
  }
}

TEST(restartInflater, aDamagedByteInAMiddleChunkFails) {
  sf::test::tempDir dir;
  for (const enginePair& pair : builtPairs()) {
    SCOPED_TRACE(pair.name());
    test::activeEngineScope scope(pair.reading);
    auto m = write(dir / "a.zip", sample(4 << 20, 3), 512 * 1024, pair.writing);
    std::uint64_t data = 0;
    {
      auto r = reader::open(m.path).value();
      data = r.dataOffset(*r.find("Metadata/plate_1.gcode")).value();
    }
    const restart& middle = m.points[m.points.size() / 2];
    auto f = platform::file::open(m.path, platform::openMode::update).value();
    char c = 0;
    ASSERT_EQ(f.readAt(data + middle.offset + 100, &c, 1).value(), 1u);
    c = static_cast<char>(c ^ 0x5a);
    ASSERT_TRUE(f.writeAt(data + middle.offset + 100, std::string_view(&c, 1)));
    ASSERT_TRUE(f.close());
    for (const auto& points : {m.points, std::vector<restart>{}}) EXPECT_FALSE(readBack(m, points, pair.reading));
  }
}

}  // namespace
}  // namespace sf::zip

namespace sf::zip {
namespace {

// The member's compressed bytes as stored.
std::string storedBytes(const member& m) {
  auto r = reader::open(m.path).value();
  return test::readRaw(r, "Metadata/plate_1.gcode");
}

// Feeds a checker the way the export does: a piece's points first, then its bytes in slices of `step`;
// `change` may alter what is handed over. Then finishes against the file.
Result<std::string> check(const member& m, engine with, std::size_t step,
                          const std::function<void(std::vector<restart>&, std::string&)>& change = {}) {
  std::string got;
  auto c = TRY(runChecker::create(
      "Metadata/plate_1.gcode",
      [&](std::string_view b) -> Result<void> {
        got.append(b);
        return {};
      },
      2, with));
  std::vector<restart> points = m.points;
  std::string stored = storedBytes(m);
  if (change) change(points, stored);
  std::size_t next = 0;
  for (std::size_t at = 0; at < stored.size(); at += step) {
    // Every point up to the end of this slice before its bytes.
    while (next < points.size() && points[next].offset < at + step) TRY(c.point(points[next++]));
    TRY(c.bytes(std::string_view(stored).substr(at, step)));
  }
  while (next < points.size()) TRY(c.point(points[next++]));
  auto r = TRY(reader::open(m.path));
  TRY(c.finish(r, *r.find("Metadata/plate_1.gcode")));
  return got;
}

TEST(runChecker, checksWhatIsHandedOverAndTheFileAgreesWithIt) {
  sf::test::tempDir dir;
  for (const enginePair& pair : builtPairs()) {
    SCOPED_TRACE(pair.name());
    auto m = write(dir / "a.zip", sample(3 << 20, 4), 256 * 1024, pair.writing);
    // Slices smaller than a chunk, larger than a run, and all at once: the same bytes out.
    for (std::size_t step : {std::size_t{7777}, std::size_t{3 << 20}, std::size_t{64 << 20}}) {
      auto got = check(m, pair.reading, step);
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_TRUE(*got == m.text) << step;
    }
    // A byte changed in what is handed over (the file no longer agrees, or the run no longer decodes), a
    // point inside a chunk, a point missing its bytes at the end, a point that goes back: all refused.
    struct damage {
      const char* what;
      std::function<void(std::vector<restart>&, std::string&)> change;
    } damages[] = {
        {"changed byte", [](auto&, std::string& b) { b[b.size() / 3] ^= 0x21; }},
        {"point inside a chunk (where a run starts)", [](std::vector<restart>& p, auto&) { p[4].offset += 5; }},
        {"bytes missing", [](auto&, std::string& b) { b.resize(b.size() - 4000); }},
        {"point going back", [](std::vector<restart>& p, auto&) { p[4].offset = p[2].offset; }},
    };
    for (const auto& d : damages) {
      auto got = check(m, pair.reading, 100000, d.change);
      EXPECT_FALSE(got && *got == m.text) << d.what;
    }
    // `out` failing (on the checker's thread) fails the check with its error, whether the caller is still
    // handing bytes over or finishing.
    {
      int calls = 0;
      auto c = runChecker::create(
                   "Metadata/plate_1.gcode",
                   [&](std::string_view) -> Result<void> {
                     if (++calls == 2) return fail("digest refused");
                     return {};
                   },
                   2, pair.reading)
                   .value();
      const std::string stored = storedBytes(m);
      Result<void> r;
      for (const restart& p : m.points)
        if (r) r = c.point(p);
      if (r) r = c.bytes(stored);
      if (r) {
        auto reader = reader::open(m.path).value();
        r = c.finish(reader, *reader.find("Metadata/plate_1.gcode"));
      }
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, "digest refused");
      EXPECT_EQ(calls, 2);
    }
    // The file changed after its bytes were checked: finish reads it and refuses.
    {
      std::string got;
      auto c = runChecker::create(
                   "Metadata/plate_1.gcode",
                   [&](std::string_view b) -> Result<void> {
                     got.append(b);
                     return {};
                   },
                   2, pair.reading)
                   .value();
      const std::string stored = storedBytes(m);
      for (const restart& p : m.points) ASSERT_TRUE(c.point(p));
      ASSERT_TRUE(c.bytes(stored));
      auto r = reader::open(m.path).value();
      const std::uint64_t at = r.dataOffset(*r.find("Metadata/plate_1.gcode")).value() + 10;
      {
        auto f = platform::file::open(m.path, platform::openMode::update).value();
        ASSERT_TRUE(f.writeAt(at, std::string_view("\x5a", 1)));
        ASSERT_TRUE(f.close());
      }
      auto reopened = reader::open(m.path).value();
      auto finished = c.finish(reopened, *reopened.find("Metadata/plate_1.gcode"));
      ASSERT_FALSE(finished);
      EXPECT_EQ(finished.error().kind, errorKind::corrupt);
    }
  }
}

}  // namespace
}  // namespace sf::zip
