// Plans through the real router with imported slices: recommendation, batches, summary and overlap.
#include "production/plans.h"

#include <gtest/gtest.h>

#include "workshop.h"

namespace sf::app {
namespace {

// Joins the runs in plan order as "abcd_1x5 abcd_2x3": the first four characters of the slice id,
// the plate and the copies. The id is cut short, so two slices whose ids begin with the same four
// characters would look alike.
std::string runsOf(const json& plan) {
  std::string out;
  for (auto& r : plan["runs"])
    out += (out.empty() ? "" : " ") + r["id"]["slice"].get<std::string>().substr(0, 4) + "_" +
           std::to_string(r["id"]["plate"].get<int>()) + "x" + std::to_string(r["copies"].get<int>());
  return out;
}

// Shapes of groups as "[plate×n plate×n]×repeat".
std::string shapes(const std::vector<production::group>& gs) {
  // Each bracket is one kind of batch and the factor behind it is how often that batch is loaded
  // in a row. Twelve copies of plate 1 on a rack of five therefore start with "[1×5]×2", and the
  // two left over open another bracket.
  std::string out;
  for (auto& g : gs) {
    out += "[";
    for (std::size_t i = 0; i < g.Rows.size(); ++i)
      out += (i ? " " : "") + std::to_string(g.Rows[i]["plate"].get<int>()) + "×" +
             std::to_string(g.Rows[i]["copies"].get<int>());
    out += "]×" + std::to_string(g.Repeat);
  }
  return out;
}

// Component A × 2 per unit; P1 gives A × 4 in 3,600 s, P2 A × 3 in 1,800 s.
struct worked : workshop {
  std::string cup, slice;
  worked() {
    cup = product("杯垫");
    // The product already has component A with quantity 1, so this edits A and adds nothing.
    act({{"act", "component"}, {"page", "product"}, {"id", cup}, {"code", "A"}, {"qty", "2"}});
    slice = imported(sliceOf({plate(1, "3600"), plate(2, "1800")}), "杯垫.3mf");
    // One yield line per plate, in plate order: plate 1 gives four A and plate 2 gives three.
    associate(cup, slice, "A=4\nA=3");
    EXPECT_EQ(notice(), "");
  }
  // Builds the same shortened prefix as runsOf, so that expectations can be put together as p(1) +
  // "x5".
  std::string p(int plate) const { return slice.substr(0, 4) + "_" + std::to_string(plate); }
};

// The target of 10 units needs 20 A. The few mode takes the plate with the highest yield: 20 / 4 =
// 5 copies of P1, 18,000 s. The fast mode compares seconds per component, 900 for P1 against 600
// for P2, and takes 20 / 3 rounded up = 7 copies of P2, 12,600 s.
TEST(plans, recommendationFewAndFast) {
  worked w;
  auto few = w.planRecord(w.plan(w.cup, {{"mode", "few"}}));
  EXPECT_EQ(runsOf(few), w.p(1) + "x5");
  auto fast = w.planRecord(w.plan(w.cup, {{"mode", "fast"}}));
  EXPECT_EQ(runsOf(fast), w.p(2) + "x7");
  auto s = w.docs();
  auto sum = production::summary(s, fast);
  EXPECT_EQ(sum.plates, 7);
  // Made against needed: 7 × 3 = 21 of 10 × 2 = 20. A surplus does not keep the plan from being
  // ready.
  EXPECT_EQ(sum.text, "A 21/20");
  EXPECT_TRUE(sum.ready);
  // 12,600 s of printing; 7 plates in batches of 5 and 2 with 60 s per change, no change after the last.
  EXPECT_EQ(sum.batches, 2);
  // Each batch leaves out the change after its own last plate, so 7 plates in 2 batches have 7 − 2
  // = 5 changes, not 6.
  EXPECT_DOUBLE_EQ(sum.seconds, 12600 + 5 * 60);

  // The plan as saved: the machine, the snapshot and the printer as typed.
  EXPECT_EQ(fast["target"], 10);
  // The typed device serves as both name and id here. A device found in the monitor data gets its
  // name from there, as printerFromTheMonitorAndEditing shows.
  EXPECT_EQ(fast["printer"], "DEV-1");
  EXPECT_EQ(fast["printerID"], "DEV-1");
  EXPECT_EQ(fast["printerModel"], "A1");
  EXPECT_EQ(fast["machine"], json::parse(R"({"profile":"tk450-electric","capacity":5,"finalSwap":false,"wait":0,
                                             "changeSeconds":60})"));
  // The plan carries the full product record from the moment of planning. Batching reads yields
  // and nozzles from this copy, so later product edits do not alter a saved plan.
  EXPECT_EQ(fast["snapshot"], w.productRecord(w.cup));
  // An option that was not used leaves its key out of the record, which differs from a stored null
  // or empty object.
  EXPECT_FALSE(fast.contains("initialStock")) << "the stock option was off";
  EXPECT_FALSE(fast.contains("priceSnapshot"));
}

TEST(plans, tieBreaksAndCoveredNeed) {
  workshop w;
  auto id = w.product("杯垫");
  // Equal score and surplus: the faster plate wins; with equal seconds too, the earlier one.
  auto slow = w.imported(sliceOf({plate(1, "900"), plate(2, "600"), plate(3, "600")}), "三盘.3mf");
  w.associate(id, slow, "A=2\nA=2\nA=2");
  auto s = w.docs();
  auto product = w.productRecord(id);
  // The null argument means no stock and false selects the few mode. Four units need two copies of
  // whichever plate is taken, with no surplus. Plate 2 beats plate 1 on seconds, 600 against 900,
  // and plate 3 on position.
  auto runs = production::recommend(s, product, 4, nullptr, false);
  // Reading the runs from a failed result would be undefined, so the test has to stop here on an
  // error.
  ASSERT_TRUE(runs);
  EXPECT_EQ(*runs, json::parse(R"([{"id":{"slice":")" + slow + R"(","plate":2},"copies":2}])"));
  // Less surplus beats fewer seconds: one unit comes from the slow single plate, not from a double one.
  auto small = w.imported(sliceOf({plate(1, "5000")}), "小.3mf");
  w.associate(id, small, "A=1");
  // The association was saved through the router, so both the documents and the product record
  // must be read again before recommend can see the new slice.
  s = w.docs();
  product = w.productRecord(id);
  // With a need of 1, a double plate is no more useful than a single one and leaves one A over.
  // The single plate wins although it takes 5,000 s instead of 600 s.
  runs = production::recommend(s, product, 1, nullptr, false);
  EXPECT_EQ(runsOf(json{{"runs", *runs}}), small.substr(0, 4) + "_1x1");
  // Copies round up: three units take two double plates.
  runs = production::recommend(s, product, 3, nullptr, false);
  // The copies are worked out once for the chosen plate, 3 / 2 rounded up = 2. The last unit is
  // not given to the single plate, although that would avoid the surplus.
  EXPECT_EQ(runsOf(json{{"runs", *runs}}), slow.substr(0, 4) + "_2x2");

  // Stock that covers the whole need leaves nothing to print, and such a plan is not ready.
  for (bool fast : {false, true}) {
    runs = production::recommend(s, product, 10, json{{"A", 10}}, fast);
    // A covered need is a valid result with an empty list, not an error.
    EXPECT_EQ(*runs, json::array());
  }
  auto plan = w.planRecord(w.plan(id));
  // The saved plan is altered only in memory: without runs, the ten A in stock alone make up the
  // 10/10, so readiness must depend on having something to print.
  plan["runs"] = json::array();
  plan["initialStock"] = {{"A", 10}};
  auto sum = production::summary(s, plan);
  EXPECT_EQ(sum.plates, 0);
  EXPECT_EQ(sum.text, "A 10/10");
  EXPECT_FALSE(sum.ready);
}

TEST(plans, batchesByCapacityNozzleAndSlotMaterial) {
  worked w;
  // Manual runs of 12 × P1 and 3 × P2 with a rack of 5.
  auto id =
      w.plan(w.cup, {{"mode", "manual"}, {"copies_" + w.slice + "_1", "12"}, {"copies_" + w.slice + "_2", " 3 "}});
  auto plan = w.planRecord(id);
  EXPECT_EQ(runsOf(plan), w.p(1) + "x12 " + w.p(2) + "x3");
  auto s = w.docs();
  auto cut = production::groups(s, plan);
  ASSERT_TRUE(cut) << cut.error().message;
  // Runs are cut in order: 5 + 5 of P1 fill two batches, then the remaining 2 share the third with
  // the 3 of P2.
  EXPECT_EQ(shapes(*cut), "[1×5]×2[1×2 2×3]×1");
  auto sum = production::summary(s, plan);
  EXPECT_EQ(sum.batches, 3);
  // 43,200 + 5,400 + 720 = 49,320 s, which is the 13.7 hours shown on the page below.
  EXPECT_DOUBLE_EQ(sum.seconds, 12 * 3600 + 3 * 1800 + (15 - 3) * 60) << "15 − 3 changes";
  // With the final swap the last plate of each batch is changed too, so all 15 plates count, and
  // the wait is added to each change: 60 + 30 = 90 s.
  plan["machine"]["finalSwap"] = true;
  plan["machine"]["wait"] = 30;
  EXPECT_DOUBLE_EQ(production::summary(s, plan).seconds, 12 * 3600 + 3 * 1800 + 15 * 90);

  // The page shows the stored plan, so the machine values changed above in the local copy have no
  // effect on it. The 57 is 12 × 4 + 3 × 3.
  auto page = w.get("/?page=plan&id=" + id).body();
  EXPECT_NE(page.find("15 盘 · 13.7 小时 · 3 批　A 57/20"), std::string::npos) << page;
  EXPECT_NE(page.find("<td>1–2</td><td>杯垫.3mf · 第 1 盘 × 5</td>"), std::string::npos);
  EXPECT_NE(page.find("<td>3</td><td>杯垫.3mf · 第 1 盘 × 2　杯垫.3mf · 第 2 盘 × 3</td>"), std::string::npos);

  // Slot 1 in another colour, or another nozzle, never shares a batch.
  auto other = w.imported(
      sliceOf({plate(1, "600", "0.4", "#ff0000"), plate(2, "600", "0.6"), plate(3, "600", "0.4", "#00ae42")}),
      "混.3mf");
  w.associate(w.cup, other, "A=1\nA=1\nA=1");
  // The yields and nozzles of a run are looked up in the snapshot, so the local plan needs one
  // that already holds the new slice.
  plan["snapshot"] = w.productRecord(w.cup);
  struct row {
    std::string name;
    std::vector<std::pair<std::string, int>> runs;  // slice id, plate, copies
    // Copies of the run at the same index in runs, not plate numbers.
    std::vector<int> plates;
    std::string shapes;
  } rows[] = {
      {"red after green", {{w.slice, 1}, {other, 1}}, {2, 2}, "[1×2]×1[1×2]×1"},
      {"0.6 after 0.4", {{w.slice, 1}, {other, 2}}, {2, 2}, "[1×2]×1[2×2]×1"},
      {"same material in lower case", {{w.slice, 1}, {other, 3}}, {2, 2}, "[1×2 3×2]×1"},
  };
  // Each row has 2 + 2 = 4 plates, which would fit the rack of five. Any split therefore comes
  // from the nozzle or the material, not from capacity.
  for (auto& r : rows) {
    json runs = json::array();
    for (std::size_t i = 0; i < r.runs.size(); ++i)
      runs.push_back({{"id", {{"slice", r.runs[i].first}, {"plate", r.runs[i].second}}}, {"copies", r.plates[i]}});
    plan["runs"] = runs;
    s = w.docs();
    auto g = production::groups(s, plan);
    ASSERT_TRUE(g) << r.name;
    EXPECT_EQ(shapes(*g), r.shapes) << r.name;
  }
}

TEST(plans, batchingFailures) {
  worked w;
  // The recommended plan has a single run of plate 1, so the rows below can damage run 0 and the
  // first plate of the snapshot and be sure that they meet.
  auto id = w.plan(w.cup);
  auto s = w.docs();
  auto base = w.planRecord(id);
  struct row {
    std::string name;
    std::function<void(json&)> change;
    std::string failure;
  } rows[] = {
      {"capacity 0", [](json& p) { p["machine"]["capacity"] = 0; }, "请在计划中确认设备和盘架容量"},
      {"capacity 100", [](json& p) { p["machine"]["capacity"] = 100; }, "请在计划中确认设备和盘架容量"},
      {"snapshot lacks the component", [](json& p) { p["snapshot"]["assembly"] = json::parse(R"([{"code":"B"}])"); },
       "计划的切片或组件配色已失效"},
      {"unknown plate", [](json& p) { p["runs"][0]["id"]["plate"] = 9; }, "计划的切片或组件配色已失效"},
      {"no nozzle", [](json& p) { p["snapshot"]["slices"][0]["plates"][0]["nozzle"] = ""; },
       "请重新关联切片以确认喷嘴"},
      {"copies 0", [](json& p) { p["runs"][0]["copies"] = 0; }, "排产次数超出范围"},
      {"copies above 100,000,000", [](json& p) { p["runs"][0]["copies"] = 100000001; }, "排产次数超出范围"},
  };
  for (auto& r : rows) {
    // A fresh copy for each row, so that a failure has just the one cause the row names.
    auto plan = base;
    r.change(plan);
    auto g = production::groups(s, plan);
    ASSERT_FALSE(g) << r.name;
    EXPECT_EQ(g.error().message, r.failure) << r.name;
    // summary has no error to return: where batching fails, it reports a plan that is not ready
    // and has no batches.
    auto sum = production::summary(s, plan);
    EXPECT_FALSE(sum.ready) << r.name;
    EXPECT_EQ(sum.batches, 0) << r.name;
  }

  // On the page: a plan whose snapshot lost the component offers no batch to load.
  EXPECT_NE(w.get("/?page=plan&id=" + id).body().find("载入打印队列"), std::string::npos);
  auto docs = w.docs();
  // The snapshot is changed directly in the book, because editing the product would not reach it.
  // The run of A no longer resolves, so the page counts no plates and shows only the need for B, 1
  // × 10.
  for (auto& p : docs.Book["plans"]) p["snapshot"]["assembly"] = json::parse(R"([{"code":"B","quantity":1}])");
  w.save(docs);
  auto page = w.get("/?page=plan&id=" + id).body();
  EXPECT_EQ(page.find("载入打印队列"), std::string::npos);
  EXPECT_NE(page.find("0 盘 · 0.0 小时 · 0 批　B 0/10"), std::string::npos) << page;
}

TEST(plans, overlapOnOneDevice) {
  worked w;
  auto lamp = w.product("台灯");
  // The lamp uses the same slice with its own yields, so plans of two products can meet on one
  // device.
  w.associate(lamp, w.slice, "A=1\nA=1");
  // A change time of 0 makes the plan last exactly its printing time, so its end can be computed
  // to the second below.
  auto first = w.plan(w.cup, {{"change", "0"}});  // 5 × 3,600 s from 08:00
  auto second = w.plan(lamp, {{"change", "0"}, {"target", "1"}});
  auto elsewhere = w.plan(lamp, {{"printer", "DEV-2"}});
  auto s = w.docs();
  auto one = w.planRecord(first);
  auto end = one["date"].get<std::int64_t>() + 5 * 3600;
  for (auto& p : s.Book["plans"])
    if (p["id"] == second) p["date"] = end - 1;
  // planRecord reads the stored book, so the moved date must be saved before overlap is asked.
  w.save(s);
  s = w.docs();
  // overlap returns the product name of the conflicting plan, and the conflict is seen from both
  // sides. An empty string means no conflict.
  EXPECT_EQ(production::overlap(s, w.planRecord(first)), "台灯");
  EXPECT_EQ(production::overlap(s, w.planRecord(second)), "杯垫");
  EXPECT_EQ(production::overlap(s, w.planRecord(elsewhere)), "");
  auto page = w.get("/?page=plan&id=" + first).body();
  EXPECT_NE(page.find("5 盘 · 5.0 小时 · 1 批　A 20/20　时间冲突：台灯"), std::string::npos) << page;

  // Starting exactly at the end is no conflict; a finished plan never conflicts.
  for (auto& p : s.Book["plans"])
    if (p["id"] == second) p["date"] = end;
  w.save(s);
  s = w.docs();
  EXPECT_EQ(production::overlap(s, w.planRecord(first)), "");
  // The date goes back into the conflicting second, so that only the finished units can explain
  // why the conflict is gone.
  for (auto& p : s.Book["plans"])
    if (p["id"] == second) p["date"] = end - 1, p["finishedUnits"] = 1;
  w.save(s);
  s = w.docs();
  EXPECT_EQ(production::overlap(s, w.planRecord(first)), "");
}

TEST(plans, printerFromTheMonitorAndEditing) {
  worked w;
  // The model with a maker's name and spaces around it must still count as an A1, and the entry
  // that is not an object must not break the lookup or the device list.
  w.a.monitor = account::monitorCache{json::parse(R"({"printers":[
      {"deviceID":"A1-01","name":"一号机","model":" Bambu Lab A1 "},
      {"deviceID":"P1-01","name":"P1S","model":"P1S"},"junk"]})")};
  auto id = w.plan(w.cup, {{"printer", " A1-01 "}, {"final", "yes"}, {"useStock", "yes"}});
  auto plan = w.planRecord(id);
  EXPECT_EQ(plan["printer"], "一号机");
  EXPECT_EQ(plan["printerID"], "A1-01");
  EXPECT_EQ(plan["machine"]["finalSwap"], true);
  // planForm only builds the fields. Posting them with act leaves the refusal to be checked by its
  // notice.
  w.act(w.planForm(w.cup, {{"printer", "P1-01"}}));
  EXPECT_EQ(w.notice(), "操作未完成：当前换盘套件仅支持 A1");

