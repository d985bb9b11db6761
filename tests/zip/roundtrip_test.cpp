// Our writer read back by our reader: member kinds, streaming, raw copies, names and limits.
#include <gtest/gtest.h>

#include "support/temp.h"
#include "zip/helpers.h"

namespace sf::zip {
namespace {

using test::drain;
using test::readMember;

// The name holds a space and non-ASCII characters, so it covers both the UTF-8 name flag and
// byte-exact lookup through find.
const std::string kChinese = "切片 测试.gcode";

TEST(zipRoundTrip, memberKindsReadBack) {
  sf::test::tempDir dir;
  auto path = dir / "a.zip";
  std::string gcode = test::gcodeText(5000);
  {
    // The odd second is deliberate: DOS timestamps count in steps of two seconds, so 31 is stored
    // as 15 and would read back as 30.
    auto zw = writer::create(path, {.modified = {2024, 3, 9, 14, 45, 31}});
    ASSERT_TRUE(zw) << zw.error().message;
    ASSERT_TRUE(zw->add("readme.txt", "stored text\n", {.method = compression::stored}));
    ASSERT_TRUE(zw->add("Metadata/plate_1.gcode", gcode));
    ASSERT_TRUE(zw->add("empty.txt", ""));
    ASSERT_TRUE(zw->add("empty-stored", "", {.method = compression::stored}));
    ASSERT_TRUE(zw->addFolder("Metadata/sub"));
    ASSERT_TRUE(zw->add(kChinese, "; 中文\n", {.level = 9}));
    ASSERT_TRUE(zw->finish());
    ASSERT_TRUE(zw->sync());
    ASSERT_TRUE(zw->close());
  }
  auto zr = reader::open(path);
  ASSERT_TRUE(zr) << zr.error().message;
  const auto& es = zr->entries();
  // Six members went in, the folder included. The checks below index the entries by number, so
  // they rely on the directory keeping the order in which members were added.
  ASSERT_EQ(es.size(), 6u);
  std::vector<std::string> names;
  for (const auto& e : es) names.push_back(e.name);
  // The folder was added without a trailing slash but is listed with one, so a lookup for it has
  // to use "Metadata/sub/".
  EXPECT_EQ(names, (std::vector<std::string>{"readme.txt", "Metadata/plate_1.gcode", "empty.txt", "empty-stored",
                                             "Metadata/sub/", kChinese}));
  EXPECT_EQ(es[0].method, 0);
  EXPECT_EQ(es[1].method, 8);
  EXPECT_EQ(es[1].size, gcode.size());
  EXPECT_LT(es[1].compressedSize, gcode.size() / 2);
  EXPECT_EQ(es[1].crc32, test::crcOf(gcode));
  EXPECT_TRUE(es[4].isDir);
  EXPECT_FALSE(es[1].isDir);
  // Bit 11 (value 2048) marks a name as UTF-8. It is set for the Chinese name and left clear for a
  // plain ASCII one.
  EXPECT_EQ(es[5].flags & (1u << 11), 1u << 11);  // UTF-8 name
  EXPECT_EQ(es[1].flags & (1u << 11), 0u);
  // The DOS date packs years since 1980 above four bits of month and five bits of day: 44 << 9 is
  // 22528, plus 96 for March, plus 9, gives 22633.
  EXPECT_EQ(es[0].modDate, ((2024 - 1980) << 9) | (3 << 5) | 9);
  EXPECT_EQ(es[0].modTime, (14 << 11) | (45 << 5) | 15);
  EXPECT_TRUE(zr->duplicates().empty());

  EXPECT_EQ(readMember(*zr, "readme.txt"), "stored text\n");
  EXPECT_EQ(readMember(*zr, "Metadata/plate_1.gcode"), gcode);
  EXPECT_EQ(readMember(*zr, "Metadata/plate_1.gcode", 7), gcode);  // odd chunk boundaries
  EXPECT_EQ(readMember(*zr, "empty.txt"), "");
  EXPECT_EQ(readMember(*zr, "empty-stored"), "");
  EXPECT_EQ(readMember(*zr, "Metadata/sub/"), "");
  EXPECT_EQ(readMember(*zr, kChinese), "; 中文\n");
  EXPECT_EQ(zr->find("metadata/plate_1.gcode"), nullptr);  // names are exact
}

TEST(zipRoundTrip, emptyArchive) {
  sf::test::tempDir dir;
  auto path = dir / "empty.zip";
  auto zw = writer::create(path);
  ASSERT_TRUE(zw);
  ASSERT_TRUE(zw->finish("comment"));
  ASSERT_TRUE(zw->close());
  // With no members the file is just the end-of-directory record: 22 fixed bytes followed by the 7
  // bytes of "comment", 29 in all.
  EXPECT_EQ(std::filesystem::file_size(path), 22u + 7u);
  auto zr = reader::open(path);
  ASSERT_TRUE(zr) << zr.error().message;
  EXPECT_TRUE(zr->entries().empty());
}

// Streamed members through a small output buffer and many small writes, stored and deflated, with and
// without a size hint (the reserved local extra field must be patched consistently).
TEST(zipRoundTrip, streamedMembers) {
  sf::test::tempDir dir;
  auto path = dir / "s.zip";
  std::string text = test::gcodeText(40000);
  std::string noise;
  std::uint32_t x = 12345;
  // A linear congruential generator on an unsigned 32-bit value, whose overflow wraps by
  // definition. The top byte is taken because the low bits of such a generator repeat after short
  // periods. The fixed seed gives the same bytes on each run, and they barely compress.
  for (int i = 0; i < 300000; ++i) noise.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 24));
  struct member {
    std::string name;
    // Points at text or noise above, which must stay alive and unmodified until the read-back
    // comparison at the end.
    const std::string* data;
    memberOptions o;
  };
  std::vector<member> ms{{"deflate-unknown", &text, {}},
                         {"deflate-hint", &text, {.sizeHint = text.size()}},
                         {"stored-unknown", &noise, {.method = compression::stored}},
                         {"noise-deflate", &noise, {.level = 6}}};
  {
    // A 4096-byte buffer is far smaller than the 300000 bytes of noise, so output has to be
    // flushed many times inside a single member.
    auto zw = writer::create(path, {.bufferSize = 4096});
    ASSERT_TRUE(zw);
    for (const auto& m : ms) {
      ASSERT_TRUE(zw->begin(m.name, m.o));
      // substr shortens the last piece by itself when fewer than 1000 bytes remain. The noise
      // takes 300 writes, and four or five of them fill the output buffer once when stored.
      for (std::size_t at = 0; at < m.data->size(); at += 1000) ASSERT_TRUE(zw->write(m.data->substr(at, 1000)));
      // Each member must be ended before the next begin, which the writer refuses while one is
      // still open.
      ASSERT_TRUE(zw->end());
    }
    ASSERT_TRUE(zw->finish());
    ASSERT_TRUE(zw->close());
  }
  auto zr = reader::open(path);
  ASSERT_TRUE(zr) << zr.error().message;
  for (const auto& m : ms) {
    auto got = readMember(*zr, m.name);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole strings. The message
    // shows only the first 200 bytes of what was read.
    EXPECT_TRUE(got == *m.data) << m.name << ": " << got.substr(0, 200);
    EXPECT_EQ(zr->find(m.name)->size, m.data->size());
  }
}

