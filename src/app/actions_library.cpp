// The library's actions: categories, entries, queue rows, import, colours, history and output opening.
#include "app/action_groups.h"
#include "app/actions.h"
#include "app/helpers.h"
#include "app/view.h"
#include "base/numeric.h"
#include "base/utf8.h"
#include "library/catalog.h"
#include "library/categories.h"
#include "library/colors.h"
#include "library/entries.h"
#include "library/history.h"
#include "library/lists.h"
#include "library/opener.h"
#include "library/queue.h"
#include "library/slices.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "production/batches.h"
#include "store/import.h"

namespace sf::app {

namespace {

const std::string& libraryPage() {
  static const std::string target = link("library", "");
  return target;
}

// addCategory returns the category's id rather than Result<void>, so the result is unwrapped here
// instead of going through outcome.
actionResult category(actionContext& c) {
  auto r = library::addCategory(*c.docs, c.form.field("name"), c.id);
  if (!r) return refuse(c, r.error());
  return {c.target, std::nullopt};
}

actionResult dropCategory(actionContext& c) {
  return outcome(c, library::dropCategory(*c.docs, c.id, c.form.field("confirm")));
}

// Success leads to the library page, while a refusal goes back to the page the form came from;
// pin, up and down do the same.
actionResult slice(actionContext& c) {
  return outcome(c, library::renameSlice(*c.docs, c.id, c.form.field("name"), c.form.field("category")), libraryPage());
}

actionResult pin(actionContext& c) {
  return outcome(c, library::togglePin(*c.docs, c.id), libraryPage());
}

actionResult up(actionContext& c) {
  return outcome(c, library::moveEntry(*c.docs, c.id, library::direction::up), libraryPage());
}

actionResult down(actionContext& c) {
  return outcome(c, library::moveEntry(*c.docs, c.id, library::direction::down), libraryPage());
}

// Queues plates of a stored slice. The plate numbers are read from the slice file itself, so a
// file that cannot be read is refused before the queue changes.
actionResult addQueue(actionContext& c) {
  if (!c.entry) return refuse(c, "切片不存在");
  auto plates = library::plateNumbers(c.a.work->slice(c.id));
  if (!plates) return refuse(c, plates.error());
  // Stays 0 when the plate field is blank, which queuePlates therefore sees just as a posted "0".
  std::int64_t choice = 0;
  if (auto text = c.form.field("plate"); !text.empty()) {
    auto n = base::integerIn(text, 0, 2147483647);
    if (!n) return refuse(c, n.error());
    choice = *n;
  }
  if (auto r = library::queuePlates(c.docs->Queue, c.id, *plates, choice); !r) return refuse(c, r.error());
  c.a.notice = "已加入打印队列。";
  return {libraryPage(), std::nullopt};
}

// Changes one queue row. The number passed to changeRow depends on the operation: the destination
// index for a move, the copies for an update, and 0 for the others.
actionResult row(actionContext& c) {
  // The count is made signed before 1 is taken off: an empty queue gives -1, and the range 0 to -1
  // admits no index. Five rows give 0 to 4.
  auto last = static_cast<std::int64_t>(library::rowCount(c.docs->Queue)) - 1;
  auto index = base::integerIn(c.form.field("index"), 0, last);
  if (!index) return refuse(c, index.error());
  auto op = c.form.field("op");
  // An op that matches none of the names below, or a blank one, stays an update and so needs a
  // valid "copies" field.
  library::rowOp kind = library::rowOp::update;
  std::int64_t value = 0;
  if (op == "up") kind = library::rowOp::up;
  if (op == "down") kind = library::rowOp::down;
  if (op == "copy") kind = library::rowOp::copy;
  if (op == "remove") kind = library::rowOp::remove;
  if (op == "move") {
    kind = library::rowOp::move;
    auto to = base::integerIn(c.form.field("to"), 0, last);
    if (!to) return refuse(c, to.error());
    value = *to;
  }
  if (kind == library::rowOp::update) {
    auto copies = base::integerIn(c.form.field("copies"), 1, library::kMaxRowCopies);
    if (!copies) return refuse(c, copies.error());
    value = *copies;
  }
  return outcome(c, library::changeRow(c.docs->Queue, kind, static_cast<std::size_t>(*index), value));
}

// One upload as a reader for the store.
Result<store::addedSlice> importFile(actionContext& c, const http::filePart& part, const std::string& categoryID) {
  // Owns the open upload. The reader below holds it by reference, so it must live until
  // importSlice has returned.
  auto body = TRY(part.open());
  store::reader in = [&body](char* buf, std::size_t n) { return body->read(buf, n); };
  return library::importSlice(*c.a.work, c.docs->Catalog, part.filename, categoryID, in, library::readSliceFacts);
}

// Imports the uploads one by one and saves once at the end. A file that fails is named in the
// notice and does not stop the others; the action itself is refused for a bad category, an empty
// selection or a failed save.
actionResult importSlices(actionContext& c) {
  auto& s = *c.docs;
  auto& ws = *c.a.work;
  bool toQueue = c.form.field("destination") == "queue";
  auto target = toQueue ? link("queue", "") : libraryPage();

  auto categoryID = c.form.field("category");
  // A new category name wins over the selected category; one made of blanks is trimmed to nothing
  // and ignored. The category exists in the loaded documents alone until the save below, so a
  // refusal before it leaves nothing behind.
  if (auto fresh = std::string(base::trimSpace(c.form.field("newcategory"))); !fresh.empty()) {
    auto made = library::addCategory(s, fresh, "");
    if (!made) return refuse(c, made.error());
    categoryID = *made;
  }
  const auto& files = c.form.files("file");
  if (files.empty()) return refuse(c, "请选择一个或多个成品切片");

  int count = 0;
  std::string failures;
  std::vector<std::string> stored;  // new copies of this action, removed again if it saves nothing
  for (const auto& part : files) {
    auto added = importFile(c, part, categoryID);
    // Starts out as success, so a file that is not meant for the queue counts as done once it is
    // added.
    Result<void> queued;
    if (added) {
      // Duplicates of a slice already in the library are left out, because the clean-up after a
      // failed save would otherwise delete a file that older entries use.
      if (added->stored) stored.push_back(added->id);
      if (toQueue) queued = library::queueImported(s, ws, added->id);
    }
    // A file that was added but could not be queued counts as a failure, though its library entry
    // is still saved. With three files of which one fails to queue, the notice reports 2 and names
    // the third.
    const Error* err = !added ? &added.error() : !queued ? &queued.error() : nullptr;
    if (!err) {
      ++count;
      continue;
    }
    failures += (failures.empty() ? "" : "；") + part.filename + "：" + err->message;
  }

  // Runs even when no file succeeded, so a category created above is kept.
  if (auto saved = store::save(ws.home, ws.dir, s); !saved) {
    // Documents that were replaced but not flushed name the copies: they stay.
    if (!saved.error().is(errorKind::notDurable))
      for (const auto& id : stored) (void)platform::removeFile(ws.slice(id));
    return refuse(c, saved.error());
  }
  c.a.notice = "已入库或去重 " + std::to_string(count) + " 份。" + failures;
  return {target, std::nullopt};
}

actionResult colorAction(actionContext& c) {
  return outcome(c, library::setColor(c.docs->Book, builtinColors(), c.id, c.form.field("name"), c.form.field("hex")),
                 c.target);
}

// Opens an archived batch's output and records that. The program is started first, so a failed
// start leaves history and batch untouched; the dispatcher saves afterwards, so a failed save is
// reported with the program already started.
actionResult openAction(actionContext& c) {
  if (!c.batch || doc::at(*c.batch, "archived") != true) return refuse(c, "未找到归档成品");
  auto& ws = *c.a.work;
  auto path = ws.output(c.id);
  if (auto started = library::openProduct(c.a.base, path); !started) return refuse(c, started.error());
  auto& s = *c.docs;
  s.History = library::historyOpen(s, *c.batch, platform::fromPath(path), platform::appleNow());
  // Works on the entry at index 0, so historyOpen must return a list with the new opening in
  // front. Replacing History does not move the batch, which lives in Book.
  library::historyPreviews(ws, s.History[0], c.batch);
  production::markOpened(*c.batch);
  return {c.target, std::nullopt};
}

actionResult printed(actionContext& c) {
  return outcome(c, library::markPrinted(*c.docs, c.id, platform::appleNow()));
}

}  // namespace

void defineLibraryActions() {
  // The rule's defaults apply to what is defined this way: signed in, documents loaded, saved on
  // success. That is why these handlers use c.docs and c.a.work without testing them.
  auto afterwards = [](const char* name, actionHandler run) { defineAction(name, {.run = std::move(run)}); };
  afterwards("category", category);
  afterwards("dropcategory", dropCategory);
  afterwards("slice", slice);
  afterwards("pin", pin);
  afterwards("up", up);
  afterwards("down", down);
  afterwards("addqueue", addQueue);
  afterwards("row", row);
  // The import saves on its own: stored copies of an action whose documents cannot be saved are removed.
  defineAction("import", {.save = saveRule::own, .run = importSlices});
  afterwards("color", colorAction);
  afterwards("open", openAction);
  // The opening program is a setting of this computer's data folder, not of the account's documents.
  defineAction("opener", {.docs = documents::none, .save = saveRule::none, .run = [](actionContext& c) {
                            // c.docs is null here since no documents are loaded, but the default
                            // for who still demands a sign-in.
                            return outcome(c, library::chooseOpener(c.a.base, c.form.field("path")));
                          }});
  afterwards("printed", printed);
}

}  // namespace sf::app
