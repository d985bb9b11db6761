/*
 * Runs posted form actions through a table of rules keyed by action name. The table is filled on
 * first use; dispatch then picks the rule, checks the sign-in, loads the documents if the rule
 * wants them, runs the handler and saves if the rule says so. Handlers change the loaded documents
 * in place through the context, and a result carrying an error keeps dispatch from saving them.
 */
#include "app/actions.h"

#include <map>

#include "app/action_groups.h"
#include "app/helpers.h"
#include "doc/values.h"
#include "library/catalog.h"
#include "production/book.h"

namespace sf::app {

namespace {

std::map<std::string, actionRule>& table() {
  static std::map<std::string, actionRule> t;
  return t;
}

// The member of the document's list with that id, for changing in place; none for an empty id (which
// names no record, not one that lacks an id).
nlohmann::json* lookup(nlohmann::json& doc, std::string_view list, std::string_view id) {
  if (id.empty()) return nullptr;
  auto* members = doc::find(doc, list);
  return members ? doc::byID(*members, id) : nullptr;
}

actionResult quit(actionContext& c) {
  c.w.header().set("Content-Type", "text/plain; charset=utf-8");
  c.w.writeHeader(200);
  (void)c.w.write("客户端已退出，可以关闭这个窗口。");
  return {};
}

bool defineActionGroups() {
  defineFrameActions();
  defineSessionActions();
  defineExportActions();
  defineLibraryActions();
  defineMigrationActions();
  defineProductionActions();
  defineMonitorActions();
  return true;
}

}  // namespace

void defineFrameActions() {
  defineAction("quit", {.who = access::anyone, .docs = documents::none, .save = saveRule::none, .run = quit});
}

actionResult refuse(const actionContext& c, Error e) {
  return {c.target, std::move(e)};
}

actionResult refuse(const actionContext& c, std::string message) {
  return {c.target, Error{std::move(message)}};
}

actionResult outcome(const actionContext& c, const Result<void>& r, std::string next) {
  if (!r) return refuse(c, r.error());
  return {std::move(next), std::nullopt};
}

actionResult outcome(const actionContext& c, const Result<void>& r) {
  return outcome(c, r, c.target);
}

void defineAction(const std::string& name, actionRule rule) {
  table()[name] = std::move(rule);
}

// The static here is separate from the one in dispatch, so the groups can be defined twice; the
// second pass assigns the same names again.
bool isAction(std::string_view name) {
  static const bool defined = defineActionGroups();
  (void)defined;
  return table().contains(std::string(name));
}

actionResult dispatch(app& a, http::responseWriter& w, http::request& r, posted& form) {
  static const bool defined = defineActionGroups();
  (void)defined;

  actionContext c{a, w, r, form};
  c.act = http::actionOf(form.value);
  c.id = form.field("id");
  c.page = form.field("page");
  c.target = link(c.page, c.id);

  auto it = table().find(c.act);
  const actionRule* rule = it == table().end() ? nullptr : &it->second;
  // Comes before the sign-in test, so that signing in can itself be an action. The rule's docs and
  // save members are not looked at on this path.
  if (rule && rule->who == access::anyone) return rule->run(c);
  if (!a.work) return {"/", Error{"请先登录工作台"}};
  if (!rule) return refuse(c, "未知操作");
  if (rule->docs == documents::none) return rule->run(c);

  auto docs = store::load(a.work->home, a.work->dir);
  if (!docs) return refuse(c, docs.error());
  c.docs = &*docs;
  // The one id is tried in four lists, so a handler must test the pointer it needs for null. The
  // pointers lead into docs: growing the list that holds the record can invalidate them, and they
  // end with this call.
  c.product = lookup(docs->Book, "products", c.id);
  c.plan = lookup(docs->Book, "plans", c.id);
  c.entry = lookup(docs->Catalog, library::kCatalogEntries, c.id);
  c.batch = lookup(docs->Book, production::kBookBatches, c.id);

  auto result = rule->run(c);
  if (result.err || rule->save != saveRule::afterwards) return result;
  // A failed save keeps the handler's target and adds the error to it.
  if (auto saved = store::save(a.work->home, a.work->dir, *docs); !saved) result.err = saved.error();
  return result;
}

}  // namespace sf::app
