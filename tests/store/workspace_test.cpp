/*
 * These tests run the workspace store against real temporary folders. A home folder holds
 * generation folders and a file "active" whose bytes name the one in use. Most tests open a home,
 * look at the files directly, then change the pointer and open again, so the handle and the disk
 * are checked against each other. Opening judges only the pointer, while the documents inside a
 * generation are judged by load().
 */
#include "store/workspace.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/ids.h"
#include "platform/paths.h"
#include "store/documents.h"
#include "support/temp.h"

namespace sf::store {
namespace {

using platform::fromPath;
using platform::toPath;

// Compared byte for byte with state.json, so key order and the lack of spaces count. The raw
// literals join into one string without line breaks.
constexpr std::string_view kDefaultState =
    R"({"Catalog":{"categories":[],"entries":[]},"Book":{"plans":[],"products":[]},)"
    R"("Queue":{"options":{"finalSwap":false,"profile":"tk450-electric","skipHeadDetection":true},"rows":[]},)"
    R"("History":[]})";

// Folders get a trailing "/" so one comparison checks both name and kind, and sorting removes any
// dependence on listing order. A listing that fails is recorded as a test failure, so the empty
// result it returns cannot pass for an empty folder.
std::vector<std::string> names(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  auto list = platform::listDir(dir);
  EXPECT_TRUE(list) << fromPath(dir);
  if (list)
    for (auto& e : *list) out.push_back(e.name + (e.isDir ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(workspace, firstOpenCreatesOneGenerationWithTheDefaultDocuments) {
  test::tempDir tmp;
  auto home = accountRoot(tmp.path(), "Maker");
  EXPECT_EQ(home.parent_path(), tmp / "accounts");
  // A SHA-256 has 32 bytes, which makes 64 hex digits.
  EXPECT_EQ(fromPath(home.filename()).size(), 64u);

  auto ws = openWorkspace(home);
  ASSERT_TRUE(ws) << ws.error().message;
  EXPECT_EQ(ws->home, home);
  auto generation = fromPath(ws->dir.filename());
  EXPECT_TRUE(platform::isIdentifier(generation));
  // The expected list must itself be in byte order: digits and upper-case letters sort before the
  // "a" of "active".
  EXPECT_EQ(names(home), (std::vector<std::string>{generation + "/", "active"}));
  EXPECT_EQ(test::readAll(home / toPath("active")), generation) << "no line break";
  EXPECT_EQ(names(ws->dir), (std::vector<std::string>{"outputs/", "slices/", "state.json"}));
  EXPECT_TRUE(names(ws->dir / toPath("slices")).empty());
  EXPECT_TRUE(names(ws->dir / toPath("outputs")).empty());
  EXPECT_EQ(test::readAll(ws->dir / toPath("state.json")), kDefaultState);

  // Opening again finds the same generation and makes nothing new.
  auto again = openWorkspace(home);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->dir, ws->dir);
  EXPECT_EQ(names(home).size(), 2u);
}

TEST(workspace, userNamesDifferingInCaseShareAHome) {
  test::tempDir tmp;
  EXPECT_EQ(accountRoot(tmp.path(), "Maker"), accountRoot(tmp.path(), "maker"));
  // Lower-casing has to reach beyond ASCII, or these two names would hash to different folders.
  EXPECT_EQ(accountRoot(tmp.path(), "ÄBC"), accountRoot(tmp.path(), "äbc"));
  EXPECT_NE(accountRoot(tmp.path(), "maker"), accountRoot(tmp.path(), " maker")) << "no trimming";
  // The key is the SHA-256 of the lower-cased name.
  EXPECT_EQ(fromPath(accountRoot(tmp.path(), "ABC").filename()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // The first open creates the generation and the second must find it through the same pointer
  // file, so equal folders show that the state on disk is shared too.
  auto a = openWorkspace(accountRoot(tmp.path(), "ÄBC"));
  auto b = openWorkspace(accountRoot(tmp.path(), "äbc"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->dir, b->dir);
}

TEST(workspace, damagedPointer) {
  test::tempDir tmp;
  auto home = tmp / "home";
  auto ws = openWorkspace(home);
  ASSERT_TRUE(ws);
  auto generation = fromPath(ws->dir.filename());
  auto pointer = home / toPath("active");

  // None of these is trimmed or repaired: line breaks at the end, a space in front, an empty file,
  // a path leading out of the home, and two identifiers run together, which has valid characters
  // but the wrong length.
  for (std::string bad : {generation + "\n", generation + "\r\n", " " + generation, std::string(""),
                          std::string("../other"), generation + generation}) {
    test::writeAll(pointer, bad);
    auto r = openWorkspace(home);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "本机资料索引损坏");
  }

  // Either letter case is an identifier.
  std::string lower = generation;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
  test::writeAll(pointer, lower);
  // Only the pointer text is checked here. Where file names are case-sensitive, no folder has the
  // lower-case name, and opening still succeeds.
  auto r = openWorkspace(home);
  ASSERT_TRUE(r);
  EXPECT_EQ(fromPath(r->dir.filename()), lower);

  // A pointer that exists but cannot be read passes its own error through.
  ASSERT_TRUE(platform::removeFile(pointer));
  // A folder in place of the file makes the pointer exist while reading it as a file fails.
  ASSERT_TRUE(platform::makeDirs(pointer));
  r = openWorkspace(home);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message, "本机资料索引损坏");
}

TEST(workspace, missingGenerationFailsAtLoadNotAtOpen) {
  test::tempDir tmp;
  auto home = tmp / "home";
  // The home must be made by hand, because writeAll does not create folders and openWorkspace has
  // not run yet.
  ASSERT_TRUE(platform::makeDirs(home));
  auto id = platform::uid();
  test::writeAll(home / toPath("active"), id);

  auto ws = openWorkspace(home);
  ASSERT_TRUE(ws) << ws.error().message;
  EXPECT_EQ(ws->dir, home / toPath(id));
  // The pointer is well formed but its folder was never made, so the failure first shows when the
  // documents are read.
  auto docs = load(ws->home, ws->dir);
  ASSERT_FALSE(docs);
  EXPECT_FALSE(docs.error().message.empty());
}

// Follows a generation from creation to use: generation() makes the folders only, and activate()
// then rewrites the pointer and moves the handle's dir.
TEST(workspace, generationsAndActivation) {
  test::tempDir tmp;
  auto ws = openWorkspace(tmp / "home");
  ASSERT_TRUE(ws);
  auto first = ws->dir;

  auto next = ws->generation();
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_NE(*next, first);
  // There is no state.json yet, unlike in the generation that the first open makes.
  EXPECT_EQ(names(*next), (std::vector<std::string>{"outputs/", "slices/"}));
  EXPECT_EQ(ws->dir, first) << "a new generation is not active yet";

  ASSERT_TRUE(ws->activate(*next));
  EXPECT_EQ(ws->dir, *next);
  EXPECT_EQ(test::readAll(ws->home / toPath("active")), fromPath(next->filename()));
  auto reopened = openWorkspace(ws->home);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->dir, *next);

  // A failed activation leaves the handle where it was.
  workspace broken{tmp / "gone" / "deeper", *next};
  // Neither "gone" nor "deeper" exists, so there is nowhere to write the pointer. The handle must
  // keep its old dir, or it would disagree with the disk.
  EXPECT_FALSE(broken.activate(first));
  EXPECT_EQ(broken.dir, *next);
}

TEST(workspace, storedFilePaths) {
  // Plain relative paths are enough, since these folders are never created and only the path
  // building is tested.
  workspace ws{toPath("h"), toPath("h") / toPath("G")};
  auto id = platform::uid();
  EXPECT_EQ(ws.slice(id), toPath("h/G/slices/" + id + ".3mf"));
  EXPECT_EQ(ws.output(id), toPath("h/G/outputs/" + id + ".3mf"));
  // An id that is not a plain file name gives an empty path instead of one outside the folder. The
  // cases cover an empty id, a parent step, both separators, a drive prefix, a leading dot and a
  // line feed.
  for (auto bad : {"", "../x", "a/b", "a\\b", "C:x", ".hidden", "a\nb"}) {
    EXPECT_TRUE(ws.slice(bad).empty()) << bad;
    EXPECT_TRUE(ws.output(bad).empty()) << bad;
  }
}

}  // namespace
}  // namespace sf::store
