/*
 * Tests how a generation's state.json turns into an in-memory state and back again. Most cases
 * write literal JSON through generationFixture, call load with the fixed time kNow, then check
 * both the returned state and the bytes left on disk. The second check matters because load may
 * itself write: it rewrites the file when it drops old History entries, while filled-in option
 * defaults reach the disk only through save.
 */
#include "store/documents.h"

#include <gtest/gtest.h>

#include "doc/json.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/temp.h"

namespace sf::store {
namespace {

using platform::toPath;

// Seconds on the same scale as openedAt. Passing it to load keeps the age limits independent of
// the real clock.
constexpr std::int64_t kNow = 800'000'000;

// A generation folder with the given state.json.
struct generationFixture {
  // Members initialize in declaration order and each path is built from an earlier member, so this
  // order must stay.
  test::tempDir tmp;
  std::filesystem::path home = tmp.path();
  std::filesystem::path dir = tmp / "G";
  std::filesystem::path file = dir / toPath("state.json");

  explicit generationFixture(std::string_view content) {
    EXPECT_TRUE(platform::makeDirs(dir));
    test::writeAll(file, content);
  }
  std::string bytes() const { return test::readAll(file); }
};

// The queue text is pasted in unescaped, so it must be valid JSON itself unless a failed load is
// wanted. History is empty, which leaves nothing to prune.
std::string withQueue(std::string_view queue) {
  return R"({"Catalog":{},"Book":{},"Queue":)" + std::string(queue) + R"(,"History":[]})";
}

// A missing skipHeadDetection becomes true, and only then is a true finalSwap reset to false,
// provided planID is absent or empty. A finalSwap that is absent is not added, and neither a
// non-object options value nor a missing one is replaced.
TEST(documents, optionDefaults) {
  struct {
    const char* queue;
    const char* wantOptions;  // null: no options object
  } cases[] = {
      {R"({"options":{"profile":"tk450-mechanical","finalSwap":true}})",
       R"({"finalSwap":false,"profile":"tk450-mechanical","skipHeadDetection":true})"},
      {R"({"planID":"","options":{"finalSwap":true}})", R"({"finalSwap":false,"skipHeadDetection":true})"},
      {R"({"planID":"P1","options":{"finalSwap":true}})", R"({"finalSwap":true,"skipHeadDetection":true})"},
      {R"({"planID":7,"options":{}})", R"({"skipHeadDetection":true})"},
      // An explicit choice is never overridden, whatever its type.
      {R"({"options":{"finalSwap":true,"skipHeadDetection":false}})",
       R"({"finalSwap":true,"skipHeadDetection":false})"},
      {R"({"options":{"finalSwap":true,"skipHeadDetection":"no"}})", R"({"finalSwap":true,"skipHeadDetection":"no"})"},
      {R"({"options":"odd"})", R"("odd")"},
      {R"({"rows":[]})", nullptr},
  };
  for (auto& c : cases) {
    generationFixture g(withQueue(c.queue));
    auto before = g.bytes();
    auto s = load(g.home, g.dir, kNow);
    ASSERT_TRUE(s) << s.error().message;
    if (c.wantOptions)
      EXPECT_EQ(*doc::dumpJson(doc::at(s->Queue, "options")), c.wantOptions) << c.queue;
    else
      EXPECT_FALSE(s->Queue.contains("options")) << c.queue;
    EXPECT_EQ(g.bytes(), before) << "defaults stay in memory until the next save";
  }
}

TEST(documents, historyPruningBoundaries) {
  // openedAt is inserted as raw JSON, so a caller can pass an integer, a quoted string or a real.
  // An empty string leaves the key out.
  auto entry = [](const char* id, std::string openedAt) {
    return R"({"id":")" + std::string(id) + "\"" + (openedAt.empty() ? "" : R"(,"openedAt":)" + openedAt) + "}";
  };
  auto old = std::to_string(kNow - kHistorySeconds);
  auto newer = std::to_string(kNow - kHistorySeconds + 1);
  std::string history = "[" + entry("keep-1", std::to_string(kNow)) + "," + entry("exact", old) + "," +
                        entry("none", "") + "," + entry("newer", newer) + "," + entry("text", "\"" + newer + "\"") +
                        "," + entry("real", newer + ".5") + "]";
  generationFixture g(R"({"Catalog":{},"Book":{},"Queue":{},"History":)" + history + "}");

  auto s = load(g.home, g.dir, kNow);
  ASSERT_TRUE(s) << s.error().message;
  std::vector<std::string> ids;
  for (auto* e : doc::rows(s->History)) ids.push_back(doc::str(doc::at(*e, "id")));
  // An entry is dropped once its age reaches kHistorySeconds: "exact" goes, while "newer", one
  // second younger, stays. "none" has no time and goes too. A number in quotes counts like a plain
  // one, and the survivors keep their order.
  EXPECT_EQ(ids, (std::vector<std::string>{"keep-1", "newer", "text", "real"}));

  // Dropping rewrote the file during the load.
  auto stored = decodeState(g.bytes());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->History, s->History);
}

