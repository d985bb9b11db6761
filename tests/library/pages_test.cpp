/*
 * Drives the library, slice, category, queue and history pages by posting form actions to a bench,
 * then fetching pages and searching the returned text for fragments. The test bodies build
 * separate benches, so the empty-queue checks see none of the catalog made for the filter checks.
 */
#include <gtest/gtest.h>

#include "bench.h"

namespace sf::app {
namespace {

// Matches anywhere in the page, markup included, so a fragment used to prove absence must not
// occur elsewhere on that page.
bool shows(const std::string& page, const std::string& text) {
  return page.find(text) != std::string::npos;
}

TEST(libraryPages, libraryFilterSliceAndCategoriesShowTheCatalog) {
  bench b(pages::real);
  auto first = b.imported({}, "第一.3mf");
  auto second = b.imported(bench::plates({1, 2}), "第二.3mf");
  // The name decodes to 支架; its generated id is read back because the slice form and the library
  // filter refer to categories by id.
  b.post("act=category&page=categories&id=&name=%E6%94%AF%E6%9E%B6");
  auto category = b.docs().Catalog["categories"][0]["id"].get<std::string>();
  b.post("act=slice&page=slice&id=" + second + "&name=%E6%94%AF%E6%9E%B6%E4%BA%8C&category=" + category);
  b.post("act=pin&page=slice&id=" + second);
  b.post("act=addqueue&page=library&id=" + first);

  auto library = b.get("/?page=library").body();
  EXPECT_TRUE(shows(library, "查看队列（1）"));
  EXPECT_TRUE(shows(library, "★ <a href=\"/?page=slice&amp;id=" + second + "\">支架二</a>")) << library;
  EXPECT_LT(library.find("支架二"), library.find("第一.3mf")) << "pinned entries first";
  EXPECT_TRUE(shows(library, "2 盘 · PLA · 0.46 g"));

  auto filtered = b.get("/?page=library&cat=" + category).body();
  EXPECT_TRUE(shows(filtered, "支架二"));
  EXPECT_FALSE(shows(filtered, "第一.3mf"));
  // The query decodes to 第, which also begins the second slice's upload name 第二.3mf. Its absence
  // shows that the search goes by the new name 支架二.
  EXPECT_FALSE(shows(b.get("/?page=library&q=%E7%AC%AC").body(), "支架二"));

  auto slice = b.get("/?page=slice&id=" + second).body();
  EXPECT_TRUE(shows(slice, "<h1>支架二</h1>"));
  EXPECT_TRUE(shows(slice, "/pic?id=" + second));
  EXPECT_TRUE(shows(slice, "取消置顶"));
  auto picture = b.get("/pic?id=" + second);
  EXPECT_EQ(picture.code(), 200);
  EXPECT_EQ(picture.body(), test::thumbnailBytes(1, "small"));

  auto categories = b.get("/?page=categories").body();
  EXPECT_TRUE(shows(categories, "value=\"支架\""));
  EXPECT_TRUE(shows(categories, "确认移至未分类"));
}

TEST(libraryPages, anEmptyQueueOffersTheLibraryAndNoExport) {
  bench b(pages::real);
  auto queue = b.get("/?page=queue").body();
  EXPECT_TRUE(shows(queue, "队列暂无切片。"));
  EXPECT_TRUE(shows(queue, "前往切片管理"));
  EXPECT_FALSE(shows(queue, "生成 .gcode.3mf"));
  EXPECT_TRUE(shows(queue, "保存换盘设置"));
  EXPECT_TRUE(shows(b.get("/?page=history").body(), "暂无打开记录。"));
}

}  // namespace
}  // namespace sf::app
