// The production actions. "product", "component" and "associate" are saved by the dispatcher; the others
// go through productionAction, which looks up its own records and saves only after success.
#include <map>

#include "app/action_groups.h"
#include "app/actions.h"
#include "app/helpers.h"
#include "app/view.h"
#include "doc/values.h"
#include "production/book.h"
#include "production/form.h"
#include "production/plan_action.h"
#include "production/product_actions.h"
#include "production/stock_actions.h"

namespace sf::app {

namespace {

// The posted form as production reads it.
struct postedFields : production::formFields {
  const posted& form;
  explicit postedFields(const posted& f) : form(f) {}
  std::string field(std::string_view name) const override { return form.field(name); }
  std::vector<std::string> values(std::string_view name) const override {
    auto it = form.value.find(std::string(name));
    return it == form.value.end() ? std::vector<std::string>{} : it->second;
  }
  const std::vector<http::filePart>& files(std::string_view name) const override { return form.files(name); }
};

// What one production handler works with: the records the form's id names and the confirmation.
struct productionContext {
  actionContext& c;
  const postedFields& f;
  nlohmann::json* product = nullptr;
  nlohmann::json* plan = nullptr;
  nlohmann::json* batch = nullptr;
  bool confirmed = false;
};

using productionHandler = std::function<actionResult(productionContext&)>;

std::map<std::string, productionHandler>& handlers() {
  static std::map<std::string, productionHandler> t;
  return t;
}

actionResult outcome(const productionContext& p, const Result<void>& r, const std::string& target) {
  if (!r) return {p.c.target, r.error()};
  return {target, std::nullopt};
}

std::vector<const nlohmann::json*> monitorPrinters(const app& a) {
  if (!a.monitor) return {};
  return a.monitor->printers();
}

// Runs a production handler with the documents the dispatcher loaded and saves them only after success,
// so a failed action leaves the file as it was even when it had changed the documents in memory.
actionResult productionAction(actionContext& c) {
  auto it = handlers().find(c.act);
  if (it == handlers().end()) return {c.target, Error{"未知操作"}};
  postedFields f(c.form);
  auto& s = *c.docs;
  auto byID = [&](std::string_view list) -> nlohmann::json* {
    if (c.id.empty()) return nullptr;
    auto* members = doc::find(s.Book, list);
    return members ? doc::byID(*members, c.id) : nullptr;
  };
  productionContext p{c, f, byID("products"), byID("plans"), byID(production::kBookBatches), f.confirmed()};
  auto result = it->second(p);
  if (result.err) return {c.target, result.err};
  if (auto saved = store::save(c.a.work->home, c.a.work->dir, s); !saved) result.err = saved.error();
  return result;
}

}  // namespace

void defineProductionActions() {
  defineAction("product", {true, true, saveRule::afterwards, [](actionContext& c) -> actionResult {
                             postedFields f(c.form);
                             auto id = c.product ? c.id : std::string();
                             auto saved = production::saveProduct(*c.docs, id, f, builtinColors());
                             if (!saved) return {c.target, saved.error()};
                             return {link("product", *saved), std::nullopt};
                           }});
  defineAction("component", {true, true, saveRule::afterwards, [](actionContext& c) -> actionResult {
                               postedFields f(c.form);
                               auto r = production::saveComponent(*c.docs, c.product, f, builtinColors());
                               if (!r) return {c.target, r.error()};
                               return {c.target, std::nullopt};
                             }});
  defineAction("associate", {true, true, saveRule::afterwards, [](actionContext& c) -> actionResult {
                               postedFields f(c.form);
                               auto r = production::associate(*c.docs, *c.a.work, c.product, f);
                               if (!r) return {c.target, r.error()};
                               return {c.target, std::nullopt};
                             }});

  auto& h = handlers();
  h["unlink"] = [](productionContext& p) { return outcome(p, production::unlink(p.product, p.f), p.c.target); };
  h["delcomponent"] = [](productionContext& p) {
    return outcome(p, production::deleteComponent(*p.c.docs, p.product, p.f), p.c.target);
  };
  h["deleteproduct"] = [](productionContext& p) {
    return outcome(p, production::deleteProduct(*p.c.docs, p.product, p.f), link("products", ""));
  };
  h["plan"] = [](productionContext& p) -> actionResult {
    auto saved = production::savePlan(*p.c.docs, p.c.id, p.f, monitorPrinters(p.c.a));
    if (!saved) return {p.c.target, saved.error()};
    return {link("plan", *saved), std::nullopt};
  };
  h["loadplan"] = [](productionContext& p) {
    return outcome(p, production::loadPlan(*p.c.docs, p.plan, p.f), link("queue", ""));
  };
  h["retry"] = [](productionContext& p) {
    return outcome(p, production::retryBatch(*p.c.docs, p.batch, p.f), link("queue", ""));
  };
  h["removeplan"] = [](productionContext& p) {
    return outcome(p, production::removePlan(*p.c.docs, p.plan, p.f), link("plans", ""));
  };
  h["reserve"] = [](productionContext& p) {
    return outcome(p, production::reservePlan(*p.c.docs, p.plan), p.c.target);
  };
  h["accept"] = [](productionContext& p) {
    return outcome(p, production::acceptBatch(*p.c.docs, p.batch, p.f), p.c.target);
  };
  h["finish"] = [](productionContext& p) {
    return outcome(p, production::finishPlan(*p.c.docs, p.plan, p.f), p.c.target);
  };
  h["stock"] = [](productionContext& p) { return outcome(p, production::setStock(*p.c.docs, p.f), p.c.target); };
  h["price"] = [](productionContext& p) { return outcome(p, production::setPrice(*p.c.docs, p.f), p.c.target); };
  for (const auto& [name, run] : h) defineAction(name, {true, true, saveRule::own, productionAction});
}

}  // namespace sf::app
