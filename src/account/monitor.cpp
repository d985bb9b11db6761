/*
 * Holds a session's last printer status and sends the requests that change printers or the account
 * binding. fetchStatus stores the whole answer; findPrinter and printerDetails build display
 * records from it and the saved preferences, and control expects such a record because it reads
 * the computed key. After a change, control and sendAppearance clear the fetch time but keep the
 * printers, while adding or removing a printer, requesting a code, binding and unbinding drop the
 * answer as well. Form checks come before the request they guard.
 */
#include "account/monitor.h"

#include <algorithm>

#include "account/session.h"
#include "base/utf8.h"
#include "doc/json.h"
#include "doc/values.h"

namespace sf::account {

namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxAlias = 60;

// Lower case without spaces, with the maker's product codes turned into the model names they stand for.
std::string pictureName(std::string_view text) {
  // Used on both sides of the comparison in machinePicture, so "A1 mini" and "a1mini" are equal
  // there, and "C11" and "C12" both become "p1".
  std::string s;
  for (char c : base::lower(text))
    if (c != ' ') s += c;
  // Each pass builds a new text from left to right: linear in the length, whatever it holds.
  auto replaceAll = [&s](std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t at = 0;
    for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, at)) {
      out.append(s, at, pos - at);
      out += to;
      // The search goes on behind the match in the old text, so inserted text is not searched
      // again within the pass.
      at = pos + from.size();
    }
    out.append(s, at, std::string::npos);
    s = std::move(out);
  };
  replaceAll("n1", "a1mini");
  replaceAll("c11", "p1");
  replaceAll("c12", "p1");
  replaceAll("n2s", "a1");
  return s;
}

