/*
 * Checks the helpers that turn stored JSON into display text, order and filter lists, and look
 * names up in the documents. Many cases feed them null, text in place of numbers or entries of the
 * wrong type, since those must give a fallback and not an error. Values are mostly compared by
 * their printed text, which decides several results below.
 */
#include "app/helpers.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/clock.h"
#include "store/documents.h"

namespace sf::app {
namespace {

TEST(helpers, orderedPutsPinnedEntriesFirstAndKeepsTheRest) {
  // Only the boolean true pins, so 2 and 4 come first and 3, pinned with text, stays behind 1.
  // Order within both groups is kept, and the bare string is dropped.
  auto list = json::array({{{"id", "1"}},
                           {{"id", "2"}, {"pinned", true}},
                           {{"id", "3"}, {"pinned", "true"}},
                           {{"id", "4"}, {"pinned", true}},
                           "not an object"});
  std::vector<std::string> ids;
  for (auto* e : ordered(list)) ids.push_back((*e)["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"2", "4", "1", "3"}));
}

TEST(helpers, filterAndPfilter) {
  json entry = {{"filename", "Bracket.3mf"}, {"categoryID", "C1"}};
  json loose = {{"customName", "灯罩 支架"}};
  EXPECT_TRUE(filter("", "", entry));
  EXPECT_TRUE(filter("", "", loose));
  EXPECT_TRUE(filter("C1", "brack", entry)) << "the query ignores letter case";
  EXPECT_FALSE(filter("C2", "", entry));
  EXPECT_FALSE(filter("C1", "", loose)) << "an entry without a category fails a category filter";
  EXPECT_TRUE(filter("", "支架", loose));
  // Letter case is ignored beyond ASCII too, as Ä has to match ä.
  EXPECT_TRUE(pfilter("ÄBC", {{"name", "xäbcx"}}));
  EXPECT_FALSE(pfilter("z", {{"name", "abc"}}));
}

TEST(helpers, valueFormatting) {
  // Halves go to the even neighbour: 12.5 gives 12 and 13.5 gives 14. Numeric text is accepted,
  // and negatives are held at 0.
  EXPECT_EQ(pct(json(12.5)), "12");
  EXPECT_EQ(pct(json(13.5)), "14");
  EXPECT_EQ(pct(json("99.6")), "100");
  EXPECT_EQ(pct(json(-5)), "0");
  EXPECT_EQ(pct(json()), "0");

  EXPECT_EQ(color(json("146b4a")), "#146b4a");
  // The helper adds the # itself, so a value that already has one falls back to grey.
  EXPECT_EQ(color(json("#146B4A")), "#999999");
  EXPECT_EQ(color(json("12345")), "#999999");
  EXPECT_EQ(color(json()), "#999999");

  EXPECT_EQ(status(json("RUNNING")), "打印中");
  EXPECT_EQ(status(json("OFFLINE")), "离线");
  // A state without a translation is shown as it stands.
  EXPECT_EQ(status(json("UNKNOWN")), "UNKNOWN");
  EXPECT_EQ(status(json()), "");

  EXPECT_EQ(stampValue(json()), "—");
  // Zero is a real time; only an absent value gives the dash.
  EXPECT_EQ(stampValue(json(0)), platform::stamp(0));
  EXPECT_EQ(stampValue(json("86400")), platform::stamp(86400));
  // A time past the 64-bit range is held at its end (a fuzz find: the conversion overflowed).
  EXPECT_EQ(stampValue(json(1e300)), platform::stamp(std::numeric_limits<std::int64_t>::max()));
}

TEST(helpers, listsAndComparisons) {
  json ids = json::array({"red", 7, nullptr});
  EXPECT_TRUE(has(ids, json("red")));
  EXPECT_TRUE(has(ids, json(7.0))) << "compared as printed text";
  EXPECT_TRUE(has(ids, json())) << "an absent member prints as empty text";
  EXPECT_FALSE(has(ids, json("blue")));
  // The null prints as empty text but keeps its place, hence the trailing separator.
  EXPECT_EQ(join(ids), "red, 7, ");
  EXPECT_EQ(join(json("x")), "");
  EXPECT_TRUE(keep(json(), json("")));
  EXPECT_TRUE(keep(json(3.0), json("3")));
  EXPECT_FALSE(keep(json(3.5), json("3")));
  EXPECT_EQ(count(json::array({json::object(), 1, json::object()})), 2);
  EXPECT_EQ(link("slice", "A B&c"), "/?page=slice&id=A+B%26c");
  // A saved output is offered under its batch id's first 8 characters.
  EXPECT_EQ(outputName("0123456789abcdef"), "01234567.gcode.3mf");
  EXPECT_EQ(outputName("abc"), "abc.gcode.3mf");
  // The first element names std::pair because the element type is deduced from it; the braced ones
  // cannot supply it.
  for (auto [state, family] : {std::pair{"RUNNING", "printing"},
                               {"PREPARE", "printing"},
                               {"PAUSE", "paused"},
                               {"FINISH", "finished"},
                               {"FAILED", "failed"},
                               {"OFFLINE", "offline"},
                               {"IDLE", ""},
                               {"NEW", ""}})
    EXPECT_EQ(stateFamily(json(state)), family) << state;
}

TEST(helpers, namesThroughTheDocuments) {
  store::state s = store::defaultState();
  s.Catalog["entries"] = json::array({{{"id", "E"}, {"filename", "f.3mf"}, {"customName", "盖子"}}});
  s.Book["products"] = json::array({{{"id", "P"}, {"name", "现在的名字"}}});
  s.Book["filamentPalette"] = {{"names", {{"red", "正红"}}}};
  // The custom name goes before the file name.
  EXPECT_EQ(name(s, json("E")), "盖子");
  EXPECT_EQ(name(s, json("e")), "") << "ids are exact";
  // A palette name stored for the id replaces the filament's own name.
  EXPECT_EQ(alias(s, {{"id", "red"}, {"name", "红色"}}), "正红");
  EXPECT_EQ(alias(s, {{"id", "blue"}, {"name", "亮蓝"}}), "亮蓝");
  json plan = {{"product", "P"}, {"runs", json::array({{{"id", {{"slice", "E"}, {"plate", 2}}}, {"copies", 5}}})}};
  EXPECT_EQ(pname(s, plan), "现在的名字");
  plan["snapshot"] = {{"name", "计划时的名字"}};
  EXPECT_EQ(pname(s, plan), "计划时的名字") << "a plan keeps the product as it was planned";
  // The key is the slice id, an underscore and the plate, so E with plate 2 is "E_2". A key
  // without a run counts 0.
  EXPECT_EQ(runcount(plan, "E_2"), 5);
  EXPECT_EQ(runcount(plan, "E_1"), 0);
}

}  // namespace
}  // namespace sf::app
