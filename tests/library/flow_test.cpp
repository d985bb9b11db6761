// One pass through the library pages as a user makes it: sign in, import to the queue, change copies,
// export, the result page, open with the chosen program, the history page.
#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/escape.h"
#include "bench.h"
#include "recorder.h"

// The local account service is used where it is built (natively); under Wine the session is attached
// directly.
#ifdef SF_LIVE_SERVICE
#include "service/service_fixture.h"
#endif

namespace sf::app {
namespace {

// Builds its desk on pages::real, so the HTML asserted below comes from the real page code. The
// user is not signed in by construction: a test calls signInUser before it posts anything.
struct visit : desk {
#ifdef SF_LIVE_SERVICE
  test::liveService service;
#endif
  bench files;  // writes the fixture slices

  visit() : desk(pages::real) {}

  void signInUser() {
#ifdef SF_LIVE_SERVICE
    service.addUser("李雷", "correct horse");
    // The body is form encoded, so the non-ASCII name goes through queryEscape and the space in
    // the password is written as %20.
    post("act=login&page=&user=" + base::queryEscape("李雷") + "&password=correct%20horse");
    ASSERT_TRUE(a.work) << a.notice;
#else
    signIn("李雷");
#endif
  }
};

TEST(libraryFlow, importExportOpenAndHistory) {
  visit v;
  v.signInUser();
  auto two = v.files.sliceBytes(bench::plates({1, 2}));
  auto one = v.files.sliceBytes();

  auto w = multipartPost(v.a, importFields("queue"), {{"两盘.3mf", two}, {"一盘.3mf", one}});
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=queue&id=");
  EXPECT_EQ(v.a.notice, "已入库或去重 2 份。");

  auto queuePage = v.get("/?page=queue").body();
  // Numbering runs on across files: the two-plate slice takes rows 1 and 2, so the single-plate
  // one shows as 3.
  EXPECT_NE(queuePage.find("1　两盘.3mf"), std::string::npos);
  EXPECT_NE(queuePage.find("3　一盘.3mf"), std::string::npos);
  EXPECT_NE(queuePage.find("生成 .gcode.3mf"), std::string::npos);

  // The form counts rows from 0, the page from 1. This sets the first row to 3 copies, which makes
  // 3 + 1 + 1 = 5 plates, the 5 in the batch name checked below.
  v.post("act=row&page=queue&id=&op=update&index=0&copies=3");
  ASSERT_TRUE(v.a.notice.empty()) << v.a.notice;
  w = v.post("act=export&page=queue&id=&profile=tk450-electric&skipHeadDetection=yes");
  ASSERT_TRUE(v.a.notice.empty()) << v.a.notice;
  auto s = v.docs();
  ASSERT_EQ(s.Book["batches"].size(), 1u);
  auto batch = s.Book["batches"][0];
  auto id = batch["id"].get<std::string>();
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=result&id=" + id);
  EXPECT_EQ(batch["name"], id.substr(0, 8) + "-5盘.gcode.3mf");

  auto result = v.get("/?page=result&id=" + id).body();
  EXPECT_NE(result.find(batch["name"].get<std::string>()), std::string::npos);
  EXPECT_NE(result.find("用本机程序打开"), std::string::npos);
  EXPECT_NE(result.find("/download?id=" + id), std::string::npos);

  auto program = test::makeRecorder(v.tmp.path());
  test::writeAll(v.tmp / "opening-app.txt", platform::fromPath(program));
  w = v.post("act=open&page=result&id=" + id);
  EXPECT_TRUE(v.a.notice.empty()) << v.a.notice;
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=result&id=" + id);
  // The comparison covers the whole record, so a second argument passed to the program would fail
  // it too.
  EXPECT_EQ(test::recordedArgs(v.tmp.path()), platform::fromPath(v.a.work->output(id)) + "\n");

  // Read again, because s still holds the documents from before the open action, which sets the
  // batch state and adds the history entry.
  s = v.docs();
  EXPECT_EQ(s.Book["batches"][0]["state"], "已打开");
  ASSERT_EQ(s.History.size(), 1u);
  auto& h = s.History[0];
  // Five plates need four changes between them; the export form asked for no swap after the last
  // one.
  EXPECT_EQ(h["swaps"], 4);
  EXPECT_EQ(h["path"], platform::fromPath(v.a.work->output(id)));
  // One item for each queue row, not for each copy: the row with 3 copies is a single item.
  ASSERT_EQ(h["items"].size(), 3u);
  auto thumb = base::base64Encode(test::thumbnailBytes(1, "small"));
  EXPECT_EQ(h["items"][0]["preview"], thumb);
  EXPECT_EQ(h["items"][1]["preview"], base::base64Encode(test::thumbnailBytes(2, "small")));

  auto history = v.get("/?page=history").body();
  EXPECT_NE(history.find("data-caption=\"两盘.3mf · 源盘 1 × 3\" data-thumb=\"" + thumb + "\""), std::string::npos)
      << history;
  EXPECT_NE(history.find("换盘 4 次"), std::string::npos);
  EXPECT_NE(history.find("标记已打印"), std::string::npos);
}

TEST(libraryFlow, theHistoryPageFillsMissingThumbnailsWithoutSaving) {
  bench b(pages::real);
  auto id = b.imported();
  auto s = b.docs();
  // The history entry and the batch share the id "B", and the item has no preview. The page can
  // only find the thumbnail by going through the batch row to the stored slice.
  s.Book["batches"] =
      json::array({{{"id", "B"}, {"rows", json::array({{{"slice", id}, {"plate", 1}, {"copies", 2}}})}}});
  s.History = json::array({{{"id", "B"},
                            {"openedAt", platform::appleNow()},
                            {"items", json::array({{{"id", 1}, {"name", "件"}, {"plate", 1}, {"count", 2}}})}}});
  b.save(s);
  auto before = b.stateBytes();
  auto page = b.get("/?page=history").body();
  EXPECT_NE(page.find("data-thumb=\"" + base::base64Encode(test::thumbnailBytes(1, "small")) + "\""),
            std::string::npos);
  // The thumbnail goes into the served page only; viewing the history must not write the
  // documents.
  EXPECT_EQ(b.stateBytes(), before);
}

}  // namespace
}  // namespace sf::app
