/*
 * Carries out file and folder operations through Win32 handles and gives reported failures the
 * path and the system's error code. An open file owns one handle, stored as an integer with -1,
 * the value of INVALID_HANDLE_VALUE, for none; a move transfers it and close clears it. Positioned
 * reads and writes put the file pointer back when they succeed, so they can be mixed with
 * sequential ones. Writes, flushes, renames and removals go through faults::check before they
 * touch the disk.
 */
#include "platform/files.h"

#include <cstring>

#include "platform/paths.h"
#include "platform/win32/winutil.h"

namespace sf::platform {

namespace {

HANDLE h(std::intptr_t v) {
  return reinterpret_cast<HANDLE>(v);
}

// The default argument takes GetLastError at the call, before the body builds its strings. Code
// that makes other system calls first passes a saved value instead.
std::unexpected<Error> sysFail(std::string_view what, const std::filesystem::path& p, DWORD code = GetLastError()) {
  return win::lastError(std::string(what) + " " + fromPath(p), code);
}

}  // namespace

file::~file() {
  (void)close();
}

file::file(file&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  // Marks the source as closed, so only one object ever closes the handle.
  other.handle_ = -1;
}

file& file::operator=(file&& other) noexcept {
  // Without this check, self-assignment would close the handle and then copy the -1 that close
  // leaves.
  if (this != &other) {
    (void)close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

Result<file> file::open(const std::filesystem::path& p, openMode mode) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  // CREATE_NEW fails when the file exists, CREATE_ALWAYS empties it, OPEN_ALWAYS keeps its
  // content, and the default OPEN_EXISTING fails when it is missing.
  switch (mode) {
    case openMode::read:
      break;
    case openMode::createExclusive:
      access |= GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
    case openMode::truncate:
      access |= GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case openMode::update:
      access |= GENERIC_WRITE;
      break;
    case openMode::openOrCreate:
      access |= GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case openMode::append:
      // Append-only access: the system puts every write at the current end of the file.
      access = FILE_APPEND_DATA | SYNCHRONIZE;
      disposition = OPEN_ALWAYS;
      break;
  }
  // FILE_SHARE_DELETE lets an atomic replace go ahead while this handle is open.
  HANDLE fh = CreateFileW(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (fh == INVALID_HANDLE_VALUE) return sysFail("无法打开文件", p);
  file f;
  f.handle_ = reinterpret_cast<std::intptr_t>(fh);
  f.path_ = p;
  return f;
}

bool file::isOpen() const {
  return handle_ != -1;
}

Result<std::size_t> file::read(void* buf, std::size_t n) {
  // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB; a larger request comes back
  // short and the caller must read again.
  DWORD chunk = static_cast<DWORD>(n > 0x40000000u ? 0x40000000u : n);
  DWORD got = 0;
  if (!ReadFile(h(handle_), buf, chunk, &got, nullptr)) return sysFail("无法读取文件", path_);
  return static_cast<std::size_t>(got);
}

Result<std::size_t> file::readAt(std::uint64_t offset, void* buf, std::size_t n) {
  // A positioned read moves the handle's file pointer on Windows; keep it where it was.
  auto pos = TRY(tell());
  std::size_t got = 0;
  auto* p = static_cast<char*>(buf);
  while (got < n) {
    OVERLAPPED ov{};
    // The position is split into two 32-bit halves: 0x100000010 becomes OffsetHigh 1 and Offset
    // 0x10.
    std::uint64_t at = offset + got;
    ov.Offset = static_cast<DWORD>(at);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD chunk = static_cast<DWORD>(n - got > 0x40000000u ? 0x40000000u : n - got);
    DWORD r = 0;
    if (!ReadFile(h(handle_), p + got, chunk, &r, &ov)) {
      // With an explicit offset, a read starting at or past the end fails with this code instead
      // of giving 0 bytes. It is a normal end, and the bytes read so far are returned.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return sysFail("无法读取文件", path_);
    }
    if (r == 0) break;
    got += r;
  }
  // If the pointer cannot be put back, the whole read counts as failed, because the next
  // sequential call would start at the wrong place.
  TRY(seek(pos));
  return got;
}

Result<void> file::write(std::string_view bytes) {
  TRY(faults::check(faults::op::write));
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(bytes.size() > 0x40000000u ? 0x40000000u : bytes.size());
    DWORD put = 0;
    if (!WriteFile(h(handle_), bytes.data(), chunk, &put, nullptr)) return sysFail("无法写入文件", path_);
    bytes.remove_prefix(put);
  }
  return {};
}

Result<void> file::writeAt(std::uint64_t offset, std::string_view bytes) {
  TRY(faults::check(faults::op::write));
  // An explicit offset moves the pointer of a synchronous handle on writes too, so the position is
  // saved here and restored by the last line.
  auto pos = TRY(tell());
  while (!bytes.empty()) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD chunk = static_cast<DWORD>(bytes.size() > 0x40000000u ? 0x40000000u : bytes.size());
    DWORD put = 0;
    if (!WriteFile(h(handle_), bytes.data(), chunk, &put, &ov)) return sysFail("无法写入文件", path_);
    bytes.remove_prefix(put);
    offset += put;
  }
  return seek(pos);
}

Result<void> file::seek(std::uint64_t offset) {
  LARGE_INTEGER li;
  li.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(h(handle_), li, nullptr, FILE_BEGIN)) return sysFail("无法定位文件", path_);
  return {};
}

