// The production actions: products, components, slice yields, plans, batches, stock and prices. Each
// works on the documents the dispatcher loaded, on the record the form's id names, and is saved by the
// dispatcher after it succeeded.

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

std::vector<const nlohmann::json*> monitorPrinters(const app& a) {
  if (!a.monitor) return {};
  return a.monitor->printers();
}

// A production action on the documents: saved by the dispatcher after success only, so a failed action
// leaves the file as it was even when it had changed the documents in memory.
void define(const char* name, actionHandler run) {
  defineAction(name, {.run = std::move(run)});
}

}  // namespace

void defineProductionActions() {
  define("product", [](actionContext& c) -> actionResult {
    postedFields f(c.form);
    auto id = c.product ? c.id : std::string();
    auto saved = production::saveProduct(*c.docs, id, f, builtinColors());
    if (!saved) return refuse(c, saved.error());
    return {link("product", *saved), std::nullopt};
  });
  define("component", [](actionContext& c) {
    return outcome(c, production::saveComponent(*c.docs, c.product, postedFields(c.form), builtinColors()));
  });
  define("associate", [](actionContext& c) {
    return outcome(c, production::associate(*c.docs, *c.a.work, c.product, postedFields(c.form)));
  });
  define("unlink", [](actionContext& c) { return outcome(c, production::unlink(c.product, postedFields(c.form))); });
  define("delcomponent", [](actionContext& c) {
    return outcome(c, production::deleteComponent(*c.docs, c.product, postedFields(c.form)));
  });
  define("deleteproduct", [](actionContext& c) {
    return outcome(c, production::deleteProduct(*c.docs, c.product, postedFields(c.form)), link("products", ""));
  });
  define("plan", [](actionContext& c) -> actionResult {
    auto saved = production::savePlan(*c.docs, c.id, postedFields(c.form), monitorPrinters(c.a));
    if (!saved) return refuse(c, saved.error());
    return {link("plan", *saved), std::nullopt};
  });
  define("loadplan", [](actionContext& c) {
    return outcome(c, production::loadPlan(*c.docs, c.plan, postedFields(c.form)), link("queue", ""));
  });
  define("retry", [](actionContext& c) {
    return outcome(c, production::retryBatch(*c.docs, c.batch, postedFields(c.form)), link("queue", ""));
  });
  define("removeplan", [](actionContext& c) {
    return outcome(c, production::removePlan(*c.docs, c.plan, postedFields(c.form)), link("plans", ""));
  });
  define("reserve", [](actionContext& c) { return outcome(c, production::reservePlan(*c.docs, c.plan)); });
  define("accept",
         [](actionContext& c) { return outcome(c, production::acceptBatch(*c.docs, c.batch, postedFields(c.form))); });
  define("finish",
         [](actionContext& c) { return outcome(c, production::finishPlan(*c.docs, c.plan, postedFields(c.form))); });
  define("stock", [](actionContext& c) { return outcome(c, production::setStock(*c.docs, postedFields(c.form))); });
  define("price", [](actionContext& c) { return outcome(c, production::setPrice(*c.docs, postedFields(c.form))); });
}

}  // namespace sf::app
