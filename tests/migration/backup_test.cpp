/*
 * Runs the workspace export against an account on disk and checks both sides of it: the exact
 * layout of a finished package, and the error or file state after a refusal. Each test builds its
 * own account, whose shop supplies documents and files that match, and then breaks at most one
 * thing before calling backup. The finished package is read back through the zip reader, so the
 * checks apply to the bytes on disk.
 */
#include <gtest/gtest.h>

#include "package.h"
#include "store/migration.h"
#include "zip/reader.h"

namespace sf::store {
namespace {

using json = nlohmann::json;
using test::account;

TEST(backup, writesEveryDocumentAndFileStoredWithTheManifestDeflatedAndLast) {
  account acc;
  auto docs = acc.data.docs();
  auto out = acc.tmp / "out.swapforge";
  auto done = backup(acc.ws, docs, out);
  ASSERT_TRUE(done) << done.error().message;

  auto zr = zip::reader::open(out);
  ASSERT_TRUE(zr) << zr.error().message;
  const auto& entries = zr->entries();
  // Four documents, the shop's three files (two slices and one output) and the manifest make eight
  // entries. The unarchived batch adds none.
  ASSERT_EQ(entries.size(), 4 + acc.data.files.size() + 1);
  EXPECT_EQ(entries.back().name, "manifest.json");
  // Zip method 8 is deflate and method 0 is stored.
  EXPECT_EQ(entries.back().method, 8);

  std::map<std::string, std::string> content;
  for (const auto& e : entries) {
    auto bytes = zr->readAll(e, 1 << 24);
    ASSERT_TRUE(bytes) << e.name;
    content[e.name] = *bytes;
    if (e.name != "manifest.json") {
      EXPECT_EQ(e.method, 0) << e.name << " is stored";
    }
  }
  // Documents compact with sorted keys, exactly as state.json holds them.
  EXPECT_EQ(content["catalog.json"], *doc::dumpJson(docs.Catalog));
  EXPECT_EQ(content["products.json"], *doc::dumpJson(docs.Book));
  EXPECT_EQ(content["queue.json"], *doc::dumpJson(docs.Queue));
  EXPECT_EQ(content["history.json"], *doc::dumpJson(docs.History));
  for (auto& [name, bytes] : acc.data.files) EXPECT_EQ(content[name], bytes) << name;

  const auto& text = content["manifest.json"];
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  auto manifest = json::parse(text);
  EXPECT_EQ(manifest["format"], "Swapforge Workspace");
  EXPECT_EQ(manifest["version"], 1);
  // The manifest cannot hold its own digest, so it lists one name fewer than the archive has
  // entries.
  ASSERT_EQ(manifest["files"].size(), entries.size() - 1);
  for (auto& [name, digest] : manifest["files"].items()) EXPECT_EQ(digest, platform::sha256Hex(content[name])) << name;
}

TEST(backup, refusesBeforeWritingAnything) {
  account acc;
  auto docs = acc.data.docs();
  // The colon makes the name unusable on Windows. The names must be checked before the output is
  // created, or the last expectation would find a file.
  docs.Catalog["entries"][1]["filename"] = "C:底座.3mf";
  auto out = acc.tmp / "out.swapforge";
  auto done = backup(acc.ws, docs, out);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "切片文件名不适用于 Windows");
  EXPECT_FALSE(platform::pathExists(out));
}

TEST(backup, failsOnAStoredSliceThatNoLongerMatchesItsFingerprint) {
  account acc;
  // Only the bytes on disk change. The catalog keeps the fingerprint of the original slice, so
  // backup must hash what it reads.
  test::writeAll(acc.ws.slice(acc.data.sliceB), "changed on disk");
  auto done = backup(acc.ws, acc.data.docs(), acc.tmp / "out.swapforge");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "切片文件校验失败");
}

TEST(backup, failsWithTheSystemMessageWhenAnArchivedOutputIsGone) {
  account acc;
  ASSERT_TRUE(platform::removeFile(acc.ws.output(acc.data.batch)));
  auto done = backup(acc.ws, acc.data.docs(), acc.tmp / "out.swapforge");
  ASSERT_FALSE(done);
  // Opening the missing file directly gives the system's own text, so the expectation needs no
  // fixed wording.
  auto direct = platform::file::open(acc.ws.output(acc.data.batch), platform::openMode::read);
  ASSERT_FALSE(direct);
  EXPECT_EQ(done.error().message, direct.error().message);
}

TEST(backup, neverReplacesAnExistingFile) {
  account acc;
  auto out = acc.tmp / "out.swapforge";
  test::writeAll(out, "mine");
  // The refusal alone would not be enough: a call that truncated the file and then failed would
  // pass this line, but not the next.
  EXPECT_FALSE(backup(acc.ws, acc.data.docs(), out));
  EXPECT_EQ(test::readAll(out), "mine");
}

}  // namespace
}  // namespace sf::store
