/*
 * Keeps the LAN printers of the accounts as rows in lan_printers and one shared link per serial in
 * a map, and answers requests by joining the two. A request reads its rows first, which is also
 * the ownership check, then takes the link by serial and works on a snapshot of what the printer
 * last pushed. Rows are guarded by c_.mu and the map by linksMu_; waiting for a printer's answer
 * happens with neither held. linksMu_ may be taken while c_.mu is held, as appearance() does, so
 * the reverse order would risk a deadlock. Stored printers have no link until connectAll() has
 * run.
 */
#include "service/lan.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "base/numeric.h"
#include "base/utf8.h"
#include "service/db.h"
#include "service/lan_report.h"
#include "service/text.h"

namespace sf::service {

namespace {

using json = nlohmann::json;

// The message in add() spells this limit out, so the two change together.
constexpr std::size_t kMaxName = 60;
// One answer for a printer that does not exist and for one that belongs to another account, so a
// caller cannot tell which it was.
const Error kNotYours{"无权操作此设备", 403};

struct row {
  std::int64_t id = 0, user = 0;
  std::string serial, name, host;
  // 8883 is the usual port of MQTT over TLS. parseAddress() falls back to the same number and
  // statusOf() hides it, so all three must agree.
  int port = 8883;
  std::string code;
  // Either an object or null; read() turns anything else into null.
  json appearance;
};

// read() takes the columns by position, so a change of order here needs the same change there.
constexpr const char* kColumns = "id, user, serial, name, host, port, code, appearance";

row read(const statement& s) {
  row r;
  r.id = s.integer(0);
  r.user = s.integer(1);
  r.serial = s.text(2);
  r.name = s.text(3);
  r.host = s.text(4);
  r.port = static_cast<int>(s.integer(5));
  r.code = s.text(6);
  // With exceptions off, text that is not JSON parses to a discarded value. That is not an object,
  // so a damaged setting costs the printer its display settings and not the whole listing.
  auto a = json::parse(s.text(7), nullptr, false);
  r.appearance = a.is_object() ? a : json();
  return r;
}

// `where` goes into the SQL as it stands, so it must be a literal with ? marks, and `bind`
// supplies the values. Rows come in id order, which connectAll() relies on.
Result<std::vector<row>> rowsWhere(sqlite3* db, const char* where, const std::function<void(statement&)>& bind) {
  std::string sql = std::string("SELECT ") + kColumns + " FROM lan_printers " + where + " ORDER BY id";
  statement s(db, sql.c_str());
  bind(s);
  std::vector<row> out;
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) out.push_back(read(s));
  // A step that ends in anything but SQLITE_DONE fails the whole call, so a list cut short is not
  // mistaken for a complete one.
  if (rc != SQLITE_DONE) return dbError(db);
  return out;
}

// The key is compared exactly, and add() stores serials in upper case, so callers must pass the
// key as add() returned it. UNIQUE(user, serial) allows one match at the most.
Result<row> owned(sqlite3* db, std::int64_t user, std::string_view key) {
  auto rows = TRY(rowsWhere(db, "WHERE user = ? AND serial = ?", [&](statement& s) { s.bind(1, user).bind(2, key); }));
  if (rows.empty()) return fail(kNotYours);
  return rows.front();
}

// "host", "host:port" or "[IPv6]:port"; host names and addresses only, so nothing else reaches the resolver.
bool parseAddress(std::string_view text, std::string& host, int& port) {
  // The port is reset even when the text is refused, while `host` is written only on success.
  port = 8883;
  std::string_view h = text, p;
  if (text.starts_with('[')) {
    auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    h = text.substr(1, close - 1);
    auto rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      p = rest.substr(1);
    }
    if (h.empty() || h.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return false;
  } else {
    // The last colon splits host and port: "rack:8884" gives "rack" and 8884. An IPv6 address
    // without brackets leaves a colon in the host part and is refused by the character check
    // below.
    if (auto colon = text.rfind(':'); colon != std::string_view::npos) {
      h = text.substr(0, colon);
      p = text.substr(colon + 1);
    }
    if (h.empty() || h.size() > 253 || h.front() == '-' || h.front() == '.') return false;
    // The cast matters: isalnum on a negative char, such as a byte of UTF-8 text, is undefined.
    for (char c : h)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
  }
  // A trailing colon has an empty port, so it is tested on its own; otherwise "rack:" would pass
  // as "rack" with the default port.
  if (!p.empty() || text.ends_with(':')) {
    auto n = base::parseInteger(p);
    if (!n || *n < 1 || *n > 65535 || p.front() == '+' || p.front() == '-') return false;
    port = static_cast<int>(*n);
  }
  host = std::string(h);
  return true;
}

// The serial becomes a level of the link's MQTT topics ("device/<serial>/report"), where '/', '+'
// and '#' have a meaning of their own; letters and digits alone keep it one plain level.
bool validSerial(std::string_view s) {
  return s.size() >= 8 && s.size() <= 32 &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c); });
}

