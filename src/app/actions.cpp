#include "app/actions.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

#include "app/action_groups.h"
#include "app/helpers.h"
#include "base/utf8.h"
#include "doc/values.h"

namespace sf::app {

namespace {

std::map<std::string, actionSpec>& table() {
  static std::map<std::string, actionSpec> t;
  return t;
}

// The member of the document's list with that id, for changing in place.
nlohmann::json* lookup(nlohmann::json& doc, std::string_view list, std::string_view id) {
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
  defineMonitorActions();
  return true;
}

}  // namespace

void defineFrameActions() {
  defineAction("quit", {false, false, saveRule::none, quit});
}

void defineAction(const std::string& name, actionSpec rule) { table()[name] = std::move(rule); }

Result<std::int64_t> number(std::string_view text, std::int64_t low, std::int64_t high) {
  auto t = base::trimSpace(text);
  std::int64_t v = 0;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || v < low || v > high)
    return fail("请输入 " + std::to_string(low) + " 至 " + std::to_string(high) + " 的整数");
  return v;
}

Result<double> money(std::string_view text) {
  // A plain decimal number: digits with an optional sign, point and exponent; nothing around it.
  std::string s(text);
  bool shape = !s.empty() && s.find_first_not_of("0123456789+-.eE") == std::string::npos &&
               s.find_first_of("0123456789") != std::string::npos;
  char* end = nullptr;
  errno = 0;
  double v = shape ? std::strtod(s.c_str(), &end) : -1;
  if (!shape || end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v) || v < 0 || v > 1e9)
    return fail("请填写有效金额");
  return v;
}

actionResult dispatch(app& a, http::responseWriter& w, http::request& r, posted& form) {
  static const bool defined = defineActionGroups();
  (void)defined;

  actionContext c{a, w, r, form};
  c.act = form.field("act");
  c.id = form.field("id");
  c.page = form.field("page");
  c.target = link(c.page, c.id);

  auto it = table().find(c.act);
  const actionSpec* rule = it == table().end() ? nullptr : &it->second;
  if (rule && !rule->user) return rule->run(c);
  if (!a.work) return {"/", Error{"请先登录工作台"}};
  if (!rule) return {c.target, Error{"未知操作"}};
  if (!rule->docs) return rule->run(c);

  auto docs = store::load(a.work->home, a.work->dir);
  if (!docs) return {c.target, docs.error()};
  c.docs = &*docs;
  c.product = lookup(docs->Book, "products", c.id);
  c.entry = lookup(docs->Catalog, "entries", c.id);
  c.batch = lookup(docs->Book, "batches", c.id);

  auto result = rule->run(c);
  if (result.err || rule->save != saveRule::afterwards) return result;
  if (auto saved = store::save(a.work->home, a.work->dir, *docs); !saved) result.err = saved.error();
  return result;
}

}  // namespace sf::app
