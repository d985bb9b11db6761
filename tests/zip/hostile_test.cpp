// Damaged and malicious archives: every one is refused with a message, never a crash, a read outside the
// member or an allocation of a declared size.
#include <gtest/gtest.h>

#include <functional>

#include "support/temp.h"
#include "zip/helpers.h"

namespace sf::zip {
namespace {

using test::layout;
using test::le;
using test::setLe;

// Base archive: a deflated member, a stored member, and a second deflated one.
std::string baseArchive(const std::filesystem::path& where) {
  // The patches rely on this order, as central[0], [1] and [2] are these three members, and on
  // their name lengths: 11 bytes for plate.gcode and 8 for note.txt. Renaming or reordering a
  // member shifts the hard-coded data offsets.
  auto zw = writer::create(where);
  EXPECT_TRUE(zw);
  EXPECT_TRUE(zw->add("plate.gcode", test::gcodeText(2000)));
  EXPECT_TRUE(zw->add("note.txt", "stored note text", {.method = compression::stored}));
  EXPECT_TRUE(zw->add("last.gcode", test::gcodeText(100, 3)));
  EXPECT_TRUE(zw->finish());
  EXPECT_TRUE(zw->close());
  return sf::test::readAll(where);
}

// With open, reader::open itself must fail. With read, the archive must still open and at least
// one member must then fail to decode.
enum class refusedAt { open, read };

// One way to damage the base archive. The patch changes the bytes in place, using record positions
// measured while they were still intact.
struct hostileCase {
  const char* name;
  refusedAt stage;
  errorKind kind;  // expected kind of failure
  std::function<void(std::string&, const layout&)> patch;
};

// Central header fields.
constexpr std::size_t kFlags = 8, kMethod = 10, kCrc = 16, kCsize = 20, kUsize = 24, kNameLen = 28, kOffset = 42;

// Writes the same value into a member's central and local headers, so that they still agree and
// the refusal comes from the value itself. The two offsets differ because the local header lacks a
// two-byte field near its start: flags are at 8 centrally but at 6 locally.
void setBoth(std::string& b, const layout& l, std::size_t member, std::size_t centralAt, std::size_t localAt, int width,
             std::uint64_t v) {
  setLe(b, l.central[member] + centralAt, width, v);
  setLe(b, l.local[member] + localAt, width, v);
}

const std::vector<hostileCase>& cases() {
  // Most patches touch one field, so that each case exercises one check. Huge values such as
  // 0xfffffff0 stay below 0xffffffff, which in a zip header means that the real value is in a
  // zip64 field.
  static const std::vector<hostileCase> all{
      {"emptyFile", refusedAt::open, errorKind::corrupt, [](std::string& b, const layout&) { b.clear(); }},
      {"garbage", refusedAt::open, errorKind::corrupt,
       [](std::string& b, const layout&) { b = std::string(5000, 'P'); }},
      {"endRecordCutOff", refusedAt::open, errorKind::corrupt,
       [](std::string& b, const layout& l) { b.resize(l.end + 10); }},
      {"truncatedCentralDirectory", refusedAt::open, errorKind::corrupt,
       [](std::string& b, const layout& l) {
         // Saved before the cut, because the end record must follow the shortened directory;
         // without it the case would only repeat endRecordCutOff.
         std::string end = b.substr(l.end);
         b = b.substr(0, l.central[1] + 20) + end;  // the end record still claims the whole directory
       }},
      {"countBeyondDirectory", refusedAt::open, errorKind::corrupt,
       [](std::string& b, const layout& l) {
         // The end record holds two counts, entries on this disk and entries in total. Both change
         // together, so a mismatch between them cannot be the cause of the refusal.
         setLe(b, l.end + 8, 2, 5000);
         setLe(b, l.end + 10, 2, 5000);
       }},
      {"countBelowDirectory", refusedAt::open, errorKind::corrupt,
       [](std::string& b, const layout& l) {
         // The directory holds three headers, so a count of 2 leaves one that is unaccounted for.
         setLe(b, l.end + 8, 2, 2);
         setLe(b, l.end + 10, 2, 2);
       }},
      {"directoryOffsetPastEnd", refusedAt::open, errorKind::corrupt,
       [](std::string& b, const layout& l) { setLe(b, l.end + 16, 4, 0xfffffff0u); }},
      {"centralSignature", refusedAt::open, errorKind::corrupt,
       [](std::string& b, const layout& l) { b[l.central[1]] = 'X'; }},
      {"memberOffsetPastEnd", refusedAt::open, errorKind::corrupt,
       [](std::string& b, const layout& l) { setLe(b, l.central[0] + kOffset, 4, 0x7ffffff0u); }},
      {"memberDataRunsIntoDirectory", refusedAt::open, errorKind::corrupt,
       [](std::string& b, const layout& l) { setLe(b, l.central[2] + kCsize, 4, l.directory); }},
      {"overlappingMembers", refusedAt::open, errorKind::corrupt,
       [](std::string& b, const layout& l) { setLe(b, l.central[1] + kOffset, 4, l.local[0]); }},
      {"memberInsideAnother", refusedAt::open, errorKind::corrupt,
       [](std::string& b, const layout& l) { setLe(b, l.central[1] + kOffset, 4, l.local[0] + 40); }},
      {"longNameBeyondDirectory", refusedAt::open, errorKind::corrupt,
       [](std::string& b, const layout& l) { setLe(b, l.central[2] + kNameLen, 2, 65535); }},
      {"zip64LocatorNowhere", refusedAt::open, errorKind::corrupt,
       [](std::string& b, const layout& l) {
         // Builds a 20-byte zip64 locator: 4 bytes of signature, 4 of disk number, 8 of offset and
         // 4 of disk count. The offset points far past the end of the archive.
         std::string loc("PK\6\7", 4);
         loc += std::string(4, '\0');
         std::string off(8, '\0');
         setLe(off, 0, 8, 0x7fffffffffffull);
         loc += off + std::string("\1\0\0\0", 4);
         // The locator has to sit directly before the end record, since that is where the format
         // places it.
         b.insert(l.end, loc);
       }},
      {"maxSizeWithoutZip64Field", refusedAt::read, errorKind::corrupt,
       [](std::string& b, const layout& l) { setLe(b, l.central[0] + kUsize, 4, 0xffffffffu); }},
      {"declaredSizeSmaller", refusedAt::read, errorKind::corrupt,
       [](std::string& b, const layout& l) {
         setLe(b, l.central[0] + kUsize, 4, le(b, l.central[0] + kUsize, 4) - 1);
       }},
      {"declaredSizeLarger", refusedAt::read, errorKind::corrupt,
       [](std::string& b, const layout& l) {
         setLe(b, l.central[0] + kUsize, 4, le(b, l.central[0] + kUsize, 4) + 1);
       }},
      {"hugeDeclaredSizeTinyData", refusedAt::read, errorKind::corrupt,
       [](std::string& b, const layout& l) { setLe(b, l.central[2] + kUsize, 4, 0xfffffff0u); }},
      {"storedSizesDiffer", refusedAt::read, errorKind::corrupt,
       [](std::string& b, const layout& l) { setLe(b, l.central[1] + kUsize, 4, 5); }},
      {"crcMismatchDeflate", refusedAt::read, errorKind::corrupt,
       [](std::string& b, const layout& l) {
         // Flipping one bit guarantees a different checksum while the compressed data stays
         // intact, so decoding itself succeeds and only the comparison can fail.
         setLe(b, l.central[0] + kCrc, 4, le(b, l.central[0] + kCrc, 4) ^ 0x100);
       }},
      {"crcMismatchStored", refusedAt::read, errorKind::corrupt,
       [](std::string& b, const layout& l) { b[l.local[1] + 30 + 8 + 3] ^= 1; }},
      {"deflateDataDamaged", refusedAt::read, errorKind::corrupt,
       [](std::string& b, const layout& l) {
         // Skips the 30-byte local header, the 11-byte name and the first 20 bytes of data, then
         // alters the next 40, so that decoding starts on good data.
         for (int i = 0; i < 40; ++i) b[l.local[0] + 30 + 11 + 20 + i] ^= 0x5a;
       }},
      {"deflateDataTruncated", refusedAt::read, errorKind::corrupt,
       [](std::string& b, const layout& l) {
         // Only the declared length is halved. The data stays in place, but the decoder may not
         // read beyond its member to finish the stream.
         setLe(b, l.central[0] + kCsize, 4, le(b, l.central[0] + kCsize, 4) / 2);
       }},
      {"localSignature", refusedAt::read, errorKind::corrupt,
       [](std::string& b, const layout& l) { b[l.local[2] + 1] = 'Q'; }},
      {"localNameDiffers", refusedAt::read, errorKind::corrupt,
       [](std::string& b, const layout& l) { b[l.local[2] + 30] = 'L'; }},
      {"localExtraPastLimit", refusedAt::read, errorKind::corrupt,
       [](std::string& b, const layout& l) { setLe(b, l.local[0] + 28, 2, 60000); }},
      {"encrypted", refusedAt::read, errorKind::unsupported,
       [](std::string& b, const layout& l) { setBoth(b, l, 0, kFlags, 6, 2, 1); }},
      {"unknownMethod", refusedAt::read, errorKind::unsupported,
       [](std::string& b, const layout& l) { setBoth(b, l, 1, kMethod, 8, 2, 12); }},
  };
  return all;
}

// Carries no state of its own; each case builds its archive in a fresh temporary directory.
class zipHostile : public testing::TestWithParam<hostileCase> {};

TEST_P(zipHostile, refusedWithMessage) {
  const auto& c = GetParam();
  sf::test::tempDir dir;
  std::string bytes = baseArchive(dir / "base.zip");
  // Must come before the patch: afterwards the end record may be gone, as in emptyFile, and the
  // positions could not be found.
  layout l = test::layoutOf(bytes);
  c.patch(bytes, l);
  auto path = dir / "hostile.zip";
  sf::test::writeAll(path, bytes);

  auto zr = reader::open(path);
  if (c.stage == refusedAt::open) {
    ASSERT_FALSE(zr) << "opened";
    EXPECT_FALSE(zr.error().message.empty());
    EXPECT_EQ(zr.error().kind, c.kind) << zr.error().message;
    return;
  }
  ASSERT_TRUE(zr) << zr.error().message;
  // Both decoders refuse the same damage with the same message.
  std::vector<std::string> messages;
  for (engine with : test::builtEngines()) {
    SCOPED_TRACE(std::string(engineName(with)));
    // zr->open is called without an engine, so it takes the active one; the scope restores the
    // previous engine after each pass.
    test::activeEngineScope scope(with);
    std::optional<Error> first;
    // The damage usually hits one member, so the others may read well. The first failure is the
    // one compared below.
    for (const auto& e : zr->entries()) {
      auto m = zr->open(e);
      Result<std::string> got = m ? test::drain(*m) : Result<std::string>(std::unexpected(m.error()));
      if (!got) {
        if (!first) first = got.error();
        EXPECT_FALSE(got.error().message.empty());
        // The bounded read agrees with the stream, and refuses an oversized declaration before reading.
        auto whole = zr->readAll(e, 1 << 20);
        ASSERT_FALSE(whole);
        // For hugeDeclaredSizeTinyData the declared size is 4294967280, above the limit of
        // 1048576, so the kind must be tooLarge although the stream reports corrupt.
        if (e.size > (1u << 20)) {
          EXPECT_EQ(whole.error().kind, errorKind::tooLarge);
        }
      }
    }
    ASSERT_TRUE(first) << "every member read";
    EXPECT_EQ(first->kind, c.kind) << first->message;
    messages.push_back(first->message);
  }
  // With a single engine built, this compares the message with itself.
  for (const auto& m : messages) EXPECT_EQ(m, messages.front());
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(cases, zipHostile, testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The same damage seen from the in-memory source must behave the same as from a file.
TEST(zipHostileMemory, matchesFileSource) {
  sf::test::tempDir dir;
  std::string base = baseArchive(dir / "base.zip");
  for (const auto& c : cases()) {
    std::string bytes = base;
    // Each case starts from a fresh copy of the base, so damage does not add up.
    c.patch(bytes, test::layoutOf(base));
    sf::test::writeAll(dir / "h.zip", bytes);
    auto fromFile = reader::open(dir / "h.zip");
    auto fromMemory = reader::open(memorySource(bytes));
    // Compares only whether opening succeeds, not the errors or the members' contents.
    EXPECT_EQ(fromFile.has_value(), fromMemory.has_value()) << c.name;
  }
}

// A stored member may be read with a limit as large as the archive; a deflated one claiming 4 GiB with a
// few bytes of data is refused by the bounded read before any buffer of that size exists.
TEST(zipHostileMemory, zipBombIsBounded) {
  sf::test::tempDir dir;
  std::string bytes = baseArchive(dir / "base.zip");
  layout l = test::layoutOf(bytes);
  setLe(bytes, l.central[2] + kUsize, 4, 0xfffffff0u);
  auto zr = reader::open(memorySource(bytes));
  ASSERT_TRUE(zr);
  const entry& e = zr->entries()[2];
  auto whole = zr->readAll(e, 256u << 20);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().kind, errorKind::tooLarge);
  // The stream has no size limit, so opening succeeds and the false size shows only once the real
  // data runs out.
  auto m = zr->open(e);
  ASSERT_TRUE(m);
  auto got = test::drain(*m);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, errorKind::corrupt);
  // The real text is 100 lines of at most 22 bytes, so the reader must stop near 2200 bytes, far
  // from the declared 4 GiB.
  EXPECT_LT(m->position(), 100000u);
  // The error sticks.
  char c;
  // A result of 0 here would look like a normal end of the member to a loop such as drain.
  EXPECT_FALSE(m->read(&c, 1));
}

}  // namespace
}  // namespace sf::zip