// A file written with write-behind is flushed on a thread of its own as it grows: the bytes come out the same
// whether the writer is synced and closed, only closed, or dropped half way (which must not hang).
TEST(zipRoundTrip, writeBehindLeavesTheBytesAsWritten) {
  sf::test::tempDir dir;
  std::string noise;
  std::uint32_t x = 777;
  // 20 << 20 is 20971520 bytes, enough for the file to keep growing while the background flush
  // runs.
  for (int i = 0; i < (20 << 20); ++i) noise.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 24));
  for (bool sync : {true, false}) {
    auto path = dir / (sync ? "synced.zip" : "closed.zip");
    {
      auto zw = writer::create(path, {.bufferSize = 4096, .writeBehind = true});
      ASSERT_TRUE(zw);
      ASSERT_TRUE(zw->begin("noise", {.method = compression::stored}));
      // Pieces of 100000 bytes are much larger than the 4096-byte buffer. It takes 210 writes to
      // feed the member, the last one shorter than the rest.
      for (std::size_t at = 0; at < noise.size(); at += 100000) ASSERT_TRUE(zw->write(noise.substr(at, 100000)));
      ASSERT_TRUE(zw->end());
      ASSERT_TRUE(zw->finish());
      if (sync) {
        ASSERT_TRUE(zw->sync());
      }
      ASSERT_TRUE(zw->close());
    }
    auto zr = reader::open(path);
    ASSERT_TRUE(zr) << zr.error().message;
    EXPECT_TRUE(readMember(*zr, "noise") == noise) << sync;
  }
  {
    // The writer goes out of scope with its member still open and without end, finish or close, so
    // its destructor has to stop the flushing. Nothing reads the file afterwards; reaching the end
    // of the test is the check.
    auto zw = writer::create(dir / "dropped.zip", {.bufferSize = 4096, .writeBehind = true});
    ASSERT_TRUE(zw);
    ASSERT_TRUE(zw->begin("noise", {.method = compression::stored}));
    ASSERT_TRUE(zw->write(noise));
  }
}

