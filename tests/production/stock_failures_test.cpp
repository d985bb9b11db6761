// Every refused stock, batch and plan-completion action leaves state.json byte for byte as it was, the
// ones that had already changed stock or a plan in memory before failing among them.
#include <gtest/gtest.h>

#include "shop.h"

namespace sf::app {
namespace {

// Real actions first build a plan with one accepted and one exported batch, then direct edits to
// the documents add the states the other refusals need. Each table row pairs a form with its
// expected refusal and is posted through the router. The loop checks the notice, the redirect and
// the stored bytes. A refusal changes nothing, so the rows share one saved state and none depends
// on an earlier row; the near-limit row saves its own state first and puts the shared one back
// afterwards.
TEST(stockFailures, leaveTheStateFileByteIdentical) {
  shop w;
  auto ready = w.manual(6, 0, 6);
  auto accepted = w.printed(ready, 1);
  // Six good plates at 4 A each put 24 A in stock, of which this plan holds the 20 that its ten
  // units need.
  ASSERT_EQ(w.accept(accepted, {6}), "");
  // The same plan batch goes out a second time and stays unaccepted, so the acceptance rows have a
  // real batch of 6 copies to refuse.
  auto open = w.printed(ready, 1);
  // One print of plate 1 yields 4 A against a need of 20, so this plan can be neither loaded nor
  // finished.
  auto unready = w.manual(1, 0, 6);
  auto done = w.manual(6, 0, 6);
  auto linked = w.manual(6, 0, 6);
  auto stripped = w.manual(6, 0, 6);
  ASSERT_FALSE(open.empty());

  auto s = w.docs();
  auto row = [&](int copies) { return json::array({{{"slice", w.slice}, {"plate", 1}, {"copies", copies}}}); };
  // The keys of `good` are row indexes written as strings, so {"0", 1} means one good plate in the
  // first row.
  auto batch = [&](const std::string& id, const std::string& plan, const std::string& state, json rows,
                   json good = json::object()) {
    s.Book["batches"].push_back(
        {{"id", id}, {"plan", plan}, {"state", state}, {"rows", std::move(rows)}, {"accepted", std::move(good)}});
  };
  // One of two copies was good, so a plate is left to retry and only the finished plan stands in
  // the way.
  batch("DONE-RETRY", done, "已验收", row(2), {{"0", 1}});
  batch("DONE-OPEN", done, "已导出", row(2));
  batch("ALL-GOOD", ready, "已验收", row(2), {{"0", 2}});
  batch("BROKEN", ready, "已导出", json::array({{{"slice", "GONE"}, {"plate", 1}, {"copies", 1}}}));
  batch("NO-PART", stripped, "已导出", row(1));
  for (auto& p : s.Book["plans"]) {
    // Set directly because a real completion would also take A and B out of stock.
    if (p["id"] == done) p["finishedUnits"] = 10;
    // Its product lost component A, which plate 1 still yields.
    if (p["id"] == stripped) p["snapshot"]["assembly"].erase(0);
    // B is held for the plan, but no price exists for it.
    if (p["id"] == ready) {
      // Both maps must agree: one is keyed by component code, the other by stock key. With B
      // covered, finishing gets past the parts check and stops at the missing price.
      p["componentReserved"]["B"] = 10;
      p["reserved"][w.keyB] = 10;
    }
  }
  s.Book["stock"][w.keyB] = 10;
  // A filled queue makes loading and retrying ask for confirmation. The linked plan has no
  // batches, so the queue alone blocks its removal.
  s.Queue = {{"rows", row(1)}, {"planID", linked}};
  w.save(s);
  // A plate of 4 A more would pass the limit.
  auto full = s;
  // One good plate 1 would bring this to 100,000,001, one above the limit of 100,000,000.
  full.Book["stock"][w.keyA] = 99'999'997;
  auto keyA = w.keyA;

  // The order of the first three fields matters: the loop reads page and id by position, and
  // `more` comes after them.
  auto form = [](const std::string& act, const std::string& page, const std::string& id, const fields& more) {
    fields f{{"act", act}, {"page", page}, {"id", id}};
    f.insert(f.end(), more.begin(), more.end());
    return f;
  };
  auto load = [&](const std::string& id, const fields& more) { return form("loadplan", "plan", id, more); };
  auto retry = [&](const std::string& id, const fields& more) { return form("retry", "batch", id, more); };
  auto accept = [&](const std::string& id, const fields& more) { return form("accept", "batch", id, more); };
  // The defaults form a complete request for ten units. `more` only replaces fields already
  // listed; an unknown key is silently dropped.
  auto finish = [&](const std::string& id, const fields& more) {
    fields f{{"units", "10"}, {"cost", "40"}, {"confirm", "yes"}};
    for (auto& [k, v] : more)
      for (auto& [fk, fv] : f)
        if (fk == k) fv = v;
    return form("finish", "plan", id, f);
  };
  auto stock = [&](const std::string& act, const fields& more) { return form(act, "stock", "", more); };
  fields yes{{"confirm", "yes"}};
  // The message leaves out the common prefix, which the loop adds. The lambda `row` above hides
  // this type's plain name, so later code reaches it through `auto`.
  struct row {
    std::string message;
    fields f;
    bool nearFull = false;  // run against the stock of A just below the limit
  } rows[] = {
      {"请确认替换当前队列", load(ready, {{"batch", "1"}})},
      {"请确认替换当前队列", load(ready, {{"batch", "1"}, {"confirm", "YES"}})},
      {"计划不可转入", load("NONE", {{"batch", "1"}, {"confirm", "yes"}})},
      {"计划不可转入", load(done, {{"batch", "1"}, {"confirm", "yes"}})},
      {"打印组件、喷嘴或配色尚未齐全", load(unready, {{"batch", "1"}, {"confirm", "yes"}})},
      {"请输入 1 至 100000000 的整数", load(ready, {{"batch", "0"}, {"confirm", "yes"}})},
      {"批次号超出范围", load(ready, {{"batch", "2"}, {"confirm", "yes"}})},
      {"请确认替换当前队列", retry(accepted, {})},
      {"请先验收批次", retry(open, yes)},
      {"请先验收批次", retry("NONE", yes)},
      {"计划已完工", retry("DONE-RETRY", yes)},
      {"没有需要补打的打印盘", retry("ALL-GOOD", yes)},
      {"请选择可删除计划并确认", form("removeplan", "plan", unready, {})},
      {"请选择可删除计划并确认", form("removeplan", "plan", "NONE", yes)},
      {"请选择可删除计划并确认", form("removeplan", "plan", done, yes)},
      {"计划已有关联批次", form("removeplan", "plan", ready, yes)},
      {"当前队列关联了此计划", form("removeplan", "plan", linked, yes)},
      {"请选择未完工计划", form("reserve", "plan", "NONE", {})},
      {"请选择未完工计划", form("reserve", "plan", done, {})},
      {"找不到批次", accept("NONE", {{"accepted_0", "1"}})},
      {"该批次已经验收或不存在", accept(accepted, {{"accepted_0", "6"}})},
      {"请输入 0 至 6 的整数", accept(open, {{"accepted_0", "7"}})},
      {"请输入 0 至 6 的整数", accept(open, {})},
      {"计划已完工", accept("DONE-OPEN", {{"accepted_0", "1"}})},
      {"计划切片关联不完整", accept("BROKEN", {{"accepted_0", "1"}})},
      {"缺少组件", accept("NO-PART", {{"accepted_0", "1"}})},
      {"库存数量超出范围", accept(open, {{"accepted_0", "1"}}), true},
      {"请确认本次完工和库存扣减", finish(ready, {{"confirm", "no"}})},
      {"请输入 1 至 10000 的整数", finish(ready, {{"units", "0"}})},
      {"请填写有效金额", finish(ready, {{"cost", "abc"}})},
      {"请填写有效金额", finish(ready, {{"cost", "-1"}})},
      {"计划或合格数量无效", finish(ready, {{"units", "11"}})},
      {"计划或合格数量无效", finish("NONE", {})},
      {"计划或合格数量无效", finish(done, {})},
      {"组件 A 尚未到位", finish(unready, {{"units", "1"}})},
      {"缺少配件单价：" + w.keyB, finish(ready, {})},
      {"请输入库存编号或耗材价格键", stock("stock", {{"sku", " \u3000 "}, {"quantity", "1"}})},
      {"请输入库存编号或耗材价格键", stock("price", {{"sku", ""}, {"unitprice", "1"}})},
      {"数量低于已预留库存", stock("stock", {{"sku", keyA}, {"quantity", "19"}})},
      {"请输入 0 至 100000000 的整数", stock("stock", {{"sku", keyA}, {"quantity", "-1"}})},
      {"请输入 0 至 100000000 的整数", stock("stock", {{"sku", keyA}, {"quantity", "100000001"}})},
      {"请填写有效金额", stock("stock", {{"sku", keyA}, {"quantity", "30"}, {"unitprice", "x"}})},
      {"请填写有效金额", stock("price", {{"sku", "PLA #FFFFFF"}, {"unitprice", "1000000001"}})},
  };
  for (auto& r : rows) {
    if (r.nearFull) w.save(full);
    // Read after the near-limit state is saved, otherwise that save itself would count as a
    // change.
    auto before = w.stateBytes();
    auto page = r.f[1].second;
    auto id = r.f[2].second;
    auto resp = w.act(r.f);
    EXPECT_EQ(w.notice(), "操作未完成：" + r.message) << r.f[0].second << " " << id << " " << r.message;
    // A refusal returns to the page and id that were posted, even when no such record exists.
    EXPECT_EQ(resp.sentHeader().get("Location"), "/?page=" + page + "&id=" + id) << r.message;
    EXPECT_TRUE(w.stateBytes() == before) << r.message;
    if (r.nearFull) w.save(s);
  }
}

}  // namespace
}  // namespace sf::app
