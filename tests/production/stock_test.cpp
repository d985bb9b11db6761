// Stock, batches and costing through the real router: a plan's batch loaded, exported, accepted into
// stock and retried; reservations shared between plans; completion with the unit cost; batch costs.
#include "production/stock.h"

#include <gtest/gtest.h>

#include "shop.h"

namespace sf::app {
namespace {

TEST(stock, goodPlatesGoToStockAndThePlanHoldsOnlyWhatItNeeds) {
  shop w;
  // Ten units of A × 2: six prints of plate 1 make 24 A.
  auto first = w.manual(6, 0, 6);
  auto batch = w.printed(first, 1);
  ASSERT_FALSE(batch.empty());
  auto exported = w.batchRecord(batch);
  EXPECT_EQ(exported["plan"], first);
  EXPECT_EQ(exported["index"], 0);
  EXPECT_FALSE(exported.contains("materialCost")) << "no filament price and no cost per kilogram";

  EXPECT_EQ(w.accept(batch, {6}), "");
  EXPECT_EQ(w.stock(w.keyA), 24);
  auto plan = w.planRecord(first);
  EXPECT_EQ(plan["componentReserved"], json({{"A", 20}}));
  EXPECT_EQ(plan["reserved"], json({{w.keyA, 20}}));
  auto accepted = w.batchRecord(batch);
  EXPECT_EQ(accepted["state"], "已验收");
  EXPECT_EQ(accepted["accepted"], json({{"0", 6}}));
  EXPECT_EQ(booksWrong(w.docs()), "");

  // A second plan with the stock option gets the 4 free units, and the plan records them as its start.
  auto second = w.plan(w.cup, {{"useStock", "yes"}});
  plan = w.planRecord(second);
  EXPECT_EQ(plan["componentReserved"], json({{"A", 4}}));
  EXPECT_EQ(plan["initialStock"], json({{"A", 4}}));
  EXPECT_EQ(plan["reserved"], json({{w.keyA, 4}}));
  EXPECT_EQ(w.run("reserve", "plan", second), "") << "nothing more is free; reserving again is harmless";
  EXPECT_EQ(w.planRecord(second)["componentReserved"], json({{"A", 4}}));

  // 24 are held in all: the stock of A cannot be set below that.
  auto before = w.stateBytes();
  EXPECT_EQ(w.run("stock", "stock", "", {{"sku", w.keyA}, {"quantity", "23"}, {"unitprice", ""}}),
            "操作未完成：数量低于已预留库存");
  EXPECT_TRUE(w.stateBytes() == before);
  EXPECT_EQ(w.run("stock", "stock", "", {{"sku", " " + w.keyA + "\t"}, {"quantity", "24"}, {"unitprice", ""}}), "");
  EXPECT_FALSE(w.book().contains("prices")) << "an empty unit price leaves prices alone";

  // The stock page shows on hand, held and free per key.
  auto page = w.get("/?page=stock").body();
  EXPECT_NE(page.find("<td>" + w.keyA + "</td><td>24</td><td>24</td><td>0</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("PLA #00AE42"), std::string::npos) << "the filament without a price is suggested";
  EXPECT_NE(page.find("配件/" + w.keyB), std::string::npos) << "so is the bought part";
  EXPECT_NE(page.find("PLA #FFFFFF"), std::string::npos);
  EXPECT_EQ(booksWrong(w.docs()), "");
}

TEST(stock, finishTakesThePartsAndRecordsTheUnitCost) {
  shop w;
  auto first = w.manual(6, 0, 6);
  auto batch = w.printed(first, 1);
  ASSERT_EQ(w.accept(batch, {6}), "");
  auto second = w.plan(w.cup, {{"useStock", "yes"}});

  // A has 20 of 20 but B is not in stock yet.
  auto before = w.stateBytes();
  EXPECT_EQ(w.run("finish", "plan", first, {{"units", "10"}, {"cost", "40"}, {"confirm", "yes"}}),
            "操作未完成：组件 B 尚未到位");
  EXPECT_TRUE(w.stateBytes() == before);
  // The second plan holds 4 of the 20 A it needs: finishing it names A and changes nothing.
  EXPECT_EQ(w.run("finish", "plan", second, {{"units", "10"}, {"cost", "40"}, {"confirm", "yes"}}),
            "操作未完成：组件 A 尚未到位");
  EXPECT_TRUE(w.stateBytes() == before);

  EXPECT_EQ(w.run("stock", "stock", "", {{"sku", w.keyB}, {"quantity", "10"}, {"unitprice", "2.5"}}), "");
  EXPECT_EQ(w.book()["prices"], json({{"配件/" + w.keyB, 2.5}}));
  EXPECT_EQ(w.run("reserve", "plan", first), "");
  auto plan = w.planRecord(first);
  EXPECT_EQ(plan["componentReserved"], json({{"A", 20}, {"B", 10}}));
  EXPECT_EQ(plan["externalReady"], json({{"B", 10}}));
  EXPECT_EQ(plan["reserved"], json({{w.keyA, 20}, {w.keyB, 10}}));
  EXPECT_EQ(booksWrong(w.docs()), "");

  EXPECT_EQ(w.run("finish", "plan", first, {{"units", "10"}, {"cost", "40"}, {"confirm", "yes"}}), "");
  plan = w.planRecord(first);
  EXPECT_EQ(plan["finishedUnits"], 10);
  EXPECT_DOUBLE_EQ(plan["actualUnitCost"].get<double>(), 6.5);
  EXPECT_EQ(w.stock(w.keyA), 4);
  EXPECT_EQ(w.stock(w.keyB), 0);
  EXPECT_EQ(production::reserved(w.docs(), w.keyA, ""), 4) << "the finished plan holds nothing any more";
  EXPECT_EQ(booksWrong(w.docs()), "");

  auto page = w.get("/?page=plan&id=" + first).body();
  EXPECT_NE(page.find("已完工 10 件　单件成本 6.50 元"), std::string::npos) << page;
  EXPECT_EQ(page.find("记录完工"), std::string::npos) << "a finished plan offers no forms";
  EXPECT_EQ(w.run("finish", "plan", first, {{"units", "1"}, {"cost", "0"}, {"confirm", "yes"}}),
            "操作未完成：计划或合格数量无效");
}

TEST(stock, retryQueuesWhatWasNotGood) {
  shop w;
  // One rack of 7: plate 1 × 5 and plate 2 × 2.
  auto id = w.manual(5, 2, 7);
  auto batch = w.printed(id, 1);
  ASSERT_FALSE(batch.empty());
  EXPECT_EQ(w.batchRecord(batch)["rows"].size(), 2u);
  auto page = w.get("/?page=batch&id=" + batch).body();
  EXPECT_NE(page.find("name=\"accepted_1\" value=\"\""), std::string::npos) << page;

  EXPECT_EQ(w.accept(batch, {3, 2}), "");
  // 3 × 4 + 2 × 3 = 18 A, all needed by the plan (20).
  EXPECT_EQ(w.stock(w.keyA), 18);
  EXPECT_EQ(w.planRecord(id)["componentReserved"], json({{"A", 18}}));
  EXPECT_EQ(w.accept(batch, {5, 2}), "操作未完成：该批次已经验收或不存在");

  auto queue = w.docs().Queue;  // the export left the plan's batch in the queue
  ASSERT_EQ(w.run("retry", "batch", batch), "操作未完成：请确认替换当前队列");
  auto options = w.batchRecord(batch)["options"];
  auto r = w.act({{"act", "retry"}, {"page", "batch"}, {"id", batch}, {"confirm", "yes"}});
  EXPECT_EQ(w.notice(), "");
  EXPECT_EQ(r.sentHeader().get("Location"), "/?page=queue&id=");
  auto q = w.docs().Queue;
  ASSERT_EQ(q["rows"].size(), 1u) << q.dump();
  EXPECT_EQ(q["rows"][0]["plate"], 1);
  EXPECT_EQ(q["rows"][0]["copies"], 2);
  EXPECT_EQ(q["options"], options);
  EXPECT_EQ(q["planID"], id);
  EXPECT_EQ(q["printer"], "DEV-1");
  EXPECT_EQ(q["batch"], 0);

  // The retried plates go out as a batch of the plan again; once good, the plan has its 20 and 6 spare.
  auto again = w.exportQueue();
  EXPECT_EQ(w.accept(again, {2}), "");
  EXPECT_EQ(w.stock(w.keyA), 26);
  EXPECT_EQ(w.planRecord(id)["componentReserved"], json({{"A", 20}}));
  EXPECT_EQ(production::reserved(w.docs(), w.keyA, ""), 20);
  EXPECT_EQ(w.run("retry", "batch", again, {{"confirm", "yes"}}), "操作未完成：没有需要补打的打印盘");
  EXPECT_EQ(booksWrong(w.docs()), "");

  page = w.get("/?page=plan&id=" + id).body();
  EXPECT_NE(page.find("/?page=batch&amp;id=" + again), std::string::npos) << "the plan lists its batches";
}

TEST(stock, loadplanPicksTheBatchByNumber) {
  shop w;
  // Rack of 5, plate 1 × 12 then plate 2 × 3: {[1×5], 2} then {[1×2, 2×3], 1}.
  auto id = w.manual(12, 3, 5);
  auto s = w.docs();
  s.Queue = {{"rows", json::array({{{"slice", w.slice}, {"plate", 2}, {"copies", 1}}})},
             {"options", {{"profile", "tk450-mechanical"}, {"bedTarget", 60}, {"skipHeadDetection", false}}},
             {"note", "old"}};
  w.save(s);
  EXPECT_EQ(w.run("loadplan", "plan", id, {{"batch", "3"}}), "操作未完成：请确认替换当前队列");
  auto r = w.act({{"act", "loadplan"}, {"page", "plan"}, {"id", id}, {"batch", "3"}, {"confirm", "yes"}});
  EXPECT_EQ(w.notice(), "");
  EXPECT_EQ(r.sentHeader().get("Location"), "/?page=queue&id=");
  auto q = w.docs().Queue;
  EXPECT_EQ(q, json::parse(R"({"rows":[{"slice":")" + w.slice + R"(","plate":1,"copies":2},
                                        {"slice":")" +
                           w.slice + R"(","plate":2,"copies":3}],
                               "options":{"profile":"tk450-electric","finalSwap":false,"waitSeconds":0,
                                          "skipHeadDetection":false},
                               "planID":")" +
                           id + R"(","printer":"DEV-1","batch":2})"));
  EXPECT_EQ(w.run("loadplan", "plan", id, {{"batch", "2"}, {"confirm", "yes"}}), "");
  EXPECT_EQ(w.docs().Queue["rows"], json::parse(R"([{"slice":")" + w.slice + R"(","plate":1,"copies":5}])"));
  EXPECT_EQ(w.docs().Queue["options"].count("skipHeadDetection"), 1u) << "carried over again";
  EXPECT_EQ(w.docs().Queue["batch"], 1);
  auto before = w.stateBytes();
  EXPECT_EQ(w.run("loadplan", "plan", id, {{"batch", "4"}, {"confirm", "yes"}}), "操作未完成：批次号超出范围");
  EXPECT_TRUE(w.stateBytes() == before);

  // The plan linked to the queue can neither be removed nor edited; another plan can be removed.
  EXPECT_EQ(w.run("removeplan", "plan", id, {{"confirm", "yes"}}), "操作未完成：当前队列关联了此计划");
  auto other = w.manual(1, 0, 5);
  auto removed = w.act({{"act", "removeplan"}, {"page", "plan"}, {"id", other}, {"confirm", "yes"}});
  EXPECT_EQ(w.notice(), "");
  EXPECT_EQ(removed.sentHeader().get("Location"), "/?page=plans&id=");
  EXPECT_TRUE(w.planRecord(other).is_null());
  EXPECT_FALSE(w.planRecord(id).is_null());
}

TEST(stock, editingAPlanGivesBackItsOldReservation) {
  shop w;
  ASSERT_EQ(w.run("stock", "stock", "", {{"sku", w.keyA}, {"quantity", "30"}, {"unitprice", ""}}), "");
  auto id = w.plan(w.cup, {{"useStock", "yes"}});
  EXPECT_EQ(w.planRecord(id)["reserved"], json({{w.keyA, 20}}));
  // Twelve units now: the plan's own 20 do not count against it, so it holds 24, not 10.
  ASSERT_EQ(w.plan(id, {{"useStock", "yes"}, {"target", "12"}}), id);
  EXPECT_EQ(w.planRecord(id)["reserved"], json({{w.keyA, 24}}));
  EXPECT_EQ(w.planRecord(id)["initialStock"], json({{"A", 24}}));
  EXPECT_EQ(w.planRecord(id)["runs"], json::array()) << "stock covers the whole need";
  auto other = w.plan(w.cup, {{"useStock", "yes"}});
  EXPECT_EQ(w.planRecord(other)["reserved"], json({{w.keyA, 6}}));
  // Without the stock option the edited plan lets go of everything.
  ASSERT_EQ(w.plan(id, {{"mode", "few"}}), id);
  EXPECT_TRUE(w.planRecord(id)["reserved"].is_null());
  EXPECT_EQ(production::reserved(w.docs(), w.keyA, ""), 6);
  EXPECT_EQ(booksWrong(w.docs()), "");
}

// Plate 1 uses PLA #00AE42 10 g and PETG #ffffff 5 g (15 g in all); plate 2 has a use of 0 g (12 g in all).
test::sliceShape twoColours() {
  auto p1 = plate(1, "3600"), p2 = plate(2, "1800");
  p1.filaments[0].usedG = "10";
  p1.filaments.push_back(test::filamentShape{"2", "PETG", "#ffffff", "5", "1"});
  p1.weight = "15";
  p2.filaments[0].usedG = "0";
  p2.weight = "12";
  return sliceOf({p1, p2});
}

TEST(stock, batchCostFromFilamentPricesOrTheProductRate) {
  shop w(twoColours());
  auto rows = [&](int p1, int p2) {
    json out = json::array();
    if (p1) out.push_back({{"slice", w.slice}, {"plate", 1}, {"copies", p1}});
    if (p2) out.push_back({{"slice", w.slice}, {"plate", 2}, {"copies", p2}});
    return out;
  };
  auto id = w.manual(3, 0, 9, {{"target", "6"}});
  auto s = w.docs();
  auto plan = w.planRecord(id);
  EXPECT_FALSE(production::batchCost(s, plan, rows(3, 0))) << "no price and no rate";
  EXPECT_TRUE(production::batchCost(s, plan, json::array())) << "nothing to print costs nothing";

  struct row {
    json prices;      // Book "prices" (the plan has no snapshot)
    json rate;        // the snapshot's "costPerKilogram"
    int p1, p2;       // copies
    double expected;  // < 0: cannot be priced
  } cases[] = {
      // 3 × (100 × 10 + 200 × 5) / 1000: prices keyed by type and the colour in upper case.
      {{{"PLA #00AE42", 100}, {"PETG #FFFFFF", 200}}, nullptr, 3, 0, 6},
      {{{"PLA #00AE42", 100}}, nullptr, 3, 0, -1},
      // The unpriced use falls back to the product's rate: 3 × (1 + 50 × 5 / 1000).
      {{{"PLA #00AE42", 100}}, 50, 3, 0, 3.75},
      // A use of 0 g: the whole plate at the rate by the plate's weight, 2 × 50 × 12 / 1000.
      {{{"PLA #00AE42", 100}}, 50, 0, 2, 1.2},
      {{{"PLA #00AE42", 100}}, nullptr, 0, 2, -1},
      {{{"PLA #00AE42", 100}, {"PETG #FFFFFF", 200}}, 50, 1, 1, 2 + 0.6},
  };
  for (auto& c : cases) {
    s.Book["prices"] = c.prices;
    plan["snapshot"]["costPerKilogram"] = c.rate;
    if (c.rate.is_null()) plan["snapshot"].erase("costPerKilogram");
    auto cost = production::batchCost(s, plan, rows(c.p1, c.p2));
    if (c.expected < 0)
      EXPECT_FALSE(cost) << c.prices.dump() << " " << c.p1 << " " << c.p2;
    else
      EXPECT_NEAR(cost.value_or(-1), c.expected, 1e-9) << c.prices.dump() << " " << c.p1 << " " << c.p2;
  }
  // The plan's price snapshot wins over Book "prices".
  plan["priceSnapshot"] = {{"PLA #00AE42", 1000}, {"PETG #FFFFFF", 1000}};
  EXPECT_NEAR(production::batchCost(s, plan, rows(1, 0)).value_or(-1), 15, 1e-9);
  // A row whose plate is not a candidate of the product cannot be priced.
  EXPECT_FALSE(production::batchCost(s, plan, json::array({{{"slice", "GONE"}, {"plate", 1}, {"copies", 1}}})));

  // Through an export: prices set on the stock page before the plan go into its snapshot and the batch.
  ASSERT_EQ(w.run("price", "stock", "", {{"sku", " PLA #00AE42 "}, {"unitprice", "100"}}), "");
  ASSERT_EQ(w.run("price", "stock", "", {{"sku", "PETG #FFFFFF"}, {"unitprice", "200"}}), "");
  EXPECT_EQ(w.book()["prices"], json({{"PLA #00AE42", 100}, {"PETG #FFFFFF", 200}}));
  auto priced = w.manual(3, 0, 9, {{"target", "6"}});
  auto batch = w.printed(priced, 1);
  EXPECT_NEAR(w.batchRecord(batch)["materialCost"].get<double>(), 6, 1e-9);
  auto page = w.get("/?page=batch&id=" + batch).body();
  EXPECT_NE(page.find("耗材成本 6.00 元"), std::string::npos) << page;
  EXPECT_EQ(w.run("retry", "batch", batch, {{"confirm", "yes"}}), "操作未完成：请先验收批次");
}

// The acceptance steps the action cannot reach: good plates missing or out of range.
TEST(stock, acceptChecksEveryRow) {
  shop w;
  auto id = w.manual(5, 2, 7);
  auto batch = w.printed(id, 1);
  auto s = w.docs();
  auto* b = doc::byID(s.Book["batches"], batch);
  ASSERT_TRUE(b);
  for (auto good : {std::vector<std::int64_t>{5}, {5, 3}, {-1, 2}})
    EXPECT_EQ(production::accept(s, b, good).error().message, "请逐项填写合格盘数");
  EXPECT_FALSE(production::accept(s, nullptr, {}));
}

}  // namespace
}  // namespace sf::app