// Printable ASCII without the space, codes 33 to 126. add() does not trim the code, so a blank
// before or after it is refused here.
bool validCode(std::string_view s) {
  return s.size() >= 4 && s.size() <= 32 &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return c > 32 && c < 127; });
}

// Quotes the address as the user typed it, but the serial in the upper-case form that was checked.
Error problemError(lan::linkProblem p, const newLanPrinter& w, const std::string& serial) {
  switch (p) {
    case lan::linkProblem::certificateAuthority:
      return Error{"打印机的证书不是由拓竹签发的，已拒绝连接", 409};
    case lan::linkProblem::certificateName:
      return Error{"打印机的证书不属于序列号 " + serial + "，请核对序列号", 409};
    case lan::linkProblem::accessCode:
      return Error{"局域网访问码错误：请在打印机屏幕的网络设置中查看当前的访问码", 409};
    case lan::linkProblem::refused:
      return Error{"打印机拒绝了连接：它同时只接受少数几个连接，请先关闭其他连接它的软件再试", 409};
    case lan::linkProblem::noAnswer:
      return Error{"已连接到打印机，但它没有回应状态请求", 409};
    default:
      return Error{"无法连接到 " + w.address + "：请检查地址，以及打印机是否开机、是否与本机在同一网络", 409};
  }
}

// The words the monitor shows for a printer that is not live.
std::string problemText(lan::linkProblem p) {
  // The default also covers `none`: a link that was heard and then fell silent is no longer live,
  // though no problem was recorded for it.
  switch (p) {
    case lan::linkProblem::certificateAuthority:
    case lan::linkProblem::certificateName:
      return "打印机证书校验未通过，已停止连接";
    case lan::linkProblem::accessCode:
      return "局域网访问码已失效，请移除后用新的访问码重新添加";
    case lan::linkProblem::refused:
      return "打印机拒绝连接（连接数已满），稍后自动重试";
    default:
      return "无法连接打印机，正在自动重试";
  }
}

// Progress, remaining time, file name and filaments come from the last merged report even when the
// link is down; "stale" tells the page so, and the state is then replaced by OFFLINE. The access
// code is left out of the reply.
json statusOf(const row& r, const lan::linkState& s) {
  auto v = lan::viewOf(s.merged);
  std::string problem = s.live ? v.problem : problemText(s.problem);
  return json{{"deviceID", r.serial},
              {"name", r.name},
              {"model", "A1"},
              {"state", s.live ? v.state : std::string("OFFLINE")},
              {"progress", v.progress},
              {"remaining", v.remaining},
              {"fileName", v.fileName},
              {"plate", 1},
              {"stale", !s.live},
              {"controllable", s.live},
              {"filaments", v.filaments},
              {"appearance", r.appearance.is_object() ? r.appearance : json()},
              {"events", json::array()},
              {"lan", true},
              {"address", r.port == 8883 ? r.host : r.host + ":" + std::to_string(r.port)},
              {"problem", problem}};
}

// Goes through viewOf() so that control() compares the same state words that status() shows the
// user.
std::string stateOf(const json& merged) {
  return lan::viewOf(merged).state;
}

}  // namespace

lanPrinters::lanPrinters(serviceContext& c, lanOptions options) : c_(c), options_(std::move(options)) {}

// Dropping the map releases the links; a link's destructor waits for its worker thread to end, so
// shutting down can take a moment.
lanPrinters::~lanPrinters() = default;

