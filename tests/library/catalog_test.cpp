/*
 * Checks the category and slice forms by posting them through the app and comparing the notice,
 * the redirect and the stored Catalog. Each shelf starts with the same six entries; a test that
 * needs pins takes the documents from docs(), edits them and puts them back with save() before
 * posting. A refused post must give its message and leave stateBytes() as it was. The notice is
 * kept in the app, so it is cleared where an earlier message could pass for a new one.
 */
#include <gtest/gtest.h>

#include "bench.h"

namespace sf::app {
namespace {

// Repeats a whole string, which std::string(n, c) cannot do for a character of several bytes.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A bench with entries E0..E5 in categories A, A, B, A, none, none and categories A ("boxes") and B.
struct shelf : bench {
  // ids[i] stays the id of Ei; moves change the Catalog's order, not this list.
  std::vector<std::string> ids;
  shelf() {
    auto s = docs();
    s.Catalog["categories"] = json::array({{{"id", "A"}, {"name", "boxes"}}, {{"id", "B"}, {"name", "支架"}}});
    const char* cats[] = {"A", "A", "B", "A", "", ""};
    for (int i = 0; i < 6; ++i) {
      ids.push_back(platform::uid());
      json e = {{"id", ids.back()}, {"filename", "E" + std::to_string(i) + ".3mf"}};
      // An uncategorised entry has no categoryID key at all, rather than an empty one.
      if (*cats[i]) e["categoryID"] = cats[i];
      s.Catalog["entries"].push_back(e);
    }
    save(s);
  }
  // Cuts E0.3mf to E0. Every entry must have a filename here, which the extra entries of the pin
  // test do not.
  std::vector<std::string> order() {
    std::vector<std::string> out;
    auto s = docs();
    for (auto& e : s.Catalog["entries"]) out.push_back(e["filename"].get<std::string>().substr(0, 2));
    return out;
  }
  // more goes into the form as it stands, so it must start with & and already be encoded.
  void act(const std::string& act, const std::string& id, const std::string& more = "") {
    a.notice.clear();
    post("act=" + act + "&page=slice&id=" + id + more);
  }
};

TEST(categories, createRenameAndNameRules) {
  struct row {
    std::string id, name, message;
  };
  // An empty id creates and a given one renames. Names clash regardless of case, so Boxes is
  // refused beside boxes, but A may take it, since a category does not clash with itself. The
  // limit is 60 characters, not bytes: 60 of 盒 are 180 bytes and pass, 61 fail.
  const row rows[] = {
      {"", "Boxes", "已有同名分类"},
      {"", "  ", "请填写分类名称"},
      {"", std::string(61, 'x'), "请填写分类名称"},
      {"", repeat("盒", 60), ""},
      {"", repeat("盒", 61), "请填写分类名称"},
      {"A", "Boxes", ""},
      {"A", "支架", "已有同名分类"},
      {"C", "新名", "分类不存在"},
  };
  for (auto& r : rows) {
    // A new shelf for each row keeps a name saved by one row from clashing in the next.
    shelf x;
    auto before = x.stateBytes();
    x.a.notice.clear();
    auto w = x.post("act=category&page=categories&id=" + r.id + "&name=" + base::queryEscape(r.name));
    EXPECT_EQ(w.sentHeader().get("Location"), "/?page=categories&id=" + r.id);
    if (r.message.empty()) {
      EXPECT_TRUE(x.a.notice.empty()) << r.name << ": " << x.a.notice;
    } else {
      EXPECT_EQ(x.a.notice, "操作未完成：" + r.message) << r.name;
      EXPECT_EQ(x.stateBytes(), before) << r.name;
    }
  }
  shelf x;
  x.post("act=category&page=categories&id=&name=%20%E6%96%B0%20");
  auto cats = x.docs().Catalog["categories"];
  ASSERT_EQ(cats.size(), 3u);
  EXPECT_EQ(cats[2]["name"], "新");
  EXPECT_TRUE(platform::isIdentifier(cats[2]["id"].get<std::string>()));
}

TEST(categories, droppingNeedsConfirmationAndUnpinsItsEntries) {
  shelf x;
  auto s = x.docs();
  s.Catalog["entries"][0]["pinned"] = true;
  s.Catalog["entries"][4]["pinned"] = true;
  x.save(s);
  auto before = x.stateBytes();
  x.post("act=dropcategory&page=categories&id=A");
  EXPECT_EQ(x.a.notice, "操作未完成：请确认删除分类");
  EXPECT_EQ(x.stateBytes(), before);

  x.post("act=dropcategory&page=categories&id=A&confirm=yes");
  s = x.docs();
  EXPECT_EQ(s.Catalog["categories"], (json::array({{{"id", "B"}, {"name", "支架"}}})));
  EXPECT_FALSE(s.Catalog["entries"][0].contains("categoryID"));
  // The pin goes with the category; left in place, it would count among the uncategorised pins.
  EXPECT_FALSE(s.Catalog["entries"][0].contains("pinned"));
  EXPECT_EQ(s.Catalog["entries"][2]["categoryID"], "B");
  EXPECT_EQ(s.Catalog["entries"][4]["pinned"], true) << "uncategorised entries are not touched";

  x.a.notice.clear();
  // Once confirmed, an id that names no category gives no error.
  x.post("act=dropcategory&page=categories&id=nothing&confirm=yes");
  EXPECT_TRUE(x.a.notice.empty());
}

TEST(sliceEntries, renameAndCategoryWithThePinRule) {
  shelf x;
  auto s = x.docs();
  s.Catalog["entries"][0]["pinned"] = true;
  x.save(s);
  struct row {
    std::string id, fields, message;
  };
  // The name is trimmed before it is checked, so %20 counts as empty. The category is not trimmed,
  // so %20A does not match A.
  const row refusals[] = {
      {platform::uid(), "&name=x&category=", "切片不存在"},
      {x.ids[0], "&name=%20&category=A", "请输入切片名称"},
      {x.ids[0], "&name=" + std::string(121, 'n') + "&category=A", "请输入切片名称"},
      {x.ids[0], "&name=x&category=Z", "未知分类"},
      {x.ids[0], "&name=x&category=%20A", "未知分类"},
  };
  // One snapshot serves all rows, because each refusal must leave the state unchanged for the
  // next.
  auto before = x.stateBytes();
  for (auto& r : refusals) {
    x.act("slice", r.id, r.fields);
    EXPECT_EQ(x.a.notice, "操作未完成：" + r.message) << r.fields;
    EXPECT_EQ(x.stateBytes(), before) << r.fields;
  }

  auto w = x.post("act=slice&page=slice&id=" + x.ids[0] + "&name=%20%E6%94%AF%E6%9E%B6%20&category=A");
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=library&id=");
  auto e = x.docs().Catalog["entries"][0];
  EXPECT_EQ(e["customName"], "支架");
  EXPECT_EQ(e["pinned"], true) << "the same category keeps the pin";
  // A change of category takes the pin away, so an entry cannot bring a fourth pin into a full
  // group.
  x.act("slice", x.ids[0], "&name=n&category=B");
  e = x.docs().Catalog["entries"][0];
  EXPECT_EQ(e["categoryID"], "B");
  EXPECT_FALSE(e.contains("pinned"));
  x.act("slice", x.ids[0], "&name=n&category=");
  EXPECT_FALSE(x.docs().Catalog["entries"][0].contains("categoryID"));
}

TEST(sliceEntries, atMostThreePinsPerCategoryAndUncategorisedAreAGroup) {
  shelf x;
  auto s = x.docs();
  // The added entries take indexes 6 to 10: P0 to P2 fill category A's three pins, then U0 and U1
  // leave one place among the uncategorised.
  for (int i = 0; i < 3; ++i)
    s.Catalog["entries"].push_back({{"id", "P" + std::to_string(i)}, {"categoryID", "A"}, {"pinned", true}});
  s.Catalog["entries"].push_back({{"id", "U0"}, {"pinned", true}});
  s.Catalog["entries"].push_back({{"id", "U1"}, {"pinned", true}});
  x.save(s);
  auto before = x.stateBytes();
  x.act("pin", x.ids[0]);
  EXPECT_EQ(x.a.notice, "操作未完成：每个分类最多置顶 3 份切片");
  EXPECT_EQ(x.stateBytes(), before);
  x.act("pin", x.ids[2]);
  EXPECT_TRUE(x.a.notice.empty()) << "category B has no pins";
  x.act("pin", x.ids[4]);
  EXPECT_TRUE(x.a.notice.empty()) << "the third uncategorised pin";
  x.act("pin", x.ids[5]);
  EXPECT_EQ(x.a.notice, "操作未完成：每个分类最多置顶 3 份切片");
  // The same action on a pinned entry takes the pin off and stores false. P1 is at index 7.
  // Category A is left with two pins, so E0, refused above, now fits.
  x.act("pin", "P1");
  EXPECT_EQ(x.docs().Catalog["entries"][7]["pinned"], false);
  auto w = x.post("act=pin&page=slice&id=" + x.ids[0]);
  EXPECT_TRUE(x.a.notice.empty()) << x.a.notice;
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=library&id=");
  x.act("pin", "nobody");
  EXPECT_EQ(x.a.notice, "操作未完成：找不到切片");
}

TEST(sliceEntries, upAndDownMoveWithinCategoryAndPinState) {
  struct row {
    std::string act;
    int entry;
    std::vector<std::string> order;
  };
  // E0 A, E1 A, E2 B, E3 A, E4 -, E5 -; E1 pinned.
  const row rows[] = {
      {"up", 3, {"E3", "E1", "E2", "E0", "E4", "E5"}},  // E1 is pinned: E3's neighbour is E0
      {"down", 0, {"E3", "E1", "E2", "E0", "E4", "E5"}},
      {"up", 0, {"E0", "E1", "E2", "E3", "E4", "E5"}},  // first of its group
      {"down", 2, {"E0", "E1", "E2", "E3", "E4", "E5"}},
      {"up", 1, {"E0", "E1", "E2", "E3", "E4", "E5"}},  // the only pinned entry of A
      {"up", 5, {"E0", "E1", "E2", "E3", "E5", "E4"}},
  };
  for (auto& r : rows) {
    shelf x;
    auto s = x.docs();
    s.Catalog["entries"][1]["pinned"] = true;
    x.save(s);
    auto w = x.post("act=" + r.act + "&page=library&id=" + x.ids[r.entry]);
    EXPECT_TRUE(x.a.notice.empty()) << x.a.notice;
    EXPECT_EQ(w.sentHeader().get("Location"), "/?page=library&id=");
    EXPECT_EQ(x.order(), r.order) << r.act << " E" << r.entry;
  }
  shelf x;
  x.act("down", platform::uid());
  EXPECT_EQ(x.a.notice, "操作未完成：找不到切片");
}

}  // namespace
}  // namespace sf::app
