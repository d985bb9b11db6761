/*
 * Opens the database connection and tables that the bindings, the fleet and the LAN printers work
 * on, and settles the simulation speed. Everything hangs on one context, `c_`, which `open` fills
 * in stages: connection, tables, speed, and last the LAN part built on the result. A failing step
 * returns its error, and the half-built monitor is destroyed along with its connection.
 */
#include "service/monitor.h"

#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "base/utf8.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "service/accounts.h"
#include "service/db.h"
#include "service/maker_ca.h"

namespace sf::service {

namespace {

// No row, or text that strtod reads as zero, negative or NaN, gives 1.0; only a failed query is an
// error.
Result<double> storedSpeed(sqlite3* db) {
  statement s(db, "SELECT value FROM fleet_settings WHERE key = 'speed'");
  int rc = s.step();
  if (rc == SQLITE_DONE) return 1.0;
  if (rc != SQLITE_ROW) return dbError(db);
  double v = std::strtod(s.text(0).c_str(), nullptr);
  return v > 0 ? v : 1.0;
}

}  // namespace

monitor::~monitor() {
  if (c_.db) sqlite3_close(c_.db);
}

Result<std::unique_ptr<monitor>> monitor::open(const std::filesystem::path& dir, monitorOptions options) {
  TRY(platform::makeDirs(dir));
  std::unique_ptr<monitor> m(new monitor());
  m->c_.dir = dir;
  m->c_.clock = std::move(options.now);
  m->c_.db = TRY(openDatabase(dir / platform::toPath(kDatabaseFile)));
  TRY(bindings::createTables(m->c_));
  TRY(fleet::createTables(m->c_));
  TRY(lanPrinters::createTables(m->c_));
  m->c_.speed = TRY(storedSpeed(m->c_.db));
  if (options.simSpeed && *options.simSpeed != m->c_.speed) {
    // Negated so that NaN is refused too, along with zero and negatives.
    if (!(*options.simSpeed > 0)) return fail("模拟速度无效", 400);
    // Time already run counts at the speed it ran at.
    TRY(fleet::checkpoint(m->c_, m->c_.speed));
    statement s(m->c_.db, "INSERT OR REPLACE INTO fleet_settings(key, value) VALUES('speed', ?)");
    if (s.bind(1, std::to_string(*options.simSpeed)).step() != SQLITE_DONE) return dbError(m->c_.db);
    m->c_.speed = *options.simSpeed;
  }
  if (options.lan.caPem.empty()) options.lan.caPem = kPrinterMakerCA;
  m->lan_ = std::make_unique<lanPrinters>(m->c_, std::move(options.lan));
  return m;
}

// Finding no row means an unknown name (404), which is kept apart from a failed query.
Result<std::int64_t> monitor::userId(std::string_view name) {
  std::lock_guard lock(c_.mu);
  statement s(c_.db, "SELECT id FROM users WHERE folded = ?");
  int rc = s.bind(1, base::fold(name)).step();
  if (rc == SQLITE_ROW) return s.integer(0);
  if (rc != SQLITE_DONE) return dbError(c_.db);
  return fail("用户不存在", 404);
}

}  // namespace sf::service