Result<std::uint64_t> file::tell() {
  LARGE_INTEGER zero{}, pos{};
  // Moving by zero from the current position changes nothing and reports where the pointer is.
  if (!SetFilePointerEx(h(handle_), zero, &pos, FILE_CURRENT)) return sysFail("无法定位文件", path_);
  return static_cast<std::uint64_t>(pos.QuadPart);
}

Result<std::uint64_t> file::size() {
  LARGE_INTEGER s{};
  if (!GetFileSizeEx(h(handle_), &s)) return sysFail("无法读取文件", path_);
  return static_cast<std::uint64_t>(s.QuadPart);
}

Result<void> file::sync() {
  TRY(faults::check(faults::op::flush));
  if (!FlushFileBuffers(h(handle_))) return sysFail("无法写入文件", path_);
  return {};
}

// Does nothing here, as flushesAhead tells callers; the explicit flush is left to sync.
void file::flushAhead() {}

bool file::flushesAhead() {
  return false;
}

Result<void> file::close() {
  if (handle_ == -1) return {};
  HANDLE fh = h(handle_);
  // Cleared before the close, so the destructor does not close the same handle again after a
  // failure.
  handle_ = -1;
  if (!CloseHandle(fh)) return sysFail("无法关闭文件", path_);
  return {};
}

namespace {

// Renames over a target with POSIX semantics: works while another handle has the target open with
// FILE_SHARE_DELETE (Windows 10 1709 and later).
bool renamePosix(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Renaming through a handle needs DELETE access to the source.
  HANDLE src = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Failures come back as plain false, because replaceFile still has another way to try.
  if (src == INVALID_HANDLE_VALUE) return false;
  std::wstring target = std::filesystem::absolute(to).wstring();
  // The structure ends in a one-character name array, so the name runs on into the extra room. A
  // 20-character target adds 40 bytes and has a FileNameLength of 40, which leaves out the
  // terminator. The zero fill also leaves RootDirectory null.
  std::string buf(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t), '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  info->Flags = 0x1 | 0x2;  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, target.data(), info->FileNameLength);
  BOOL ok = SetFileInformationByHandle(src, static_cast<FILE_INFO_BY_HANDLE_CLASS>(22) /* FileRenameInfoEx */, info,
                                       static_cast<DWORD>(buf.size()));
  CloseHandle(src);
  return ok;
}

}  // namespace

Result<void> replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  TRY(faults::check(faults::op::rename));
  // Enough when nothing holds the target; only access and sharing errors go on to the ways below.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  // Kept because the calls below overwrite the thread's last error; the folder check and a failed
  // move aside report this first cause.
  DWORD err = GetLastError();
  if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) return sysFail("无法替换文件", to, err);
  // The target is open somewhere (a reader with FILE_SHARE_DELETE). Systems without POSIX rename
  // semantics refuse to replace it, but allow moving it aside: do that, move the new file in, and drop the
  // old one (it disappears when its last reader closes). If the move in fails the old file goes back.
  // A folder is never replaced by a file.
  DWORD attr = GetFileAttributesW(to.c_str());
  if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) return sysFail("无法替换文件", to, err);
  if (renamePosix(from, to)) return {};
  // The old file stays in its own folder, so moving it aside is a rename within one volume.
  auto aside = to.parent_path() / toPath(tempName("." + fromPath(to.filename()) + ".", ".old"));
  if (!MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return sysFail("无法替换文件", to, err);
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Saved before the move back, which may overwrite it.
    DWORD e = GetLastError();
    MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
    return sysFail("无法替换文件", to, e);
  }
  // The new file is already in place, so failing to delete the old one does not fail the
  // replacement.
  DeleteFileW(aside.c_str());
  return {};
}

Result<void> syncDir(const std::filesystem::path&) {
  return faults::check(faults::op::flush);  // folder entries are durable with the rename on Windows
}

Result<void> makeDirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  DWORD attr = GetFileAttributesW(dir.c_str());
  if (attr != INVALID_FILE_ATTRIBUTES) {
    if (attr & FILE_ATTRIBUTE_DIRECTORY) return {};
    return sysFail("无法创建文件夹", dir, ERROR_DIRECTORY);
  }
  auto parent = dir.parent_path();
  // Parents come first, but the root is left out because it cannot be created: for C:\a\b the
  // recursion handles C:\a and stops there.
  if (!parent.empty() && parent != dir && parent != dir.root_path()) TRY(makeDirs(parent));
  // Folders under the user's profile inherit owner-only access from it.
  if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return sysFail("无法创建文件夹", dir);
  return {};
}

Result<void> removeFile(const std::filesystem::path& p) {
  TRY(faults::check(faults::op::remove));
  if (!DeleteFileW(p.c_str())) {
    DWORD e = GetLastError();
    // A missing file, or a missing folder on the way to it, counts as removed.
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) return sysFail("无法删除文件", p, e);
  }
  return {};
}

}  // namespace sf::platform
