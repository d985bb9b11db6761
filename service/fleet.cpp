/*
 * Keeps simulated printers as database rows and moves their jobs forward only when someone looks
 * or acts. An operation loads a record, lets catchUp bring its simulation to the present, checks
 * and changes it, and saves it; list shows the result without saving, and appearance leaves the
 * simulation as stored. Operations for a signed-in user find the printer through loadOwned, the
 * others by serial alone. The public operations on printers hold the context's lock, which the
 * helpers do not take, and most changes run inside transaction so that a refusal leaves the row as
 * it was.
 */
#include "service/fleet.h"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <functional>
#include <set>

#include "base/utf8.h"
#include "service/db.h"
#include "service/simulation.h"
#include "service/text.h"

namespace sf::service {

namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxEvents = 10;
constexpr std::size_t kMaxAlias = 60;

// Shared by the refusals in loadOwned, so that both cases give the same answer.
const Error kNotYours{"无权操作此设备", 403};

// One row in memory. offline is kept apart from sim.state, so a printer that comes back shows the
// state its job has reached. appearance is null until the user sets one.
struct record {
  std::int64_t id = 0, user = 0;
  std::string serial, name, model;
  bool offline = false;
  std::string file;
  std::int64_t plate = 0;
  simPrinter sim;
  json filaments = json::array(), appearance, events = json::array();
};

// read takes these columns by position, so a new column goes at the end here and gets the next
// index there.
constexpr const char* kColumns =
    "id, user, serial, name, model, job_seconds, offline, state, file, plate, elapsed, mark, filaments,"
    " appearance, events, plates, change_seconds";

// Parses without exceptions; text that is not JSON gives the fallback. Valid JSON of another type
// is returned as it is.
json parsed(const std::string& text, json fallback) {
  auto v = json::parse(text, nullptr, false);
  return v.is_discarded() ? fallback : v;
}

record read(const statement& s) {
  record r;
  r.id = s.integer(0);
  r.user = s.integer(1);
  r.serial = s.text(2);
  r.name = s.text(3);
  r.model = s.text(4);
  r.sim.jobSeconds = s.integer(5);
  r.offline = s.integer(6) != 0;
  r.sim.state = s.text(7);
  r.file = s.text(8);
  r.plate = s.integer(9);
  r.sim.elapsed = s.real(10);
  r.sim.mark = s.integer(11);
  r.filaments = parsed(s.text(12), json::array());
  // Empty text stands for no appearance and becomes null; save writes null back as empty text.
  r.appearance = s.text(13).empty() ? json() : parsed(s.text(13), json());
  r.events = parsed(s.text(14), json::array());
  r.sim.plates = s.integer(15);
  r.sim.changeSeconds = s.integer(16);
  return r;
}

// Invalid UTF-8 is replaced, where a plain dump would throw.
std::string dumped(const json& v) {
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// where becomes part of the SQL text, so it must be a fixed string with placeholders; the values
// come in through bind. Rows come in id order, and no match gives an empty vector rather than an
// error.
Result<std::vector<record>> loadWhere(sqlite3* db, const std::string& where,
                                      const std::function<void(statement&)>& bind) {
  std::string sql = std::string("SELECT ") + kColumns + " FROM printers " + where + " ORDER BY id";
  statement s(db, sql.c_str());
  bind(s);
  std::vector<record> out;
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) out.push_back(read(s));
  if (rc != SQLITE_DONE) return dbError(db);
  return out;
}

Result<record> loadSerial(sqlite3* db, std::string_view serial) {
  auto found = TRY(loadWhere(db, "WHERE serial = ?", [&](statement& s) { s.bind(1, serial); }));
  if (found.empty()) return fail("打印机不存在", 404);
  // serial is UNIQUE, so there is at most one row.
  return found.front();
}

// A printer of `user`, or 403 alike for a printer of someone else and one that does not exist, so device
// ids cannot be probed.
Result<record> loadOwned(sqlite3* db, std::int64_t user, std::string_view key) {
  auto r = loadSerial(db, key);
  if (!r || r->user != user) return fail(kNotYours);
  return r;
}

// Writes the fields that change during a printer's life. Serial, name, model, job length and
// filaments are not among them, so changing those in a record has no effect on the database.
Result<void> save(sqlite3* db, const record& r) {
  statement s(db,
              "UPDATE printers SET offline = ?, state = ?, file = ?, plate = ?, elapsed = ?, mark = ?,"
              " appearance = ?, events = ?, plates = ?, change_seconds = ? WHERE id = ?");
  // The cast picks the integer overload; a plain int would be ambiguous between the integer and
  // double versions of bind.
  s.bind(1, static_cast<std::int64_t>(r.offline ? 1 : 0))
      .bind(2, r.sim.state)
      .bind(3, r.file)
      .bind(4, r.plate)
      .bind(5, r.sim.elapsed)
      .bind(6, r.sim.mark)
      .bind(7, r.appearance.is_object() ? dumped(r.appearance) : std::string())
      .bind(8, dumped(r.events))
      .bind(9, r.sim.plates)
      .bind(10, r.sim.changeSeconds)
      .bind(11, r.id);
  if (s.step() != SQLITE_DONE) return dbError(db);
  return {};
}

std::string clockText(std::int64_t unix) {
  std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M", &tm);
  return buf;
}

// Newest first, the last few only.
void note(record& r, std::int64_t at, const std::string& label, const char* code) {
  // The label takes its time from at, not from the clock, so an event noticed late still shows
  // when it happened.
  r.events.insert(r.events.begin(), json{{"label", clockText(at) + " " + label}, {"code", code}});
  // With ten events stored, an eleventh goes in front and the oldest falls off the end.
  if (r.events.size() > kMaxEvents) r.events.erase(r.events.begin() + kMaxEvents, r.events.end());
}

// Brings the simulation to now and notes a finish at the moment the job ended, which may be well
// before this call. It must run before the state is tested or changed, or a command would act on
// an outdated state. offline is not looked at, so a job goes on while its printer is offline.
void catchUp(record& r, std::int64_t now, double speed) {
  if (auto done = advance(r.sim, now, speed)) note(r, done->at, "打印完成：" + r.file, "finish");
}

bool validSerial(std::string_view s) {
  if (s.empty() || s.size() > 32) return false;
  // The cast matters because isalnum is undefined for negative char values.
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

// Accepts "#C8102E" in either letter case. The leading # is required here, while the colors in
// defaultFilaments are stored without it.
bool isColor(const json& v) {
  if (!v.is_string()) return false;
  auto s = v.get<std::string>();
  if (s.size() != 7 || s[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// Gives a slot the form of a JSON object key, so that the number 1 and the string "1" both become
// "1".
std::string slotText(const json& slot) {
  return slot.is_string() ? slot.get<std::string>() : slot.dump();
}

// The slots that add gives each new printer. checkedAppearance accepts colors only for slots in
// the printer's own list, so with these the keys "1" to "4" are valid.
json defaultFilaments() {
  return json::array({json{{"slot", 1}, {"color", "F2F2F2"}, {"material", "PLA"}},
                      json{{"slot", 2}, {"color", "1A1A1A"}, {"material", "PLA"}},
                      json{{"slot", 3}, {"color", "C8102E"}, {"material", "PLA"}},
                      json{{"slot", 4}, {"color", "146B4A"}, {"material", "PETG"}}});
}

// Checks everything before it touches the record, so a refusal leaves it unchanged. The caller
// must have caught the record up and must save it afterwards.
Result<void> startJob(record& r, std::string_view file, std::string_view plate, std::int64_t now) {
  if (r.sim.state != "IDLE" && r.sim.state != "FINISH" && r.sim.state != "FAILED")
    return fail("打印机正在执行任务，不能开始新的打印", 409);
  if (!plainText(file, 255)) return fail("请填写打印机存储卡上的文件名", 400);
  std::int64_t n = 1;
  // An empty plate means plate 1.
  if (!plate.empty()) {
    n = 0;
    for (char c : plate) {
      // Testing n before each further digit keeps it from overflowing: "10000" stops at its fifth
      // digit, while "1000" passes the loop and is refused by the range check below. Leading zeros
      // are allowed, so "007" is plate 7.
      if (c < '0' || c > '9' || n > 999) return fail("盘号无效", 400);
      n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 999) return fail("盘号无效", 400);
  }
  r.file = std::string(file);
  r.plate = n;
  // Resets what a previous job of several plates may have left; fleet::start sets its own values
  // after this call.
  r.sim.plates = 1;
  r.sim.changeSeconds = 0;
  r.sim.state = "PREPARE";
  // The job starts with no simulated time behind it, counted from now.
  r.sim.elapsed = 0;
  r.sim.mark = now;
  note(r, now, "开始打印：" + r.file + "（第 " + std::to_string(n) + " 盘）", "start");
  return {};
}

// Expects a record already caught up. OFFLINE covers the state only in the answer; progress, file
// and events are still those of the job.
json statusOf(const record& r) {
  return json{{"deviceID", r.serial},
              {"name", r.name},
              {"model", r.model},
              {"state", r.offline ? std::string("OFFLINE") : r.sim.state},
              {"progress", progressOf(r.sim)},
              {"remaining", remainingMinutesOf(r.sim)},
              {"fileName", r.file},
              {"plate", r.plate},
              {"stale", false},
              {"controllable", !r.offline},
              {"filaments", r.filaments},
              {"appearance", r.appearance.is_object() ? r.appearance : json()},
              {"events", r.events}};
}

// Runs `body` in one write transaction.
template <class T>
Result<T> transaction(sqlite3* db, const std::function<Result<T>()>& body) {
  // IMMEDIATE takes the write lock before body reads, so no other connection can change the rows
  // between its load and its save. SQLite does not nest BEGIN, so body must not open a transaction
  // itself.
  TRY(exec(db, "BEGIN IMMEDIATE"));
  auto out = body();
  // An ordinary refusal rolls back too. Progress made by catchUp is then not stored, but nothing
  // is lost: the next call works it out again from the stored row.
  if (!out) {
    (void)exec(db, "ROLLBACK");
    return out;
  }
  // A failed COMMIT can leave the transaction open, which would make the next BEGIN on this
  // connection fail.
  if (auto done = exec(db, "COMMIT"); !done) {
    (void)exec(db, "ROLLBACK");
    return std::unexpected(done.error());
  }
  return out;
}

}  // namespace

// checkedAppearance accepts only these names, compared exactly. add does not consult the list, so
// a printer's own model may be another text.
const std::vector<std::string>& printerModels() {
  static const std::vector<std::string> models{"自动", "A1 mini", "A1", "A2L", "X1",  "P1",
                                               "P2S",  "X2D",     "H2", "H3C", "P3C", "Orvane"};
  return models;
}

Result<void> fleet::createTables(serviceContext& c) {
  TRY(exec(c.db,
           "CREATE TABLE IF NOT EXISTS printers ("
           "  id INTEGER PRIMARY KEY, user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
           "  serial TEXT NOT NULL UNIQUE, name TEXT NOT NULL, model TEXT NOT NULL,"
           "  job_seconds INTEGER NOT NULL, offline INTEGER NOT NULL DEFAULT 0,"
           "  state TEXT NOT NULL DEFAULT 'IDLE', file TEXT NOT NULL DEFAULT '',"
           "  plate INTEGER NOT NULL DEFAULT 0, elapsed REAL NOT NULL DEFAULT 0, mark INTEGER NOT NULL DEFAULT 0,"
           "  filaments TEXT NOT NULL, appearance TEXT NOT NULL DEFAULT '', events TEXT NOT NULL DEFAULT '[]',"
           "  plates INTEGER NOT NULL DEFAULT 1, change_seconds INTEGER NOT NULL DEFAULT 0);"
           "CREATE INDEX IF NOT EXISTS printers_user ON printers(user);"
           "CREATE TABLE IF NOT EXISTS fleet_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"));
  // Databases made before jobs of several plates get the two columns, every old job one plate.
  bool plates = false;
  {
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so the columns are read back
    // to see whether it has plates. A table just created has it and needs no change.
    statement s(c.db, "SELECT name FROM pragma_table_info('printers')");
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) plates = plates || s.text(0) == "plates";
    if (rc != SQLITE_DONE) return dbError(c.db);
  }
  if (plates) return {};
  return exec(c.db,
              "ALTER TABLE printers ADD COLUMN plates INTEGER NOT NULL DEFAULT 1;"
              "ALTER TABLE printers ADD COLUMN change_seconds INTEGER NOT NULL DEFAULT 0;");
}

// Settles running jobs at the speed they have been running at, before another speed applies.
// Without it, the time since the last save would be counted at the new speed: 60 seconds at speed
// 10 are 600 simulated seconds, but only 60 at speed 1.
Result<void> fleet::checkpoint(serviceContext& c, double oldSpeed) {
  std::lock_guard lock(c.mu);
  return transaction<void>(c.db, [&]() -> Result<void> {
    auto now = c.now();
    // Only preparing and printing jobs are settled. A paused one gets a new mark when it is
    // resumed.
    auto active = TRY(loadWhere(c.db, "WHERE state IN ('PREPARE', 'RUNNING')", [](statement&) {}));
    for (auto& r : active) {
      catchUp(r, now, oldSpeed);
      TRY(save(c.db, r));
    }
    return {};
  });
}

// Adds an idle printer with the default filaments and returns its serial, which is made here when
// none is given. The length of a job is one minute to seven days and is stored in seconds.
Result<std::string> fleet::add(std::int64_t user, newPrinter wanted) {
  if (!plainText(wanted.name, kMaxAlias)) return fail("打印机名称无效", 400);
  if (!plainText(wanted.model, 32)) return fail("打印机型号无效", 400);
  if (!wanted.serial.empty() && !validSerial(wanted.serial)) return fail("设备序列号无效", 400);
  if (wanted.jobMinutes < 1 || wanted.jobMinutes > 7 * 24 * 60) return fail("打印时长无效", 400);
  bool made = wanted.serial.empty();
  std::lock_guard lock(c_.mu);
  // Only a serial made here is worth another try: each round draws twelve new digits after "SIM",
  // and a fifth collision gives up. A serial chosen by the caller is refused at the first
  // conflict.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (made) {
      wanted.serial = "SIM";
      for (int i = 0; i < 12; ++i) wanted.serial += static_cast<char>('0' + randombytes_uniform(10));
    }
    statement s(c_.db,
                "INSERT INTO printers(user, serial, name, model, job_seconds, filaments, mark)"
                " VALUES(?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, user)
        .bind(2, wanted.serial)
        .bind(3, wanted.name)
        .bind(4, wanted.model)
        .bind(5, wanted.jobMinutes * 60)
        .bind(6, dumped(defaultFilaments()))
        .bind(7, c_.now());
    int rc = s.step();
    if (rc == SQLITE_DONE) return wanted.serial;
    if (rc != SQLITE_CONSTRAINT) return dbError(c_.db);
    if (!made) return fail("设备序列号已存在", 409);
  }
  return fail("设备序列号已存在", 409);
}

Result<std::vector<printerLine>> fleet::list(std::optional<std::int64_t> user) {
  std::lock_guard lock(c_.mu);
  // Without a user all printers are listed; the query then has no placeholder, so nothing may be
  // bound.
  auto rows = TRY(loadWhere(c_.db, user ? "WHERE user = ?" : "", [&](statement& s) {
    if (user) s.bind(1, *user);
  }));
  std::vector<printerLine> out;
  auto now = c_.now();
  for (auto& r : rows) {
    catchUp(r, now, c_.speed);  // shown as of now; stored on the next status or command
    statement owner(c_.db, "SELECT name FROM users WHERE id = ?");
    // An owner that cannot be read leaves the name empty instead of failing the list.
    std::string ownerName = owner.bind(1, r.user).step() == SQLITE_ROW ? owner.text(0) : std::string();
    out.push_back({r.serial, ownerName, r.name, r.model, r.offline ? "OFFLINE" : r.sim.state, r.file, progressOf(r.sim),
                   remainingMinutesOf(r.sim)});
  }
  return out;
}

Result<void> fleet::remove(std::string_view serial) {
  std::lock_guard lock(c_.mu);
  statement s(c_.db, "DELETE FROM printers WHERE serial = ?");
  if (s.bind(1, serial).step() != SQLITE_DONE) return dbError(c_.db);
  // sqlite3_changes counts the rows of the latest change on the connection, so it is read right
  // after the DELETE and under the same lock.
  if (sqlite3_changes(c_.db) == 0) return fail("打印机不存在", 404);
  return {};
}

Result<json> fleet::status(std::int64_t user) {
  std::lock_guard lock(c_.mu);
  return transaction<json>(c_.db, [&]() -> Result<json> {
    auto rows = TRY(loadWhere(c_.db, "WHERE user = ?", [&](statement& s) { s.bind(1, user); }));
    // The clock is read once, so the user's printers are all shown at the same moment.
    auto now = c_.now();
    json out = json::array();
    for (auto& r : rows) {
      catchUp(r, now, c_.speed);
      // Looking also stores: a finish found here is kept as an event, and later calls go on from
      // this point. That is why a status request needs a write transaction.
      TRY(save(c_.db, r));
      out.push_back(statusOf(r));
    }
    return out;
  });
}

// Carries out one page command and returns the resulting state. The order matters: ownership
// first, then offline, then the time caught up, and only then the state compared and the action
// tried.
Result<std::string> fleet::control(std::int64_t user, const printerCommand& cmd) {
  std::lock_guard lock(c_.mu);
  return transaction<std::string>(c_.db, [&]() -> Result<std::string> {
    auto r = TRY(loadOwned(c_.db, user, cmd.key));
    if (r.offline) return fail("设备离线，无法操作", 409);
    auto now = c_.now();
    catchUp(r, now, c_.speed);
    // The page's state is compared only when it is a state code, so a page that sends something else
    // still reaches the printer.
    static const std::set<std::string, std::less<>> codes{"IDLE",   "PREPARE", "RUNNING", "PAUSE",
                                                          "FINISH", "FAILED",  "OFFLINE", "SLICING"};
    // A page still showing RUNNING after the job has ended gets 409, because catchUp has just
    // changed the state to compare with.
    if (codes.contains(cmd.seenState) && cmd.seenState != r.sim.state) return fail("设备状态已变化，请刷新", 409);

    const auto& a = cmd.action;
    if (a == "start") {
      TRY(startJob(r, cmd.file, cmd.plate, now));
    } else if (a == "pause") {
      // A printer that is still preparing cannot be paused.
      if (r.sim.state != "RUNNING") return fail("打印机不在打印中，不能暂停", 409);
      r.sim.state = "PAUSE";
      note(r, now, "已暂停", "pause");
    } else if (a == "resume") {
      if (r.sim.state != "PAUSE") return fail("打印机没有暂停，不能继续", 409);
      // The stored progress decides the phase to return to.
      r.sim.state = r.sim.elapsed < kPrepareSeconds ? "PREPARE" : "RUNNING";
      // Moving the mark to now keeps the paused time from counting as printing time.
      r.sim.mark = now;
      note(r, now, "继续打印", "resume");
    } else if (a == "stop") {
      if (!jobActive(r.sim.state)) return fail("打印机没有进行中的任务", 409);
      // A cancelled job ends as failed, as the printers report it.
      r.sim.state = "FAILED";
      note(r, now, "已终止打印：" + r.file, "stop");
    } else {
      return fail("未知的设备指令", 400);
    }
    TRY(save(c_.db, r));
    return r.sim.state;
  });
}

// Turns the page's JSON into the object that is stored, keeping only model, name and colors. model
// is required, since a missing one becomes null and fails the string test; name defaults to empty
// and colors to no entries.
Result<json> checkedAppearance(std::string_view settings, const json& filaments) {
  auto v = json::parse(settings, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return fail("请检查名称和图标", 400);
  auto model = v.value("model", json());
  auto name = v.value("name", json(""));
  auto colors = v.value("colors", json::object());
  const auto& models = printerModels();
  if (!model.is_string() || std::find(models.begin(), models.end(), model.get<std::string>()) == models.end())
    return fail("请检查名称和图标", 400);
  // The limit counts characters, not bytes, so sixty Chinese characters fit.
  if (!name.is_string() || !base::isValidUtf8(name.get<std::string>()) ||
      base::runeCount(name.get<std::string>()) > kMaxAlias)
    return fail("请检查名称和图标", 400);
  if (!colors.is_object()) return fail("颜色格式应为 #RRGGBB", 400);
  for (const auto& [slot, color] : colors.items()) {
    bool known = false;
    // With slots 1 to 4, the key "2" is known and "5" is refused.
    for (const auto& f : filaments) known = known || slotText(f.value("slot", json())) == slot;
    if (!known) return fail("耗材槽位不存在：" + slot, 400);
    if (!isColor(color)) return fail("颜色格式应为 #RRGGBB", 400);
  }
  return json{{"model", model}, {"name", name}, {"colors", colors}};
}

// Works for offline printers too. The simulation is saved back as it was loaded, so the next
// catchUp still counts from the stored mark.
Result<void> fleet::appearance(std::int64_t user, std::string_view key, std::string_view settings) {
  std::lock_guard lock(c_.mu);
  auto r = TRY(loadOwned(c_.db, user, key));
  r.appearance = TRY(checkedAppearance(settings, r.filaments));
  return save(c_.db, r);
}

// Starts a job by serial, whoever owns the printer, optionally with part of it already printed.
// printed stops at 99, so a job cannot begin finished.
Result<void> fleet::start(std::string_view serial, std::string_view file, std::string_view plate, int printed,
                          std::int64_t plates, std::int64_t changeSeconds) {
  if (printed < 0 || printed > 99) return fail("进度无效", 400);
  if (plates < 1 || plates > 999) return fail("盘数无效", 400);
  if (changeSeconds < 0 || changeSeconds > 3600) return fail("换盘时长无效", 400);
  std::lock_guard lock(c_.mu);
  return transaction<void>(c_.db, [&]() -> Result<void> {
    auto r = TRY(loadSerial(c_.db, serial));
    if (r.offline) return fail("设备离线，无法操作", 409);
    auto now = c_.now();
    catchUp(r, now, c_.speed);
    TRY(startJob(r, file, plate, now));
    // Set after startJob, which resets both, and before jobEnd reads the simulation below.
    r.sim.plates = plates;
    r.sim.changeSeconds = changeSeconds;
    if (printed > 0) {  // of the whole job
      r.sim.state = "RUNNING";
      // The percentage applies to the time after preparation. If printing takes 1000 seconds from
      // there to jobEnd, printed = 30 puts elapsed 300 seconds past kPrepareSeconds. With 0 the
      // job stays in PREPARE.
      r.sim.elapsed = kPrepareSeconds + (jobEnd(r.sim) - kPrepareSeconds) * printed / 100;
    }
    return save(c_.db, r);
  });
}

Result<void> fleet::failJob(std::string_view serial) {
  std::lock_guard lock(c_.mu);
  return transaction<void>(c_.db, [&]() -> Result<void> {
    auto r = TRY(loadSerial(c_.db, serial));
    auto now = c_.now();
    catchUp(r, now, c_.speed);
    // The time was caught up first, so a job that has ended by now is refused here and keeps its
    // finish.
    if (!jobActive(r.sim.state)) return fail("打印机没有进行中的任务", 409);
    // Ends in the same state as a stop from the page; only the event tells the two apart.
    r.sim.state = "FAILED";
    note(r, now, "打印失败：" + r.file, "fail");
    return save(c_.db, r);
  });
}

Result<void> fleet::setOffline(std::string_view serial, bool offline) {
  std::lock_guard lock(c_.mu);
  return transaction<void>(c_.db, [&]() -> Result<void> {
    auto r = TRY(loadSerial(c_.db, serial));
    auto now = c_.now();
    catchUp(r, now, c_.speed);
    // Only a real change is noted, so repeating the call adds no second event.
    if (r.offline != offline) note(r, now, offline ? "设备离线" : "设备已上线", offline ? "offline" : "online");
    r.offline = offline;
    return save(c_.db, r);
  });
}

}  // namespace sf::service
