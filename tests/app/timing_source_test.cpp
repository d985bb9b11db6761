/*
 * Renders pages through one desk and checks what each leaves in the app's timing field. A
 * signed-out request leaves nothing, queue and library leave plate seconds together with the
 * documents, planner leaves its plan and product, and the other pages tried leave the field empty.
 */
#include <gtest/gtest.h>

#include "desk.h"
#include "platform/ids.h"

namespace sf::app {
namespace {

using json = nlohmann::json;

// The renderer leaves the timing source of the page it rendered last, and only for the timed pages.
TEST(renderTiming, eachPageLeavesItsOwnSource) {
  desk b(pages::real);
  EXPECT_EQ(b.get("/?page=queue").code(), 200);
  EXPECT_FALSE(b.a.timing) << "signed out";

  b.signIn();
  auto s = b.docs();
  std::string entry = platform::uid(), product = platform::uid(), plan = platform::uid();
  s.Catalog["entries"] = json::array(
      {{{"id", entry}, {"filename", "a.3mf"}, {"plateSeconds", {{"1", 1800}}}, {"plateGrams", {{"1", 7.5}}}}});
  s.Queue["rows"] = json::array({{{"slice", entry}, {"plate", 1}, {"copies", 2}}});
  s.Book["products"] = json::array({{{"id", product}, {"name", "挂钩"}}});
  s.Book["plans"] = json::array({{{"id", plan}, {"product", product}, {"target", 10}}});
  b.save(s);

  for (const char* page : {"queue", "library"}) {
    ASSERT_EQ(b.get(std::string("/?page=") + page).code(), 200) << page;
    ASSERT_TRUE(b.a.timing) << page;
    EXPECT_EQ(b.a.timing->page, page);
    // The key joins entry id and plate number. The value is the 1800 stored for the plate, not
    // 3600 for the row's two copies.
    EXPECT_EQ(b.a.timing->seconds.at(entry + "_1"), 1800);
    EXPECT_EQ(b.a.timing->s.Queue["rows"], s.Queue["rows"]);
  }

  ASSERT_EQ(b.get("/?page=planner&id=" + plan).code(), 200);
  ASSERT_TRUE(b.a.timing);
  EXPECT_EQ(b.a.timing->page, "planner");
  ASSERT_TRUE(b.a.timing->plan);
  EXPECT_EQ((*b.a.timing->plan)["id"], plan);
  ASSERT_TRUE(b.a.timing->product);
  EXPECT_EQ((*b.a.timing->product)["id"], product);  // the plan's product
  EXPECT_TRUE(b.a.timing->seconds.empty());

  // The planner request above left a source behind, so this loop also shows that such a page
  // clears an older one.
  for (const char* page : {"history", "products", "monitor"}) {
    ASSERT_EQ(b.get(std::string("/?page=") + page).code(), 200) << page;
    EXPECT_FALSE(b.a.timing) << page;
  }
}

}  // namespace
}  // namespace sf::app