// The unique constraint is what finally stops a double add. The separate index serves remove(),
// which looks rows up by serial alone, while the constraint's own index starts with the user.
Result<void> lanPrinters::createTables(serviceContext& c) {
  return exec(c.db,
              "CREATE TABLE IF NOT EXISTS lan_printers ("
              "  id INTEGER PRIMARY KEY, user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
              "  serial TEXT NOT NULL, name TEXT NOT NULL, host TEXT NOT NULL, port INTEGER NOT NULL,"
              "  code TEXT NOT NULL, appearance TEXT NOT NULL DEFAULT '', UNIQUE(user, serial));"
              "CREATE INDEX IF NOT EXISTS lan_printers_serial ON lan_printers(serial);");
}

Result<void> lanPrinters::connectAll() {
  std::vector<row> rows;
  {
    std::lock_guard lock(c_.mu);
    rows = TRY(rowsWhere(c_.db, "", [](statement&) {}));
  }
  // The newest row of a serial holds the address and code last checked.
  std::map<std::string, row> newest;
  // Rows come in id order, so a later one overwrites an earlier: with rows 3 and 9 for one serial,
  // the address and code of row 9 are used.
  for (auto& r : rows) newest[r.serial] = r;
  std::lock_guard lock(linksMu_);
  // Building a link starts its thread and does not wait for the printer, so success here says
  // nothing about which printers can be reached.
  for (auto& [serial, r] : newest)
    links_[serial] = std::make_shared<lan::printerLink>(lan::linkTarget{r.host, r.port, serial, r.code, options_.caPem},
                                                        options_.timings);
  return {};
}

// Hands out a shared pointer, so a link that remove() takes out of the map meanwhile stays alive
// until the caller is done with it.
std::shared_ptr<lan::printerLink> lanPrinters::linkFor(const std::string& serial) {
  std::lock_guard lock(linksMu_);
  auto it = links_.find(serial);
  return it == links_.end() ? nullptr : it->second;
}

Result<std::string> lanPrinters::add(std::int64_t user, const newLanPrinter& w) {
  auto name = std::string(base::trimSpace(w.name));
  if (!plainText(name, kMaxName)) return fail("请填写打印机名称（不超过 60 个字）", 400);
  std::string host;
  int port = 8883;
  if (!parseAddress(base::trimSpace(w.address), host, port)) return fail("请填写打印机的 IP 地址或主机名", 400);
  std::string serial(base::trimSpace(w.serial));
  // Upper case gives one key per printer however the serial was typed; the map, the table and the
  // MQTT topics all distinguish case.
  std::transform(serial.begin(), serial.end(), serial.begin(), [](unsigned char c) { return std::toupper(c); });
  if (!validSerial(serial)) return fail("请填写打印机的序列号（打印机屏幕或机身标签上的字母和数字）", 400);
  if (!validCode(w.accessCode)) return fail("请填写打印机屏幕上显示的局域网访问码", 400);
  {
    // The cheap refusals come before the network check. The lock ends with this block, since the
    // check may last up to checkLimit and would hold up all other users of the database.
    std::lock_guard lock(c_.mu);
    auto mine = TRY(rowsWhere(c_.db, "WHERE user = ?", [&](statement& s) { s.bind(1, user); }));
    if (mine.size() >= kMaxLanPrinters) return fail("局域网打印机数量已达上限", 409);
    for (auto& r : mine)
      if (r.serial == serial) return fail("这台打印机已经添加过了", 409);
  }

  // The connection is checked before anything is kept. A live link with the same address and code (another
  // account added the printer) is that check already.
  lan::linkTarget target{host, port, serial, w.accessCode, options_.caPem};
  auto link = linkFor(serial);
  // The access code must match too, so an account with a different code goes through a check of
  // its own.
  bool reuse = link && link->target().host == host && link->target().port == port &&
               link->target().accessCode == w.accessCode && link->state().live;
  if (!reuse) {
    // The new link stays out of the map until it has passed and its row is stored. On a failure it
    // is simply dropped, and other accounts keep the link they had.
    link = std::make_shared<lan::printerLink>(target, options_.timings);
    if (auto p = link->waitFirst(options_.checkLimit); p != lan::linkProblem::none)
      return std::unexpected(problemError(p, w, serial));
  }
  {
    std::lock_guard lock(c_.mu);
    statement s(c_.db, "INSERT INTO lan_printers(user, serial, name, host, port, code) VALUES(?, ?, ?, ?, ?, ?)");
    s.bind(1, user)
        .bind(2, serial)
        .bind(3, name)
        .bind(4, host)
        .bind(5, static_cast<std::int64_t>(port))
        .bind(6, w.accessCode);
    int rc = s.step();
    // Two adds of the same printer by one account can both pass the early check, as the lock was
    // released in between; the constraint lets only one row in.
    if (rc == SQLITE_CONSTRAINT) return fail("这台打印机已经添加过了", 409);
    if (rc != SQLITE_DONE) return dbError(c_.db);
  }
  std::shared_ptr<lan::printerLink> old;
  {
    std::lock_guard lock(linksMu_);
    // For a serial not in the map, `old` is null. For a reused link it is the same object as
    // `link`, so nothing disconnects.
    old = std::exchange(links_[serial], link);
  }
  return serial;  // `old`, if any, disconnects here, outside the lock
}

