// Page data of the "factory" template: products, product, colors, plans, planner, plan, batch and stock.
#include <algorithm>
#include <cstdio>

#include "account/monitor.h"
#include "app/helpers.h"
#include "app/view.h"
#include "doc/values.h"
#include "library/catalog.h"
#include "library/queue.h"
#include "production/book.h"
#include "production/exact.h"
#include "production/matching.h"
#include "production/plans.h"
#include "production/products.h"
#include "production/stock.h"
#include "timing/rack.h"

namespace sf::app {

namespace {

// The most batches the plan page lists as choices (a screenful); beyond it the batch is typed.
constexpr std::int64_t kMaxListedBatches = 40;

// The starting value for rows that are added with push_back. A plain mdata serves in these
// functions as an object filled with set, so a list has to state its type.
mdata listOf() {
  return mdata(mdata::type::list);
}

// "slice name · 第 N 盘" of a candidate.
std::string candidateLabel(const production::candidate& c) {
  return c.Name + " · 第 " + std::to_string(c.N) + " 盘";
}

// What one print of the plate gives: "A × 2　B × 1".
std::string yields(const production::candidate& c) {
  // The separator goes in front of each part except the first, so one output gives no separator
  // and a plate without outputs gives an empty string.
  std::string out;
  for (auto* o : doc::rows(doc::at(c.P, "output"))) {
    if (!out.empty()) out += "　";
    out += doc::str(doc::at(*o, "code")) + " × " + doc::str(doc::at(*o, "quantity"));
  }
  return out;
}

// An amount of yuan with two decimals.
std::string yuan(double value) {
  // 3.456 becomes "3.46". snprintf keeps to the buffer: a value with more digits than fit is cut
  // at 63 characters and still terminated.
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// "slice name · 第 N 盘 × copies" of a queue or batch row.
std::string rowLabel(const store::state& s, const json& row) {
  // The plate is shown as stored, with nothing added: plate 2 with 3 copies reads "name · 第 2 盘 ×
  // 3". The slice name is looked up by id, since the row holds only the id.
  return name(s, doc::at(row, "slice")) + " · 第 " + doc::str(doc::at(row, "plate")) + " 盘 × " +
         doc::str(doc::at(row, "copies"));
}

void productsPage(const view& v, mdata& d) {
  mdata m;
  m.set("query", v.Query);
  auto list = listOf();
  for (auto* p : doc::rows(doc::at(v.S.Book, "products"))) {
    // Products that fail the query are dropped before any field is built, and the rest keep their
    // stored order.
    if (!pfilter(v.Query, *p)) continue;
    mdata o;
    auto id = doc::str(doc::at(*p, "id"));
    o.set("href", link("product", id));
    o.set("title", doc::title(*p));
    o.set("material", doc::str(doc::at(*p, "material")));
    o.set("components", std::to_string(count(doc::at(*p, "assembly"))));
    o.set("slices", std::to_string(count(doc::at(*p, "slices"))));
    o.set("plannerHref", link("planner", id));
    list.push_back(o);
  }
  m.set("list", list);
  d.set("products", m);
}

// Lists every colour of the view, not just the selected ones, so that a form can tick further
// ones. `selected` decides only the "checked" flag.
mdata colorChoices(const view& v, const json& selected) {
  auto out = listOf();
  for (auto& c : v.Colors) {
    mdata o;
    o.set("id", doc::str(doc::at(c, "id")));
    o.set("alias", alias(v.S, c));
    o.set("swatch", color(doc::at(c, "hex")));
    o.set("checked", has(selected, doc::at(c, "id")));
    out.push_back(o);
  }
  return out;
}

// Serves both a new and an existing product. Without v.Product each field is read from a null
// document and the "existing" part is left out; with it, the same fields are filled from the
// stored product.
void productPage(const view& v, mdata& d) {
  mdata m;
  // A named null object lets both arms of the choice below be lvalues, so `p` refers to the stored
  // product itself and no copy is made.
  static const json none;
  const json& p = v.Product ? *v.Product : none;
  m.set("id", v.ID);
  m.set("heading", v.Product ? doc::title(p) : std::string("新建产品"));
  m.set("hasPhoto", !doc::str(doc::at(p, "photo")).empty());
  m.set("productForm", v.form("product", v.ID));
  m.set("name", doc::str(doc::at(p, "name")));
  m.set("details", doc::str(doc::at(p, "details")));
  m.set("material", doc::str(doc::at(p, "material")));
  m.set("rate", doc::str(doc::at(p, "costPerKilogram")));
  m.set("notes", doc::str(doc::at(p, "assemblyNotes")));
  m.set("colors", colorChoices(v, doc::at(p, "colorIDs")));
  // Components, slice links and deletion belong to a stored product, so a new one gets none of
  // these forms. The template can test for the single key "existing".
  if (v.Product) {
    mdata e;
    auto assembly = listOf();
    for (auto* c : doc::rows(doc::at(p, "assembly"))) {
      mdata o;
      o.set("code", doc::str(doc::at(*c, "code")));
      o.set("name", doc::str(doc::at(*c, "name")));
      o.set("quantity", doc::str(doc::at(*c, "quantity")));
      // Only a JSON true marks a bought part (外购). Any other value, such as the text "true", reads
      // as printed (打印).
      o.set("source", std::string(doc::at(*c, "external") == true ? "外购" : "打印"));
      o.set("sku", production::sku(p, *c));
      o.set("colors", join(doc::at(*c, "colorIDs")));
      assembly.push_back(o);
    }
    e.set("assembly", assembly);
    e.set("componentForm", v.form("component", v.ID));
    auto candidates = listOf();
    for (auto& c : v.Candidates) {
      mdata o;
      o.set("label", candidateLabel(c));
      o.set("yields", yields(c));
      // Marks the candidate instead of filtering it: plates that do not suit the product stay in
      // the list, with the flag set to false.
      o.set("compatible", production::compatible(c, p));
      candidates.push_back(o);
    }
    e.set("candidates", candidates);
    auto entries = listOf();
    for (auto* en : doc::rows(library::catalogEntries(v.S))) {
      mdata o;
      o.set("id", doc::str(doc::at(*en, "id")));
      o.set("title", doc::title(*en));
      entries.push_back(o);
    }
    e.set("entries", entries);
    auto linked = listOf();
    for (auto* ps : doc::rows(doc::at(p, "slices"))) {
      mdata o;
      auto sid = doc::str(doc::at(*ps, "id"));
      o.set("id", sid);
      // The title is found through the slice id in the documents, not read from the product's own
      // slice row.
      o.set("title", name(v.S, doc::at(*ps, "id")));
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
  // One action, "color", serves both uses: an empty id here for the new colour, and the row's own
  // id for each stored colour below.
  m.set("newForm", v.form("color", ""));
  auto list = listOf();
  for (auto& c : v.Colors) {
    mdata o;
    auto id = doc::str(doc::at(c, "id"));
    o.set("family", doc::str(doc::at(c, "family")));
    o.set("name", doc::str(doc::at(c, "name")));
    o.set("swatch", color(doc::at(c, "hex")));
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
  // The choices for a new plan come from all products of the book, unfiltered. The plans listed
  // further down are the ones the view already holds in v.Plans.
  for (auto* p : doc::rows(doc::at(v.S.Book, "products"))) {
    mdata o;
    o.set("id", doc::str(doc::at(*p, "id")));
    o.set("title", doc::title(*p));
    choices.push_back(o);
  }
  m.set("productChoices", choices);
  auto list = listOf();
  for (auto* plan : v.Plans) {
    mdata o;
    o.set("href", link("plan", doc::str(doc::at(*plan, "id"))));
    o.set("product", pname(v.S, *plan));
    o.set("printer", doc::str(doc::at(*plan, "printer")));
    o.set("target", doc::str(doc::at(*plan, "target")));
    // An open plan has null in finishedUnits (planPage relies on this). Going through doc::num
    // puts a number in this column even then, while the target is shown as stored.
    o.set("finished", std::to_string(doc::num(doc::at(*plan, "finishedUnits"))));
    o.set("date", stampValue(doc::at(*plan, "date")));
    list.push_back(o);
  }
  m.set("list", list);
  d.set("plans", m);
}

void plannerPage(const view& v, mdata& d) {
  mdata m;
  static const json none;
  // Plan and machine are independent of each other: either may be missing, and its fields are then
  // read from the null document. A new plan can therefore still show the settings of a known
  // machine.
  const json& plan = v.Plan ? *v.Plan : none;
  const json& machine = v.Machine ? *v.Machine : none;
  m.set("heading", std::string(v.Plan ? "编辑生产计划" : "创建生产计划"));
  m.set("productTitle", v.Product ? doc::title(*v.Product) : std::string());
  m.set("planForm", v.form("plan", v.ID));
  m.set("target", doc::str(doc::at(plan, "target")));
  m.set("date", v.Time);
  // The device as typed: the monitor's display name would not find the device again.
  m.set("printer", doc::str(doc::at(plan, "printerID")));
  auto devices = listOf();
  for (auto* p : v.devices) {
    mdata o;
    o.set("value", doc::str(doc::at(*p, "deviceID")));
    o.set("label", doc::str(doc::at(*p, "name")));
    devices.push_back(o);
  }
  m.set("devices", devices);
  auto profile = doc::str(doc::at(machine, "profile"));
  // Exactly one of the two flags is true. Any profile other than "tk450-mechanical", including an
  // empty one when no machine is given, counts as electric.
  m.set("electric", profile != "tk450-mechanical");
  m.set("mechanical", profile == "tk450-mechanical");
  m.set("capacity", doc::str(doc::at(machine, "capacity")));
  m.set("change", doc::str(doc::at(machine, "changeSeconds")));
  m.set("wait", doc::str(doc::at(machine, "wait")));
  m.set("finalSwap", doc::at(machine, "finalSwap") == true);
  auto candidates = listOf();
  for (auto& c : v.Candidates) {
    mdata o;
    // The key links a candidate to the runs of the plan being edited: runcount looks the copies up
    // under it, and the form gets the same key back as "key".
    auto key = c.key();
    o.set("key", key);
    o.set("slice", c.ID);
    o.set("label", candidateLabel(c));
    o.set("yields", yields(c));
    o.set("copies", std::to_string(runcount(plan, key)));
    candidates.push_back(o);
  }
  // A new plan is recommended for the fewest plates; an edited one keeps its runs as typed.
  auto mode = listOf();
  // Only the first pair names its type. The element type of the list is deduced from it, and the
  // bare braces after it are converted to that type; without it the loop would not compile.
  for (auto [value, label] : {std::pair{"few", "优先减少盘数"},
                              {"fast", "优先缩短用时"},
                              {"manual", "手动指定盘数"},
                              {"exact", "精确最少盘数"}}) {
    mdata o;
    o.set("value", std::string(value));
    o.set("label", std::string(label));
    // The string_view makes this a comparison of characters, not of pointers. With a plan only
    // "manual" is selected, without one only "few".
    o.set("selected", std::string_view(value) == (v.Plan ? "manual" : "few"));
    mode.push_back(o);
  }
  m.set("modes", mode);
  m.set("candidates", candidates);
  d.set("planner", m);
}

// Without a plan the key "plan" is not set at all, in contrast to the planner, which fills its
// fields from a null document.
void planPage(const view& v, mdata& d) {
  if (!v.Plan) return;
  mdata m;
  const json& plan = *v.Plan;
  m.set("productTitle", pname(v.S, plan));
  m.set("details", v.Details);
  auto exact = production::exactNote(plan);
  m.set("hasExactNote", !exact.empty());
  m.set("exactNote", exact);
  auto runs = listOf();
  for (auto* run : doc::rows(doc::at(plan, "runs"))) {
    mdata o;
    // The run's identity is the nested "id" object with slice and plate; runKey turns the run into
    // the one text the page uses as its key.
    auto key = production::runKey(*run);
    const auto& id = doc::at(*run, "id");
    o.set("key", key);
    o.set("slice", doc::str(doc::at(id, "slice")));
    o.set("label", name(v.S, doc::at(id, "slice")) + " · 第 " + doc::str(doc::at(id, "plate")) + " 盘");
    o.set("copies", doc::str(doc::at(*run, "copies")));
    runs.push_back(o);
  }
  m.set("runs", runs);
  auto planID = doc::str(doc::at(plan, "id"));
  // A plan is open as long as finishedUnits is null. The test is for null and not for zero, so a
  // plan finished with 0 units still counts as finished.
  bool open = doc::at(plan, "finishedUnits").is_null();
  // A finished plan cannot be loaded: its page does not offer it (the action still refuses a crafted post).
  m.set("ready", v.Ready && open);
  // The batch to load: a list while the batches fit on a screen, else a number field with its range, so
  // the page never grows with the batches.
  bool listed = v.Batches <= kMaxListedBatches;
  m.set("listBatches", listed);
  m.set("batchCount", std::to_string(v.Batches));
  auto batches = listOf();
  // `listed` is part of the loop condition, so 40 batches give the choices "1" to "40" while 41
  // give an empty list. The numbers start at 1, unlike the stored "index" of a batch, which starts
  // at 0.
  for (std::int64_t i = 1; listed && i <= v.Batches; ++i) batches.push_back(mdata(std::to_string(i)));
  m.set("batchChoices", batches);
  // The batch shapes: numbered from 1, a group covering as many numbers as it repeats.
  auto shapes = listOf();
  // When no grouping comes back the list stays empty, and "groups" is still set.
  if (auto cut = production::groups(v.S, plan)) {
    std::int64_t first = 1;
    for (auto& g : *cut) {
      mdata o;
      // With repeats 3 and 1 the first group runs from 1 to 1 + 3 - 1 = 3 and reads "1–3"; `first`
      // then becomes 4, and the second group has last = 4 and reads just "4". Each group relies on
      // the one before it, so the order of the groups must be kept.
      auto last = first + g.Repeat - 1;
      o.set("numbers", first == last ? std::to_string(first) : std::to_string(first) + "–" + std::to_string(last));
      std::string rows;
      for (auto& r : g.Rows) {
        if (!rows.empty()) rows += "　";
        rows += name(v.S, doc::at(r, "slice")) + " · 第 " + doc::str(doc::at(r, "plate")) + " 盘 × " +
                doc::str(doc::at(r, "copies"));
      }
      o.set("rows", rows);
      shapes.push_back(o);
      first = last + 1;
    }
  }
  m.set("groups", shapes);
  m.set("loadplanForm", v.form("loadplan", planID));
  m.set("open", open);
  // The queue names a single plan, so this is true for at most one plan id at a time.
  m.set("queued", doc::str(library::queuePlanID(v.S.Queue)) == planID);
  // What each component still lacks: held for the plan (stock or accepted plates) against the need.
  auto parts = listOf();
  // If the plan's product is not found the parts list stays empty, while the rest of the page is
  // still built.
  if (const auto* product = production::planProduct(v.S, plan)) {
    for (auto* c : doc::rows(doc::at(*product, "assembly"))) {
      mdata o;
      auto code = doc::str(doc::at(*c, "code"));
      // Two different keys are used per component: the sku finds the shop's stock, the plain code
      // finds what this plan holds. Swapping them would look up the wrong entry.
      auto key = production::sku(*product, *c);
      o.set("code", code);
      o.set("name", doc::str(doc::at(*c, "name")));
      o.set("source", std::string(doc::at(*c, "external") == true ? "外购" : "打印"));
      o.set("sku", key);
      // The need is for the whole plan: a target of 10 units with 2 pieces each gives 20. It is
      // not reduced by what is already held.
      o.set("need", std::to_string(doc::num(doc::at(plan, "target")) * doc::num(doc::at(*c, "quantity"))));
      o.set("held", std::to_string(doc::num(doc::at(doc::at(plan, "componentReserved"), code))));
      // This is the full amount on hand, including what plans hold; stockPage subtracts the held
      // part from the same figure to get what is free.
      o.set("stock", std::to_string(doc::num(doc::at(doc::at(v.S.Book, "stock"), key))));
      parts.push_back(o);
    }
  }
  m.set("parts", parts);
  auto batchRows = listOf();
  for (auto* b : doc::rows(production::bookBatches(v.S))) {
    // The book keeps the batches of all plans in one list, so those of this plan are picked out by
    // its id.
    if (doc::str(doc::at(*b, "plan")) != planID) continue;
    mdata o;
    o.set("href", link("batch", doc::str(doc::at(*b, "id"))));
    o.set("name", doc::str(doc::at(*b, "name")));
    const auto& index = doc::at(*b, "index");
    // Stored from 0 and shown from 1: index 0 reads "1". A batch without an index gets an empty
    // text, which keeps it apart from the first one.
    o.set("number", index.is_null() ? std::string() : std::to_string(doc::num(index) + 1));
    o.set("state", doc::str(doc::at(*b, "state")));
    const auto& cost = doc::at(*b, "materialCost");
    // A null cost means that none is known and shows a dash, whereas a cost of zero shows "0.00".
    o.set("cost", cost.is_null() ? std::string("—") : yuan(doc::val(cost)));
    batchRows.push_back(o);
  }
  m.set("hasBatches", batchRows.is_non_empty_list());
  m.set("batches", batchRows);
  // Units and unit cost are results of finishing, so both keys are absent while the plan is open.
  if (!open) {
    m.set("finishedUnits", doc::str(doc::at(plan, "finishedUnits")));
    m.set("unitCost", yuan(doc::val(doc::at(plan, "actualUnitCost"))));
  }
  m.set("reserveForm", v.form("reserve", planID));
  m.set("finishForm", v.form("finish", planID));
  m.set("removeForm", v.form("removeplan", planID));
  d.set("plan", m);
}

void batchPage(const view& v, mdata& d) {
  if (!v.Batch) return;
  mdata m;
  const json& b = *v.Batch;
  auto id = doc::str(doc::at(b, "id"));
  m.set("id", id);
  m.set("name", doc::str(doc::at(b, "name")));
  m.set("state", doc::str(doc::at(b, "state")));
  m.set("printer", doc::str(doc::at(b, "printer")));
  m.set("created", stampValue(doc::at(b, "created")));
  // Finding a plan is not enough: the batch must also carry a non-empty plan id. A batch that
  // belongs to no plan therefore gets no link, title or number.
  if (const auto* plan = doc::byID(doc::at(v.S.Book, "plans"), doc::str(doc::at(b, "plan")));
      plan && !doc::str(doc::at(b, "plan")).empty()) {
    m.set("planHref", link("plan", doc::str(doc::at(*plan, "id"))));
    m.set("planTitle", pname(v.S, *plan));
    const auto& index = doc::at(b, "index");
    m.set("number", index.is_null() ? std::string() : std::to_string(doc::num(index) + 1));
  }
  // Unlike the plan page, which shows a dash, this leaves the key out when there is no cost.
  if (const auto& cost = doc::at(b, "materialCost"); !cost.is_null()) m.set("materialCost", yuan(doc::val(cost)));
  m.set("archived", doc::at(b, "archived") == true);
  m.set("saveAs", outputName(id));
  m.set("openForm", v.form("open", id));
  m.set("accepted", doc::str(doc::at(b, "state")) == "已验收");
  m.set("retryForm", v.form("retry", id));
  m.set("acceptForm", v.form("accept", id));
  auto rows = listOf();
  // Counts the rows in stored order. As text it is also the key into "accepted": the first row's
  // good count is found under "0". It must advance for each row, or the counts would move to other
  // rows.
  std::int64_t i = 0;
  for (auto* row : doc::rows(doc::at(b, "rows"))) {
    mdata o;
    o.set("index", std::to_string(i));
    o.set("label", rowLabel(v.S, *row));
    // Empty until accepted: the user counts every row rather than confirming a guess.
    o.set("good", doc::str(doc::at(doc::at(b, "accepted"), std::to_string(i))));
    rows.push_back(o);
    ++i;
  }
  m.set("rows", rows);
  // A rack printed again from one of its plates, and the resume form of a batch whose output exists.
  if (const auto& from = doc::at(b, "resumedFrom"); from.is_string()) {
    m.set("resumedHref", link("batch", from.get<std::string>()));
    m.set("resumedPlate", doc::str(doc::at(b, "fromPlate")));
  }
  m.set("resumeForm", v.form("resume", id));
  // The printer running this rack: where it is in it.
  if (v.Monitor) {
    account::monitorCache cache{*v.Monitor};
    // Taken once, so that the place in the rack and the text made from it refer to the same
    // moment.
    auto now = std::chrono::system_clock::now();
    for (const auto* p : cache.printers()) {
      const auto* running = production::runningBatch(v.S, cache, account::printerKey(*p));
      // Printers that run nothing, or another batch, are passed over by comparing batch ids.
      if (!running || doc::str(doc::at(*running, "id")) != id) continue;
      if (auto place = timing::rackPlaceOf(v.S, *running, *p, now))
        m.set("rack", doc::str(doc::at(*p, "name")) + "　" + timing::rackText(*place, now));
      // The first printer found running this batch ends the search, even if its place could not be
      // told; "rack" is then not set.
      break;
    }
  }
  d.set("batch", m);
}

void stockPage(const view& v, mdata& d) {
  mdata m;
  m.set("stockForm", v.form("stock", v.ID));
  m.set("priceForm", v.form("price", v.ID));
  // Per stock key: on hand, held by unfinished plans and free for new ones.
  auto stockRows = listOf();
  // Rows are built only from an object, whose keys are the stock keys. Anything else leaves the
  // table empty.
  if (const auto& stock = doc::at(v.S.Book, "stock"); stock.is_object()) {
    for (auto& [key, value] : stock.items()) {
      mdata o;
      auto onHand = doc::num(value);
      auto held = production::reserved(v.S, key, "");
      o.set("key", key);
      o.set("onHand", std::to_string(onHand));
      o.set("held", std::to_string(held));
      // With 10 on hand and 4 held, 6 are free. The difference is not limited at zero, so 3 on
      // hand and 5 held shows -2.
      o.set("free", std::to_string(onHand - held));
      stockRows.push_back(o);
    }
  }
  m.set("stockRows", stockRows);
  const auto& prices = doc::at(v.S.Book, "prices");
  auto priceRows = listOf();
  if (prices.is_object()) {
    for (auto& [key, value] : prices.items()) {
      mdata o;
      o.set("key", key);
      o.set("value", doc::str(value));
      priceRows.push_back(o);
    }
  }
  m.set("priceRows", priceRows);
  // Price keys the products' plates and bought parts use that have no price yet.
  std::vector<std::string> missing;
  // Adds a key only if it has no price and is not in the list yet. The search through the vector,
  // instead of a set, keeps the keys in the order in which the products first use them.
  auto want = [&](const std::string& key) {
    if (doc::at(prices, key).is_null() && std::find(missing.begin(), missing.end(), key) == missing.end())
      missing.push_back(key);
  };
  for (auto* p : doc::rows(doc::at(v.S.Book, "products"))) {
    // Bought parts are priced per sku under the prefix "配件/", which keeps them apart from the
    // filament keys built below.
    for (auto* c : doc::rows(doc::at(*p, "assembly")))
      if (doc::at(*c, "external") == true) want("配件/" + production::sku(*p, *c));
    for (auto* slice : doc::rows(doc::at(*p, "slices")))
      for (auto* plate : doc::rows(doc::at(*slice, "plates")))
        for (auto* use : doc::rows(doc::at(*plate, "uses"))) {
          // `hex` is a copy, so raising its letters leaves the stored document unchanged.
          // "#ff8800" and "#FF8800" both give "#FF8800" and so a single price key, for example
          // "PLA #FF8800".
          auto hex = doc::str(doc::at(*use, "hex"));
          for (auto& ch : hex)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
          want(doc::str(doc::at(*use, "type")) + " " + hex);
        }
  }
  auto suggestions = listOf();
  // Each suggestion is a bare text and not an object with fields, so the template has to print the
  // list item itself.
  for (auto& key : missing) suggestions.push_back(mdata(key));
  m.set("missingPrices", suggestions);
  m.set("hasMissing", !missing.empty());
  d.set("stock", m);
}

}  // namespace

// Fills in at most one page, since the names differ. When nobody is signed in, or the page is not
// one of these, `d` is left as it was.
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
