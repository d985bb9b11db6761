// Page data of the "factory" template: products, product, colors, plans, planner, plan, batch and stock.
#include "app/helpers.h"
#include "app/view.h"
#include "production/lookups.h"
#include "store/values.h"

namespace sf::app {

namespace {

mdata listOf() { return mdata(mdata::type::list); }

void productsPage(const view& v, mdata& d) {
  mdata m;
  m.set("query", v.Query);
  auto list = listOf();
  for (auto* p : store::rows(store::at(v.S.Book, "products"))) {
    if (!pfilter(v.Query, *p)) continue;
    mdata o;
    auto id = store::str(store::at(*p, "id"));
    o.set("href", link("product", id));
    o.set("title", store::title(*p));
    o.set("material", store::str(store::at(*p, "material")));
    o.set("components", std::to_string(count(store::at(*p, "assembly"))));
    o.set("slices", std::to_string(count(store::at(*p, "slices"))));
    o.set("plannerHref", link("planner", id));
    list.push_back(o);
  }
  m.set("list", list);
  d.set("products", m);
}

mdata colorChoices(const view& v, const json& selected) {
  auto out = listOf();
  for (auto& c : v.Colors) {
    mdata o;
    o.set("id", store::str(store::at(c, "id")));
    o.set("alias", alias(v.S, c));
    o.set("swatch", color(store::at(c, "hex")));
    o.set("checked", has(selected, store::at(c, "id")));
    out.push_back(o);
  }
  return out;
}

void productPage(const view& v, mdata& d) {
  mdata m;
  static const json none;
  const json& p = v.Product ? *v.Product : none;
  m.set("id", v.ID);
  m.set("heading", v.Product ? store::title(p) : std::string("新建产品"));
  m.set("hasPhoto", !store::str(store::at(p, "photo")).empty());
  m.set("productForm", v.form("product", v.ID));
  m.set("name", store::str(store::at(p, "name")));
  m.set("details", store::str(store::at(p, "details")));
  m.set("material", store::str(store::at(p, "material")));
  m.set("rate", store::str(store::at(p, "costPerKilogram")));
  m.set("notes", store::str(store::at(p, "assemblyNotes")));
  m.set("colors", colorChoices(v, store::at(p, "colorIDs")));
  if (v.Product) {
    mdata e;
    auto assembly = listOf();
    for (auto* c : store::rows(store::at(p, "assembly"))) {
      mdata o;
      o.set("code", store::str(store::at(*c, "code")));
      o.set("name", store::str(store::at(*c, "name")));
      o.set("quantity", store::str(store::at(*c, "quantity")));
      o.set("source", std::string(store::at(*c, "external") == true ? "外购" : "打印"));
      o.set("sku", production::sku(p, *c));
      o.set("colors", join(store::at(*c, "colorIDs")));
      assembly.push_back(o);
    }
    e.set("assembly", assembly);
    e.set("componentForm", v.form("component", v.ID));
    auto candidates = listOf();
    for (auto& c : v.Candidates) {
      mdata o;
      o.set("label", store::str(store::at(c, "label")));
      o.set("yields", store::str(store::at(c, "yields")));
      candidates.push_back(o);
    }
    e.set("candidates", candidates);
    auto entries = listOf();
    for (auto* en : store::rows(store::at(v.S.Catalog, "entries"))) {
      mdata o;
      o.set("id", store::str(store::at(*en, "id")));
      o.set("title", store::title(*en));
      entries.push_back(o);
    }
    e.set("entries", entries);
    auto linked = listOf();
    for (auto* ps : store::rows(store::at(p, "slices"))) {
      mdata o;
      auto sid = store::str(store::at(*ps, "id"));
      o.set("id", sid);
      o.set("title", name(v.S, store::at(*ps, "id")));
      linked.push_back(o);
    }
    e.set("linked", linked);
    e.set("associateForm", v.form("associate", v.ID));
    e.set("unlinkForm", v.form("unlink", v.ID));
    e.set("delcomponentForm", v.form("delcomponent", v.ID));
    e.set("deleteForm", v.form("deleteproduct", v.ID));
    e.set("plannerHref", link("planner", v.ID));
    m.set("existing", e);
  }
  d.set("product", m);
}

void colorsPage(const view& v, mdata& d) {
  mdata m;
  m.set("newForm", v.form("color", ""));
  auto list = listOf();
  for (auto& c : v.Colors) {
    mdata o;
    auto id = store::str(store::at(c, "id"));
    o.set("family", store::str(store::at(c, "family")));
    o.set("name", store::str(store::at(c, "name")));
    o.set("swatch", color(store::at(c, "hex")));
    o.set("alias", alias(v.S, c));
    o.set("colorForm", v.form("color", id));
    list.push_back(o);
  }
  m.set("colors", list);
  d.set("colors_page", m);
}

void plansPage(const view& v, mdata& d) {
  mdata m;
  auto choices = listOf();
  for (auto* p : store::rows(store::at(v.S.Book, "products"))) {
    mdata o;
    o.set("id", store::str(store::at(*p, "id")));
    o.set("title", store::title(*p));
    choices.push_back(o);
  }
  m.set("productChoices", choices);
  auto list = listOf();
  for (auto* plan : v.Plans) {
    mdata o;
    o.set("href", link("plan", store::str(store::at(*plan, "id"))));
    o.set("product", pname(v.S, *plan));
    o.set("printer", store::str(store::at(*plan, "printer")));
    o.set("target", store::str(store::at(*plan, "target")));
    o.set("finished", std::to_string(store::num(store::at(*plan, "finishedUnits"))));
    o.set("date", stampValue(store::at(*plan, "date")));
    list.push_back(o);
  }
  m.set("list", list);
  d.set("plans", m);
}

void plannerPage(const view& v, mdata& d) {
  mdata m;
  static const json none;
  const json& plan = v.Plan ? *v.Plan : none;
  const json& machine = v.Machine ? *v.Machine : none;
  m.set("heading", std::string(v.Plan ? "编辑生产计划" : "创建生产计划"));
  m.set("productTitle", v.Product ? store::title(*v.Product) : std::string());
  m.set("planForm", v.form("plan", v.ID));
  m.set("target", store::str(store::at(plan, "target")));
  m.set("date", v.Time);
  m.set("printer", store::str(store::at(plan, "printer")));
  auto devices = listOf();
  for (auto& p : v.Printers) {
    mdata o;
    o.set("value", store::str(store::at(p, "deviceID")));
    o.set("label", store::str(store::at(p, "display")));
    devices.push_back(o);
  }
  m.set("devices", devices);
  auto profile = store::str(store::at(machine, "profile"));
  m.set("electric", profile != "tk450-mechanical");
  m.set("mechanical", profile == "tk450-mechanical");
  m.set("capacity", store::str(store::at(machine, "capacity")));
  m.set("change", store::str(store::at(machine, "changeSeconds")));
  m.set("wait", store::str(store::at(machine, "wait")));
  m.set("finalSwap", store::at(machine, "finalSwap") == true);
  auto candidates = listOf();
  for (auto& c : v.Candidates) {
    mdata o;
    auto key = store::str(store::at(c, "key"));
    o.set("key", key);
    o.set("label", store::str(store::at(c, "label")));
    o.set("copies", std::to_string(runcount(plan, key)));
    candidates.push_back(o);
  }
  m.set("candidates", candidates);
  d.set("planner", m);
}

void planPage(const view& v, mdata& d) {
  if (!v.Plan) return;
  mdata m;
  const json& plan = *v.Plan;
  m.set("productTitle", pname(v.S, plan));
  m.set("details", v.Details);
  auto runs = listOf();
  for (auto* run : store::rows(store::at(plan, "runs"))) {
    mdata o;
    auto key = production::runKey(*run);
    const auto& id = store::at(*run, "id");
    o.set("key", key);
    o.set("label", name(v.S, store::at(id, "slice")) + " · 第 " + store::str(store::at(id, "plate")) + " 盘");
    o.set("copies", store::str(store::at(*run, "copies")));
    runs.push_back(o);
  }
  m.set("runs", runs);
  auto planID = store::str(store::at(plan, "id"));
  m.set("ready", v.Ready);
  auto batches = listOf();
  for (std::int64_t i = 1; i <= v.Batches; ++i) batches.push_back(mdata(std::to_string(i)));
  m.set("batchChoices", batches);
  m.set("loadplanForm", v.form("loadplan", planID));
  m.set("open", store::at(plan, "finishedUnits").is_null());
  m.set("reserveForm", v.form("reserve", planID));
  m.set("finishForm", v.form("finish", planID));
  m.set("removeForm", v.form("removeplan", planID));
  d.set("plan", m);
}

void batchPage(const view& v, mdata& d) {
  if (!v.Batch) return;
  mdata m;
  const json& b = *v.Batch;
  auto id = store::str(store::at(b, "id"));
  m.set("id", id);
  m.set("name", store::str(store::at(b, "name")));
  m.set("state", store::str(store::at(b, "state")));
  m.set("printer", store::str(store::at(b, "printer")));
  m.set("created", stampValue(store::at(b, "created")));
  m.set("archived", store::at(b, "archived") == true);
  m.set("openForm", v.form("open", id));
  m.set("accepted", store::str(store::at(b, "state")) == "已验收");
  m.set("retryForm", v.form("retry", id));
  m.set("acceptForm", v.form("accept", id));
  auto rows = listOf();
  std::int64_t i = 0;
  for (auto* row : store::rows(store::at(b, "rows"))) {
    mdata o;
    o.set("index", std::to_string(i));
    o.set("label", name(v.S, store::at(*row, "slice")) + " · 第 " + store::str(store::at(*row, "plate")) + " 盘 × " +
                       store::str(store::at(*row, "copies")));
    o.set("good", store::str(store::at(store::at(b, "accepted"), std::to_string(i))));
    rows.push_back(o);
    ++i;
  }
  m.set("rows", rows);
  d.set("batch", m);
}

void stockPage(const view& v, mdata& d) {
  mdata m;
  m.set("stockForm", v.form("stock", v.ID));
  m.set("priceForm", v.form("price", v.ID));
  auto pairs = [](const json& obj) {
    auto out = listOf();
    if (!obj.is_object()) return out;
    for (auto& [k, val] : obj.items()) {
      mdata o;
      o.set("key", k);
      o.set("value", store::str(val));
      out.push_back(o);
    }
    return out;
  };
  m.set("stockRows", pairs(store::at(v.S.Book, "stock")));
  m.set("priceRows", pairs(store::at(v.S.Book, "prices")));
  d.set("stock", m);
}

}  // namespace

void factoryPages(const view& v, mdata& d) {
  if (!v.signedIn) return;
  if (v.Page == "products") productsPage(v, d);
  if (v.Page == "product") productPage(v, d);
  if (v.Page == "colors") colorsPage(v, d);
  if (v.Page == "plans") plansPage(v, d);
  if (v.Page == "planner") plannerPage(v, d);
  if (v.Page == "plan") planPage(v, d);
  if (v.Page == "batch") batchPage(v, d);
  if (v.Page == "stock") stockPage(v, d);
}

}  // namespace sf::app
