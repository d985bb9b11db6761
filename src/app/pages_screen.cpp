// Page data of the "screen" template: the sign-in page, the signed-in frame and the pages monitor,
// printer, binding and data.
#include <set>

#include "app/helpers.h"
#include "app/view.h"
#include "doc/values.h"

namespace sf::app {

namespace {

mdata listOf() {
  return mdata(mdata::type::list);
}

// Exactly one of recover, setup and login is true. The page "recover" takes precedence even when
// there is no account yet; otherwise FirstAccount decides between setup and login. The form action
// below follows the same order, so the flags and the form must be changed together.
void signinPage(const view& v, mdata& d) {
  mdata s;
  s.set("hasNotice", !v.Notice.empty());
  s.set("notice", v.Notice);
  bool recover = v.Page == "recover";
  s.set("recover", recover);
  s.set("setup", !recover && v.FirstAccount);
  s.set("login", !recover && !v.FirstAccount);
  s.set("form", v.form(recover ? "recover" : v.FirstAccount ? "setup" : "login", v.ID));
  s.set("quitForm", v.form("quit", v.ID));
  d.set("signin", s);
}

// The style colour of a filament: the device reports RRGGBB, a stored override reads #RRGGBB.
std::string swatch(const json& c) {
  auto text = doc::str(c);
  // Removes a single leading '#', so "#FF8800" and "FF8800" both reach `color` as "FF8800".
  if (text.starts_with('#')) text.erase(0, 1);
  return color(json(text));
}

// The data of one printer, shared by the monitor list and the printer page; the latter adds its
// own keys to the result.
mdata printerData(const view& v, const json& p) {
  mdata m;
  auto key = doc::str(doc::at(p, "key"));
  m.set("key", key);
  m.set("display", doc::str(doc::at(p, "display")));
  m.set("name", doc::str(doc::at(p, "name")));
  m.set("icon", doc::str(doc::at(p, "icon")));
  m.set("href", link("printer", key));
  // Stale data changes only the label and the style class. The key "state" still holds the last
  // reported value, and printerPage decides its buttons from that same value.
  bool stale = doc::at(p, "stale") == true;
  m.set("stateLabel", stale ? std::string("历史状态") : status(doc::at(p, "state")));
  m.set("stateClass", stale ? std::string("offline") : stateFamily(doc::at(p, "state")));
  m.set("state", doc::str(doc::at(p, "state")));
  m.set("progress", pct(doc::at(p, "progress")));
  m.set("remaining", doc::str(doc::at(p, "remaining")));
  m.set("fileName", doc::str(doc::at(p, "fileName")));
  auto rack = doc::str(doc::at(p, "rack"));
  m.set("hasRack", !rack.empty());
  m.set("rack", rack);
  auto filaments = listOf();
  for (auto* fil : doc::rows(doc::at(p, "filaments"))) {
    mdata o;
    o.set("slot", doc::str(doc::at(*fil, "slot")));
    o.set("material", doc::str(doc::at(*fil, "material")));
    o.set("override", doc::str(doc::at(*fil, "override")));
    o.set("swatch", swatch(doc::at(*fil, "color")));
    filaments.push_back(o);
  }
  m.set("filaments", filaments);
  // A printer on the shop's network: its address, and what keeps it from being live.
  m.set("lan", doc::at(p, "lan") == true);
  m.set("address", doc::str(doc::at(p, "address")));
  auto problem = doc::str(doc::at(p, "problem"));
  m.set("hasProblem", !problem.empty());
  m.set("problem", problem);
  return m;
}

void monitorPage(const view& v, mdata& f) {
  mdata m;
  m.set("webURL", v.webURL);
  m.set("refreshForm", v.form("refresh", v.ID));
  static const json none;
  // Without a monitor cache the fields are read from null: the label offers binding for the first
  // time, there is no notice, and the time reads "尚未更新".
  const json& cache = v.Monitor ? *v.Monitor : none;
  m.set("bindLabel",
        doc::at(cache, "authenticated") == true ? std::string("换绑拓竹账号") : std::string("绑定拓竹账号"));
  auto notice = doc::str(doc::at(cache, "notice"));
  m.set("hasCacheNotice", !notice.empty());
  m.set("cacheNotice", notice);
  auto updated = doc::str(doc::at(cache, "updatedAt"));
  m.set("updatedAt", updated.empty() ? std::string("尚未更新") : updated);
  auto printers = listOf();
  // The rows come from the view's prepared printers and not from the cache, so they are listed
  // even when there is no cache.
  for (auto& p : v.Printers) printers.push_back(printerData(v, p));
  m.set("printers", printers);
  m.set("hasPrinters", !v.Printers.empty());
  m.set("lanAddForm", v.form("lanAdd", v.ID));
  f.set("monitor", m);
}

void printerPage(const view& v, mdata& f) {
  if (!v.Printer) {
    // A printer the monitor no longer lists (or never did): say so and lead back.
    f.set("printerGone", true);
    return;
  }
  const json& p = *v.Printer;
  auto m = printerData(v, p);
  auto key = doc::str(doc::at(p, "key"));
  const auto& prefs = doc::at(p, "preferences");
  m.set("appearanceForm", v.form("appearance", key));
  // The name stored in the preferences, not the one on display, so the form does not present a
  // reported name as the user's own choice.
  m.set("alias", doc::str(doc::at(prefs, "name")));
  auto models = listOf();
  auto stored = doc::str(doc::at(prefs, "model"));
  for (auto& model : v.PrinterModels) {
    mdata o;
    o.set("value", model);
    // A stored model that is not among the known ones leaves every choice unselected.
    o.set("selected", model == stored);
    models.push_back(o);
  }
  m.set("models", models);
  auto state = doc::str(doc::at(p, "state"));
  bool controllable = doc::at(p, "controllable") == true;
  m.set("controllable", controllable);
  m.set("controlForm", v.form("control", key));
  m.set("lanRemoveForm", v.form("lanRemove", key));
  // The four flags depend on the exact, upper-case state alone. RUNNING allows pause and stop,
  // PAUSE allows resume and stop, PREPARE only stop; a state not named here allows nothing.
  // "controllable" is passed separately and is not included in them.
  m.set("canStart", state == "IDLE" || state == "FINISH" || state == "FAILED");
  m.set("canResume", state == "PAUSE");
  m.set("canPause", state == "RUNNING");
  m.set("canStop", state == "RUNNING" || state == "PAUSE" || state == "PREPARE");
  auto events = listOf();
  for (auto* e : doc::rows(doc::at(p, "events"))) {
    mdata o;
    o.set("label", doc::str(doc::at(*e, "label")));
    o.set("code", doc::str(doc::at(*e, "code")));
    events.push_back(o);
  }
  m.set("events", events);
  f.set("printer", m);
}

void bindingPage(const view& v, mdata& f) {
  mdata m;
  m.set("sendForm", v.form("send", v.ID));
  m.set("bindForm", v.form("bind", v.ID));
  m.set("unbindForm", v.form("unbind", v.ID));
  f.set("binding", m);
}

void dataPage(const view& v, mdata& f) {
  mdata m;
  m.set("backupForm", v.form("backup", v.ID));
  m.set("backupName", packageName());
  m.set("restoreForm", v.form("restore", v.ID));
  m.set("previousForm", v.form("previous", v.ID));
  m.set("rotateForm", v.form("rotate", v.ID));
  // Taken from the same list as "previous" below, so the flag and the choices agree.
  m.set("hasPrevious", !v.Previous.empty());
  auto prev = listOf();
  for (auto& p : v.Previous) prev.push_back(mdata(p));
  m.set("previous", prev);
  f.set("data", m);
}

}  // namespace

void screenPages(const view& v, mdata& d) {
  // Set at the top level and not inside the frame, and for signed-out requests too, where it is
  // false.
  d.set("refresh", v.signedIn && v.Page == "monitor");
  // The sign-in page replaces the frame: a signed-out request gets "signin" but no "frame", so no
  // navigation and no page data.
  if (!v.signedIn) return signinPage(v, d);

  mdata f;
  f.set("user", v.User);
  auto navs = listOf();
  for (auto& n : nav()) {
    mdata o;
    o.set("href", link(n.id, ""));
    o.set("name", std::string(n.name));
    // The entry of the current page is marked by id. A page without an entry of its own leaves
    // them all plain.
    o.set("navClass", std::string(n.id == v.Page ? "nav active" : "nav"));
    navs.push_back(o);
  }
  f.set("nav", navs);
  f.set("logoutForm", v.form("logout", v.ID));
  f.set("quitForm", v.form("quit", v.ID));
  f.set("hasNotice", !v.Notice.empty());
  f.set("notice", v.Notice);
  f.set("hasSecret", !v.Secret.empty());
  f.set("secret", v.Secret);
  f.set("ackForm", v.form("ack", v.ID));
  // The page functions write into the frame `f`, not into `d`, so their data sits beside the
  // navigation and the notice.
  if (v.Page == "monitor") monitorPage(v, f);
  if (v.Page == "printer") printerPage(v, f);
  if (v.Page == "binding") bindingPage(v, f);
  if (v.Page == "data") dataPage(v, f);
  // isPage is asked instead of testing the four names above, so that a page filled by another
  // template is not reported as unknown.
  if (!isPage(v.Page)) f.set("unknown", true);
  // The frame is handed over last, once the page function has added its part.
  d.set("frame", f);
}

}  // namespace sf::app
