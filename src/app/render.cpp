// Page requests: the view built step by step from the request and the documents, then the templates.
#include <algorithm>
#include <cstdio>

#include "account/client.h"
#include "account/monitor.h"
#include "account/session.h"
#include "app/handlers.h"
#include "app/helpers.h"
#include "app/monitor.h"
#include "app/view.h"
#include "base/assets.h"
#include "doc/values.h"
#include "library/history.h"
#include "library/opener.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ids.h"
#include "platform/paths.h"
#include "production/book.h"
#include "production/matching.h"
#include "production/plans.h"
#include "production/products.h"
#include "store/sweep.h"
#include "timing/estimate.h"
#include "timing/preflight.h"
#include "timing/rack.h"

namespace sf::app {

std::string view::form(std::string_view action, std::string_view id) const {
  return formHead(CSRF, Page, action, id);
}

const std::vector<json>& builtinColors() {
  static const std::vector<json> colors = [] {
    std::vector<json> out;
    auto text = base::asset("assets/colors.json");
    if (!text) return out;
    auto parsed = json::parse(*text, nullptr, false);
    if (parsed.is_array())
      for (auto& c : parsed) out.push_back(c);
    return out;
  }();
  return colors;
}

const std::vector<std::string>& printerModels() {
  return account::printerModels();
}

namespace {

// Page views fetch the printer status at most this often.
constexpr std::chrono::seconds kMonitorPeriod{25};

}  // namespace

std::string planDetails(const production::planSummary& sum) {
  char hours[64];
  std::snprintf(hours, sizeof hours, "%.1f", sum.seconds / 3600);
  return std::to_string(sum.plates) + " 盘 · " + hours + " 小时 · " + std::to_string(sum.batches) + " 批　" + sum.text;
}

namespace {

// The printers of the monitor cache as the monitor and printer pages show them, each with the workbench's
// own estimate of the rack it is running.
void loadPrinters(app& a, view& v) {
  if (!a.monitor) return;
  v.Monitor = &a.monitor->answer;
  for (const auto* p : a.monitor->printers()) {
    auto details = account::printerDetails(*p, v.S.Book);
    details.erase("rack");  // the workbench's own estimate below, never a member the service sent
    // A printer running one of our racks: which plate, the next change and the end of the rack.
    auto now = std::chrono::system_clock::now();
    if (const auto* batch = production::runningBatch(v.S, *a.monitor, doc::str(doc::at(details, "key"))))
      if (auto place = timing::rackPlaceOf(v.S, *batch, details, now)) details["rack"] = timing::rackText(*place, now);
    v.Printers.push_back(std::move(details));
  }
  for (const auto& p : v.Printers)
    if (doc::str(doc::at(p, "key")) == v.ID) {
      v.Printer = &p;
      break;
    }
}

// The timeline panel estimates the page from what it was rendered from.
void loadTimeline(app& a, view& v) {
  if (auto src = timing::timingFor(*a.work, v.Page, v.S, v.Product, v.Plan))
    a.timing = std::make_shared<const timing::timingSource>(std::move(*src));
}

void loadProduct(view& v) {
  v.Product = doc::byID(doc::at(v.S.Book, "products"), v.ID);
  if (v.Product) v.Candidates = production::candidates(v.S, *v.Product);
}

void loadBatch(app& a, view& v) {
  v.Batch = production::bookBatch(v.S, v.ID);
  if (a.monitor) v.Monitor = &a.monitor->answer;
}

// Each page and what it reads beyond the documents and the colours, loaded before its data is built.
// Loading only reads: nothing here saves.
struct pageRule {
  std::string_view name;
  void (*load)(app&, view&);
};

const pageRule kPages[] = {
    {.name = "monitor", .load = loadPrinters},
    {.name = "printer",
     .load =
         [](app& a, view& v) {
           loadPrinters(a, v);
           v.PrinterModels = printerModels();
         }},
    {.name = "binding"},
    {.name = "data", .load = [](app& a, view& v) { v.Previous = store::previousGenerations(*a.work); }},
    {.name = "library", .load = loadTimeline},
    {.name = "slice"},
    {.name = "categories"},
    {.name = "queue",
     .load =
         [](app& a, view& v) {
           loadTimeline(a, v);
           // The check before export reuses what the timeline gathered: no second copy of the documents.
           v.Preflight = timing::check(*a.work, v.S, std::chrono::system_clock::now(), a.timing.get());
           v.Opener = library::openerName(a.base);
         }},
    {.name = "result",
     .load =
         [](app& a, view& v) {
           loadBatch(a, v);
           v.Opener = library::openerName(a.base);
         }},
    // Thumbnails filled here are shown on this page only.
    {.name = "history",
     .load =
         [](app& a, view& v) {
           for (auto* entry : doc::rows(v.S.History))
             library::historyPreviews(*a.work, *entry, production::bookBatch(v.S, doc::str(doc::at(*entry, "id"))));
         }},
    {.name = "products"},
    {.name = "product", .load = [](app&, view& v) { loadProduct(v); }},
    {.name = "colors"},
    {.name = "planner",
     .load =
         [](app& a, view& v) {
           loadProduct(v);
           v.Plan = doc::byID(doc::at(v.S.Book, "plans"), v.ID);
           if (v.Plan) {
             v.Product = production::planProduct(v.S, *v.Plan);
             v.Candidates = v.Product ? production::candidates(v.S, *v.Product) : std::vector<production::candidate>{};
             v.Time = stampValue(doc::at(*v.Plan, "date"));
             const auto& machine = doc::at(*v.Plan, "machine");
             if (machine.is_object()) v.Machine = &machine;
           }
           if (a.monitor) v.devices = a.monitor->printers();
           loadTimeline(a, v);
         }},
    {.name = "plans", .load = [](app&, view& v) { v.Plans = doc::rows(doc::at(v.S.Book, "plans")); }},
    {.name = "plan",
     .load =
         [](app& a, view& v) {
           v.Plan = doc::byID(doc::at(v.S.Book, "plans"), v.ID);
           if (v.Plan) {
             auto sum = production::summary(v.S, *v.Plan);
             v.Batches = sum.batches;
             v.Ready = sum.ready;
             v.Details = planDetails(sum);
             if (auto clash = production::overlap(v.S, *v.Plan); !clash.empty()) v.Details += "　时间冲突：" + clash;
           }
           loadTimeline(a, v);
         }},
    {.name = "batch", .load = loadBatch},
    {.name = "stock"},
};

const pageRule* pageNamed(std::string_view name) {
  for (const auto& p : kPages)
    if (p.name == name) return &p;
  return nullptr;
}

// The monitor page's status refresh, a step of its own before the page is rendered: fetching the status
// may match printers to batches, which saves the documents. Not more often than kMonitorPeriod. False when
// the service ended the session.
bool refreshStatus(app& a, std::string& notice) {
  if (std::chrono::system_clock::now() - a.updated <= kMonitorPeriod) return true;
  a.updated = std::chrono::system_clock::now();
  bool shown = a.monitor.has_value();  // an earlier status is on the page: say so
  auto s = store::load(a.work->home, a.work->dir);
  auto fresh = s ? refresh(a, *s) : Result<void>(fail(s.error()));
  if (fresh) return true;
  if (!a.work) return false;
  notice = fresh.error().message + (shown ? " · 已显示的数据为上次状态" : "");
  return true;
}

}  // namespace

bool isPage(std::string_view name) {
  return pageNamed(name) != nullptr;
}

void renderPage(app& a, http::responseWriter& w, http::request& r) {
  a.timing.reset();
  auto q = r.query();
  view v;
  v.Page = http::firstValue(q, "page");
  v.ID = http::firstValue(q, "id");
  v.Category = http::firstValue(q, "cat");
  v.Query = http::firstValue(q, "q");
  v.CSRF = a.csrf;
  v.User = a.t.User;
  v.Notice = a.notice;
  v.Secret = a.secretNote;
  v.Time = platform::stamp(platform::appleNow());
  v.webURL = account::settings().base;
  a.notice.clear();
  if (v.Page.empty()) v.Page = "monitor";

  if (!a.work && v.Page != "recover") {
    // A service on this machine with no account yet: the page offers to create one. A settings file that
    // cannot be used, or our own service failing to start, is said at once, not at the first sign-in.
    auto service = account::settings();
    if (!service.problem.empty()) {
      if (v.Notice.empty()) v.Notice = service.problem;
    } else if (auto open = account::firstAccountOpen(); open) {
      v.FirstAccount = *open;
    } else if (service.source && v.Notice.empty()) {
      v.Notice = open.error().message;
    }
  }
  if (a.work && v.Page == "monitor") {
    std::string problem;
    if (!refreshStatus(a, problem)) return http::redirect(w, r, "/", 303);  // the service ended the session
    if (!problem.empty()) v.Notice = problem;
  }
  if (a.work) {
    v.signedIn = true;
    auto s = store::load(a.work->home, a.work->dir);
    if (!s) return http::writeError(w, s.error().message, 500);
    v.S = std::move(*s);
    v.Colors = builtinColors();
    for (auto* c : doc::rows(doc::at(doc::at(v.S.Book, "filamentPalette"), "custom"))) v.Colors.push_back(*c);
    if (const auto* page = pageNamed(v.Page); page && page->load) page->load(a, v);
  }

  mdata d;
  screenPages(v, d);
  libraryPages(v, d);
  factoryPages(v, d);
  auto page = executeScreen(d);
  if (!page) return http::writeError(w, "页面读取失败：" + page.error().message, 500);
  w.header().set("Content-Type", "text/html; charset=utf-8");
  w.writeHeader(200);
  (void)w.write(*page);
}

}  // namespace sf::app