TEST(zipRoundTrip, rawCopyKeepsCompressedBytes) {
  sf::test::tempDir dir;
  std::string gcode = test::gcodeText(3000);
  {
    auto zw = writer::create(dir / "in.zip");
    ASSERT_TRUE(zw);
    // Level 9 differs from the default used elsewhere, so a copy that inflated and recompressed
    // the data could produce other bytes and fail the raw comparison below.
    ASSERT_TRUE(zw->add("plate.gcode", gcode, {.level = 9}));
    ASSERT_TRUE(zw->add("note.txt", "note", {.method = compression::stored}));
    ASSERT_TRUE(zw->add("empty", ""));
    ASSERT_TRUE(zw->finish());
    ASSERT_TRUE(zw->close());
  }
  auto in = reader::open(dir / "in.zip");
  ASSERT_TRUE(in);
  {
    auto zw = writer::create(dir / "out.zip");
    ASSERT_TRUE(zw);
    ASSERT_TRUE(zw->add("first", "new member"));
    for (const auto& e : in->entries()) ASSERT_TRUE(zw->copyRaw(*in, e));
    // The same source member is copied a second time under a new name. This is allowed because
    // only the destination name has to be unique.
    ASSERT_TRUE(zw->copyRaw(*in, *in->find("plate.gcode"), kChinese));
    EXPECT_FALSE(zw->copyRaw(*in, *in->find("note.txt")));  // name taken
    // A refused copy is reported through its own result and does not put the writer into a failed
    // state, so finish still works.
    ASSERT_TRUE(zw->status());
    ASSERT_TRUE(zw->finish());
    ASSERT_TRUE(zw->close());
  }
  auto out = reader::open(dir / "out.zip");
  ASSERT_TRUE(out) << out.error().message;
  // Five members: "first", the three copied under their own names, and the renamed copy. The
  // refused one added nothing.
  ASSERT_EQ(out->entries().size(), 5u);
  for (const auto& e : in->entries()) {
    const entry* c = out->find(e.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->method, e.method);
    EXPECT_EQ(c->crc32, e.crc32);
    EXPECT_EQ(c->compressedSize, e.compressedSize);
    // The raw bytes are compared as well as the decoded contents on the next line, since equal
    // contents alone would not show that the compressed form was kept.
    EXPECT_EQ(test::readRaw(*out, e.name), test::readRaw(*in, e.name));
    EXPECT_EQ(readMember(*out, e.name), readMember(*in, e.name));
  }
  EXPECT_EQ(readMember(*out, kChinese), gcode);
  // The source name was plain ASCII, so the UTF-8 flag must come from the new name and not be
  // carried over with the source's flags.
  EXPECT_NE(out->find(kChinese)->flags & (1u << 11), 0u);
}

