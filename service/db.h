// SQLite helpers shared by the service's stores: one prepared statement at a time, values only ever bound,
// never spliced into SQL text; every failure is a 500 with the database's own message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sf::service {

std::unexpected<Error> dbError(sqlite3* db);
Result<void> exec(sqlite3* db, const char* sql);

// Opens (creating it owner-only first) the database file with foreign keys on and a busy timeout, so
// several connections and the admin commands can share it.
Result<sqlite3*> openDatabase(const std::filesystem::path& file);

class statement {
 public:
  statement(sqlite3* db, const char* sql);
  ~statement();
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;

  bool ok() const { return ok_; }
  statement& bind(int i, std::string_view v);
  statement& bind(int i, std::int64_t v);
  statement& bind(int i, double v);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  std::string text(int i) const;
  std::int64_t integer(int i) const;
  double real(int i) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
  bool ok_ = false;
};

// Hexadecimal text of bytes, and the SHA-256 of text as hexadecimal.
std::string hex(const unsigned char* p, std::size_t n);
std::string sha256Hex(std::string_view text);

}  // namespace sf::service
