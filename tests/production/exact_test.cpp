// The exact mode of the planner: the fewest plates that cover every component's need, never more than the
// recommendation, equal to an exhaustive search where one is possible, with the least time among equals.
#include "production/exact.h"

#include <gtest/gtest.h>

#include <random>

#include "production/plans.h"
#include "workshop.h"

namespace sf::app {
namespace {

using production::coverProblem;

// The best choice by trying every copy count up to each plate's useful bound: (plates, seconds).
std::pair<std::int64_t, std::int64_t> exhaustive(const coverProblem& p) {
  std::size_t n = p.seconds.size();
  std::vector<std::int64_t> hi(n, 0), x(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t c = 0; c < p.need.size(); ++c)
      if (p.yield[c][i] > 0) hi[i] = std::max(hi[i], (p.need[c] + p.yield[c][i] - 1) / p.yield[c][i]);
  std::pair<std::int64_t, std::int64_t> best{INT64_MAX, INT64_MAX};
  for (;;) {
    bool ok = true;
    for (std::size_t c = 0; c < p.need.size() && ok; ++c) {
      std::int64_t made = 0;
      for (std::size_t i = 0; i < n; ++i) made += p.yield[c][i] * x[i];
      ok = made >= p.need[c];
    }
    if (ok) best = std::min(best, {production::plateCount(x), production::secondsOf(p, x)});
    std::size_t i = 0;
    while (i < n && x[i] == hi[i]) x[i++] = 0;
    if (i == n) return best;
    ++x[i];
  }
}

TEST(exactPlates, equalsAnExhaustiveSearchOnSmallProblems) {
  std::mt19937 rng(20261216);
  int checked = 0;
  for (int round = 0; round < 300; ++round) {
    coverProblem p;
    std::size_t plates = 2 + rng() % 3, components = 1 + rng() % 3;
    for (std::size_t i = 0; i < plates; ++i) p.seconds.push_back(600 * (1 + rng() % 6));
    for (std::size_t c = 0; c < components; ++c) {
      std::vector<std::int64_t> row;
      for (std::size_t i = 0; i < plates; ++i) row.push_back(rng() % 3 == 0 ? 0 : 1 + rng() % 4);
      if (std::all_of(row.begin(), row.end(), [](auto q) { return q == 0; })) row[rng() % plates] = 1 + rng() % 3;
      p.yield.push_back(row);
      p.need.push_back(1 + rng() % 12);
    }
    // Start from a wasteful choice: enough copies of every plate.
    std::vector<std::int64_t> start(plates, 12);
    auto answer = production::solveCover(p, start, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    SCOPED_TRACE(round);
    ASSERT_TRUE(answer.proven);
    auto best = exhaustive(p);
    EXPECT_EQ(production::plateCount(answer.copies), best.first);
    EXPECT_EQ(production::secondsOf(p, answer.copies), best.second);
    ++checked;
  }
  EXPECT_EQ(checked, 300);
}

// In-memory documents: one product whose components are printed, and single-plate slices yielding them.
struct randomShop {
  store::state s;
  json product;
  randomShop(std::mt19937& rng, int components, int plates) {
    s.Catalog = {{"entries", json::array()}};
    json assembly = json::array(), slices = json::array();
    for (int c = 0; c < components; ++c)
      assembly.push_back({{"code", std::string(1, char('A' + c))},
                          {"quantity", 1 + static_cast<int>(rng() % 3)},
                          {"colorIDs", json::array()}});
    for (int i = 0; i < plates; ++i) {
      auto id = "S" + std::to_string(i);
      s.Catalog["entries"].push_back({{"id", id}, {"name", id + ".3mf"}});
      json output = json::array();
      int kinds = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < kinds; ++k)
        output.push_back({{"code", std::string(1, char('A' + (rng() % components)))},
                          {"quantity", 1 + static_cast<int>(rng() % 8)},
                          {"colorIDs", json::array()}});
      slices.push_back({{"id", id},
                        {"plates", json::array({{{"number", 1},
                                                 {"seconds", 1200 + static_cast<int>(rng() % 6000)},
                                                 {"nozzle", "0.4"},
                                                 {"uses", json::array()},
                                                 {"output", output}}})}});
    }
    product = {{"id", "P"}, {"name", "套件"}, {"assembly", assembly}, {"slices", slices}};
  }

  // Units made per component code by these runs.
  std::map<std::string, std::int64_t> made(const json& runs) {
    std::map<std::string, std::int64_t> out;
    for (auto& r : runs)
      for (auto& sl : product["slices"])
        if (sl["id"] == r["id"]["slice"])
          for (auto& o : sl["plates"][0]["output"])
            out[o["code"].get<std::string>()] += o["quantity"].get<std::int64_t>() * r["copies"].get<std::int64_t>();
    return out;
  }
};

TEST(exactPlates, neverWorseThanTheRecommendationAndCoversWhatItCovers) {
  std::mt19937 rng(7);
  int better = 0;
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    int components = 2 + static_cast<int>(rng() % 25), plates = 4 + static_cast<int>(rng() % 37);
    randomShop shop(rng, components, plates);
    std::int64_t target = 1 + static_cast<std::int64_t>(rng() % 300);
    auto greedy = production::recommend(shop.s, shop.product, target, json(), false);
    ASSERT_TRUE(greedy);
    auto exact = production::fewestPlates(shop.s, shop.product, target, json());
    ASSERT_TRUE(exact);
    std::int64_t greedyPlates = 0;
    for (auto& r : *greedy) greedyPlates += r["copies"].get<std::int64_t>();
    EXPECT_EQ(exact->greedyPlates, greedyPlates);
    EXPECT_LE(exact->plates, greedyPlates);
    better += exact->plates < greedyPlates;
    // Everything the recommendation makes enough of, the exact runs make enough of too.
    auto byGreedy = shop.made(*greedy), byExact = shop.made(exact->runs);
    for (auto& c : shop.product["assembly"]) {
      auto code = c["code"].get<std::string>();
      auto need = target * c["quantity"].get<std::int64_t>();
      if (byGreedy[code] >= need) {
        EXPECT_GE(byExact[code], need) << code;
      }
    }
  }
  EXPECT_GT(better, 0);  // the point of the mode: some of these shops save plates
}

// A and B once per unit, 6 units; P1 makes A × 5 + B × 1 in 3,000 s, P2 A × 3 + B × 3 in 4,000 s. Both are
// worth 6 useful units at first; the recommendation takes the quicker P1 twice (10 A, 2 B) and then needs
// P2 twice more for B: 4 plates, where P2 × 2 alone makes all 12 parts.
TEST(exactPlates, savesPlatesWhereTheRecommendationDoesNot) {
  workshop w;
  auto kit = w.product("双色套件");
  w.act({{"act", "component"}, {"page", "product"}, {"id", kit}, {"code", "A"}, {"qty", "1"}});
  w.act({{"act", "component"}, {"page", "product"}, {"id", kit}, {"code", "B"}, {"qty", "1"}});
  auto slice = w.imported(sliceOf({plate(1, "3000"), plate(2, "4000")}), "套件.3mf");
  w.associate(kit, slice, "A=5 B=1\nA=3 B=3");
  ASSERT_EQ(w.notice(), "");

  auto few = w.planRecord(w.plan(kit, {{"mode", "few"}, {"target", "6"}}));
  auto exact = w.planRecord(w.plan(kit, {{"mode", "exact"}, {"target", "6"}}));
  std::int64_t fewPlates = 0, exactPlates = 0;
  for (auto& r : few["runs"]) fewPlates += r["copies"].get<std::int64_t>();
  for (auto& r : exact["runs"]) exactPlates += r["copies"].get<std::int64_t>();
  EXPECT_EQ(fewPlates, 4);
  EXPECT_EQ(exactPlates, 2);
  EXPECT_EQ(exact["exact"], (json{{"plates", 2}, {"greedyPlates", 4}, {"proven", true}}));
  auto s = w.docs();
  EXPECT_TRUE(production::summary(s, exact).ready);
  // The plan page says what the mode saved.
  auto page = w.get("/?page=plan&id=" + exact["id"].get<std::string>()).body();
  EXPECT_NE(page.find("精确最少盘数：2 盘，比逐次推荐少 2 盘"), std::string::npos) << page;
}

TEST(exactPlates, keepsTheBestFoundWhenTheTimeRunsOut) {
  std::mt19937 rng(3);
  randomShop shop(rng, 26, 40);
  auto exact = production::fewestPlates(shop.s, shop.product, 10000, json(), std::chrono::milliseconds(0));
  ASSERT_TRUE(exact);
  EXPECT_FALSE(exact->proven);
  EXPECT_EQ(exact->plates, exact->greedyPlates);  // nothing searched: the recommendation stands
  json plan = {{"exact", {{"plates", exact->plates}, {"greedyPlates", exact->greedyPlates}, {"proven", false}}}};
  EXPECT_EQ(production::exactNote(plan), "精确最少盘数：" + std::to_string(exact->plates) +
                                             " 盘，与逐次推荐相同（求解已到 200 毫秒时限，取已找到的最好结果）");
  EXPECT_EQ(production::exactNote(json::object()), "");
}

}  // namespace
}  // namespace sf::app
