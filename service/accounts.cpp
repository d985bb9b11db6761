/*
 * Keeps accounts and login sessions in one SQLite database. Passwords and recovery codes are
 * stored as Argon2id hashes and session tokens as SHA-256 digests, so the tables do not hold the
 * plain values. open() comes first: it starts libsodium, creates the tables and prepares a dummy
 * hash for unknown names. Login, recovery and first-user setup do their slow hashing without the
 * lock, then take mu_ and end in startSession; later calls resolve the token it issued through
 * sessionUser. Those two helpers take no lock themselves and rely on the caller holding mu_.
 */
#include "service/accounts.h"

#include <sodium.h>
#include <sqlite3.h>

#include "base/utf8.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "service/db.h"

namespace sf::service {

namespace {

constexpr std::size_t kTokenBytes = 32;
// A limit in bytes, whereas kMaxName counts characters: a name of 64 Chinese characters passes
// although it takes 192 bytes.
constexpr std::size_t kMaxSecret = 1024;
constexpr std::size_t kMaxName = 64;

// randombytes_uniform picks each index without the bias a plain modulo gives when the size, such
// as 31, is not a power of two. The alphabet must not be empty.
std::string randomFrom(std::string_view alphabet, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += alphabet[randombytes_uniform(static_cast<std::uint32_t>(alphabet.size()))];
  return out;
}

// Codes are typed by people: compare them without case and without spaces or dashes.
std::string normalCode(std::string_view code) {
  // "abcd-ef23" and "ABCD EF23" both become "ABCDEF23". Codes must go through here before hashing
  // as well as before checking, or a correct code would not verify.
  std::string out;
  for (char c : code) {
    if (c == ' ' || c == '-' || c == '\t') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

Result<void> checkName(std::string_view name) {
  if (name.empty() || base::runeCount(name) > kMaxName || !base::isValidUtf8(name)) return fail("用户名无效", 400);
  if (name.front() == ' ' || name.back() == ' ') return fail("用户名无效", 400);
  // Read as unsigned char, because with a signed char the UTF-8 bytes from 128 up would be
  // negative and be refused as control characters.
  for (unsigned char c : name)
    if (c < 32 || c == 127) return fail("用户名无效", 400);
  return {};
}

Result<void> checkNewPassword(std::string_view password) {
  // The minimum counts characters and the maximum counts bytes.
  if (base::runeCount(password) < 8) return fail("新密码至少需要 8 个字符", 400);
  if (password.size() > kMaxSecret) return fail("密码过长", 400);
  return {};
}

// An unknown name and a wrong secret get the same answer, so the reply does not tell which names
// exist.
const Error kWrongLogin{"用户名或密码错误", 401};
const Error kWrongRecovery{"用户名或恢复码错误", 401};
const Error kBadSession{"登录已失效，请重新登录", 401};
// What the HTTP side answers for a path it does not serve.
const Error kNoSuchEndpoint{"接口不存在", 404};

}  // namespace

std::string newRecoveryCode() {
  // No 0/O, 1/I/L: codes are read off a screen and typed again.
  constexpr std::string_view alphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
  // Sixteen characters out of 31 give about 79 bits. The dashes only help reading, since
  // normalCode drops them before hashing.
  return randomFrom(alphabet, 4) + "-" + randomFrom(alphabet, 4) + "-" + randomFrom(alphabet, 4) + "-" +
         randomFrom(alphabet, 4);
}

std::string newPassword() {
  // Leaves out l, I, O, 0 and 1, which are easily confused; 16 characters out of 57 give about 93
  // bits.
  return randomFrom("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789", 16);
}

accounts::~accounts() {
  if (db_) sqlite3_close(db_);
}

Result<std::unique_ptr<accounts>> accounts::open(const std::filesystem::path& dir, accountOptions options) {
  // sodium_init returns 1 when the library is already set up, so only a negative value is a
  // failure.
  if (sodium_init() < 0) return fail("无法初始化加密库", 500);
  TRY(platform::makeDirs(dir));
  std::unique_ptr<accounts> a(new accounts());
  // Must be set before the hash() call below, which takes its cost from the options.
  a->options_ = std::move(options);
  a->db_ = TRY(openDatabase(dir / platform::toPath(kDatabaseFile)));
  TRY(exec(a->db_,
           "CREATE TABLE IF NOT EXISTS users ("
           "  id INTEGER PRIMARY KEY, name TEXT NOT NULL, folded TEXT NOT NULL UNIQUE,"
           "  password TEXT NOT NULL, recovery TEXT NOT NULL, created INTEGER NOT NULL);"
           "CREATE TABLE IF NOT EXISTS sessions ("
           "  digest TEXT PRIMARY KEY, user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
           "  expires INTEGER NOT NULL);"
           "CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user);"));
  // Login and recovery verify against this hash when the name is unknown. It is made from random
  // bytes at the configured cost, so the check takes as long as one for a new account.
  std::string throwAway(32, '\0');
  randombytes_buf(throwAway.data(), throwAway.size());
  a->dummy_ = TRY(a->hash(throwAway));
  return a;
}

std::int64_t accounts::now() const {
  return options_.now ? options_.now() : platform::unixNow();
}

// The result holds the algorithm, salt and cost, so verify needs nothing else and hashes made
// under another cost setting still verify. The salt is random: hashing a secret again gives a
// different string, so a secret can only be checked through verify.
Result<std::string> accounts::hash(std::string_view secret) const {
  bool minimal = options_.cost == hashCost::minimal;
  unsigned long long ops = minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  std::size_t mem = minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, secret.data(), secret.size(), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return fail("服务器内存不足", 500);
  return std::string(out);
}

bool accounts::verify(const std::string& stored, std::string_view secret) const {
  // No longer secret is ever stored, so this refuses it without spending time on the hash.
  if (secret.size() > kMaxSecret) return false;
  return crypto_pwhash_str_verify(stored.c_str(), secret.data(), secret.size()) == 0;
}

std::string accounts::foldName(std::string_view name) const {
  return base::fold(name);
}

Result<std::string> accounts::addUser(std::string_view name, std::string_view password) {
  TRY(checkName(name));
  // Looser than checkNewPassword: a password shorter than 8 characters is accepted here.
  if (password.empty() || password.size() > kMaxSecret) return fail("密码无效", 400);
  auto code = newRecoveryCode();
  // Argon2 is slow on purpose, so both hashes are made before the lock is taken and other callers
  // need not wait for them.
  auto passwordHash = TRY(hash(password));
  auto codeHash = TRY(hash(normalCode(code)));
  std::lock_guard lock(mu_);
  statement s(db_, "INSERT INTO users(name, folded, password, recovery, created) VALUES(?, ?, ?, ?, ?)");
  s.bind(1, name).bind(2, base::fold(name)).bind(3, passwordHash).bind(4, codeHash).bind(5, now());
  int rc = s.step();
  // The UNIQUE folded column finds the clash, so names that fold to the same text count as one
  // user and no lookup is needed first.
  if (rc == SQLITE_CONSTRAINT) return fail("用户已存在", 409);
  if (rc != SQLITE_DONE) return dbError(db_);
  return code;
}

Result<bool> accounts::hasUsers() {
  std::lock_guard lock(mu_);
  statement s(db_, "SELECT EXISTS(SELECT 1 FROM users)");
  if (s.step() != SQLITE_ROW) return dbError(db_);
  return s.integer(0) != 0;
}

Result<issued> accounts::addFirstUser(std::string_view name, std::string_view password) {
  TRY(checkName(name));
  TRY(checkNewPassword(password));
  auto code = newRecoveryCode();
  auto passwordHash = TRY(hash(password));
  auto codeHash = TRY(hash(normalCode(code)));
  std::lock_guard lock(mu_);
  // One statement decides and inserts, so the check cannot go stale between two callers.
  statement s(db_,
              "INSERT INTO users(name, folded, password, recovery, created)"
              " SELECT ?, ?, ?, ?, ? WHERE NOT EXISTS(SELECT 1 FROM users)");
  s.bind(1, name).bind(2, base::fold(name)).bind(3, passwordHash).bind(4, codeHash).bind(5, now());
  if (s.step() != SQLITE_DONE) return dbError(db_);
  // No row was inserted because a user already exists; from then on this call answers as if the
  // path were not served.
  if (sqlite3_changes(db_) == 0) return fail(kNoSuchEndpoint);
  // The row id is read before startSession runs, whose own insert would replace it.
  auto out = TRY(startSession(sqlite3_last_insert_rowid(db_), std::string(name)));
  out.recovery = code;
  return out;
}

// Expired sessions can stay in the table until the next one starts, so the count filters them by
// time.
Result<std::vector<userInfo>> accounts::listUsers() {
  std::lock_guard lock(mu_);
  statement s(db_,
              "SELECT name, created, (SELECT COUNT(*) FROM sessions WHERE user = users.id AND expires > ?)"
              " FROM users ORDER BY folded");
  s.bind(1, now());
  std::vector<userInfo> out;
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) out.push_back({s.text(0), s.integer(1), static_cast<int>(s.integer(2))});
  // The loop also stops on an error, and a partial list must not pass for a complete one.
  if (rc != SQLITE_DONE) return dbError(db_);
  return out;
}

Result<void> accounts::deleteUser(std::string_view name) {
  std::lock_guard lock(mu_);
  // Takes the write lock at once, so no other connection can change the user between the lookup
  // and the deletes.
  TRY(exec(db_, "BEGIN IMMEDIATE"));
  statement find(db_, "SELECT id FROM users WHERE folded = ?");
  find.bind(1, base::fold(name));
  if (find.step() != SQLITE_ROW) {
    (void)exec(db_, "ROLLBACK");
    return fail("用户不存在", 404);
  }
  auto id = find.integer(0);
  // Deleted explicitly, because ON DELETE CASCADE does nothing in SQLite while foreign key
  // enforcement is off.
  statement sessions(db_, "DELETE FROM sessions WHERE user = ?");
  statement user(db_, "DELETE FROM users WHERE id = ?");
  if (sessions.bind(1, id).step() != SQLITE_DONE || user.bind(1, id).step() != SQLITE_DONE) {
    (void)exec(db_, "ROLLBACK");
    return dbError(db_);
  }
  return exec(db_, "COMMIT");
}

Result<issued> accounts::startSession(std::int64_t userId, const std::string& name) {
  unsigned char raw[kTokenBytes];
  randombytes_buf(raw, sizeof raw);
  issued out{name, hex(raw, sizeof raw), now() + options_.sessionLife.count(), ""};
  statement s(db_, "INSERT INTO sessions(digest, user, expires) VALUES(?, ?, ?)");
  // Only the digest is stored; the token itself leaves through the returned value and cannot be
  // read back later.
  s.bind(1, sha256Hex(out.token)).bind(2, userId).bind(3, out.expires);
  if (s.step() != SQLITE_DONE) return dbError(db_);
  // Expired sessions are dropped as new ones come.
  statement old(db_, "DELETE FROM sessions WHERE expires <= ?");
  (void)old.bind(1, now()).step();
  return out;
}

Result<issued> accounts::login(std::string_view name, std::string_view password) {
  std::int64_t id = 0;
  std::string stored, passwordHash;
  {
    std::lock_guard lock(mu_);
    statement s(db_, "SELECT id, name, password FROM users WHERE folded = ?");
    s.bind(1, base::fold(name));
    int rc = s.step();
    if (rc == SQLITE_ROW) {
      id = s.integer(0);
      stored = s.text(1);
      passwordHash = s.text(2);
    } else if (rc != SQLITE_DONE) {
      return dbError(db_);
    }
  }
  // SQLite numbers these rows from 1, so 0 means that no user was found.
  if (id == 0) {
    (void)verify(dummy_, password);  // same cost as a real check
    return fail(kWrongLogin);
  }
  if (!verify(passwordHash, password)) return fail(kWrongLogin);
  std::lock_guard lock(mu_);
  // Passes on the name as registered, not as typed at login.
  return startSession(id, stored);
}

Result<issued> accounts::recover(std::string_view name, std::string_view code, std::string_view password) {
  std::int64_t id = 0;
  std::string stored, codeHash;
  {
    std::lock_guard lock(mu_);
    statement s(db_, "SELECT id, name, recovery FROM users WHERE folded = ?");
    s.bind(1, base::fold(name));
    int rc = s.step();
    if (rc == SQLITE_ROW) {
      id = s.integer(0);
      stored = s.text(1);
      codeHash = s.text(2);
    } else if (rc != SQLITE_DONE) {
      return dbError(db_);
    }
  }
  if (id == 0) {
    (void)verify(dummy_, normalCode(code));
    return fail(kWrongRecovery);
  }
  if (!verify(codeHash, normalCode(code))) return fail(kWrongRecovery);
  // Checked only after the code has verified, so a refused password does not use the code up.
  TRY(checkNewPassword(password));
  auto next = newRecoveryCode();
  auto passwordHash = TRY(hash(password));
  auto nextHash = TRY(hash(normalCode(next)));
  std::lock_guard lock(mu_);
  TRY(exec(db_, "BEGIN IMMEDIATE"));
  // The old sessions end with the old password.
  statement update(db_, "UPDATE users SET password = ?, recovery = ? WHERE id = ? AND recovery = ?");
  // Matching the old hash lets a code work once: if two calls verified the same code, the first
  // replaces the hash and the second changes 0 rows and rolls back.
  update.bind(1, passwordHash).bind(2, nextHash).bind(3, id).bind(4, codeHash);
  statement drop(db_, "DELETE FROM sessions WHERE user = ?");
  // The order matters: sqlite3_changes must be read before the session delete runs and overwrites
  // the count.
  if (update.step() != SQLITE_DONE || sqlite3_changes(db_) != 1 || drop.bind(1, id).step() != SQLITE_DONE) {
    (void)exec(db_, "ROLLBACK");
    return fail(kWrongRecovery);  // the code was used by a concurrent recovery
  }
  // Runs after the delete, so the new session survives it, and inside the transaction, so a
  // failure here also restores the old password and code.
  auto out = startSession(id, stored);
  if (!out) {
    (void)exec(db_, "ROLLBACK");
    return out;
  }
  TRY(exec(db_, "COMMIT"));
  out->recovery = next;
  return out;
}

Result<std::pair<std::int64_t, std::string>> accounts::sessionUser(std::string_view token) {
  if (token.empty()) return fail(kBadSession);
  statement s(db_,
              "SELECT users.id, users.name, sessions.expires FROM sessions JOIN users ON users.id = sessions.user"
              " WHERE sessions.digest = ? AND sessions.expires > ?");
  // A session with expires 1000 works at 999 and is refused at 1000, the same boundary
  // startSession uses to delete old rows.
  s.bind(1, sha256Hex(token)).bind(2, now());
  int rc = s.step();
  if (rc == SQLITE_DONE) return fail(kBadSession);
  if (rc != SQLITE_ROW) return dbError(db_);
  return std::pair{s.integer(0), s.text(1)};
}

Result<std::pair<std::int64_t, std::string>> accounts::identify(std::string_view token) {
  std::lock_guard lock(mu_);
  return sessionUser(token);
}

Result<issued> accounts::session(std::string_view token) {
  std::lock_guard lock(mu_);
  TRY(sessionUser(token));
  // The expiry needs no second test, as sessionUser has just checked it under the same lock.
  statement s(db_,
              "SELECT users.name, sessions.expires FROM sessions JOIN users ON users.id = sessions.user"
              " WHERE sessions.digest = ?");
  s.bind(1, sha256Hex(token));
  if (s.step() != SQLITE_ROW) return fail(kBadSession);
  // The token stays empty because the caller already has it, and no recovery code is issued here.
  return issued{s.text(0), "", s.integer(1), ""};
}

Result<void> accounts::logout(std::string_view token) {
  std::lock_guard lock(mu_);
  // An unknown or expired token gets an error here instead of a silent success.
  TRY(sessionUser(token));
  statement s(db_, "DELETE FROM sessions WHERE digest = ?");
  if (s.bind(1, sha256Hex(token)).step() != SQLITE_DONE) return dbError(db_);
  return {};
}

// Replaces the recovery code alone: the old code stops working, while the password and open
// sessions stay valid. The lock is released while the new code is hashed.
Result<std::string> accounts::rotate(std::string_view token) {
  std::int64_t id;
  {
    std::lock_guard lock(mu_);
    id = TRY(sessionUser(token)).first;
  }
  auto next = newRecoveryCode();
  auto nextHash = TRY(hash(normalCode(next)));
  std::lock_guard lock(mu_);
  statement s(db_, "UPDATE users SET recovery = ? WHERE id = ?");
  if (s.bind(1, nextHash).bind(2, id).step() != SQLITE_DONE) return dbError(db_);
  return next;
}

}  // namespace sf::service
