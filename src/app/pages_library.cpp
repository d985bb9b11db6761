// Page data of the "library" template: library, slice, categories, queue, result and history.
#include <cstdio>

#include "app/helpers.h"
#include "app/view.h"
#include "doc/values.h"
#include "library/catalog.h"
#include "library/queue.h"
#include "production/book.h"

namespace sf::app {

namespace {

mdata listOf() {
  return mdata(mdata::type::list);
}

// The category choices, the one equal to `selected` marked.
mdata categoryChoices(const view& v, std::string_view selected) {
  auto out = listOf();
  for (auto* c : doc::rows(library::catalogCategories(v.S))) {
    mdata o;
    auto id = doc::str(doc::at(*c, "id"));
    o.set("id", id);
    o.set("name", doc::str(doc::at(*c, "name")));
    // Ids are compared as text. If `selected` matches no category, none of the choices is marked.
    o.set("selected", id == selected);
    out.push_back(o);
  }
  return out;
}

void libraryPage(const view& v, mdata& d) {
  mdata m;
  m.set("queueCount", std::to_string(count(library::queueRows(v.S.Queue))));
  m.set("importForm", v.form("import", v.ID));
  // The same choices are built twice under two keys, one for the import form and one for the
  // filter; both start at the category being viewed.
  m.set("categories", categoryChoices(v, v.Category));
  m.set("filterCategories", categoryChoices(v, v.Category));
  m.set("query", v.Query);
  auto entries = listOf();
  for (auto* e : ordered(library::catalogEntries(v.S))) {
    // Filtering comes after ordering, so the entries that remain keep the order `ordered` gave
    // them.
    if (!filter(v.Category, v.Query, *e)) continue;
    mdata o;
    auto id = doc::str(doc::at(*e, "id"));
    o.set("pinned", doc::at(*e, "pinned") == true);
    o.set("href", link("slice", id));
    o.set("title", doc::title(*e));
    o.set("plateCount", doc::str(doc::at(*e, "plateCount")));
    o.set("material", doc::str(doc::at(*e, "material")));
    o.set("grams", doc::str(doc::at(*e, "grams")));
    // The forms of a row carry the entry's id, while the import form above carries the id of the
    // view.
    o.set("addqueueForm", v.form("addqueue", id));
    o.set("upForm", v.form("up", id));
    o.set("downForm", v.form("down", id));
    entries.push_back(o);
  }
  m.set("entries", entries);
  d.set("library", m);
}

// An id that matches no entry still gives a "slice" object: its fields come from a null document,
// and its forms keep the requested id.
void slicePage(const view& v, mdata& d) {
  mdata m;
  const json* e = library::catalogEntry(v.S, v.ID);
  static const json none;
  const json& entry = e ? *e : none;
  m.set("id", v.ID);
  m.set("title", doc::title(entry));
  m.set("hasPreview", !doc::str(doc::at(entry, "preview")).empty());
  m.set("sliceForm", v.form("slice", v.ID));
  m.set("categories", categoryChoices(v, doc::str(doc::at(entry, "categoryID"))));
  m.set("pinForm", v.form("pin", v.ID));
  // The label names what pressing the button will do, not the present state: a pinned slice offers
  // to be unpinned.
  m.set("pinLabel", std::string(doc::at(entry, "pinned") == true ? "取消置顶" : "置顶切片"));
  m.set("addqueueForm", v.form("addqueue", v.ID));
  d.set("slice", m);
}

void categoriesPage(const view& v, mdata& d) {
  mdata m;
  // An empty id stands for a new category; "renameForm" below uses the same action with the id of
  // an existing one.
  m.set("newForm", v.form("category", ""));
  auto cats = listOf();
  for (auto* c : doc::rows(library::catalogCategories(v.S))) {
    mdata o;
    auto id = doc::str(doc::at(*c, "id"));
    o.set("name", doc::str(doc::at(*c, "name")));
    o.set("renameForm", v.form("category", id));
    o.set("dropForm", v.form("dropcategory", id));
    cats.push_back(o);
  }
  m.set("categories", cats);
  d.set("categories_page", m);
}

std::string gramsText(double g) {
  // Two decimals, so 12.5 reads "12.50". Longer output is cut to the buffer by snprintf and stays
  // terminated.
  char text[48];
  std::snprintf(text, sizeof text, "%.2f", g);
  return text;
}

// The check before export: what the rack needs and each problem that stops a one-click export.
mdata preflightData(const view& v, const timing::preflight& p) {
  mdata m;
  m.set("plates", std::to_string(p.plates));
  m.set("duration", timing::durationText(p.seconds));
  m.set("finishAt", p.finishAt);
  m.set("grams", gramsText(p.grams));
  std::string nozzles;
  // The separator comes before each nozzle except the first: 0.4 and 0.6 give "0.4 mm / 0.6 mm".
  // The unit is added to each one, and an empty list ends up as a dash.
  for (const auto& n : p.nozzles) nozzles += (nozzles.empty() ? "" : " / ") + n + " mm";
  m.set("nozzles", nozzles.empty() ? std::string("—") : nozzles);
  // The capacity is passed twice: the bare number, empty when unset, and a readable text that says
  // "未设置" instead.
  m.set("capacity", p.capacity ? std::to_string(*p.capacity) : std::string());
  m.set("capacityText", p.capacity ? std::to_string(*p.capacity) + " 盘" : std::string("未设置"));
  m.set("capacityFromPlan", p.capacityFromPlan);
  auto slots = listOf();
  for (const auto& u : p.slots) {
    mdata o;
    o.set("slot", u.slot);
    std::string kinds;
    for (const auto& k : u.kinds) kinds += (kinds.empty() ? "" : " / ") + k;
    o.set("kinds", kinds);
    o.set("grams", gramsText(u.grams));
    // An amount that is not known gives an empty text, so it cannot be mistaken for a slot with
    // "0.00" grams left.
    o.set("left", u.left ? gramsText(*u.left) : std::string());
    slots.push_back(o);
  }
  m.set("slots", slots);
  m.set("hasSlots", !p.slots.empty());
  auto problems = listOf();
  for (const auto& text : p.problems) problems.push_back(mdata(text));
  m.set("problems", problems);
  m.set("hasProblems", !p.problems.empty());
  // Problems and stops are separate lists. Only the problems are passed as texts; of the stops the
  // page learns just whether there are any.
  m.set("hasStops", !p.stops.empty());
  m.set("refused", p.refused);
  m.set("settingsForm", v.form("preflight", ""));
  return m;
}

void queuePage(const view& v, mdata& d) {
  mdata m;
  m.set("importForm", v.form("import", v.ID));
  auto printer = doc::str(library::queuePrinter(v.S.Queue));
  m.set("hasPrinter", !printer.empty());
  m.set("printer", printer);
  auto rows = listOf();
  // The zero-based position identifies a row, as the row forms carry no id of their own; "number"
  // is the same position counted from 1 for the reader. Every row must be counted, or the index
  // would name a different one.
  std::int64_t index = 0;
  for (auto* row : doc::rows(library::queueRows(v.S.Queue))) {
    mdata o;
    o.set("index", std::to_string(index));
    o.set("number", std::to_string(index + 1));
    o.set("name", name(v.S, doc::at(*row, "slice")));
    o.set("slice", doc::str(doc::at(*row, "slice")));
    o.set("plate", doc::str(doc::at(*row, "plate")));
    o.set("copies", doc::str(doc::at(*row, "copies")));
    o.set("rowForm", v.form("row", ""));
    rows.push_back(o);
    ++index;
  }
  m.set("rows", rows);
  // After the loop `index` equals the number of rows, so 0 means an empty queue.
  m.set("hasRows", index > 0);
  const auto& options = library::queueOptions(v.S.Queue);
  auto profile = doc::str(doc::at(options, "profile"));
  // Exactly one of the two is true: a missing or different profile counts as electric, as on the
  // planner page.
  m.set("electric", profile != "tk450-mechanical");
  m.set("mechanical", profile == "tk450-mechanical");
  m.set("wait", doc::str(doc::at(options, "waitSeconds")));
  m.set("bed", doc::str(doc::at(options, "bedTarget")));
  // The two options have opposite defaults. Comparing with `!= false` keeps head skipping on until
  // it is stored as false, while `== true` keeps the final swap off until it is stored as true.
  m.set("skipHead", doc::at(options, "skipHeadDetection") != false);
  m.set("finalSwap", doc::at(options, "finalSwap") == true);
  m.set("exportForm", v.form("export", v.ID));
  m.set("openerForm", v.form("opener", v.ID));
  m.set("openerName", v.Opener);
  // Without a check in the view the key is absent, and none of its fields are set.
  if (v.Preflight) m.set("preflight", preflightData(v, *v.Preflight));
  d.set("queue", m);
}

void resultPage(const view& v, mdata& d) {
  mdata m;
  m.set("id", v.ID);
  // Only the name needs the batch. The form and the file name come from the id, so they are set
  // even when the batch is not found.
  m.set("name", v.Batch ? doc::str(doc::at(*v.Batch, "name")) : std::string());
  m.set("openForm", v.form("open", v.ID));
  m.set("openerName", v.Opener);
  m.set("saveAs", outputName(v.ID));
  d.set("result", m);
}

void historyPage(const view& v, mdata& d) {
  mdata m;
  auto entries = listOf();
  // Records whether the loop ran at all, so that the page can tell an empty history from a filled
  // one.
  bool any = false;
  for (auto* h : doc::rows(v.S.History)) {
    any = true;
    mdata o;
    o.set("generatedAt", stampValue(doc::at(*h, "generatedAt")));
    o.set("openedAt", stampValue(doc::at(*h, "openedAt")));
    o.set("printedAt", stampValue(doc::at(*h, "printedAt")));
    o.set("swaps", doc::str(doc::at(*h, "swaps")));
    auto items = listOf();
    for (auto* item : doc::rows(doc::at(*h, "items"))) {
      mdata it;
      it.set("caption", doc::str(doc::at(*item, "name")) + " · 源盘 " + doc::str(doc::at(*item, "plate")) + " × " +
                            doc::str(doc::at(*item, "count")));
      it.set("thumb", doc::str(doc::at(*item, "preview")));
      items.push_back(it);
    }
    o.set("items", items);
    o.set("printedForm", v.form("printed", doc::str(doc::at(*h, "id"))));
    // A rack whose batch is still on record can be printed again from one of its plates.
    bool resumable = production::bookBatch(v.S, doc::str(doc::at(*h, "id"))) != nullptr;
    o.set("resumable", resumable);
    // A history entry and its batch share one id: the lookup above used it to find the batch, and
    // the form passes it on. The form exists only for entries whose batch was found.
    if (resumable) o.set("resumeForm", v.form("resume", doc::str(doc::at(*h, "id"))));
    entries.push_back(o);
  }
  m.set("entries", entries);
  m.set("hasEntries", any);
  auto batches = listOf();
  for (auto* b : doc::rows(production::bookBatches(v.S))) {
    mdata o;
    auto id = doc::str(doc::at(*b, "id"));
    o.set("id", id);
    o.set("saveAs", outputName(id));
    o.set("href", link("batch", id));
    o.set("name", doc::str(doc::at(*b, "name")));
    o.set("created", stampValue(doc::at(*b, "created")));
    o.set("state", doc::str(doc::at(*b, "state")));
    // Batches of a plan whose filament could be priced carry their material cost.
    if (const auto& cost = doc::at(*b, "materialCost"); !cost.is_null()) {
      // The unit is part of the formatted text, giving for example "3.50 元". Without a cost the
      // key stays unset, and no dash is shown in its place.
      char text[64];
      std::snprintf(text, sizeof text, "%.2f 元", doc::val(cost));
      o.set("cost", std::string(text));
    }
    batches.push_back(o);
  }
  m.set("batches", batches);
  d.set("history", m);
}

}  // namespace

// Runs at most one page function, as each name differs. Signed-out requests and pages of the other
// templates leave `d` untouched.
void libraryPages(const view& v, mdata& d) {
  if (!v.signedIn) return;
  if (v.Page == "library") libraryPage(v, d);
  if (v.Page == "slice") slicePage(v, d);
  if (v.Page == "categories") categoriesPage(v, d);
  if (v.Page == "queue") queuePage(v, d);
  if (v.Page == "result") resultPage(v, d);
  if (v.Page == "history") historyPage(v, d);
}

}  // namespace sf::app
