/*
 * Posts slice files to the import action and checks the notice, the catalog and queue documents
 * and the files in the slices folder. A file that fails is named in the notice while the others
 * are kept, whereas a bad form, such as a clashing new category or no files at all, stops the
 * whole action before anything is saved. The recurring comparison of storedFiles with entryFiles
 * holds the rule that the stored copies are exactly those the catalog names. The stb writer is
 * compiled in here only to make a real, large PNG.
 */
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "base/base64.h"
#include "base/image.h"
#include "bench.h"
#include "platform/crypto.h"

namespace sf::app {
namespace {

TEST(sliceImport, recordsWhatThePagesNeedOfTheFile) {
  bench b;
  test::sliceShape shape = bench::plates({1, 2});
  // The fractions tell the two ways of rounding apart: 1000.7 + 500.6 = 1501.3 gives 1501 in
  // total, while the plates are cut to 1000 and 500, which would add up to 1500. The weight "abc"
  // is no number and counts as 0.
  shape.plates[0].prediction = "1000.7";
  shape.plates[0].weight = "1.25";
  shape.plates[0].filaments = {test::filamentShape{.id = "1", .type = "PLA"},
                               test::filamentShape{.id = "2", .type = "PETG"}};
  shape.plates[1].prediction = "500.6";
  shape.plates[1].weight = "abc";
  shape.plates[1].filaments = {test::filamentShape{.id = "1", .type = "PLA"}};
  auto bytes = b.sliceBytes(shape);
  // The category has to be saved before the import, because an unknown category id makes the
  // import refuse the file.
  auto s = b.docs();
  s.Catalog["categories"] = json::array({{{"id", "C1"}, {"name", "支架"}}});
  b.save(s);

  auto w = b.import({{"C:\\Users\\李雷\\Desktop\\支架.3MF", bytes}}, "", "C1");
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=library&id=");
  EXPECT_EQ(b.a.notice, "已入库或去重 1 份。");
  auto entries = b.docs().Catalog["entries"];
  ASSERT_EQ(entries.size(), 1u);
  auto& e = entries[0];
  EXPECT_EQ(e["filename"], "支架.3MF") << "the folder path is dropped, the upper-case extension accepted";
  EXPECT_EQ(e["bundled"], false);
  EXPECT_EQ(e["fingerprint"], platform::sha256Hex(bytes));
  EXPECT_EQ(e["plateCount"], 2);
  EXPECT_EQ(e["seconds"], 1501) << "the sum is truncated, not each plate";
  EXPECT_DOUBLE_EQ(e["grams"].get<double>(), 1.25);
  // Each material is listed once for the whole file, although PLA occurs on both plates; PETG
  // comes first even though the file has PLA first.
  EXPECT_EQ(e["material"], "PETG / PLA");
  EXPECT_EQ(e["plateSeconds"], (json{{"1", 1000}, {"2", 500}}));
  EXPECT_EQ(e["plateGrams"], (json{{"1", 1.25}, {"2", 0}}));
  EXPECT_EQ(e["categoryID"], "C1");
  EXPECT_EQ(e["preview"], base::base64Encode(test::thumbnailBytes(1, "small")));
  EXPECT_EQ(b.storedFiles(), b.entryFiles());
  EXPECT_EQ(test::readAll(b.a.work->slice(e["id"].get<std::string>())), bytes);
}

TEST(sliceImport, previewFallsBackToTheLargeThumbnailAndIsLeftOutWithout) {
  bench b;
  test::sliceShape large = bench::plates({2, 3});
  large.plates[0].thumbnails = false;
  // The slice holds plates 2 and 3, so the image for plate 1 belongs to no plate and must not be
  // chosen although it has the small thumbnail's name.
  large.extraMembers = {{"Metadata/plate_2.png", "large two"}, {"Metadata/plate_1_small.png", "not a plate"}};
  // Plate 3 keeps its own thumbnails, yet this file ends up without a preview: only the first
  // plate is looked at.
  test::sliceShape none = large;
  none.extraMembers.clear();
  b.import({{"a.3mf", b.sliceBytes(large)}, {"b.3mf", b.sliceBytes(none)}});
  auto entries = b.docs().Catalog["entries"];
  ASSERT_EQ(entries.size(), 2u) << b.a.notice;
  EXPECT_EQ(entries[0]["preview"], base::base64Encode("large two"));
  EXPECT_FALSE(entries[1].contains("preview"));
}

// A thumbnail far beyond what a slicer writes is stored scaled down, so it cannot bloat every page read.
TEST(sliceImport, anOversizedThumbnailIsStoredSmall) {
  bench b;
  // 900 x 600 of noise: about 2 MB as PNG, under the 4 MiB read limit.
  std::vector<std::uint8_t> px(900 * 600 * 4);
  // The fixed seed makes the same picture in every run. Noise hardly compresses, which keeps the
  // PNG large, and the top byte is taken because the low bits of such a generator repeat quickly.
  std::uint32_t seed = 12345;
  for (auto& v : px) v = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  int length = 0;
  // The writer returns a buffer the caller owns, so it is copied into a string and then released
  // with STBIW_FREE.
  unsigned char* png = stbi_write_png_to_mem(px.data(), 900 * 4, 900, 600, 4, &length);
  ASSERT_NE(png, nullptr);
  std::string big(reinterpret_cast<const char*>(png), static_cast<std::size_t>(length));
  STBIW_FREE(png);
  // Guards the test itself: a picture that came out small would be stored without scaling and
  // prove nothing.
  ASSERT_GT(big.size(), 1u << 20);

  test::sliceShape shape = bench::plates({1});
  shape.plates[0].thumbnails = false;
  shape.extraMembers = {{"Metadata/plate_1_small.png", big}};
  b.import({{"big.3mf", b.sliceBytes(shape)}});
  auto entries = b.docs().Catalog["entries"];
  ASSERT_EQ(entries.size(), 1u) << b.a.notice;
  auto stored = base::base64Decode(entries[0]["preview"].get<std::string>());
  ASSERT_TRUE(stored);
  EXPECT_LE(stored->size(), base::kThumbnailBytes);
  auto img = base::decodeImage(*stored);
  ASSERT_TRUE(img);
  EXPECT_LE(img->width, base::kThumbnailSide);
  // The expected height uses whole-number division, so a width of 256 would call for a height of
  // 170.
  EXPECT_EQ(img->height, img->width * 600 / 900) << "proportions kept";
}

// Every refused file leaves the library and the slices folder as they were.
TEST(sliceImport, refusedFilesStoreNothing) {
  // An empty message means the exact wording is left open; the size check in the loop then still
  // demands that some reason follows the file name.
  struct row {
    std::string name, file, category, message;
  };
  bench probe;
  auto good = probe.sliceBytes();
  const row rows[] = {
      {"other extension", "a.3mf.txt", "", "请选择已切片的 .3mf 文件"},
      {"no extension", "3mf", "", "请选择已切片的 .3mf 文件"},
      {"unknown category", "a.3mf", "C9", "分类不存在"},
      {"not a zip", "broken.3mf", "", ""},
  };
  for (auto& r : rows) {
    bench b;
    // The library already holds one slice, so the checks also show that a refusal leaves existing
    // entries and files alone.
    b.imported();
    auto before = b.stateBytes();
    // The text opens with the four bytes that start a zip entry, so the refusal cannot rest on the
    // first bytes alone.
    auto bytes = r.name == "not a zip" ? std::string("PK\3\4 not really") : good;
    b.import({{r.file, bytes}}, "", r.category);
    EXPECT_TRUE(b.a.notice.starts_with("已入库或去重 0 份。" + r.file + "：" + r.message))
        << r.name << ": " << b.a.notice;
    EXPECT_GT(b.a.notice.size(), ("已入库或去重 0 份。" + r.file + "：").size()) << r.name;
    EXPECT_EQ(b.storedFiles(), b.entryFiles()) << r.name;
    EXPECT_EQ(b.stateBytes(), before) << r.name;
  }
}

TEST(sliceImport, aFileTheConverterWouldRefuseIsRefusedAtImport) {
  bench b;
  test::sliceShape shape;
  auto program = test::makeProgram();
  // Puts a plate change marker at the program's change point, as in a file that has been exported
  // once already. Such a file is turned away at import, not only later at export.
  program.text.insert(static_cast<std::size_t>(program.changePoint), ";start change plate\n");
  shape.plates[0].program = program.text;
  shape.plates[0].md5 = test::md5Style::none;
  b.import({{"earlier-export.3mf", b.sliceBytes(shape)}});
  EXPECT_EQ(b.a.notice, "已入库或去重 0 份。earlier-export.3mf：这份切片已包含换盘动作");
  EXPECT_TRUE(b.storedFiles().empty());
}

TEST(sliceImport, threeFilesWithTheSecondBroken) {
  bench b;
  // The two good files must differ in their bytes, or the third would be taken for a duplicate of
  // the first: the count would still say 2, but only one entry would exist.
  auto w = b.import({{"一.3mf", b.sliceBytes()}, {"二.3mf", "not a slice"}, {"三.3mf", b.sliceBytes()}});
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=library&id=");
  EXPECT_TRUE(b.a.notice.starts_with("已入库或去重 2 份。二.3mf：")) << b.a.notice;
  EXPECT_EQ(b.a.notice.find("；"), std::string::npos) << "one failure, nothing to join";
  auto entries = b.docs().Catalog["entries"];
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["filename"], "一.3mf");
  EXPECT_EQ(entries[1]["filename"], "三.3mf");
  EXPECT_EQ(b.storedFiles(), b.entryFiles());