  // The planner suggests the monitor's devices and offers the modes; a new plan is recommended.
  auto planner = w.get("/?page=planner&id=" + w.cup).body();
  EXPECT_NE(planner.find("<datalist id=\"devices\"><option value=\"A1-01\">一号机</option><option value=\"P1-01\">P1S"),
            std::string::npos)
      << planner;
  EXPECT_NE(
      planner.find("<option value=\"few\" selected>优先减少盘数</option><option value=\"fast\">优先缩短用时</option>"
                   "<option value=\"manual\">手动指定盘数</option>"),
      std::string::npos);
  EXPECT_NE(planner.find("name=\"useStock\" value=\"yes\" checked"), std::string::npos);

  // Editing keeps the id and the old snapshot, even after the product changed, and moves the plan last.
  auto other = w.plan(w.cup);
  w.act({{"act", "component"}, {"page", "product"}, {"id", w.cup}, {"code", "A"}, {"qty", "3"}});
  auto editor = w.get("/?page=planner&id=" + id).body();
  // Editing starts in manual mode with the stored copies, so saving does not quietly replace them
  // with a new recommendation.
  EXPECT_NE(editor.find("<option value=\"manual\" selected>手动指定盘数</option>"), std::string::npos);
  EXPECT_NE(editor.find("name=\"copies_" + w.slice + "_1\" value=\"5\""), std::string::npos) << editor;
  EXPECT_NE(editor.find("value=\"2027-03-01 08:00\""), std::string::npos);
  // Only plate 2 gets copies, so the former five of plate 1 are dropped and not merged with the
  // new run.
  auto resp = w.act(w.planForm(id, {{"mode", "manual"}, {"copies_" + w.slice + "_2", "7"}, {"target", "10"}}));
  EXPECT_EQ(w.notice(), "");
  EXPECT_EQ(resp.sentHeader().get("Location"), "/?page=plan&id=" + id);
  auto plans = w.book()["plans"];
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0]["id"], other);
  EXPECT_EQ(plans[1]["id"], id);
  EXPECT_EQ(runsOf(plans[1]), w.p(2) + "x7");
  EXPECT_EQ(plans[1]["snapshot"]["assembly"][0]["quantity"], 2) << "the plan keeps the product it was made with";
  // Only the id and the snapshot outlive the edit. The printer comes from the posted form and
  // replaces the monitor's device.
  EXPECT_EQ(plans[1]["printer"], "DEV-1");
}

}  // namespace
}  // namespace sf::app
