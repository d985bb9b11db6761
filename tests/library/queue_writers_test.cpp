#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "library/queue.h"

namespace sf::library {
namespace {

using json = nlohmann::json;

// Replacing the queue (loading a plan run, retrying a batch) keeps nothing of the old queue: not its
// link, not the check's settings, not keys this program does not know. A link's null values are stored
// as null, as a retried batch without a run index has always been.
TEST(replaceQueue, keepsRowsOptionsAndTheGivenLinkOnly) {
  const json rows = json::array({{{"slice", "A"}, {"plate", 2}, {"copies", 3}}});
  const json options = {{"profile", "p"}, {"finalSwap", true}};
  struct tc {
    std::string name;
    std::optional<planLink> link;
    std::string want;
  };
  const tc cases[] = {
      {"no link", std::nullopt,
       R"({"rows":[{"slice":"A","plate":2,"copies":3}],"options":{"profile":"p","finalSwap":true}})"},
      {"a plan run", planLink{"P1", "一号机", 4},
       R"({"rows":[{"slice":"A","plate":2,"copies":3}],"options":{"profile":"p","finalSwap":true},
           "planID":"P1","printer":"一号机","batch":4})"},
      {"a run without index or printer", planLink{"P1", nullptr, nullptr},
       R"({"rows":[{"slice":"A","plate":2,"copies":3}],"options":{"profile":"p","finalSwap":true},
           "planID":"P1","printer":null,"batch":null})"},
  };
  for (const auto& c : cases) {
    json queue = {{"rows", json::array()}, {"planID", "OLD"}, {"slotGrams", {{"A1", 5}}}, {"later", 1}};
    replaceQueue(queue, rows, options, c.link);
    EXPECT_EQ(queue, json::parse(c.want)) << c.name;
  }
}

// The single-member writers change their member and leave the rest of the queue as it was; a queue
// that is not there yet (null) becomes an object.
TEST(queueWriters, changeOneMemberAndKeepTheRest) {
  json queue = {{"rows", json::array()}, {"later", 1}};
  setRackCapacity(queue, 12);
  setSlotGrams(queue, {{"A1", 250.5}});
  setQueueOptions(queue, {{"profile", "p"}});
  EXPECT_EQ(queue, json::parse(R"({"rows":[],"later":1,"rackCapacity":12,"slotGrams":{"A1":250.5},
                                  "options":{"profile":"p"}})"));
  setRackCapacity(queue, std::nullopt);
  setRackCapacity(queue, std::nullopt);  // forgetting twice is no error
  EXPECT_FALSE(queue.contains("rackCapacity"));
  EXPECT_EQ(queueSlotGrams(queue), json({{"A1", 250.5}}));

  json absent;
  setQueueOptions(absent, {{"finalSwap", false}});
  EXPECT_EQ(absent, json::parse(R"({"options":{"finalSwap":false}})"));
  EXPECT_TRUE(queueRows(absent).is_null());
}

}  // namespace
}  // namespace sf::library