Result<void> lanPrinters::remove(std::int64_t user, std::string_view key) {
  std::string serial(key);
  bool last = false;
  {
    std::lock_guard lock(c_.mu);
    TRY(owned(c_.db, user, key));
    statement s(c_.db, "DELETE FROM lan_printers WHERE user = ? AND serial = ?");
    if (s.bind(1, user).bind(2, key).step() != SQLITE_DONE) return dbError(c_.db);
    // Counted under the same lock as the delete, so of two accounts removing the printer at once,
    // only the later one finds no rows left and closes the link.
    auto others = TRY(rowsWhere(c_.db, "WHERE serial = ?", [&](statement& q) { q.bind(1, key); }));
    last = others.empty();
  }
  std::shared_ptr<lan::printerLink> gone;
  if (last) {
    std::lock_guard lock(linksMu_);
    if (auto it = links_.find(serial); it != links_.end()) {
      // Moved out so that the link's destructor, which joins a thread, runs after linksMu_ is
      // released.
      gone = std::move(it->second);
      links_.erase(it);
    }
  }
  return {};
}

// Answers false where owned() would fail with 403, so not owning the printer is a plain result
// here and an error means the database failed.
Result<bool> lanPrinters::owns(std::int64_t user, std::string_view key) {
  std::lock_guard lock(c_.mu);
  auto rows =
      TRY(rowsWhere(c_.db, "WHERE user = ? AND serial = ?", [&](statement& s) { s.bind(1, user).bind(2, key); }));
  return !rows.empty();
}

Result<json> lanPrinters::status(std::int64_t user) {
  std::vector<row> rows;
  {
    std::lock_guard lock(c_.mu);
    rows = TRY(rowsWhere(c_.db, "WHERE user = ?", [&](statement& s) { s.bind(1, user); }));
  }
  json out = json::array();
  for (auto& r : rows) {
    auto link = linkFor(r.serial);
    // state() returns a copy, so the row and the link are joined without a lock held across the
    // loop.
    out.push_back(statusOf(r, link ? link->state() : lan::linkState{}));
  }
  return out;
}

