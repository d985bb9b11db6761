// The data page's actions through the real router: the package as a download, the upload imported, and
// switching back to an earlier generation.
#include <gtest/gtest.h>

#include "app/desk.h"
#include "http/multipart_writer.h"
#include "package.h"
#include "store/migration.h"

namespace sf::app {
namespace {

using json = nlohmann::json;

// A signed-in desk whose active generation holds the sample shop's files and documents, so backup
// has real content to pack and restore has something to replace.
struct dataDesk : desk {
  test::shop data;

  // The sign-in comes first because the files are written into that account's work folder. Stub
  // pages are the default; a test that reads the page's markup asks for the real ones.
  explicit dataDesk(pages p = pages::stub) : desk(p) {
    signIn("dana");
    for (auto& [name, bytes] : data.files) test::writeAll(test::account::memberFile(a.work->dir, name), bytes);
    save(data.docs());
  }

  // A multipart post of the fields and, when given, the package as the "file" upload.
  http::memoryResponse postFile(const std::vector<std::pair<std::string, std::string>>& fields,
                                const std::optional<std::string>& upload) {
    // Builds the body by hand because the upload needs a multipart form. The token goes in both
    // the csrf field and the key of the address, and the session travels as a cookie.
    http::stringWriter body;
    http::multipartWriter mw(body);
    EXPECT_TRUE(mw.writeField("csrf", a.csrf));
    for (auto& [k, v] : fields) EXPECT_TRUE(mw.writeField(k, v));
    // Without a value no file part is sent at all, which differs from uploading an empty file.
    if (upload) {
      EXPECT_TRUE(mw.createFormFile("file", "资料.swapforge"));
      EXPECT_TRUE(mw.write(*upload));
    }
    // Closing writes the final boundary, so it must happen before the body is handed to the
    // request.
    EXPECT_TRUE(mw.close());
    auto r = http::request::make("POST", "http://desktop.invalid/action?key=" + a.csrf,
                                 std::make_unique<http::stringReader>(body.data));
    r->addCookie(a.cookie, a.token);
    // The header carries the boundary this writer chose; without it the parts could not be told
    // apart.
    r->header.set("Content-Type", mw.formDataContentType());
    http::memoryResponse w;
    browser(a, w, *r);
    return w;
  }

  http::memoryResponse restoreWith(const std::optional<std::string>& upload, const std::string& confirm = "yes") {
    return postFile({{"act", "restore"}, {"page", "data"}, {"id", ""}, {"confirm", confirm}}, upload);
  }

  // The package comes from the backup action itself, so restoring it also checks that the two
  // actions agree on the format.
  std::string backupBytes() {
    auto w = post("act=backup&page=data&id=");
    EXPECT_EQ(w.code(), 200) << a.notice;
    return w.body();
  }

  // Files of the data folder itself: the actions' temporary files must all be gone.
  std::vector<std::string> looseFiles() {
    std::vector<std::string> out;
    // Looks only at the top level and skips folders, so a test that needs a file of its own while
    // checking puts it in a subfolder.
    auto list = platform::listDir(tmp.path());
    for (auto& e : *list)
      if (!e.isDir) out.push_back(e.name);
    return out;
  }

