// The data page's actions: the migration package out and in, and switching back to an earlier generation.
#include <memory>

#include "app/action_groups.h"
#include "app/actions.h"
#include "app/helpers.h"
#include "gcode/archive.h"
#include "http/mediatype.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ids.h"
#include "platform/paths.h"
#include "store/files.h"
#include "store/migration.h"

namespace sf::app {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// The package as the answer: the body is copied from the file in chunks.
void sendPackage(http::responseWriter& w, platform::file& f, std::uint64_t size) {
  w.header().set("Content-Disposition", http::attachment(packageName()));
  w.header().set("Content-Type", "application/octet-stream");
  w.header().set("Content-Length", std::to_string(size));
  w.writeHeader(200);
  auto buf = std::make_unique<char[]>(kChunk);
  for (;;) {
    auto n = f.read(buf.get(), kChunk);
    // The status is out; a failure now can only cut the body short, which the receiver sees by its length.
    if (!n || *n == 0) return;
    if (!w.write(std::string_view(buf.get(), *n))) return;
  }
}

actionResult backupAction(actionContext& c) {
  auto path = c.a.base / platform::toPath(platform::tempName("backup-", ".swapforge"));
  platform::removeGuard cleanup(path);
  if (auto written = store::backup(*c.a.work, *c.docs, path); !written) return refuse(c, written.error());
  auto f = platform::file::open(path, platform::openMode::read);
  if (!f) return refuse(c, f.error());
  auto size = f->size();
  if (!size) return refuse(c, size.error());
  sendPackage(c.w, *f, *size);
  (void)f->close();  // before the removal: Windows cannot delete an open file
  return {};
}

// Copies the upload into a bounded temporary file of the data folder and imports it from there.
Result<void> restoreUpload(app& a, const http::filePart& upload) {
  auto in = upload.open();
  if (!in) return fail("请选择 .swapforge 迁移包");
  auto path = a.base / platform::toPath(platform::tempName("restore-", ".zip"));
  // A failed exclusive creation made nothing of ours, so nothing is removed then.
  auto f = platform::file::open(path, platform::openMode::createExclusive);
  if (!f) return fail(std::move(f.error()));
  platform::removeGuard cleanup(path);
  store::reader source = [&](char* buf, std::size_t n) { return (*in)->read(buf, n); };
  auto copied = store::bounded(store::fileWriter(*f), source, store::kPackageLimit);
  auto closed = f->close();  // before the removal: Windows cannot delete an open file
  TRY(copied);
  TRY(closed);
  in->reset();  // the upload is closed before the import starts
  // A restored slice must open as an imported one does: a container with A1 plates in order.
  return store::restore(*a.work, path, [](const std::filesystem::path& slice) -> Result<void> {
    TRY(gcode::opened(slice));
    return {};
  });
}

actionResult restoreAction(actionContext& c) {
  if (c.form.field("confirm") != "yes") return refuse(c, "请确认恢复当前账号资料");
  const auto& uploads = c.form.files("file");
  if (uploads.empty() || (uploads.front().filename.empty() && uploads.front().size == 0))
    return refuse(c, "请选择 .swapforge 迁移包");
  if (auto done = restoreUpload(c.a, uploads.front()); !done) return refuse(c, done.error());
  c.a.notice = "迁移完成，导入前的资料已保留。";
  return {c.target, std::nullopt};
}

actionResult previousAction(actionContext& c) {
  if (c.form.field("confirm") != "yes") return refuse(c, "请确认恢复所选版本");
  auto name = c.form.field("generation");
  if (!platform::isIdentifier(name)) return refuse(c, "资料版本无效");
  auto& ws = *c.a.work;
  auto dir = ws.home / platform::toPath(name);
  if (auto loaded = store::load(ws.home, dir); !loaded) return refuse(c, loaded.error());
  if (auto switched = ws.activate(dir); !switched) return refuse(c, switched.error());
  return {c.target, std::nullopt};
}

}  // namespace

void defineMigrationActions() {
  defineAction("backup", {.save = saveRule::none, .run = backupAction});
  defineAction("restore", {.save = saveRule::none, .run = restoreAction});
  defineAction("previous", {.save = saveRule::none, .run = previousAction});
}

}  // namespace sf::app