Result<std::string> lanPrinters::control(std::int64_t user, const printerCommand& cmd) {
  {
    // Only the ownership check needs the database; the lock is gone before the command, which may
    // wait for seconds.
    std::lock_guard lock(c_.mu);
    TRY(owned(c_.db, user, cmd.key));
  }
  auto link = linkFor(cmd.key);
  auto now = link ? link->state() : lan::linkState{};
  if (!now.live) return fail("设备离线，无法操作", 409);
  auto state = stateOf(now.merged);
  static const std::set<std::string, std::less<>> codes{"IDLE",   "PREPARE", "RUNNING", "PAUSE",
                                                        "FINISH", "FAILED",  "OFFLINE", "SLICING"};
  // A page that showed RUNNING is refused once the printer is in PAUSE. A word outside the set, or
  // none, skips the comparison.
  if (codes.contains(cmd.seenState) && cmd.seenState != state) return fail("设备状态已变化，请刷新", 409);

  json print;
  // Tells from the merged report that the command took effect. The link calls it with its own
  // mutex held, so it must not call back into the link. Each branch first demands a state for
  // which it is false; otherwise the wait would end before the printer had acted.
  std::function<bool(const json&)> reached;
  auto limit = options_.commandLimit;
  const auto& a = cmd.action;
  if (a == "pause") {
    if (state != "RUNNING") return fail("打印机不在打印中，不能暂停", 409);
    print = {{"command", "pause"}, {"param", ""}};
    reached = [](const json& m) { return stateOf(m) == "PAUSE"; };
  } else if (a == "resume") {
    if (state != "PAUSE") return fail("打印机没有暂停，不能继续", 409);
    print = {{"command", "resume"}, {"param", ""}};
    reached = [](const json& m) { return stateOf(m) == "RUNNING" || stateOf(m) == "PREPARE"; };
  } else if (a == "stop") {
    if (state != "RUNNING" && state != "PAUSE" && state != "PREPARE") return fail("打印机没有进行中的任务", 409);
    print = {{"command", "stop"}, {"param", ""}};
    reached = [](const json& m) {
      auto s = stateOf(m);
      return s == "FAILED" || s == "IDLE" || s == "FINISH";
    };
  } else if (a == "start") {
    if (state != "IDLE" && state != "FINISH" && state != "FAILED")
      return fail("打印机正在执行任务，不能开始新的打印", 409);
    auto file = std::string(base::trimSpace(cmd.file));
    if (!plainText(file, 255) || file.find('/') != std::string::npos || file.find('\\') != std::string::npos)
      return fail("请填写打印机存储卡上的文件名", 400);
    std::int64_t plate = 1;
    if (!cmd.plate.empty()) {
      auto n = base::parseInteger(cmd.plate);
      // The number goes into a path inside the file: "3" gives Metadata/plate_3.gcode.
      if (!n || *n < 1 || *n > 999 || cmd.plate.front() == '+') return fail("盘号无效", 400);
      plate = *n;
    }
    // The printer's own start options; these suit an unattended rack: no timelapse or calibrations
    // beyond bed levelling, filament from the AMS.
    print = {{"command", "project_file"},
             {"param", "Metadata/plate_" + std::to_string(plate) + ".gcode"},
             {"url", "ftp:///" + file},
             {"subtask_name", file},
             {"project_id", "0"},
             {"profile_id", "0"},
             {"task_id", "0"},
             {"subtask_id", "0"},
             {"md5", ""},
             {"timelapse", false},
             {"bed_type", "auto"},
             {"bed_levelling", true},
             {"flow_cali", false},
             {"vibration_cali", false},
             {"layer_inspect", false},
             {"use_ams", true},
             {"ams_mapping", ""}};
    reached = [](const json& m) {
      auto s = stateOf(m);
      return s == "PREPARE" || s == "RUNNING" || s == "SLICING";
    };
    limit = options_.startLimit;
  } else {
    return fail("未知的设备指令", 400);
  }

  std::string reason;
  // command() adds the sequence id that ties the printer's answer to this request. Either a
  // matching answer or the expected state ends the wait.
  switch (link->command(std::move(print), reached, limit, &reason)) {
    case lan::commandOutcome::accepted:
      break;
    case lan::commandOutcome::refused:
      // Since 2025 the printers refuse control from other software unless they run in LAN-only mode with
      // developer mode on; status still flows in every mode.
      return fail("设备操作尚未确认：打印机拒绝了指令" + (reason.empty() ? std::string() : "（" + reason + "）") +
                      "。局域网控制需要打印机处于“仅局域网”模式并开启开发者模式。",
                  409);
    // The link was live at the check above but has dropped since, or the message could not be
    // handed over for sending.
    case lan::commandOutcome::offline:
      return fail("设备离线，无法操作", 409);
    // Nothing came back in time, so the outcome is unknown: the printer may still carry the
    // command out.
    case lan::commandOutcome::unanswered:
      return fail("设备操作尚未确认", 504);
  }
  // Read afresh after the wait. If the printer accepted but its next push is late, this can still
  // be the earlier state.
  return stateOf(link->state().merged);
}

Result<void> lanPrinters::appearance(std::int64_t user, std::string_view key, std::string_view settings) {
  std::lock_guard lock(c_.mu);
  auto r = TRY(owned(c_.db, user, key));
  auto link = linkFor(r.serial);
  // Slots are checked against the last report, which is kept while the printer is offline; without
  // a link the report is an empty object.
  auto filaments = lan::viewOf(link ? link->state().merged : json::object()).filaments;
  auto checked = TRY(checkedAppearance(settings, filaments));
  statement s(c_.db, "UPDATE lan_printers SET appearance = ? WHERE id = ?");
  // Stores the checked form, not the text received, and only in this account's row, so other
  // accounts sharing the printer keep their own look.
  if (s.bind(1, checked.dump()).bind(2, r.id).step() != SQLITE_DONE) return dbError(c_.db);
  return {};
}

}  // namespace sf::service