  // Lists the folders beside the active one, itself included. The file named active is skipped
  // because it is not a folder.
  std::vector<std::string> generations() {
    std::vector<std::string> out;
    auto list = platform::listDir(a.work->home);
    for (auto& e : *list)
      if (e.isDir) out.push_back(e.name);
    return out;
  }
};

TEST(backupAction, answersThePackageAsADatedDownloadAndKeepsNoTemporaryFile) {
  dataDesk d;
  auto before = d.stateBytes();
  auto w = d.post("act=backup&page=data&id=");
  ASSERT_EQ(w.code(), 200) << d.a.notice;
  EXPECT_TRUE(d.a.notice.empty()) << d.a.notice;
  EXPECT_EQ(w.sentHeader().get("Content-Type"), "application/octet-stream");
  EXPECT_EQ(w.sentHeader().get("Content-Length"), std::to_string(w.body().size()));
  auto disposition = w.sentHeader().get("Content-Disposition");
  // The first ten characters are the date with dashes; removing them turns 2024-05-06 into
  // 20240506, as in the file name.
  std::string date = platform::stamp(platform::appleNow()).substr(0, 10);
  std::erase(date, '-');
  EXPECT_EQ(disposition, "attachment; filename=Swapforge-" + date + ".swapforge");
  EXPECT_TRUE(d.looseFiles().empty());
  EXPECT_EQ(d.stateBytes(), before) << "the action saves nothing";

  // Written only after the check for loose files, which would otherwise count it.
  test::writeAll(d.tmp / "got.zip", w.body());
  auto names = test::memberNames(d.tmp / "got.zip");
  EXPECT_EQ(names.size(), 4 + d.data.files.size() + 1);
  EXPECT_EQ(names.back(), "manifest.json");
}

TEST(backupAction, aFailureBecomesTheNoticeAndLeavesNoTemporaryFile) {
  dataDesk d;
  // Replaces a stored slice with other bytes, so backup fails while verifying it. The answer is
  // then a redirect to the data page with a notice, not a partial download.
  test::writeAll(d.a.work->slice(d.data.sliceA), "not what was imported");
  auto w = d.post("act=backup&page=data&id=");
  EXPECT_EQ(w.code(), 303);
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=data&id=");
  EXPECT_EQ(d.a.notice, "操作未完成：切片文件校验失败");
  EXPECT_TRUE(d.looseFiles().empty());
}

TEST(restoreAction, importsTheUploadListsTheFormerGenerationAndSwitchesBack) {
  dataDesk d(pages::real);
  auto package = d.backupBytes();
  // The name and the state are taken now because the restore points a.work at a new generation.
  auto former = platform::fromPath(d.a.work->dir.filename());
  auto formerState = d.stateBytes();
  EXPECT_EQ(d.get("/?page=data").body().find("name=\"generation\""), std::string::npos) << "no earlier copy yet";

  auto w = d.restoreWith(package);
  EXPECT_EQ(w.code(), 303);
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=data&id=");
  EXPECT_EQ(d.a.notice, "迁移完成，导入前的资料已保留。");
  auto current = platform::fromPath(d.a.work->dir.filename());
  EXPECT_NE(current, former);
  // The file named active holds the folder name of the generation in use, so memory and disk must
  // agree after the switch.
  EXPECT_EQ(test::readAll(d.a.work->home / "active"), current);
  EXPECT_EQ(d.stateBytes(), formerState) << "identical documents";
  EXPECT_TRUE(d.looseFiles().empty());

  auto page = d.get("/?page=data").body();
  EXPECT_NE(page.find("迁移完成，导入前的资料已保留。"), std::string::npos);
  EXPECT_NE(page.find("<option value=\"" + former + "\">"), std::string::npos);
  // The generation in use is not offered as one to go back to.
  EXPECT_EQ(page.find("<option value=\"" + current + "\">"), std::string::npos);

  // Going back only changes which folder is active: the two generations trade places in the list,
  // and there are still two folders.
  d.post("act=previous&page=data&id=&confirm=yes&generation=" + former);
  EXPECT_TRUE(d.a.notice.empty()) << d.a.notice;
  EXPECT_EQ(platform::fromPath(d.a.work->dir.filename()), former);
  EXPECT_EQ(test::readAll(d.a.work->home / "active"), former);
  page = d.get("/?page=data").body();
  EXPECT_NE(page.find("<option value=\"" + current + "\">"), std::string::npos);
  EXPECT_EQ(d.generations().size(), 2u);
}

TEST(restoreAction, refusesWithoutConfirmationOrPackage) {
  dataDesk d;
  auto package = d.backupBytes();
  auto active = test::readAll(d.a.work->home / "active");
  struct row {
    const char* what;
    std::optional<std::string> upload;
    std::string confirm;
    std::string notice;
  };
  // The confirmation must be exactly yes; on, the value a browser sends for a checkbox without
  // one, is refused. An empty notice in a row means that only the failure prefix is checked, not
  // the wording.
  const row rows[] = {
      {"not confirmed", package, "", "操作未完成：请确认恢复当前账号资料"},
      {"confirmed otherwise", package, "on", "操作未完成：请确认恢复当前账号资料"},
      {"no upload", std::nullopt, "yes", "操作未完成：请选择 .swapforge 迁移包"},
      {"not a package", std::string("hello"), "yes", ""},
  };
  for (const auto& r : rows) {
    d.a.notice.clear();
    auto w = d.restoreWith(r.upload, r.confirm);
    EXPECT_EQ(w.code(), 303) << r.what;
    if (r.notice.empty()) {
      EXPECT_TRUE(d.a.notice.starts_with("操作未完成：")) << r.what << ": " << d.a.notice;
    } else {
      EXPECT_EQ(d.a.notice, r.notice) << r.what;
    }
    EXPECT_EQ(test::readAll(d.a.work->home / "active"), active) << r.what;
    // A refusal must not leave a second generation behind, even when the upload was read before it
    // failed.
    EXPECT_EQ(d.generations().size(), 1u) << r.what;
    EXPECT_TRUE(d.looseFiles().empty()) << r.what;
  }
}

TEST(restoreAction, aRefusedPackageLeavesTheActiveGenerationAndNoNewFolder) {
  dataDesk d;
  auto s = d.data.docs();
  // One above the limit of 99 copies. The package is built from the changed documents, so the
  // refusal comes from checking the queue, not from a damaged archive.
  s.Queue["rows"][0]["copies"] = 100;
  auto p = test::packageOf(s, d.data.files);
  ASSERT_TRUE(platform::makeDirs(d.tmp / "sub"));
  p.write(d.tmp / "sub" / "p.swapforge");
  // Comparing the whole tree shows that nothing under the account's folder changed, including the
  // active file and the list of generations.
  auto before = test::tree(d.a.work->home);
  d.restoreWith(test::readAll(d.tmp / "sub" / "p.swapforge"));
  EXPECT_EQ(d.a.notice, "操作未完成：队列引用无效");
  EXPECT_EQ(test::tree(d.a.work->home), before);
  EXPECT_TRUE(d.looseFiles().empty());
}

TEST(previousAction, checksItsFieldsAndTheGenerationBeforeSwitching) {
  dataDesk d;
  auto active = test::readAll(d.a.work->home / "active");
  // Creates a second generation beside the active one and gives it cut-off JSON. Its name is a
  // valid identifier, so the request passes the name check and fails only when the state is read.
  auto damaged = d.a.work->generation();
  ASSERT_TRUE(damaged);
  test::writeAll(*damaged / "state.json", "{\"Catalog\":");
  auto damagedName = platform::fromPath(damaged->filename());
  std::string missing = platform::uid();

  struct row {
    const char* what;
    std::string fields;
    std::string notice;
  };
  // The encoded slash turns the name into ../ followed by a real generation, which is refused as
  // an invalid identifier although that folder exists. For a missing generation the table gives
  // only the prefix.
  const row rows[] = {
      {"not confirmed", "generation=" + damagedName, "操作未完成：请确认恢复所选版本"},
      {"not an identifier", "confirm=yes&generation=..%2F" + damagedName, "操作未完成：资料版本无效"},
      {"empty", "confirm=yes&generation=", "操作未完成：资料版本无效"},
      {"damaged state.json", "confirm=yes&generation=" + damagedName, "操作未完成：本机资料已损坏"},
      {"no such generation", "confirm=yes&generation=" + missing, "操作未完成："},
  };
  for (const auto& r : rows) {
    d.a.notice.clear();
    auto w = d.post("act=previous&page=data&id=&" + r.fields);
    EXPECT_EQ(w.code(), 303) << r.what;
    EXPECT_TRUE(d.a.notice.starts_with(r.notice)) << r.what << ": " << d.a.notice;
    // Makes sure some reason follows the prefix, which matters for the row that names none.
    EXPECT_GT(d.a.notice.size(), std::string("操作未完成：").size()) << r.what;
    EXPECT_EQ(test::readAll(d.a.work->home / "active"), active) << r.what;
  }
}

}  // namespace
}  // namespace sf::app
