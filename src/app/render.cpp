// Page requests: the view built step by step from the request and the documents, then the templates.
#include <algorithm>

#include "account/client.h"
#include "app/handlers.h"
#include "app/helpers.h"
#include "app/view.h"
#include "base/assets.h"
#include "platform/clock.h"
#include "platform/ids.h"
#include "library/history.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "production/book.h"
#include "timing/estimate.h"
#include "doc/values.h"

namespace sf::app {

std::string view::form(std::string_view action, std::string_view id) const { return formHead(CSRF, Page, action, id); }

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
  static const std::vector<std::string> models = {"自动", "A1 mini", "A1",  "A2L", "X1",  "P1",
                                                  "P2S",  "X2D",     "H2", "H3C", "P3C", "Orvane"};
  return models;
}

namespace {

// Folders of the account's home named by an identifier, other than the active one, sorted.
std::vector<std::string> previousGenerations(const store::workspace& ws) {
  std::vector<std::string> out;
  auto list = platform::listDir(ws.home);
  if (!list) return out;
  auto active = platform::fromPath(ws.dir.filename());
  for (auto& e : *list)
    if (e.isDir && platform::isIdentifier(e.name) && e.name != active) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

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

  if (a.work) {
    v.signedIn = true;
    auto s = store::load(a.work->home, a.work->dir);
    if (!s) return http::writeError(w, s.error().message, 500);
    v.S = std::move(*s);
    // Thumbnails filled here are shown on this page only; the page never saves.
    if (v.Page == "history") library::historyPreviews(*a.work, v.S);
    if (v.Page == "data") v.Previous = previousGenerations(*a.work);
    v.Colors = builtinColors();
    for (auto* c : doc::rows(doc::at(doc::at(v.S.Book, "filamentPalette"), "custom"))) v.Colors.push_back(*c);
    if (a.monitor) v.Monitor = &a.monitor->answer;
    v.PrinterModels = printerModels();
    v.Product = doc::byID(doc::at(v.S.Book, "products"), v.ID);
    v.Plan = doc::byID(doc::at(v.S.Book, "plans"), v.ID);
    v.Batch = doc::byID(doc::at(v.S.Book, "batches"), v.ID);
    if (v.Plan) {
      if (v.Page == "planner") {
        v.Product = production::planProduct(v.S, *v.Plan);
        v.Time = stampValue(doc::at(*v.Plan, "date"));
      }
      const auto& machine = doc::at(*v.Plan, "machine");
      if (machine.is_object()) v.Machine = &machine;
    }
    // The timeline panel estimates this page from what it was rendered from.
    if (auto src = timing::timingFor(*a.work, v.Page, v.S, v.Product, v.Plan))
      a.timing = std::make_shared<const timing::timingSource>(std::move(*src));
    v.Plans = doc::rows(doc::at(v.S.Book, "plans"));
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
