// A seeded random run of production actions through the real router, valid and invalid values mixed:
// after every step the books hold (ledger.h), and every refused step left state.json byte for byte as
// it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "shop.h"

namespace sf::app {
namespace {

// Source of all choices in the run. It takes remainders of the generator's output, since the
// results of the standard distributions may differ between libraries.
struct dice {
  std::mt19937 gen;
  explicit dice(std::uint32_t seed) : gen(seed) {}
  // 0 to n - 1.
  int below(int n) { return static_cast<int>(gen() % static_cast<std::uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  // The vector must not be empty, as below(0) would divide by zero. The result refers into the
  // vector, so with a temporary it must be copied within the same expression, as the callers do.
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
  }
};

TEST(stockSequence, booksHoldAfterEveryStep) {
  shop w;
  dice d(20261216);
  std::vector<std::string> stockKeys{w.keyA, w.keyB, "螺丝-M3"};
  // Reads the book at each call, so plans and batches from earlier steps can be drawn. The leading
  // "NONE" keeps the list from being empty and also supplies an id that does not exist.
  auto ids = [&](const char* list) {
    std::vector<std::string> out{"NONE"};
    auto b = w.book();
    if (b[list].is_array())
      for (auto& x : b[list]) out.push_back(x["id"].get<std::string>());
    return out;
  };
  // number(1, 12) gives "0", "13" or "x" in one draw out of ten each, and otherwise a value from 1
  // to 12.
  auto number = [&](int low, int high) {
    // Mostly in range, sometimes just outside it or no number at all.
    switch (d.below(10)) {
      case 0:
        return std::to_string(low - 1);
      case 1:
        return std::to_string(high + 1);
      case 2:
        return std::string("x");
      default:
        return std::to_string(low + d.below(high - low + 1));
    }
  };
  auto yes = [&] { return d.chance(85) ? "yes" : ""; };

  int refused = 0, done = 0;
  std::map<std::string, int> succeeded;
  for (int step = 0; step < 300; ++step) {
    fields f;
    std::string act;
    // Two of the eleven values lead to accept, so it is drawn twice as often as the others.
    switch (d.below(11)) {
      case 0: {
        act = "plan";
        auto plans = ids("plans");
        // The id is the product's for a new plan, or otherwise a plan's for an edit, possibly one
        // that does not exist.
        f = workshop::planForm(d.chance(70) ? w.cup : d.pick(plans), {{"target", number(1, 12)}});
        if (d.chance(70)) f.push_back({"useStock", "yes"});
        if (d.chance(50)) {
          f.push_back({"mode", "manual"});
          f.push_back({w.copies(1), std::to_string(d.below(7))});
          f.push_back({w.copies(2), std::to_string(d.below(4))});
        }
        break;
      }
      case 1:
        act = "loadplan";
        f = {{"act", act}, {"page", "plan"}, {"id", d.pick(ids("plans"))}, {"batch", number(1, 3)}, {"confirm", yes()}};
        break;
      case 2:
        act = "export";
        // Nothing is drawn here, so the outcome depends only on the state that earlier steps left.
        f = {{"act", act}, {"page", "queue"}, {"id", ""}, {"profile", "tk450-electric"}, {"skipHeadDetection", "yes"}};
        break;
      case 3:
      case 4: {
        act = "accept";
        f = {{"act", act}, {"page", "batch"}, {"id", d.pick(ids("batches"))}};
        // The three values are drawn separately, so a bad one can arrive together with good ones
        // and must stop the whole action.
        for (int i = 0; i < 3; ++i) f.push_back({"accepted_" + std::to_string(i), number(0, 5)});
        break;
      }
      case 5:
        act = "retry";
        f = {{"act", act}, {"page", "batch"}, {"id", d.pick(ids("batches"))}, {"confirm", yes()}};
        break;
      case 6:
        act = "reserve";
        f = {{"act", act}, {"page", "plan"}, {"id", d.pick(ids("plans"))}};
        break;
      case 7:
        act = "stock";
        f = {{"act", act},
             {"page", "stock"},
             {"id", ""},
             {"sku", d.chance(90) ? d.pick(stockKeys) : " "},
             {"quantity", number(0, 40)},
             {"unitprice", d.chance(50) ? "" : number(0, 5)}};
        break;
      case 8:
        act = "price";
        f = {{"act", act},
             {"page", "stock"},
             {"id", ""},
             {"sku", d.chance(50) ? "PLA #00AE42" : "配件/" + w.keyB},
             {"unitprice", number(0, 300)}};
        break;
      case 9:
        act = "finish";
        f = {{"act", act},
             {"page", "plan"},
             {"id", d.pick(ids("plans"))},
             {"units", number(1, 12)},
             {"cost", number(0, 100)},
             {"confirm", yes()}};
        break;
      case 10:
        act = "removeplan";
        f = {{"act", act}, {"page", "plan"}, {"id", d.pick(ids("plans"))}, {"confirm", yes()}};
        break;
    }
    // Taken right before the action, so any difference afterwards was made by that action.
    auto before = w.stateBytes();
    w.act(f);
    auto notice = w.notice();
    // The notice alone decides whether the step counts as refused. The state must then be
    // unchanged.
    if (notice.starts_with("操作未完成：")) {
      ++refused;
      ASSERT_TRUE(w.stateBytes() == before) << "step " << step << " " << act << ": " << notice;
    } else {
      ++succeeded[act];
      ++done;
    }
    // Checked after refused steps too. The test stops at the first broken step, so the message
    // names the action that caused it.
    ASSERT_EQ(booksWrong(w.docs()), "") << "step " << step << " " << act << " " << notice;
  }
  // The run reached every kind of action and the refusals, not only the failures.
  for (auto act : {"plan", "loadplan", "export", "accept", "retry", "reserve", "stock", "price", "finish"})
    EXPECT_GT(succeeded[act], 0) << act;
  EXPECT_GT(refused, 30);
  EXPECT_GT(done, 100);
}

}  // namespace
}  // namespace sf::app
