// The stock tests' shop: a product "杯垫" of component A × 2 (printed) and B × 1 (bought), a slice whose
// plate 1 yields A × 4 and plate 2 A × 3, and the steps a user takes from plan to finished units, each
// through the real router.
#pragma once

#include <string>
#include <vector>

#include "ledger.h"
#include "workshop.h"

namespace sf::app {

struct shop : workshop {
  std::string cup, slice, keyA, keyB;

  explicit shop(test::sliceShape plates = sliceOf({plate(1, "3600"), plate(2, "1800")})) {
    cup = product("杯垫", {{"A", "printed"}, {"B", "external"}}, {{"A", "2"}});
    slice = imported(plates, "杯垫.3mf");
    associate(cup, slice, "A=4\nA=3");
    EXPECT_EQ(notice(), "");
    keyA = cup + "/A";
    keyB = cup + "/B";
  }

  std::string copies(int plate) const { return "copies_" + slice + "_" + std::to_string(plate); }

  // A plan of typed-in runs: plate 1 × p1 and plate 2 × p2, the rack holding `capacity` plates.
  std::string manual(int p1, int p2, int capacity, const fields& more = {}) {
    fields f{{"mode", "manual"},
             {copies(1), std::to_string(p1)},
             {copies(2), std::to_string(p2)},
             {"capacity", std::to_string(capacity)}};
    f.insert(f.end(), more.begin(), more.end());
    return plan(cup, f);
  }

  // Posts a production action and gives the notice it left.
  std::string run(const std::string& act, const std::string& page, const std::string& id, const fields& more = {}) {
    fields f{{"act", act}, {"page", page}, {"id", id}};
    f.insert(f.end(), more.begin(), more.end());
    this->act(f);
    return notice();
  }

  // Exports the queue as it stands and gives the new batch's id ("" when refused).
  std::string exportQueue() {
    auto w = post("act=export&page=queue&id=&profile=tk450-electric&skipHeadDetection=yes");
    auto location = w.sentHeader().get("Location");
    EXPECT_TRUE(location.starts_with("/?page=result&id=")) << a.notice;
    if (!location.starts_with("/?page=result&id=")) return {};
    return location.substr(std::string("/?page=result&id=").size());
  }

  // Loads batch n of the plan and exports it.
  std::string printed(const std::string& plan, int n) {
    EXPECT_EQ(run("loadplan", "plan", plan, {{"batch", std::to_string(n)}, {"confirm", "yes"}}), "");
    return exportQueue();
  }

  std::string accept(const std::string& batch, const std::vector<int>& good) {
    fields f;
    for (std::size_t i = 0; i < good.size(); ++i)
      f.push_back({"accepted_" + std::to_string(i), std::to_string(good[i])});
    return run("accept", "batch", batch, f);
  }

  json batchRecord(const std::string& id) {
    auto b = book();
    for (auto& x : b["batches"])
      if (x["id"] == id) return x;
    return nullptr;
  }
  std::int64_t stock(const std::string& key) {
    auto b = book();
    return b["stock"].contains(key) ? b["stock"][key].get<std::int64_t>() : 0;
  }
};

}  // namespace sf::app
