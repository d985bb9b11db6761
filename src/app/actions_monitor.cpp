// The printer monitor's form actions: "refresh", "control" and "appearance" work on the cached printers
// and the documents; "send", "bind" and "unbind" change the Bambu Lab account binding, "lanAdd" and
// "lanRemove" the printers on the shop's network; these use no documents.
#include "account/monitor.h"
#include "app/action_groups.h"
#include "app/actions.h"
#include "app/helpers.h"
#include "app/monitor.h"

namespace sf::app {

namespace {

// The documents are handed to the refresh, yet the action is registered with saveRule::none, so
// changing them here would need another save rule to reach the disk.
actionResult refreshAction(actionContext& c) {
  if (auto done = refresh(c.a, *c.docs); !done) return refuse(c, done.error());
  return {c.target, std::nullopt};
}

// The id must resolve to a printer before a command is built. Success means only that the command
// was submitted, which is why the notice points to the state the device reports.
actionResult controlAction(actionContext& c) {
  auto printer = account::findPrinter(c.a, c.docs->Book, c.id);
  if (!printer) return refuse(c, printer.error());
  // The braces fill the command by position: confirm, cmd, state, job, fileName, plate. Keep this
  // order in step with the struct, since swapping two texts still compiles.
  account::printerCommand cmd{c.form.field("confirm"), c.form.field("cmd"),      c.form.field("state"),
                              c.form.field("job"),     c.form.field("fileName"), c.form.field("plate")};
  if (auto sent = account::control(c.a, *printer, cmd); !sent) return refuse(c, sent.error());
  c.a.notice = "指令已提交，请以设备上报状态为准。";
  return {link("monitor", ""), std::nullopt};
}

// Settings are checked, then sent, and only then stored in the Book, so a refused form or a failed
// send leaves the stored preferences as they were.
actionResult appearanceAction(actionContext& c) {
  auto printer = account::findPrinter(c.a, c.docs->Book, c.id);
  if (!printer) return refuse(c, printer.error());
  // The callback lets appearanceSettings read further form fields under names it picks itself.
  auto settings = account::appearanceSettings(*printer, c.form.field("alias"), c.form.field("model"),
                                              [&](const std::string& name) { return c.form.field(name); });
  if (!settings) return refuse(c, settings.error());
  if (auto sent = account::sendAppearance(c.a, c.id, *settings); !sent) return refuse(c, sent.error());
  account::storePreferences(c.docs->Book, c.id, *settings);
  // Reset after the send succeeded but before the save, so it is cleared even when the save fails.
  c.a.updated = {};
  // This action writes the documents itself, matching its saveRule::own, so that a failed write
  // can still be refused here.
  if (auto saved = store::save(c.a.work->home, c.a.work->dir, *c.docs); !saved) return refuse(c, saved.error());
  return {link("monitor", ""), std::nullopt};
}

// The binding actions report their success as the next page's notice.
actionResult bindingResult(actionContext& c, const Result<void>& done, const char* notice) {
  // A failure returns before the notice is touched, so a success text never accompanies an error.
  if (!done) return refuse(c, done.error());
  c.a.notice = notice;
  return {c.target, std::nullopt};
}

}  // namespace

void defineMonitorActions() {
  defineAction("refresh", {.save = saveRule::none, .run = refreshAction});
  defineAction("control", {.save = saveRule::none, .run = controlAction});
  defineAction("appearance", {.save = saveRule::own, .run = appearanceAction});
  // With documents::none the handlers from here on must not dereference c.docs.
  defineAction("send", {.docs = documents::none, .save = saveRule::none, .run = [](actionContext& c) {
                          return bindingResult(c, account::sendCode(c.a, c.form.field("phone")),
                                               "验证码请求已提交，请查收短信。");
                        }});
  defineAction("bind", {.docs = documents::none, .save = saveRule::none, .run = [](actionContext& c) {
                          return bindingResult(c,
                                               account::bindAccount(c.a, c.form.field("phone"), c.form.field("code")),
                                               "拓竹账号已绑定。");
                        }});
  // The return type is spelled out because a lambda cannot deduce it from a braced list.
  defineAction("lanAdd", {.docs = documents::none, .save = saveRule::none, .run = [](actionContext& c) -> actionResult {
                            account::lanPrinterForm f{c.form.field("name"), c.form.field("address"),
                                                      c.form.field("serial"), c.form.field("code")};
                            if (auto done = account::addLanPrinter(c.a, f); !done) return refuse(c, done.error());
                            c.a.notice = "局域网打印机已添加。";
                            return {link("monitor", ""), std::nullopt};
                          }});
  defineAction("lanRemove",
               {.docs = documents::none, .save = saveRule::none, .run = [](actionContext& c) -> actionResult {
                  auto done = account::removeLanPrinter(c.a, c.id, c.form.field("confirm"));
                  if (!done) return refuse(c, done.error());
                  c.a.notice = "已移除局域网打印机。";
                  // The link carries an empty id, so the next page is not asked for the printer
                  // just removed.
                  return {link("monitor", ""), std::nullopt};
                }});
  defineAction("unbind", {.docs = documents::none, .save = saveRule::none, .run = [](actionContext& c) {
                            return bindingResult(c, account::unbindAccount(c.a, c.form.field("confirm")),
                                                 "已解除拓竹绑定。");
                          }});
}

}  // namespace sf::app