// The explicit option and the empty History leave load nothing to fill in or drop.
TEST(documents, loadWithoutPruningNeverWrites) {
  generationFixture g(withQueue(R"({"options":{"skipHeadDetection":true}})"));
  auto before = g.bytes();
  ASSERT_TRUE(load(g.home, g.dir, kNow));
  EXPECT_EQ(g.bytes(), before);
}

TEST(documents, unknownKeysSurviveLoadAndSave) {
  // Compared byte for byte after the save, so this literal must already have the form save writes:
  // no spaces, nested keys sorted, non-ASCII text unescaped. The explicit skipHeadDetection and an
  // openedAt one second before kNow keep defaults and pruning from altering it.
  const std::string original =
      R"({"Catalog":{"categories":[],"entries":[{"id":"E","x-extra":{"deep":[1,2.5,"三"]}}],"zz":null},)"
      R"("Book":{"plans":[],"products":[],"unknownBook":{"a":1}},)"
      R"("Queue":{"options":{"finalSwap":true,"profile":"tk450-electric","skipHeadDetection":false,"wat":1},)"
      R"("planID":"P","rows":[],"zzz":"keep"},)"
      R"("History":[{"id":"H","openedAt":799999999,"other":[true]}]})";
  generationFixture g(original);
  auto s = load(g.home, g.dir, kNow);
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_TRUE(save(g.home, g.dir, *s));
  EXPECT_EQ(g.bytes(), original);
}

// A missing key and an explicit null mean the same. History alone becomes an empty array instead
// of null, and save writes all four keys, so even {} comes back as a full document.
TEST(documents, absentDocumentsLoadAsNull) {
  for (std::string content : {R"({"History":null})", R"({"Catalog":null,"Book":null})", R"({})"}) {
    generationFixture g(content);
    auto s = load(g.home, g.dir, kNow);
    ASSERT_TRUE(s) << content << ": " << s.error().message;
    EXPECT_TRUE(s->Catalog.is_null());
    EXPECT_TRUE(s->Book.is_null());
    EXPECT_TRUE(s->Queue.is_null());
    EXPECT_TRUE(s->History.is_array() && s->History.empty());
    ASSERT_TRUE(save(g.home, g.dir, *s));
    EXPECT_EQ(g.bytes(), R"({"Catalog":null,"Book":null,"Queue":null,"History":[]})");
  }
}

TEST(documents, damagedFilesFailToLoad) {
  // The parser must return an error after 5000 nested arrays, none of them closed.
  std::string deep(5000, '[');
  // Several of these parse as JSON but have the wrong shape: the top level must be an object, a
  // Catalog or Book that is not null must be one too, and History must be an array of objects.
  for (std::string content :
       {std::string(""), std::string("{"), std::string("[]"), std::string("null"), std::string(R"({"Catalog":[]})"),
        std::string(R"({"Book":"x"})"), std::string(R"({"History":{}})"), std::string(R"({"History":[1]})"),
        R"({"Catalog":)" + deep}) {
    generationFixture g(content);
    auto s = load(g.home, g.dir, kNow);
    EXPECT_FALSE(s) << content.substr(0, 40);
    EXPECT_EQ(g.bytes(), content) << "a failed load never writes";
  }
  test::tempDir tmp;
  EXPECT_FALSE(load(tmp.path(), tmp / "missing", kNow));
}

// zeta is inserted before alpha and Catalog stays ahead of Book, so the expected text tells sorted
// nested keys from the fixed top-level order.
TEST(documents, saveWritesTopLevelInOrderAndNestedSorted) {
  test::tempDir tmp;
  state s;
  s.Catalog = json::object();
  s.Catalog["zeta"] = 1;
  s.Catalog["alpha"] = {{"y", 2}, {"b", 3.5}};
  s.Book = json::object();
  s.Queue = json::object();
  // A lone 0xff byte is not valid UTF-8. Save replaces it with U+FFFD instead of failing.
  s.History = json::array({json{{"id", "\xff"}}});
  ASSERT_TRUE(save(tmp.path(), tmp.path(), s));
  EXPECT_EQ(test::readAll(tmp / "state.json"),
            R"({"Catalog":{"alpha":{"b":3.5,"y":2},"zeta":1},"Book":{},"Queue":{},"History":[{"id":"�"}]})");
}

TEST(documents, loadUsesTheClock) {
  test::tempDir tmp;
  auto now = platform::appleNow();
  state s = defaultState();
  s.History = json::array(
      {json{{"id", "fresh"}, {"openedAt", now}}, json{{"id", "stale"}, {"openedAt", now - kHistorySeconds - 10}}});
  ASSERT_TRUE(save(tmp.path(), tmp.path(), s));
  // Without a time argument load reads the clock itself, which has to agree with the appleNow
  // stamps above. The stale entry is ten seconds past the limit, well clear of the boundary.
  auto loaded = load(tmp.path(), tmp.path());
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->History.size(), 1u);
  EXPECT_EQ(loaded->History[0]["id"], "fresh");
}

}  // namespace
}  // namespace sf::store
