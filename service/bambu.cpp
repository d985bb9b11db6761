#include "service/bambu.h"

#include <sodium.h>
#include <sqlite3.h>

#include <ctime>

#include "platform/files.h"
#include "platform/paths.h"
#include "service/db.h"

namespace sf::service {

namespace {

constexpr std::size_t kSaltBytes = 16;

std::string codeDigest(std::string_view salt, std::string_view code) {
  return sha256Hex(std::string(salt) + ":" + std::string(code));
}

bool isCodeShape(std::string_view code) {
  if (code.size() < 4 || code.size() > 8) return false;
  for (char c : code)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string localTime(std::int64_t unix) {
  std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

bool isMobileNumber(std::string_view phone) {
  if (phone.size() != 11 || phone[0] != '1' || phone[1] < '3' || phone[1] > '9') return false;
  for (char c : phone)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string maskPhone(std::string_view phone) {
  if (phone.size() != 11) return "***";
  return std::string(phone.substr(0, 3)) + "****" + std::string(phone.substr(7));
}

Result<void> bindings::createTables(serviceContext& c) {
  return exec(c.db,
              "CREATE TABLE IF NOT EXISTS bambu_bindings ("
              "  user INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
              "  phone TEXT NOT NULL, bound INTEGER NOT NULL);"
              "CREATE TABLE IF NOT EXISTS bambu_codes ("
              "  user INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
              "  phone TEXT NOT NULL, salt TEXT NOT NULL, digest TEXT NOT NULL,"
              "  sent INTEGER NOT NULL, tries INTEGER NOT NULL);");
}

// One line per code, appended with a single write to a file only its owner can read: the stand-in for
// the SMS that a real service would have Bambu Lab send.
Result<void> bindings::deliver(std::string_view phone, std::string_view code) {
  auto file = c_.dir / platform::toPath(kOutboxFile);
  auto out = platform::file::open(file, platform::openMode::append);
  std::string line = localTime(c_.now()) + "\t" + std::string(phone) + "\t" + std::string(code) + "\n";
  bool fine = out && out->write(line) && out->sync() && out->close();
  if (!fine) return fail("验证码发送失败", 500);
  return {};
}

Result<void> bindings::sendCode(std::int64_t user, std::string_view phone) {
  if (!isMobileNumber(phone)) return fail("请填写中国大陆手机号", 400);
  std::lock_guard lock(c_.mu);
  auto now = c_.now();
  statement last(c_.db, "SELECT sent FROM bambu_codes WHERE user = ?");
  int rc = last.bind(1, user).step();
  if (rc == SQLITE_ROW) {
    auto wait = last.integer(0) + kCodeInterval - now;
    if (wait > 0) return fail("验证码发送过于频繁，请 " + std::to_string(wait) + " 秒后再试", 429);
  } else if (rc != SQLITE_DONE) {
    return dbError(c_.db);
  }

  char digits[8];
  std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(randombytes_uniform(1'000'000)));
  std::string code = digits;
  unsigned char raw[kSaltBytes];
  randombytes_buf(raw, sizeof raw);
  auto salt = hex(raw, sizeof raw);
  statement put(c_.db,
                "INSERT OR REPLACE INTO bambu_codes(user, phone, salt, digest, sent, tries) VALUES(?, ?, ?, ?, ?, 0)");
  put.bind(1, user).bind(2, phone).bind(3, salt).bind(4, codeDigest(salt, code)).bind(5, now);
  if (put.step() != SQLITE_DONE) return dbError(c_.db);
  if (auto sent = deliver(phone, code); !sent) {
    (void)dropCode(user);
    return sent;
  }
  return {};
}

Result<void> bindings::dropCode(std::int64_t user) {
  statement drop(c_.db, "DELETE FROM bambu_codes WHERE user = ?");
  if (drop.bind(1, user).step() != SQLITE_DONE) return dbError(c_.db);
  return {};
}

Result<void> bindings::bind(std::int64_t user, std::string_view phone, std::string_view code) {
  if (!isMobileNumber(phone)) return fail("请填写中国大陆手机号", 400);
  std::lock_guard lock(c_.mu);
  statement find(c_.db, "SELECT phone, salt, digest, sent, tries FROM bambu_codes WHERE user = ?");
  int rc = find.bind(1, user).step();
  if (rc == SQLITE_DONE) return fail("请先获取验证码", 400);
  if (rc != SQLITE_ROW) return dbError(c_.db);
  auto sentTo = find.text(0), salt = find.text(1), digest = find.text(2);
  auto sent = find.integer(3);
  auto tries = find.integer(4);

  if (c_.now() >= sent + kCodeLife) {
    TRY(dropCode(user));
    return fail("验证码已过期，请重新获取", 400);
  }
  if (sentTo != phone) return fail("手机号与获取验证码时的号码不一致", 400);
  if (!isCodeShape(code)) return fail("请填写收到的验证码", 400);

  auto want = codeDigest(salt, code);
  if (want.size() != digest.size() || sodium_memcmp(want.data(), digest.data(), want.size()) != 0) {
    ++tries;
    if (tries >= kCodeTries) {
      TRY(dropCode(user));
      return fail("验证码错误次数过多，请重新获取", 429);
    }
    statement count(c_.db, "UPDATE bambu_codes SET tries = ? WHERE user = ?");
    if (count.bind(1, tries).bind(2, user).step() != SQLITE_DONE) return dbError(c_.db);
    return fail("验证码错误，还可尝试 " + std::to_string(kCodeTries - tries) + " 次", 400);
  }

  TRY(exec(c_.db, "BEGIN IMMEDIATE"));
  statement put(c_.db, "INSERT OR REPLACE INTO bambu_bindings(user, phone, bound) VALUES(?, ?, ?)");
  put.bind(1, user).bind(2, phone).bind(3, c_.now());
  if (put.step() != SQLITE_DONE || !dropCode(user)) {
    auto e = dbError(c_.db);
    (void)exec(c_.db, "ROLLBACK");
    return e;
  }
  return exec(c_.db, "COMMIT");
}

Result<void> bindings::unbind(std::int64_t user) {
  std::lock_guard lock(c_.mu);
  statement drop(c_.db, "DELETE FROM bambu_bindings WHERE user = ?");
  if (drop.bind(1, user).step() != SQLITE_DONE) return dbError(c_.db);
  return dropCode(user);
}

Result<std::string> bindings::boundPhone(std::int64_t user) {
  std::lock_guard lock(c_.mu);
  statement find(c_.db, "SELECT phone FROM bambu_bindings WHERE user = ?");
  int rc = find.bind(1, user).step();
  if (rc == SQLITE_ROW) return find.text(0);
  if (rc != SQLITE_DONE) return dbError(c_.db);
  return std::string();
}

Result<void> bindings::bindDirectly(std::int64_t user, std::string_view phone) {
  if (!isMobileNumber(phone)) return fail("请填写中国大陆手机号", 400);
  std::lock_guard lock(c_.mu);
  statement put(c_.db, "INSERT OR REPLACE INTO bambu_bindings(user, phone, bound) VALUES(?, ?, ?)");
  if (put.bind(1, user).bind(2, phone).bind(3, c_.now()).step() != SQLITE_DONE) return dbError(c_.db);
  return {};
}

}  // namespace sf::service