TEST(zipRoundTrip, rawCopyRefusesDamagedSourceAndStaysUsable) {
  sf::test::tempDir dir;
  {
    auto zw = writer::create(dir / "in.zip");
    ASSERT_TRUE(zw);
    ASSERT_TRUE(zw->add("plate.gcode", test::gcodeText(500)));
    ASSERT_TRUE(zw->finish());
    ASSERT_TRUE(zw->close());
  }
  std::string bytes = sf::test::readAll(dir / "in.zip");
  auto l = test::layoutOf(bytes);
  // The CRC-32 sits 16 bytes into a central directory header. Flipping its lowest bit guarantees a
  // different value while sizes and offsets stay valid, so the archive still opens and the
  // mismatch only shows once the data is copied.
  test::setLe(bytes, l.central[0] + 16, 4, test::le(bytes, l.central[0] + 16, 4) ^ 1);  // CRC
  sf::test::writeAll(dir / "bad.zip", bytes);
  auto in = reader::open(dir / "bad.zip");
  ASSERT_TRUE(in);
  auto zw = writer::create(dir / "out.zip");
  ASSERT_TRUE(zw);
  auto r = zw->copyRaw(*in, in->entries()[0]);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, errorKind::corrupt);
  EXPECT_TRUE(zw->status());
  ASSERT_TRUE(zw->add("ok", "fine"));
  ASSERT_TRUE(zw->finish());
  ASSERT_TRUE(zw->close());
  auto out = reader::open(dir / "out.zip");
  ASSERT_TRUE(out);
  // Only "ok" is listed: the refused copy left no directory entry, and the member added after it
  // is found normally.
  EXPECT_EQ(out->entries().size(), 1u);
}

TEST(zipRoundTrip, streamsReadConcurrentlyAndOutliveTheReader) {
  sf::test::tempDir dir;
  std::string a = test::gcodeText(20000, 1), b = test::gcodeText(20000, 2);
  {
    auto zw = writer::create(dir / "c.zip");
    ASSERT_TRUE(zw);
    ASSERT_TRUE(zw->add("a", a));
    ASSERT_TRUE(zw->add("b", b, {.method = compression::stored}));
    ASSERT_TRUE(zw->finish());
    ASSERT_TRUE(zw->close());
  }
  // Declared outside the block and filled inside it, so the three streams are still in use after
  // the reader they came from has been destroyed.
  std::optional<memberReader> ma, mb, rawA;
  {
    auto zr = reader::open(dir / "c.zip");
    ASSERT_TRUE(zr);
    ma.emplace(*zr->open(*zr->find("a")));
    mb.emplace(*zr->open(*zr->find("b")));
    rawA.emplace(*zr->openRaw(*zr->find("a")));
  }
  std::string ga, gb;
  char buf[4096];
  // One thread interleaves three streams with different read sizes, so a file position shared
  // between them would mix up their data. They also share buf, so each result is appended before
  // the next read overwrites it. The loop ends when both decoded streams return 0 in the same
  // pass, which means the one that finishes first must keep returning 0 without an error.
  for (;;) {
    auto na = ma->read(buf, sizeof buf);
    ASSERT_TRUE(na) << na.error().message;
    ga.append(buf, *na);
    auto nb = mb->read(buf, 999);
    ASSERT_TRUE(nb) << nb.error().message;
    gb.append(buf, *nb);
    auto nr = rawA->read(buf, 10);
    ASSERT_TRUE(nr);
    if (*na == 0 && *nb == 0) break;
  }
  EXPECT_TRUE(ga == a);
  EXPECT_TRUE(gb == b);
  EXPECT_EQ(ma->position(), a.size());
}

TEST(zipRoundTrip, boundedReadRefusesBeforeReading) {
  sf::test::tempDir dir;
  std::string data(1000, 'x');
  {
    auto zw = writer::create(dir / "b.zip");
    ASSERT_TRUE(zw);
    ASSERT_TRUE(zw->add("m", data));
    ASSERT_TRUE(zw->finish());
    ASSERT_TRUE(zw->close());
  }
  auto zr = reader::open(dir / "b.zip");
  ASSERT_TRUE(zr);
  const entry& e = zr->entries()[0];
  EXPECT_EQ(zr->readAll(e, 1000), data);  // exactly the limit is fine
  // The limit applies to the uncompressed size. A thousand equal characters deflate to far fewer
  // than 999 bytes, yet the call is refused.
  auto over = zr->readAll(e, 999);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, errorKind::tooLarge);
  EXPECT_FALSE(over.error().message.empty());
}

