/*
 * Sends phone codes, checks them and stores the resulting bindings, with one row per pending code.
 * sendCode writes a salted digest to bambu_codes and hands the clear code to deliver; bind looks
 * the row up, counts wrong tries in it and deletes it on success, expiry or exhaustion. Sending
 * times and lockouts have their own tables, so codeWait can still hold back requests after the row
 * is gone. The public operations on a user's rows take the context's lock, while deliver, dropCode
 * and codeWait rely on the caller holding it.
 */
#include "service/bambu.h"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "service/db.h"

namespace sf::service {

namespace {

constexpr std::size_t kSaltBytes = 16;

// The salt goes in as its stored text, so bind can rebuild the digest from the row: salt "ab" and
// code "000042" hash "ab:000042". sendCode and bind must build it alike, or no code would match.
std::string codeDigest(std::string_view salt, std::string_view code) {
  return sha256Hex(std::string(salt) + ":" + std::string(code));
}

// Accepts four to eight digits, although sendCode makes six. In bind, "12a456" therefore costs no
// try, while the well-formed but wrong "1234" does.
bool isCodeShape(std::string_view code) {
  if (code.size() < 4 || code.size() > 8) return false;
  for (char c : code)
    if (c < '0' || c > '9') return false;
  return true;
}

// localtime_r fills the caller's tm, so threads share no buffer. The result is in the process's
// time zone.
std::string localTime(std::int64_t unix) {
  std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

// The length is tested first, so that phone[0] and phone[1] exist when read. Nothing is stripped:
// a number with +86 in front fails on its length.
bool isMobileNumber(std::string_view phone) {
  if (phone.size() != 11 || phone[0] != '1' || phone[1] < '3' || phone[1] > '9') return false;
  for (char c : phone)
    if (c < '0' || c > '9') return false;
  return true;
}

// Only the length is looked at; text of another length is hidden entirely.
std::string maskPhone(std::string_view phone) {
  if (phone.size() != 11) return "***";
  return std::string(phone.substr(0, 3)) + "****" + std::string(phone.substr(7));
}

// The primary key on user allows one binding and one pending code per user, while several users
// may bind the same phone. The cascades need foreign keys switched on for the connection, as
// openDatabase does.
Result<void> bindings::createTables(serviceContext& c) {
  return exec(c.db,
              "CREATE TABLE IF NOT EXISTS bambu_bindings ("
              "  user INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
              "  phone TEXT NOT NULL, bound INTEGER NOT NULL);"
              "CREATE TABLE IF NOT EXISTS bambu_codes ("
              "  user INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
              "  phone TEXT NOT NULL, salt TEXT NOT NULL, digest TEXT NOT NULL,"
              "  sent INTEGER NOT NULL, tries INTEGER NOT NULL);"
              // When a code was last sent to each phone for each user: survives the code (used, expired or
              // used up by wrong tries), so the sending interval holds whatever became of the code.
              "CREATE TABLE IF NOT EXISTS bambu_sends ("
              "  user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
              "  phone TEXT NOT NULL, sent INTEGER NOT NULL, PRIMARY KEY(user, phone));"
              // When a code was used up by wrong tries.
              "CREATE TABLE IF NOT EXISTS bambu_lockouts ("
              "  user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, at INTEGER NOT NULL);");
}

// One line per code, appended with a single write to a file only its owner can read: the stand-in for
// the SMS that a real service would have Bambu Lab send.
Result<void> bindings::deliver(std::string_view phone, std::string_view code) {
  auto file = c_.dir / platform::toPath(kOutboxFile);
  // Bounded: past the limit only the latest half is kept, from a line start, replaced atomically.
  std::error_code ec;
  if (auto size = std::filesystem::file_size(file, ec); !ec && size > kOutboxLimit) {
    auto old = platform::readFile(file, size + 1);
    if (!old) return fail("验证码发送失败", 500);
    std::string_view keep(*old);
    // Of 70,000 bytes the last 32,768 are kept; the cut can fall inside a line, so the text up to
    // the first line break goes too.
    keep.remove_prefix(keep.size() - std::min<std::size_t>(keep.size(), kOutboxLimit / 2));
    if (auto start = keep.find('\n'); start != std::string_view::npos) keep.remove_prefix(start + 1);
    // notDurable is the one error let through; any other stops the sending before a line is added.
    if (auto kept = platform::writeFileAtomic(file, keep); !kept && !kept.error().is(errorKind::notDurable))
      return fail("验证码发送失败", 500);
  }
  auto out = platform::file::open(file, platform::openMode::append);
  std::string line = localTime(c_.now()) + "\t" + std::string(phone) + "\t" + std::string(code) + "\n";
  bool fine = out && out->write(line) && out->sync() && out->close();
  if (!fine) return fail("验证码发送失败", 500);
  return {};
}

// Lockouts are checked before the interval, so their longer wait and their message win. When the
// result is 0, why is left as it was.
Result<std::int64_t> bindings::codeWait(std::int64_t user, std::string& why) {
  auto now = c_.now();
  std::int64_t wait = 0;
  // Three lockouts within an hour: no code for an hour after the last of them.
  statement locks(c_.db, "SELECT at FROM bambu_lockouts WHERE user = ? AND at > ? ORDER BY at");
  // Two hours back is enough: a lockout that still blocks is under an hour old, and the first of
  // its three came less than an hour before it.
  locks.bind(1, user).bind(2, now - 2 * kLockoutPause);
  std::vector<std::int64_t> at;
  int rc;
  while ((rc = locks.step()) == SQLITE_ROW) at.push_back(locks.integer(0));
  if (rc != SQLITE_DONE) return dbError(c_.db);
  // Each lockout is compared with the one two places earlier. Lockouts at 0, 1000 and 3000 span
  // under 3600 seconds, so at 3600 the wait is 3000 + 3600 - 3600 = 3000 seconds.
  for (std::size_t i = kLockoutsPerHour - 1; i < at.size(); ++i)
    if (at[i] - at[i - (kLockoutsPerHour - 1)] < kLockoutPause) wait = std::max(wait, at[i] + kLockoutPause - now);
  if (wait > 0) {
    why = "验证码错误次数过多，请 " + std::to_string((wait + 59) / 60) + " 分钟后再试";
    return wait;
  }
  // One code a minute, to whichever phone, whatever became of the last one.
  statement last(c_.db,
                 "SELECT COALESCE(MAX(sent), 0) FROM (SELECT sent FROM bambu_sends WHERE user = ?1"
                 " UNION ALL SELECT sent FROM bambu_codes WHERE user = ?1)");
  // COALESCE yields a row even for a user who never asked, so anything else is an error. After a
  // code sent at 1000, a request at 1045 waits 15 seconds and one at 1060 passes.
  rc = last.bind(1, user).step();
  if (rc != SQLITE_ROW) return dbError(c_.db);
  wait = last.integer(0) + kCodeInterval - now;
  if (wait > 0) {
    why = "验证码发送过于频繁，请 " + std::to_string(wait) + " 秒后再试";
    return wait;
  }
  return 0;
}

Result<void> bindings::sendCode(std::int64_t user, std::string_view phone) {
  if (!isMobileNumber(phone)) return fail("请填写中国大陆手机号", 400);
  std::lock_guard lock(c_.mu);
  auto now = c_.now();
  std::string why;
  if (TRY(codeWait(user, why)) > 0) return fail(why, 429);

  char digits[8];
  // The padding keeps leading zeros, so 42 becomes "000042".
  std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(randombytes_uniform(1'000'000)));
  std::string code = digits;
  unsigned char raw[kSaltBytes];
  randombytes_buf(raw, sizeof raw);
  auto salt = hex(raw, sizeof raw);
  statement put(c_.db,
                "INSERT OR REPLACE INTO bambu_codes(user, phone, salt, digest, sent, tries) VALUES(?, ?, ?, ?, ?, 0)");
  // Replacing the row ends the earlier code and starts the tries at zero.
  put.bind(1, user).bind(2, phone).bind(3, salt).bind(4, codeDigest(salt, code)).bind(5, now);
  if (put.step() != SQLITE_DONE) return dbError(c_.db);
  // The row is stored before the code goes out. If delivery fails it is dropped and no sending
  // time is recorded, so the user may ask again at once.
  if (auto sent = deliver(phone, code); !sent) {
    (void)dropCode(user);
    return sent;
  }
  // The sending time outlives the code; times past the interval no longer matter and are forgotten.
  statement forget(c_.db, "DELETE FROM bambu_sends WHERE user = ? AND sent <= ?");
  statement record(c_.db, "INSERT OR REPLACE INTO bambu_sends(user, phone, sent) VALUES(?, ?, ?)");
  if (forget.bind(1, user).bind(2, now - kCodeInterval).step() != SQLITE_DONE ||
      record.bind(1, user).bind(2, phone).bind(3, now).step() != SQLITE_DONE)
    return dbError(c_.db);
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

  // A code sent at 1000 still works at 1299 and is expired at 1300.
  if (c_.now() >= sent + kCodeLife) {
    TRY(dropCode(user));
    return fail("验证码已过期，请重新获取", 400);
  }
  if (sentTo != phone) return fail("手机号与获取验证码时的号码不一致", 400);
  if (!isCodeShape(code)) return fail("请填写收到的验证码", 400);

  auto want = codeDigest(salt, code);
  // sodium_memcmp compares in constant time but needs equal lengths, hence the size test before
  // it.
  if (want.size() != digest.size() || sodium_memcmp(want.data(), digest.data(), want.size()) != 0) {
    ++tries;
    // The first wrong code leaves four tries; the fifth makes tries 5 and ends the code.
    if (tries >= kCodeTries) {
      TRY(dropCode(user));
      // The lockout is remembered (older ones than the window are forgotten): lockouts escalate.
      statement forget(c_.db, "DELETE FROM bambu_lockouts WHERE user = ? AND at <= ?");
      statement lockout(c_.db, "INSERT INTO bambu_lockouts(user, at) VALUES(?, ?)");
      auto now = c_.now();
      if (forget.bind(1, user).bind(2, now - 2 * kLockoutPause).step() != SQLITE_DONE ||
          lockout.bind(1, user).bind(2, now).step() != SQLITE_DONE)
        return dbError(c_.db);
      // codeWait may also report the ordinary one-minute wait. The message prefix tells the two
      // apart, so it must match the text written there.
      std::string why;
      // The third lockout within an hour says how long no code will be sent.
      if (TRY(codeWait(user, why)) > 0 && why.starts_with("验证码错误次数过多")) return fail(why, 429);
      return fail("验证码错误次数过多，请重新获取", 429);
    }
    statement count(c_.db, "UPDATE bambu_codes SET tries = ? WHERE user = ?");
    if (count.bind(1, tries).bind(2, user).step() != SQLITE_DONE) return dbError(c_.db);
    return fail("验证码错误，还可尝试 " + std::to_string(kCodeTries - tries) + " 次", 400);
  }

  // One transaction stores the binding and spends the code, so neither happens without the other.
  TRY(exec(c_.db, "BEGIN IMMEDIATE"));
  statement put(c_.db, "INSERT OR REPLACE INTO bambu_bindings(user, phone, bound) VALUES(?, ?, ?)");
  put.bind(1, user).bind(2, phone).bind(3, c_.now());
  if (put.step() != SQLITE_DONE || !dropCode(user)) {
    // The message is read before ROLLBACK, which would overwrite it.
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
  // A pending code goes too, so it cannot bind the phone again after the unbinding.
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
