// Products, components and slice yields through the real router with imported slices.
#include "production/products.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "production/book.h"
#include "workshop.h"

namespace sf::app {
namespace {

// An empty id creates a product and a known id edits it. The redirect names the new id, and the
// name is stored without its outer spaces.
TEST(products, newProductEditingAndRate) {
  workshop w;
  auto resp = w.act({{"act", "product"},
                     {"page", "product"},
                     {"id", ""},
                     {"name", "  杯垫  "},
                     {"rate", "0"},
                     {"material", "PLA"},
                     {"notes", "先装 A"},
                     {"details", "圆形"}});
  ASSERT_EQ(w.notice(), "");
  auto b = w.book();
  ASSERT_EQ(b["products"].size(), 1u);
  auto p = b["products"][0];
  auto id = p["id"].get<std::string>();
  EXPECT_EQ(resp.sentHeader().get("Location"), "/?page=product&id=" + id);
  EXPECT_EQ(p["name"], "杯垫");
  // A new product starts with one component A, because a product may not be without components.
  EXPECT_EQ(p["assembly"], json::parse(R"([{"code":"A","quantity":1}])"));
  EXPECT_EQ(p["slices"], json::array());
  EXPECT_EQ(p["colorIDs"], json::array());
  EXPECT_FALSE(p.contains("photo"));
  // A rate of 0 is stored as a value. An empty rate removes the key, as the last edit below shows.
  EXPECT_EQ(p["costPerKilogram"], 0);
  EXPECT_EQ(p["assemblyNotes"], "先装 A");

  w.product("Lamp");
  // Another product's name in other letter case is taken; the product's own name is not.
  w.act({{"act", "product"}, {"page", "product"}, {"id", id}, {"name", "lAMP"}});
  EXPECT_EQ(w.notice(), "操作未完成：存在同名产品");
  w.act({{"act", "product"}, {"page", "product"}, {"id", id}, {"name", "杯垫"}, {"rate", "12.5"}});
  EXPECT_EQ(w.notice(), "");
  EXPECT_EQ(w.productRecord(id)["costPerKilogram"], 12.5);
  w.act({{"act", "product"},
         {"page", "product"},
         {"id", id},
         {"name", "杯垫"},
         {"rate", ""},
         {"color", "black"},
         {"color", "white"},
         {"color", "black"}});
  EXPECT_EQ(w.notice(), "");
  auto edited = w.productRecord(id);
  EXPECT_FALSE(edited.contains("costPerKilogram"));
  // The repeated colour is kept as well. Compatibility counts how often a colour occurs, so
  // dropping duplicates would change its meaning.
  EXPECT_EQ(edited["colorIDs"], json::parse(R"(["black","white","black"])")) << "in the order posted";
  // Neither the refused rename nor the edits may leave another product behind.
  EXPECT_EQ(w.book()["products"].size(), 2u);
}

// The pictures consist of little more than a header, so the size has to be judged from the stated
// width and height. Exactly 8,000 × 5,000 = 40,000,000 pixels pass and 40,000,001 do not. The last
// row has valid dimensions and fails on its bytes alone.
TEST(products, photoIsCheckedOnItsHeader) {
  workshop w;
  auto id = w.product("杯垫");
  struct row {
    std::string name, bytes, failure;
  } rows[] = {
      {"small png", pngHeader(640, 480), ""},
      {"40,000,000 pixels", pngHeader(8000, 5000), ""},
      {"one pixel more", pngHeader(40'000'001, 1), "请选择有效的 JPG 或 PNG 产品图"},
      {"not a picture", "GIF89a....", "请选择有效的 JPG 或 PNG 产品图"},
      {"over 8 MiB", pngHeader(10, 10) + std::string(8 << 20, 'x'), "预览图最多 8 MB"},
  };
  for (auto& r : rows) {
    // Read anew for each row, because accepted rows replace the photo. A refused row must leave
    // the photo accepted before it in place.
    auto before = w.productRecord(id);
    w.photo(id, r.bytes);
    if (r.failure.empty()) {
      EXPECT_EQ(w.notice(), "") << r.name;
      // The posted bytes are stored unchanged, encoded as Base64 for the JSON record.
      EXPECT_EQ(w.productRecord(id)["photo"], base::base64Encode(r.bytes)) << r.name;
    } else {
      EXPECT_EQ(w.notice(), "操作未完成：" + r.failure) << r.name;
      EXPECT_EQ(w.productRecord(id), before) << r.name;
    }
  }
}

TEST(products, yieldLinesOfEachPlate) {
  workshop w;
  // The product has A from its creation, B printed and C bought, so the rows can name a yield for
  // each kind of component.
  auto id = w.product("台灯", {{"B", "printed"}, {"C", "external"}});
  auto one = w.imported(sliceOf({plate(1, "1000")}), "单盘.3mf");
  auto three = w.imported(sliceOf({plate(1, "100"), plate(2, "200"), plate(3, "300")}), "三盘.3mf");
  struct row {
    std::string name, slice, yields, confirm, failure;
  } rows[] = {
      {"line of a plate", one, "a=2，B=1", "yes", ""},
      {"code twice", one, "A=2 A=1", "yes", "组件产出、数量或来源无效"},
      {"no equals sign", one, "A2", "yes", "请使用 A=2 B=1 的格式"},
      {"no such component", one, "D=1", "yes", "组件产出、数量或来源无效"},
      {"bought component", one, "C=1", "yes", "组件产出、数量或来源无效"},
      {"count 0", one, "A=0", "yes", "组件产出、数量或来源无效"},
      {"count above 10000", one, "A=10001", "yes", "组件产出、数量或来源无效"},
      {"not confirmed", one, "A=1", "", "请填写每盘产出并确认配色"},
      {"two lines for one plate", one, "A=1\nA=1", "yes", "这份切片有 1 盘，每盘填写一行产出"},
      {"three plates, trailing empty line", three, "A=1\r\nB=2\r\nA=1 B=1\r\n\r\n", "yes", ""},
      {"empty line in the middle", three, "A=1\n\nA=1", "yes", "请填写每盘产出并确认配色"},
      {"slice not in the library", "NOPE", "A=1", "yes", "请先将切片导入切片管理"},
  };
  // The rows share one product and build on each other. The first links the single-plate slice, so
  // the refused rows after it also show that a bad line does not damage an existing association.
  for (auto& r : rows) {
    auto before = w.productRecord(id);
    w.associate(id, r.slice, r.yields, r.confirm);
    if (!r.failure.empty()) {
      EXPECT_EQ(w.notice(), "操作未完成：" + r.failure) << r.name;
      EXPECT_EQ(w.productRecord(id), before) << r.name;
    } else {
      EXPECT_EQ(w.notice(), "") << r.name;
    }
  }
  // The product must exist even when the slice and its yield line are valid.
  w.associate("", one, "A=1");
  EXPECT_EQ(w.notice(), "操作未完成：产品不存在");

  auto p = w.productRecord(id);
  // Just the two accepted rows left an association, in the order they were made.
  ASSERT_EQ(p["slices"].size(), 2u);
  // The line "a=2，B=1" ends up in normal form: the code in upper case and the full-width comma
  // taken as a separator. Each output also carries the component's colours, here none.
  EXPECT_EQ(p["slices"][0]["plates"][0]["output"],
            json::parse(R"([{"code":"A","quantity":2,"colorIDs":[]},{"code":"B","quantity":1,"colorIDs":[]}])"));
  auto& plates = p["slices"][1]["plates"];
  ASSERT_EQ(plates.size(), 3u);
  // Seconds, nozzle, weight and filament use come from the imported slice. Only the output comes
  // from the typed line.
  EXPECT_EQ(plates[1]["number"], 2);
  EXPECT_EQ(plates[1]["seconds"], 200);
  EXPECT_EQ(plates[1]["nozzle"], "0.4");
  EXPECT_EQ(plates[1]["grams"], 0.23);
  EXPECT_EQ(plates[1]["uses"], json::parse(R"([{"slot":"1","type":"PLA","hex":"#00AE42","grams":0.23}])"));
  // The third line was "A=1 B=1". The empty lines after it were ignored and not counted as further
  // plates.
  EXPECT_EQ(plates[2]["output"].size(), 2u);

  // Associating again replaces the yields of that slice.
  w.associate(id, one, "B=3");
  EXPECT_EQ(w.notice(), "");
  p = w.productRecord(id);
  // The new yields take the place of the old entry at the same position, so the slice is not
  // listed twice and the former A is gone.
  EXPECT_EQ(p["slices"].size(), 2u);
  EXPECT_EQ(p["slices"][0]["plates"][0]["output"][0]["code"], "B");
}

TEST(products, componentsAndRemovals) {
  workshop w;
  auto id = w.product("台灯", {{"B", "printed"}});
  auto slice = w.imported(sliceOf({plate(1, "1000")}), "灯罩.3mf");
  // The yield of B is what blocks two of the rows below: making B a bought part and removing it.
  w.associate(id, slice, "B=1");
  ASSERT_EQ(w.notice(), "");

  struct row {
    std::string name;
    fields f;
    std::string failure;
  } rows[] = {
      {"no product", {{"act", "component"}, {"id", "X"}, {"code", "C"}, {"qty", "1"}}, "请先创建产品"},
      {"lower-case code", {{"act", "component"}, {"id", id}, {"code", "c"}, {"qty", "1"}}, "组件编号应为 A–Z"},
      {"two letters", {{"act", "component"}, {"id", id}, {"code", "CD"}, {"qty", "1"}}, "组件编号应为 A–Z"},
      {"quantity 0", {{"act", "component"}, {"id", id}, {"code", "C"}, {"qty", "0"}}, "请输入 1 至 10000 的整数"},
      {"bought while yielded",
       {{"act", "component"}, {"id", id}, {"code", "B"}, {"qty", "1"}, {"source", "external"}},
       "该组件仍有关联切片"},
      {"unknown colour",
       {{"act", "component"}, {"id", id}, {"code", "C"}, {"qty", "1"}, {"color", "nope"}},
       "色块不存在"},
      {"yielded component",
       {{"act", "delcomponent"}, {"id", id}, {"code", "B"}, {"confirm", "yes"}},
       "切片 灯罩.3mf 仍引用组件 B"},
      {"removal not confirmed", {{"act", "delcomponent"}, {"id", id}, {"code", "A"}}, "请确认移除"},
      {"unlink not confirmed", {{"act", "unlink"}, {"id", id}, {"slice", slice}}, "请确认移除"},
      {"delete not confirmed", {{"act", "deleteproduct"}, {"id", id}}, "请确认删除产品"},
  };
  for (auto& r : rows) {
    // The complete saved state is compared, so a refused action may not write anything, not even
    // outside the product. Since no row changes anything, their order does not matter.
    auto before = w.stateBytes();
    // The rows leave out the page field they have in common, and it is added here before posting.
    r.f.push_back({"page", "product"});
    w.act(r.f);
    EXPECT_EQ(w.notice(), "操作未完成：" + r.failure) << r.name;
    EXPECT_TRUE(w.stateBytes() == before) << r.name;
  }

  // A bought component with a shared stock code; colours only for printed ones.
  w.act({{"act", "component"},
         {"page", "product"},
         {"id", id},
         {"code", "C"},
         {"qty", "4"},
         {"partname", "螺丝"},
         {"source", "external"},
         {"sku", "M3"},
         {"color", "black"}});
  EXPECT_EQ(w.notice(), "");
  // Fields that are not posted get their empty form: no name, no stock code and not bought. The
  // colour is kept because A is printed.
  w.act({{"act", "component"}, {"page", "product"}, {"id", id}, {"code", "A"}, {"qty", "2"}, {"color", "white"}});
  auto p = w.productRecord(id);
  ASSERT_EQ(p["assembly"].size(), 3u);
  EXPECT_EQ(p["assembly"][0], json::parse(R"({"code":"A","quantity":2,"name":"","external":false,"stockCode":"",
                                             "colorIDs":["white"]})"));
  // The posted black is dropped, since C is bought.
  EXPECT_EQ(p["assembly"][2], json::parse(R"({"code":"C","quantity":4,"name":"螺丝","external":true,"stockCode":"M3",
                                             "colorIDs":[]})"));
  auto other = w.product("台灯二", {{"B", "printed"}});
  w.act({{"act", "component"}, {"page", "product"}, {"id", other}, {"code", "B"}, {"qty", "1"}, {"sku", "M3"}});
  // Components with the same stock code get the same key, even across products and under different
  // letters, and so refer to one stock item.
  EXPECT_EQ(production::sku(p, p["assembly"][2]),
            production::sku(w.productRecord(other), w.productRecord(other)["assembly"][1]));
  // Without a stock code the key is the product id and the component letter, which keeps the A of
  // two products apart.
  EXPECT_EQ(production::sku(p, p["assembly"][0]), id + "/A");

  // Removing the last component fails even for a code the product does not have.
  auto single = w.product("单件");
  // The number of components is checked before the code is looked up, so the unknown Z gets the
  // message about the last component.
  w.act({{"act", "delcomponent"}, {"page", "product"}, {"id", single}, {"code", "Z"}, {"confirm", "yes"}});
  EXPECT_EQ(w.notice(), "操作未完成：至少要保留一个组件");

  // Unlinking a slice that is not associated changes nothing; unlinking the real one frees component B.
  w.act({{"act", "unlink"}, {"page", "product"}, {"id", id}, {"slice", "OTHER"}, {"confirm", "yes"}});
  EXPECT_EQ(w.notice(), "");
  EXPECT_EQ(w.productRecord(id)["slices"].size(), 1u);
  // The order matters: B can be removed only once no slice yields it any more.
  w.act({{"act", "unlink"}, {"page", "product"}, {"id", id}, {"slice", slice}, {"confirm", "yes"}});
  w.act({{"act", "delcomponent"}, {"page", "product"}, {"id", id}, {"code", "B"}, {"confirm", "yes"}});
  EXPECT_EQ(w.notice(), "");
  p = w.productRecord(id);
  EXPECT_EQ(p["slices"], json::array());
  // A and C remain.
  EXPECT_EQ(p["assembly"].size(), 2u);

  // A product with a plan stays; without one it goes and the user lands on the product list.
  auto planned = w.product("有计划");
  // Unlinking removed the slice from one product only. It is still in the library, so another
  // product can use it.
  w.associate(planned, slice, "A=1");
  ASSERT_FALSE(w.plan(planned).empty());
  w.act({{"act", "deleteproduct"}, {"page", "product"}, {"id", planned}, {"confirm", "yes"}});
  EXPECT_EQ(w.notice(), "操作未完成：已有排产使用此产品");
  auto resp = w.act({{"act", "deleteproduct"}, {"page", "product"}, {"id", id}, {"confirm", "yes"}});
  EXPECT_EQ(w.notice(), "");
  // The deleted id must not stay in the address, because its product page no longer exists.
  EXPECT_EQ(resp.sentHeader().get("Location"), "/?page=products&id=");
  EXPECT_TRUE(w.productRecord(id).is_null());
}

TEST(products, candidatesAndCompatibility) {
  workshop w;
  auto id = w.product("台灯", {{"B", "printed"}});
  w.act({{"act", "component"},
         {"page", "product"},
         {"id", id},
         {"code", "A"},
         {"qty", "1"},
         {"color", "black"},
         {"color", "white"}});
  auto kept = w.imported(sliceOf({plate(1, "100"), plate(2, "200")}), "留.3mf");
  auto gone = w.imported(sliceOf({plate(1, "100")}), "删.3mf");
  // The association records the colours A has at this moment, black and white. The compatibility
  // checks below compare against that record.
  w.associate(id, kept, "A=1\nB=1");
  w.associate(id, gone, "A=1");
  ASSERT_EQ(w.notice(), "");

  // The library entry of a slice goes: its plates are no candidates any more.
  auto s = w.docs();
  // Only the library entry goes. The product keeps its association with the slice, so candidates
  // has to consult both.
  s.Catalog["entries"] = production::without(s.Catalog["entries"], "id", gone);
  w.save(s);
  s = w.docs();
  auto product = w.productRecord(id);
  auto list = production::candidates(s, product);
  // Two plates of the kept slice remain, one yielding A and one yielding B. The key joins the
  // slice id and the plate number.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].key(), kept + "_2");
  EXPECT_EQ(list[1].Name, "留.3mf");
  EXPECT_EQ(production::candidatesMap(s, product).count(kept + "_1"), 1u);
  EXPECT_TRUE(production::compatible(list[0], product));

  // The colours in another order still match; another set does not.
  product["assembly"][0]["colorIDs"] = json::parse(R"(["white","black"])");
  EXPECT_TRUE(production::compatible(list[0], product));
  // The same two colours with white twice do not match, so it is not enough that each colour
  // occurs on both sides.
  product["assembly"][0]["colorIDs"] = json::parse(R"(["white","white","black"])");
  EXPECT_FALSE(production::compatible(list[0], product));
  product["assembly"][0]["colorIDs"] = json::parse(R"(["black"])");
  EXPECT_FALSE(production::compatible(list[0], product));
  EXPECT_TRUE(production::compatible(list[1], product)) << "B's colours did not change";
  // A bought component is not printed, so a plate yielding it no longer fits, whatever its
  // colours.
  product["assembly"][1]["external"] = true;
  EXPECT_FALSE(production::compatible(list[1], product));

  // The product page lists the candidates, marking the one whose colours changed.
  w.act({{"act", "component"}, {"page", "product"}, {"id", id}, {"code", "A"}, {"qty", "1"}, {"color", "red"}});
  auto page = w.get("/?page=product&id=" + id).body();
  EXPECT_NE(page.find("留.3mf · 第 1 盘</td><td>A × 1（配色与组件不一致）"), std::string::npos) << page;
  EXPECT_NE(page.find("留.3mf · 第 2 盘</td><td>B × 1</td>"), std::string::npos);
  // The slice is still associated, so its absence here comes from the missing library entry. The
  // search includes the start of the plate label, so it looks for a plate and not just the name.
  EXPECT_EQ(page.find("删.3mf · 第"), std::string::npos);
}

}  // namespace
}  // namespace sf::app
