// The parts of the file layer that are the same on every platform.
#include <array>
#include <atomic>
#include <cstdlib>
#include <system_error>

#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace sf::platform {

namespace faults {
namespace {

// The failure plan of one operation kind. The counters are atomic because file operations may run
// on several threads.
struct plan {
  std::atomic<std::int64_t> seen{0};
  std::atomic<std::int64_t> at{0};  // 0: off
  std::atomic<bool> sticky{false};
};
// Indexed by the numeric value of op, so the size must match its four enumerators.
plan plans[4];
std::atomic<std::int64_t> crashSeen{0}, crashPoint{0};  // every kind; 0: off

plan& of(op kind) {
  return plans[static_cast<int>(kind)];
}

}  // namespace

void failAt(op kind, std::int64_t n, bool sticky) {
  // Clears the plans of all kinds and the crash point too, so only one failure plan is active at a
  // time, and a crashAt meant to go with it must come afterwards.
  reset();
  of(kind).sticky = sticky;
  of(kind).at = n;
}

void crashAt(std::int64_t n) {
  crashSeen = 0;
  crashPoint = n;
}

void reset() {
  crashSeen = 0;
  crashPoint = 0;
  for (auto& p : plans) {
    p.at = 0;
    p.seen = 0;
    p.sticky = false;
  }
}

std::int64_t count(op kind) {
  return of(kind).seen;
}

Result<void> check(op kind) {
  // Crash counting spans all kinds and runs only while a crash point is set. It comes before the
  // per-kind count, so the process ends before the operation has any effect.
  if (auto at = crashPoint.load(); at > 0 && ++crashSeen == at) std::_Exit(kCrashed);
  auto& p = of(kind);
  auto n = ++p.seen;
  auto at = p.at.load();
  // With at = 3, calls one and two pass and the third fails; the fourth passes again unless the
  // plan is sticky.
  if (at > 0 && (n == at || (p.sticky && n > at))) return fail("模拟的磁盘故障");
  return {};
}

}  // namespace faults

std::string tempName(std::string_view prefix, std::string_view suffix) {
  std::array<unsigned char, 8> r{};
  if (!randomBytes(r.data(), r.size())) {
    // Only uniqueness matters for a temporary name; fall back to the address of a local and a counter.
    static std::uint64_t counter = 0;
    std::uint64_t v = reinterpret_cast<std::uintptr_t>(&r) ^ (++counter * 0x9E3779B97F4A7C15ull);
    for (auto& b : r) {
      b = static_cast<unsigned char>(v);
      v >>= 8;
    }
  }
  static const char* hex = "0123456789abcdef";
  std::string out(prefix);
  // Each byte gives two digits, high half first, so 8 bytes make the 16 digits.
  for (auto b : r) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  out += suffix;
  return out;
}

Result<std::string> readFile(const std::filesystem::path& p, std::uint64_t limit) {
  auto f = TRY(file::open(p, openMode::read));
  auto size = TRY(f.size());
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > limit) return fail(errorKind::tooLarge, "文件超过支持的容量");
  std::string out;
  out.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  // A read may return less than asked for, so it repeats until the buffer is full or the file
  // ends.
  while (got < out.size()) {
    auto n = TRY(f.read(out.data() + got, out.size() - got));
    if (n == 0) break;
    got += n;
  }
  // Drops the unfilled tail if the file shrank after its size was taken.
  out.resize(got);
  // The file may have grown since size() was read: never return more than the limit.
  char extra;
  auto more = TRY(f.read(&extra, 1));
  if (more != 0) return fail(errorKind::tooLarge, "文件超过支持的容量");
  return out;
}

Result<void> replaceAtomic(const std::filesystem::path& p, const std::function<Result<void>(file&)>& fill) {
  auto dir = p.parent_path();
  if (dir.empty()) dir = ".";
  auto tmp = dir / toPath(tempName(kSavingPrefix));
  // A failed exclusive creation made nothing of ours, so nothing is removed then.
  auto f = TRY(file::open(tmp, openMode::createExclusive));
  removeGuard cleanup(tmp);
  auto written = fill(f);
  // The content must reach stable storage before the rename; otherwise a power cut could leave the
  // new name on incomplete data.
  if (written) written = f.sync();
  // Closes even when filling or flushing failed, so that no handle is open when the guard removes
  // the file. The earlier error is the one reported.
  auto closed = f.close();
  if (!written) return written;
  if (!closed) return closed;
  TRY(replaceFile(tmp, p));
  // After the rename the temporary name no longer exists, so the guard has nothing left to remove.
  cleanup.keep();
  // The new file is already in place here, so the failure gets its own kind while keeping the
  // original message and code.
  if (auto flushed = syncDir(dir); !flushed)
    return fail(errorKind::notDurable, flushed.error().message, flushed.error().code);
  return {};
}

Result<void> writeFileAtomic(const std::filesystem::path& p, std::string_view bytes) {
  return replaceAtomic(p, [bytes](file& f) { return f.write(bytes); });
}

removeGuard::~removeGuard() {
  // Empty means never set or released by keep(). A destructor cannot report an error, so the
  // removal results are discarded.
  if (path_.empty()) return;
  if (kind_ == kind::folder)
    (void)removeAll(path_);
  else
    (void)removeFile(path_);
}

Result<void> removeGuard::makeFolder(const std::filesystem::path& parent, std::string_view prefix) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto p = parent / toPath(tempName(prefix));
    std::error_code ec;
    // Returns false without an error when the folder already exists; then another random name is
    // tried, up to 8 in all. A real error ends the loop at once.
    if (std::filesystem::create_directory(p, ec)) {
      path_ = p;
      kind_ = kind::folder;
      return {};
    }
    if (ec) return fail("无法创建临时文件夹：" + ec.message());
  }
  return fail("无法创建临时文件夹");
}

bool pathExists(const std::filesystem::path& p) {
  std::error_code ec;
  // An error while looking counts as "does not exist".
  return std::filesystem::exists(p, ec);
}

bool isFolder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

Result<void> removeAll(const std::filesystem::path& p) {
  TRY(faults::check(faults::op::remove));
  std::error_code ec;
  std::filesystem::remove_all(p, ec);
  if (ec) return fail("无法删除 " + fromPath(p) + "：" + ec.message());
  return {};
}

Result<std::vector<dirEntry>> listDir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::vector<dirEntry> out;
  std::filesystem::directory_iterator it(dir, ec), end;
  if (ec) return fail("无法读取文件夹 " + fromPath(dir) + "：" + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return fail("无法读取文件夹 " + fromPath(dir) + "：" + ec.message());
    dirEntry e;
    e.name = fromPath(it->path().filename());
    std::error_code ec2;
    e.isDir = it->is_directory(ec2);
    // An entry whose size cannot be read still appears in the list, with size 0.
    if (!e.isDir) {
      auto s = it->file_size(ec2);
      e.size = ec2 ? 0 : s;
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace sf::platform