  // With several failures the reasons are joined by "；", with none after the last one.
  b.import({{"x.txt", "a"}, {"y.txt", "b"}});
  EXPECT_EQ(b.a.notice, "已入库或去重 0 份。x.txt：请选择已切片的 .3mf 文件；y.txt：请选择已切片的 .3mf 文件");
}

TEST(sliceImport, duplicatesAreCountedButNotStoredAndQueueOnlyMissingPlates) {
  bench b;
  auto bytes = b.sliceBytes(bench::plates({1, 2, 3}));
  b.import({{"a.3mf", bytes}});
  auto id = b.docs().Catalog["entries"][0]["id"].get<std::string>();
  auto s = b.docs();
  // Plate 1 is queued with 5 copies and plate 3 is missing. The import must leave the 5 alone and
  // add plate 3 with one copy, and only once although the same bytes are posted twice.
  s.Queue["rows"] =
      json::array({{{"slice", id}, {"plate", 1}, {"copies", 5}}, {{"slice", id}, {"plate", 2}, {"copies", 1}}});
  b.save(s);

  auto w = b.import({{"again.3mf", bytes}, {"twice.3mf", bytes}}, "queue");
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=queue&id=");
  EXPECT_EQ(b.a.notice, "已入库或去重 2 份。");
  s = b.docs();
  EXPECT_EQ(s.Catalog["entries"].size(), 1u);
  EXPECT_EQ(s.Queue["rows"], (json::array({{{"slice", id}, {"plate", 1}, {"copies", 5}},
                                           {{"slice", id}, {"plate", 2}, {"copies", 1}},
                                           {{"slice", id}, {"plate", 3}, {"copies", 1}}})));
  EXPECT_EQ(b.storedFiles(), b.entryFiles());
}

TEST(sliceImport, newCategoryIsMadeOnceAndAClashStopsEverythingFirst) {
  bench b;
  // The spaces around the new name are trimmed before it is saved, and the imported entry gets the
  // id of the category just made.
  b.import({{"a.3mf", b.sliceBytes()}}, "", "", "  收纳盒 ");
  auto s = b.docs();
  ASSERT_EQ(s.Catalog["categories"].size(), 1u) << b.a.notice;
  EXPECT_EQ(s.Catalog["categories"][0]["name"], "收纳盒");
  EXPECT_EQ(s.Catalog["entries"][0]["categoryID"], s.Catalog["categories"][0]["id"]);

  s.Catalog["categories"].push_back({{"id", "C2"}, {"name", "Boxes"}});
  b.save(s);
  auto before = b.stateBytes();
  auto files = b.storedFiles();
  // The names differ only in case and still clash. The slice is a valid one, so the unchanged
  // folder shows that the category is checked before any file is stored.
  auto w = b.import({{"b.3mf", b.sliceBytes()}}, "", "", "boxes");
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=library&id=");
  EXPECT_EQ(b.a.notice, "操作未完成：已有同名分类");
  EXPECT_EQ(b.stateBytes(), before);
  EXPECT_EQ(b.storedFiles(), files);
}

TEST(sliceImport, aPostWithoutFilesFails) {
  bench b;
  auto before = b.stateBytes();
  b.import({}, "", "", "新分类");
  EXPECT_EQ(b.a.notice, "操作未完成：请选择一个或多个成品切片");
  EXPECT_EQ(b.stateBytes(), before) << "the new category is not saved either";
}

}  // namespace
}  // namespace sf::app
