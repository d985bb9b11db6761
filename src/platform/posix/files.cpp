/*
 * Implements file handles and folder operations on POSIX descriptors, giving reported failures the
 * path and the errno value. An open file owns one descriptor, with -1 standing for none; a move
 * transfers it and close gives it up. Writes, flushes, renames and removals go through
 * faults::check first, and an error from it ends them before any system call.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.h"

namespace sf::platform {

namespace {

// The default argument reads errno at the call, before the body builds its strings. Callers that
// make another system call first pass a saved code instead.
std::unexpected<Error> sysFail(std::string_view what, const std::filesystem::path& p, int err = errno) {
  return fail(errorKind::system, std::string(what) + " " + fromPath(p) + "：" + std::strerror(err), err);
}

int fdOf(std::intptr_t h) {
  return static_cast<int>(h);
}

}  // namespace

file::~file() {
  (void)close();
}

file::file(file&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  // Leaves the source closed, so its destructor cannot close the descriptor this object now owns.
  other.handle_ = -1;
}

file& file::operator=(file&& other) noexcept {
  // Without this check, self-assignment would close the descriptor and then copy the -1 that close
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
  int flags = O_CLOEXEC;
  switch (mode) {
    case openMode::read:
      flags |= O_RDONLY;
      break;
    case openMode::createExclusive:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
    case openMode::truncate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case openMode::update:
      flags |= O_RDWR;
      break;
    case openMode::openOrCreate:
      flags |= O_RDWR | O_CREAT;
      break;
    case openMode::append:
      // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
      flags |= O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW;
      break;
  }
  int fd = ::open(p.c_str(), flags, 0600);
  if (fd < 0) return sysFail("无法打开文件", p);
  // The mode given to open counts only for a new file, so fchmod narrows an existing one to its
  // owner. Append also insists on a regular file and turns down devices and pipes.
  if (mode == openMode::openOrCreate || mode == openMode::append) {
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if ((mode == openMode::append && !regular) || ::fchmod(fd, 0600) != 0) {
      // For a regular file the failure came from fchmod and errno holds its cause; otherwise
      // EINVAL is reported. The code is taken before close can change errno.
      int e = regular ? errno : EINVAL;
      ::close(fd);
      return sysFail("无法打开文件", p, e);
    }
  }
  // POSIX lets a folder be opened read-only, so it is refused here rather than at the first read.
  if (mode == openMode::read) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return sysFail("无法打开文件", p, EISDIR);
    }
  }
  file f;
  f.handle_ = fd;
  f.path_ = p;
  return f;
}

bool file::isOpen() const {
  return handle_ >= 0;
}

Result<std::size_t> file::read(void* buf, std::size_t n) {
  for (;;) {
    auto r = ::read(fdOf(handle_), buf, n);
    // A short count is passed on as it is, so callers must be ready to read again.
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) return sysFail("无法读取文件", path_);
  }
}

Result<std::size_t> file::readAt(std::uint64_t offset, void* buf, std::size_t n) {
  std::size_t got = 0;
  auto* p = static_cast<char*>(buf);
  // Goes on until n bytes or the end of the file: asked for 100 bytes with 60 left after offset,
  // it returns 60. pread leaves the file position alone.
  while (got < n) {
    auto r = ::pread(fdOf(handle_), p + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return sysFail("无法读取文件", path_);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

Result<void> file::write(std::string_view bytes) {
  TRY(faults::check(faults::op::write));
  while (!bytes.empty()) {
    auto r = ::write(fdOf(handle_), bytes.data(), bytes.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      return sysFail("无法写入文件", path_);
    }
    // The system may take only part of the data: after 4096 of 10000 bytes, the next round sends
    // the other 5904.
    bytes.remove_prefix(static_cast<std::size_t>(r));
  }
  return {};
}

Result<void> file::writeAt(std::uint64_t offset, std::string_view bytes) {
  TRY(faults::check(faults::op::write));
  while (!bytes.empty()) {
    auto r = ::pwrite(fdOf(handle_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (r < 0) {
      if (errno == EINTR) continue;
      return sysFail("无法写入文件", path_);
    }
    bytes.remove_prefix(static_cast<std::size_t>(r));
    offset += static_cast<std::uint64_t>(r);
  }
  return {};
}

Result<void> file::seek(std::uint64_t offset) {
  if (::lseek(fdOf(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) return sysFail("无法定位文件", path_);
  return {};
}

Result<std::uint64_t> file::tell() {
  auto r = ::lseek(fdOf(handle_), 0, SEEK_CUR);
  if (r < 0) return sysFail("无法定位文件", path_);
  return static_cast<std::uint64_t>(r);
}

Result<std::uint64_t> file::size() {
  struct stat st {};
  if (::fstat(fdOf(handle_), &st) != 0) return sysFail("无法读取文件", path_);
  return static_cast<std::uint64_t>(st.st_size);
}

Result<void> file::sync() {
  TRY(faults::check(faults::op::flush));
  if (::fsync(fdOf(handle_)) != 0) return sysFail("无法写入文件", path_);
  return {};
}

void file::flushAhead() {
  // The result is dropped, so only sync can tell the caller that data failed to reach the disk.
  if (handle_ >= 0) (void)::fdatasync(fdOf(handle_));
}

bool file::flushesAhead() {
  return true;
}

Result<void> file::close() {
  if (handle_ < 0) return {};
  int fd = fdOf(handle_);
  // Cleared before the close, so a failed close is not repeated on a number that may already
  // belong to another open file.
  handle_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return sysFail("无法关闭文件", path_);
  return {};
}

Result<void> replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  TRY(faults::check(faults::op::rename));
  // Replaces an existing target in one step; both paths must be on the same file system.
  if (::rename(from.c_str(), to.c_str()) != 0) return sysFail("无法替换文件", to);
  return {};
}

Result<void> syncDir(const std::filesystem::path& dir) {
  TRY(faults::check(faults::op::flush));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return sysFail("无法打开文件夹", dir);
  int r = ::fsync(fd);
  // Saved because the close below may overwrite errno.
  int err = errno;
  ::close(fd);
  // Some file systems cannot flush a folder; that is not a failure of the write itself.
  if (r != 0 && err != EINVAL && err != ENOTSUP) return sysFail("无法写入文件夹", dir, err);
  return {};
}

Result<void> makeDirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return sysFail("无法创建文件夹", dir, ENOTDIR);
  }
  auto parent = dir.parent_path();
  // Parents come first: for a/b/c, a is created, then b, then c. The root is its own parent, hence
  // the second test.
  if (!parent.empty() && parent != dir) TRY(makeDirs(parent));
  // EEXIST is accepted because another process may create the folder after the stat above.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return sysFail("无法创建文件夹", dir);
  return {};
}

Result<void> removeFile(const std::filesystem::path& p) {
  TRY(faults::check(faults::op::remove));
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) return sysFail("无法删除文件", p);
  return {};
}

}  // namespace sf::platform
