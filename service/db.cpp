/*
 * Wraps the SQLite and libsodium calls that the stores use. A statement remembers a failed prepare
 * or bind in ok_, skips the later binds and reports the failure from step, so callers can chain
 * binds and check only the step result. Errors become text through dbError, which reads the
 * connection's latest message.
 */
#include "service/db.h"

#include <sodium.h>
#include <sqlite3.h>

#include "platform/files.h"
#include "platform/paths.h"

namespace sf::service {

// Call it before anything else runs on the connection, or the message may be another call's.
std::unexpected<Error> dbError(sqlite3* db) {
  return fail("账号数据库错误：" + std::string(sqlite3_errmsg(db)), 500);
}

// Runs several statements in turn and stops at the first failure; earlier ones stay applied unless
// a transaction is rolled back.
Result<void> exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return dbError(db);
  return {};
}

Result<sqlite3*> openDatabase(const std::filesystem::path& file) {
  // Create the file owner-only before SQLite sees it; its journal files copy these permissions.
  if (!platform::file::open(file, platform::openMode::openOrCreate))
    return fail("无法创建账号数据库：" + platform::fromPath(file), 500);
  sqlite3* db = nullptr;
  // SQLite takes UTF-8 file names on every platform.
  auto name = platform::fromPath(file);
  if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    auto e = dbError(db);
    // SQLite can hand out a handle even when opening fails, so it is closed here.
    sqlite3_close(db);
    return e;
  }
  sqlite3_busy_timeout(db, 5000);
  // SQLite keeps this setting per connection, and the ON DELETE CASCADE clauses depend on it.
  if (auto on = exec(db, "PRAGMA foreign_keys = ON"); !on) {
    sqlite3_close(db);
    return std::unexpected(on.error());
  }
  return db;
}

statement::statement(sqlite3* db, const char* sql) : db_(db) {
  ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK;
}

statement::~statement() {
  sqlite3_finalize(s_);
}

statement& statement::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries may be bound.
  ok_ = ok_ && sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
  return *this;
}

statement& statement::bind(int i, std::int64_t v) {
  ok_ = ok_ && sqlite3_bind_int64(s_, i, v) == SQLITE_OK;
  return *this;
}

statement& statement::bind(int i, double v) {
  ok_ = ok_ && sqlite3_bind_double(s_, i, v) == SQLITE_OK;
  return *this;
}

int statement::step() {
  return ok_ ? sqlite3_step(s_) : SQLITE_ERROR;
}

std::string statement::text(int i) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, i))) : std::string();
}

std::int64_t statement::integer(int i) const {
  return sqlite3_column_int64(s_, i);
}

double statement::real(int i) const {
  return sqlite3_column_double(s_, i);
}

std::string hex(const unsigned char* p, std::size_t n) {
  // sodium_bin2hex also writes a terminator: 16 bytes need 33 characters, cut to 32 afterwards.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), p, n);
  out.resize(n * 2);
  return out;
}

std::string sha256Hex(std::string_view text) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return hex(d, sizeof d);
}

}  // namespace sf::service
