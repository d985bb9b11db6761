// Files as the stores need them: exclusive creation, positioned reads and writes, flushing to stable
// storage, and replace-by-rename that is atomic on both platforms. Readers never block an atomic replace
// (FILE_SHARE_DELETE on Windows). Messages are Chinese with the system's reason appended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace sf::platform {

enum class openMode {
  read,             // existing file, read only
  createExclusive,  // new file, fails if it exists; read and write
  truncate,         // create or empty; read and write
  update,           // existing file, read and write
  // The next two make a file only its owner may read (mode 0600 on POSIX, also for a file that was already
  // there; on Windows a file under the user's profile inherits owner-only access).
  openOrCreate,  // existing or new file, read and write
  append,        // existing or new regular file, write only; every write goes to the end in one piece
};

class file {
 public:
  file() = default;
  ~file();
  file(file&& other) noexcept;
  file& operator=(file&& other) noexcept;
  file(const file&) = delete;
  file& operator=(const file&) = delete;

  static Result<file> open(const std::filesystem::path& p, openMode mode);

  bool isOpen() const;
  // Reads up to n bytes at the current position; 0 means the end.
  Result<std::size_t> read(void* buf, std::size_t n);
  // Reads up to n bytes at an absolute offset without moving the position; fewer only at the end.
  Result<std::size_t> readAt(std::uint64_t offset, void* buf, std::size_t n);
  // Writes everything at the current position.
  Result<void> write(std::string_view bytes);
  // Writes everything at an absolute offset without moving the position.
  Result<void> writeAt(std::uint64_t offset, std::string_view bytes);
  Result<void> seek(std::uint64_t offset);
  Result<std::uint64_t> tell();
  Result<std::uint64_t> size();
  // Flushes the file's data to stable storage.
  Result<void> sync();
  // Puts the data written so far on stable storage, for a file that is synced at the end: called now and
  // then from a thread of its own while the file is still being written, it leaves that final sync() little
  // to do. Only a head start: its failure is not reported (the final sync() reports it) and it is not a
  // flush to the fault tests. Nothing on Windows, where a flush would hold up the writes on the handle.
  void flushAhead();
  // Whether flushAhead does anything here (callers need no thread for it otherwise).
  static bool flushesAhead();
  Result<void> close();

 private:
  std::intptr_t handle_ = -1;
  std::filesystem::path path_;
};

struct dirEntry {
  std::string name;  // UTF-8
  bool isDir = false;
  std::uint64_t size = 0;
};

// Whole-file helpers.
Result<std::string> readFile(const std::filesystem::path& p, std::uint64_t limit);
// The prefix of the temporary file an atomic replacement writes beside its target.
inline constexpr std::string_view kSavingPrefix = ".saving-";

// Replaces the file at `p`: `fill` writes the new content into a fresh ".saving-" file beside it, which is
// flushed to stable storage, closed, renamed over the target, and the folder entry flushed. Readers see the
// old or the new file, never a mix. Every failure is reported, the folder flush's included: a replacement
// that may not survive a power cut is not durable yet. On failure before the rename the old file is
// untouched; a failed folder flush after the rename is `errorKind::notDurable`: the new file
// is what readers see, it may only not survive a power cut, and callers must not undo around it. The temporary file is
// removed on every path.
Result<void> replaceAtomic(const std::filesystem::path& p, const std::function<Result<void>(class file&)>& fill);
// The same with fixed bytes.
Result<void> writeFileAtomic(const std::filesystem::path& p, std::string_view bytes);

// Renames from over to, replacing to atomically (MoveFileExW REPLACE_EXISTING | WRITE_THROUGH on Windows).
Result<void> replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Flushes a folder's entries (POSIX); nothing to do on Windows.
Result<void> syncDir(const std::filesystem::path& dir);
// Creates the folder and missing parents with owner-only access; an existing folder is fine.
Result<void> makeDirs(const std::filesystem::path& dir);
// Removes a file; a missing file is fine.
Result<void> removeFile(const std::filesystem::path& p);
// Removes a folder and everything in it; a missing folder is fine.
Result<void> removeAll(const std::filesystem::path& p);
Result<std::vector<dirEntry>> listDir(const std::filesystem::path& dir);
bool pathExists(const std::filesystem::path& p);
bool isFolder(const std::filesystem::path& p);
// prefix + 16 random hexadecimal digits + suffix: a name for a temporary file or folder.
std::string tempName(std::string_view prefix, std::string_view suffix = "");

// Removes a temporary file or folder when it goes out of scope, on every path, unless it was kept. An
// empty path removes nothing.
class removeGuard {
 public:
  enum class kind { file, folder };
  removeGuard() = default;
  explicit removeGuard(std::filesystem::path p, kind k = kind::file) : path_(std::move(p)), kind_(k) {}
  removeGuard(const removeGuard&) = delete;
  removeGuard& operator=(const removeGuard&) = delete;
  ~removeGuard();

  // Makes a new folder with a temporary name in `parent` and guards it.
  Result<void> makeFolder(const std::filesystem::path& parent, std::string_view prefix);
  // The path stays: the guard forgets it.
  void keep() { path_.clear(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  kind kind_ = kind::file;
};

// Failures on demand, for tests of what an interrupted operation leaves: the n-th operation of a kind from
// now on fails (and, when sticky, every later one too) with "模拟的磁盘故障". Off unless a test sets it.
namespace faults {
enum class op { write, flush, rename, remove };
void failAt(op kind, std::int64_t n, bool sticky = false);
void reset();
// How many operations of the kind ran since the last failAt or reset.
std::int64_t count(op kind);
// Ends the process at once, as a kill would (no destructor, no buffer flushed), just before the n-th file
// operation of any kind from now on; 0 turns it off. For tests that run an action in a child process and
// look at what it left. Its exit code is kCrashed.
inline constexpr int kCrashed = 86;
void crashAt(std::int64_t n);
// The check each file operation makes first.
Result<void> check(op kind);
}  // namespace faults

}  // namespace sf::platform