bool isHexColor(std::string_view s) {
  // The long form is required: "#1a2B3c" passes, "#fff" does not.
  if (s.size() != 7 || s[0] != '#') return false;
  return std::all_of(s.begin() + 1, s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

bool isDigits(std::string_view s) {
  // True for an empty text, so callers check the length themselves.
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A mainland China mobile number: "1", a digit 3 to 9, then nine digits.
Result<std::string> mobileNumber(std::string_view phone) {
  auto p = base::trimSpace(phone);
  // The length test comes first because the tests after it read p[0] and p[1].
  if (p.size() != 11 || p[0] != '1' || p[1] < '3' || p[1] > '9' || !isDigits(p)) return fail("请填写中国大陆手机号");
  return std::string(p);
}

bool okTrue(const json& answer, const char* key) {
  // Needs a JSON true; the number 1 or the text "true" does not count as a confirmation.
  return doc::at(answer, key) == true;
}

}  // namespace

bool monitorCache::live() const {
  return doc::at(answer, "live") == true;
}

bool monitorCache::authenticated() const {
  return doc::at(answer, "authenticated") == true;
}

std::vector<const json*> monitorCache::printers() const {
  return doc::rows(doc::at(answer, "printers"));
}

std::string monitorCache::notice() const {
  return doc::str(doc::at(answer, "notice"));
}

std::string monitorCache::updatedAt() const {
  return doc::str(doc::at(answer, "updatedAt"));
}

const std::vector<std::string>& printerModels() {
  // The order matters to machinePicture, which takes the first match: "A1 mini" must stand before
  // "A1", since "a1mini" also contains "a1". The first and last entries are left out of that
  // search, so a new model with a picture belongs between them.
  static const std::vector<std::string> models = {"自动", "A1 mini", "A1", "A2L", "X1",  "P1",
                                                  "P2S",  "X2D",     "H2", "H3C", "P3C", "Orvane"};
  return models;
}

std::string printerKey(const json& printer) {
  auto id = doc::str(doc::at(printer, "deviceID"));
  // The prefix marks keys made from a name. Printers without an id that share a name also share a
  // key, and findPrinter then returns the first.
  return id.empty() ? "name:" + doc::str(doc::at(printer, "name")) : id;
}

std::string machinePicture(std::string_view preferred, std::string_view model, std::string_view name) {
  std::vector<std::string_view> candidates = {model, name};
  // A chosen model replaces both the reported model and the name. The empty second candidate
  // matches nothing, so a choice without a picture of its own, such as the last model, ends at the
  // logo.
  if (!preferred.empty() && preferred != "自动") candidates = {preferred, ""};
  const auto& models = printerModels();
  for (auto candidate : candidates) {
    auto c = pictureName(candidate);
    // The model is tried against the whole list before the name is looked at, so a name mentioning
    // another model cannot override a model that was recognised.
    for (auto m = models.begin() + 1; m + 1 != models.end(); ++m) {
      auto picture = pictureName(*m);
      if (c.find(picture) != std::string::npos) return "/monitor-" + picture + ".png";
    }
  }
  return "/monitor-logo.png";
}

json printerDetails(const json& printer, const json& book) {
  json d = printer.is_object() ? printer : json::object();
  auto key = printerKey(printer);
  const auto& appearance = doc::at(printer, "appearance");
  // An appearance object from the service replaces the saved preferences as a whole; the two are
  // not merged, so an alias found just in the book is then ignored.
  json prefs = appearance.is_object() ? appearance : doc::at(doc::at(book, "printerPreferences"), key);
  auto alias = doc::str(doc::at(prefs, "name"));
  d["key"] = key;
  d["display"] = alias.empty() ? doc::str(doc::at(printer, "name")) : alias;
  d["icon"] = machinePicture(doc::str(doc::at(prefs, "model")), doc::str(doc::at(printer, "model")),
                             doc::str(doc::at(printer, "name")));
  json filaments = json::array();
  for (const auto* f : doc::rows(doc::at(printer, "filaments"))) {
    auto override = doc::str(doc::at(doc::at(prefs, "colors"), doc::str(doc::at(*f, "slot"))));
    // color is what to show, while override stays empty when that is the device's own colour, so a
    // reader can tell the two apart.
    filaments.push_back({{"slot", doc::at(*f, "slot")},
                         {"material", doc::at(*f, "material")},
                         {"override", override},
                         {"color", override.empty() ? doc::str(doc::at(*f, "color")) : override}});
  }
  d["filaments"] = std::move(filaments);
  d["preferences"] = std::move(prefs);
  return d;
}

Result<json> findPrinter(const session& s, const json& book, std::string_view key) {
  if (s.monitor)
    for (const auto* p : s.monitor->printers()) {
      // The key is computed rather than sent by the service, so each record is built before it can
      // be compared. With no status fetched yet, the search fails like an unknown key.
      auto d = printerDetails(*p, book);
      if (doc::str(d["key"]) == key) return d;
    }
  return fail("设备状态已变化，请刷新");
}

// A printer's texts cut to what a real one ever holds: a status answer is up to the client's answer limit,
// and every page and the picture choice read these members.
void cutPrinterTexts(json& answer) {
  auto* printers = answer.is_object() ? doc::find(answer, "printers") : nullptr;
  if (!printers || !printers->is_array()) return;
  for (auto& p : *printers) {
    if (!p.is_object()) continue;
    for (auto [key, limit] : {std::pair{"model", kMaxPrinterModel},
                              {"name", kMaxPrinterName},
                              {"fileName", kMaxPrinterFile},
                              {"deviceID", kMaxPrinterName}}) {
      auto it = p.find(key);
      if (it == p.end() || !it->is_string()) continue;
      const auto& text = it->get_ref<const std::string&>();
      // The size in bytes is at least the number of characters, so texts within the limit skip the
      // cut. The result is copied into a new string first because text refers to the very member
      // being replaced.
      if (text.size() > limit) *it = std::string(base::truncateRunes(text, limit));
    }
  }
}

Result<void> fetchStatus(session& s) {
  auto answer = auth(s, "status");
  // A failed fetch counts as the latest attempt too: the monitor page that follows it does not wait for
  // the same silent service a second time.
  s.updated = std::chrono::system_clock::now();
  if (!answer) return fail(answer.error());
  cutPrinterTexts(*answer);
  // Reached on success alone: after a failure this function leaves the earlier printers in place,
  // though updated already shows the new attempt.
  s.monitor = monitorCache{std::move(*answer)};
  return {};
}

void dropCache(session& s) {
  s.monitor.reset();
  s.updated = {};
}

Result<void> control(session& s, const json& details, const printerCommand& c) {
  // A printer known just by its name has no deviceID and is refused here, although it has a key.
  if (c.confirm != "yes" || doc::str(doc::at(details, "deviceID")).empty()) return fail("请确认设备操作");
  // The state, job, file and plate come from the command, not from details, so the caller must
  // fill them in.
  json body = {{"id", doc::str(doc::at(details, "key"))},
               {"action", c.cmd},
               {"confirm", "yes"},
               {"state", c.state},
               {"job", c.job},
               {"file", c.fileName},
               {"plate", c.plate}};
  auto answer = TRY(auth(s, "printer/control", body));
  // A successful HTTP status is not enough; without ok the command is reported as unconfirmed and
  // the fetch time stays as it was.
  if (!okTrue(answer, "ok")) return fail("设备操作尚未确认");
  s.updated = {};
  return {};
}

Result<json> appearanceSettings(const json& details, std::string_view alias, std::string_view model,
                                const std::function<std::string(const std::string&)>& colorOf) {
  const auto& models = printerModels();
  // The model must be spelled exactly as in the list, automatic choice included. An empty alias is
  // allowed and makes printerDetails show the printer's own name. The alias length is counted
  // before trimming.
  if (std::find(models.begin(), models.end(), model) == models.end() || base::runeCount(alias) > kMaxAlias)
    return fail("请检查名称和图标");
  json colors = json::object();
  for (const auto* f : doc::rows(doc::at(details, "filaments"))) {
    auto slot = doc::str(doc::at(*f, "slot"));
    // The field name is built from the slot, so slot "2" is read from "color-2".
    auto color = std::string(base::trimSpace(colorOf("color-" + slot)));
    if (color.empty()) continue;  // the device's own colour is shown
    if (!isHexColor(color)) return fail("颜色格式应为 #RRGGBB");
    // Slots left out of colors fall back to the device's colour in printerDetails; that is how an
    // override is removed. One malformed colour fails the whole form.
    colors[slot] = color;
  }
  return json{{"model", model}, {"name", base::trimSpace(alias)}, {"colors", std::move(colors)}};
}

Result<void> sendAppearance(session& s, std::string_view key, const json& settings) {
  // The settings travel as a string holding JSON inside the JSON body, so they are encoded
  // separately first.
  auto text = TRY(doc::dumpJson(settings));
  TRY(auth(s, "printer/appearance", json{{"id", key}, {"settings", text}}));
  s.updated = {};
  return {};
}

void storePreferences(json& book, std::string_view key, const json& settings) {
  // A book or preference table of the wrong type is replaced by an empty object, since indexing it
  // by name would throw.
  if (!book.is_object()) book = json::object();
  auto& prefs = book["printerPreferences"];
  if (!prefs.is_object()) prefs = json::object();
  // Replaces the printer's earlier preferences completely. This changes the book in memory; saving
  // it is up to the caller.
  prefs[std::string(key)] = settings;
}

Result<void> addLanPrinter(session& s, const lanPrinterForm& f) {
  if (base::trimSpace(f.name).empty() || base::trimSpace(f.address).empty() || base::trimSpace(f.serial).empty() ||
      f.accessCode.empty())
    return fail("请填写名称、IP 地址、序列号和局域网访问码");
  TRY(auth(s, "printer/lan/add",
           json{{"name", f.name}, {"address", f.address}, {"serial", f.serial}, {"code", f.accessCode}}));
  // The set of printers has changed, so the old answer is dropped rather than just marked as
  // outdated.
  dropCache(s);
  return {};
}

Result<void> removeLanPrinter(session& s, std::string_view key, std::string_view confirm) {
  if (confirm != "yes") return fail("请确认移除打印机");
  TRY(auth(s, "printer/lan/remove", json{{"id", key}, {"confirm", "yes"}}));
  dropCache(s);
  return {};
}

Result<void> sendCode(session& s, std::string_view phone) {
  auto number = TRY(mobileNumber(phone));
  // There is no ok to check here: the client returns an empty object for an accepted code request
  // and an error for a refused one.
  TRY(auth(s, "bambu/code", json{{"account", number}}));
  dropCache(s);
  return {};
}

Result<void> bindAccount(session& s, std::string_view phone, std::string_view code) {
  auto number = TRY(mobileNumber(phone));
  if (code.size() < 4 || code.size() > 8 || !isDigits(code)) return fail("请填写收到的验证码");
  auto answer = TRY(auth(s, "bambu/bind", json{{"account", number}, {"code", code}}));
  // Either flag confirms a binding, while unbinding below insists on ok. Without confirmation the
  // cached status is kept.
  if (!okTrue(answer, "ok") && !okTrue(answer, "authenticated")) return fail("绑定尚未确认");
  dropCache(s);
  return {};
}

Result<void> unbindAccount(session& s, std::string_view confirm) {
  if (confirm != "yes") return fail("请确认解除绑定");
  auto answer = TRY(auth(s, "bambu/unbind", json::object()));
  if (!okTrue(answer, "ok")) return fail("服务尚未确认解绑");
  dropCache(s);
  return {};
}

}  // namespace sf::account