TEST(zipRoundTrip, duplicateAndCaseCollidingNames) {
  sf::test::tempDir dir;
  {
    auto zw = writer::create(dir / "d.zip");
    ASSERT_TRUE(zw);
    ASSERT_TRUE(zw->add("a.txt", "first"));
    EXPECT_FALSE(zw->add("a.txt", "again"));  // the writer never writes two members of one name
    ASSERT_TRUE(zw->add("b.txt", "second"));
    ASSERT_TRUE(zw->add("Readme.TXT", "r1"));
    // Names that differ only in case are distinct to the writer, so both are accepted.
    ASSERT_TRUE(zw->add("README.txt", "r2"));
    ASSERT_TRUE(zw->finish());
    ASSERT_TRUE(zw->close());
  }
  // Rename "b.txt" to "a.txt" in both headers to get a real duplicate.
  std::string bytes = sf::test::readAll(dir / "d.zip");
  auto l = test::layoutOf(bytes);
  // The name follows 30 fixed bytes in a local header and 46 in a central one. Index 1 is "b.txt"
  // because the refused add left no member. Both names have the same length, so changing one
  // letter moves no offsets.
  bytes[l.local[1] + 30] = 'a';
  bytes[l.central[1] + 46] = 'a';
  sf::test::writeAll(dir / "d.zip", bytes);

  auto zr = reader::open(dir / "d.zip");
  ASSERT_TRUE(zr) << zr.error().message;
  EXPECT_EQ(zr->duplicates(), std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(zr->entries()[0].duplicate);
  EXPECT_TRUE(zr->entries()[1].duplicate);
  EXPECT_EQ(readMember(*zr, "a.txt"), "first");  // find gives the first
  EXPECT_EQ(zr->readAll(zr->entries()[1], 100), "second");

  // Each group lists the entry indexes whose names become equal under the given function.
  // Lowercasing joins 0 with 1 and 2 with 3; the identity function below joins only the real
  // duplicate, and names without a partner are left out.
  auto groups = collisions(zr->entries(), asciiLower);
  EXPECT_EQ(groups, (std::vector<std::vector<std::size_t>>{{0, 1}, {2, 3}}));
  auto exact = collisions(zr->entries(), [](std::string_view s) { return std::string(s); });
  EXPECT_EQ(exact, (std::vector<std::vector<std::size_t>>{{0, 1}}));
}

TEST(zipWriter, refusesMisuseWithMessages) {
  sf::test::tempDir dir;
  auto zw = writer::create(dir / "w.zip");
  ASSERT_TRUE(zw);
  std::vector<Result<void>> refused;
  refused.push_back(zw->write("no member"));
  refused.push_back(zw->end());
  refused.push_back(zw->add("", "x"));
  // The name length is a 16-bit field, so 70000 bytes cannot be stored. The 65535-byte name added
  // below is the longest that fits.
  refused.push_back(zw->add(std::string(70000, 'n'), "x"));
  ASSERT_TRUE(zw->begin("open"));
  refused.push_back(zw->begin("second"));
  refused.push_back(zw->add("third", ""));
  refused.push_back(zw->finish());
  // Ending the member still succeeds after three refused calls, so misuse does not disturb the
  // member that is open.
  ASSERT_TRUE(zw->end());
  ASSERT_TRUE(zw->add(std::string(65535, 'n'), "longest name"));
  ASSERT_TRUE(zw->finish());
  // Once finish has written the directory, both another member and a second finish are refused.
  refused.push_back(zw->add("late", "x"));
  refused.push_back(zw->finish());
  for (std::size_t i = 0; i < refused.size(); ++i) {
    ASSERT_FALSE(refused[i]) << i;
    EXPECT_FALSE(refused[i].error().message.empty()) << i;
  }
  ASSERT_TRUE(zw->close());
  auto zr = reader::open(dir / "w.zip");
  ASSERT_TRUE(zr) << zr.error().message;
  // Only "open" and the long name were accepted; the first of these is an empty member, because
  // nothing was written to it.
  ASSERT_EQ(zr->entries().size(), 2u);
  EXPECT_EQ(readMember(*zr, std::string(65535, 'n')), "longest name");

  // The file exists by now, so exclusive creation has to fail instead of replacing it.
  auto exists = writer::create(dir / "w.zip", {.exclusive = true});
  EXPECT_FALSE(exists);
}

}  // namespace
}  // namespace sf::zip
