#include "store/sweep.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/ids.h"
#include "platform/paths.h"
#include "store/documents.h"
#include "support/temp.h"

namespace sf::store {
namespace {

namespace fs = std::filesystem;
using platform::toPath;

constexpr const char* kHex = "0123456789abcdef";

// What killed exports, imports, backups, restores and saves leave, beside what the documents name.
TEST(sweep, removesCrashLeftoversAndNothingANameHolds) {
  test::tempDir tmp;
  auto base = tmp.path();
  auto ws = openWorkspace(accountRoot(base, "shop")).value();

  // The active generation: one named slice, one orphan copy, a killed export's folder, a stale save.
  auto named = platform::uid(), orphan = platform::uid(), output = platform::uid();
  auto docs = defaultState();
  docs.Catalog["entries"] = json::array({json{{"id", named}}});
  docs.Book["batches"] = json::array({json{{"id", output}}});
  ASSERT_TRUE(save(ws.home, ws.dir, docs));
  test::writeAll(ws.slice(named), "named");
  test::writeAll(ws.slice(orphan), "orphan");
  test::writeAll(ws.output(output), "an output a batch names");
  auto unfiled = platform::uid();
  test::writeAll(ws.output(unfiled), "an export that could not be filed");
  auto exportTemp = ws.dir / "outputs" / toPath(std::string(".swapforge-") + kHex);
  ASSERT_TRUE(platform::makeDirs(exportTemp));
  test::writeAll(exportTemp / "pieces.tmp", std::string(4096, 'p'));
  test::writeAll(ws.dir / toPath(std::string(".saving-") + kHex), "{");
  test::writeAll(ws.home / toPath(std::string(".saving-") + kHex), "half a pointer");

  // An earlier whole generation (kept, offered) and one that never got its documents (removed, never offered).
  auto older = ws.home / toPath(platform::uid());
  ASSERT_TRUE(platform::makeDirs(older / "slices"));
  ASSERT_TRUE(save(ws.home, older, defaultState()));
  auto broken = ws.home / toPath(platform::uid());
  ASSERT_TRUE(platform::makeDirs(broken / "slices"));

  // The data folder: temporary packages of a killed backup and restore, and the user's own files.
  auto backupTemp = base / toPath(std::string("backup-") + kHex + ".swapforge");
  auto restoreTemp = base / toPath(std::string("restore-") + kHex + ".zip");
  auto mine = base / "backup-notes.swapforge";
  for (const auto& p : {backupTemp, restoreTemp, mine}) test::writeAll(p, "x");

  EXPECT_EQ(previousGenerations(ws), (std::vector<std::string>{platform::fromPath(older.filename())}));
  sweep(ws, base);

  for (const auto& gone :
       {ws.slice(orphan), ws.output(unfiled), exportTemp, ws.dir / toPath(std::string(".saving-") + kHex),
        ws.home / toPath(std::string(".saving-") + kHex), broken, backupTemp, restoreTemp})
    EXPECT_FALSE(platform::pathExists(gone)) << platform::fromPath(gone);
  for (const auto& kept : {ws.slice(named), ws.output(output), ws.dir / "state.json", older / "state.json", mine})
    EXPECT_TRUE(platform::pathExists(kept)) << platform::fromPath(kept);
  EXPECT_EQ(test::readAll(ws.slice(named)), "named");
}

// Documents that cannot be read prove nothing unnamed: the slices stay.
TEST(sweep, leavesSlicesAloneWhenTheDocumentsCannotBeRead) {
  test::tempDir tmp;
  auto ws = openWorkspace(accountRoot(tmp.path(), "shop")).value();
  auto id = platform::uid();
  test::writeAll(ws.slice(id), "slice");
  test::writeAll(ws.dir / "state.json", "{ not json");
  sweep(ws, tmp.path());
  EXPECT_TRUE(platform::pathExists(ws.slice(id)));
}

}  // namespace
}  // namespace sf::store
