/*
 * Moves bytes between files and memory through small reader and writer functions, so that one
 * bounded copy loop serves them all. atomic replaces a file as a whole, while writeStream writes
 * straight to its target and removes it again on failure. shaFile reads in the same chunk size, so
 * memory use does not grow with the file.
 */
#include "store/files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include "platform/crypto.h"
#include "platform/paths.h"

namespace sf::store {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// A bare file name has an empty parent path; "." stands in so that syncDir gets a real folder.
std::filesystem::path folderOf(const std::filesystem::path& p) {
  auto folder = p.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

reader fileReader(platform::file& f) {
  return [&f](char* buf, std::size_t n) { return f.read(buf, n); };
}

writer fileWriter(platform::file& f) {
  return [&f](std::string_view bytes) { return f.write(bytes); };
}

reader memoryReader(std::string_view bytes) {
  // The lambda shortens its own view after each read and returns 0 once it is empty. The bytes are
  // not copied, so they must outlive the reader.
  return [bytes](char* buf, std::size_t n) mutable -> Result<std::size_t> {
    n = std::min(n, bytes.size());
    std::copy_n(bytes.data(), n, buf);
    bytes.remove_prefix(n);
    return n;
  };
}

writer memoryWriter(std::string& out) {
  return [&out](std::string_view bytes) -> Result<void> {
    out.append(bytes);
    return {};
  };
}

Result<void> atomic(const std::filesystem::path& path, std::string_view bytes) {
  return atomic(path, [bytes](const writer& w) { return w(bytes); });
}

Result<void> atomic(const std::filesystem::path& path, const std::function<Result<void>(const writer&)>& fill) {
  return platform::replaceAtomic(path, [&fill](platform::file& f) { return fill(fileWriter(f)); });
}

Result<void> bounded(const writer& out, const reader& in, std::uint64_t limit) {
  // Reading one byte past the limit tells a source that ends exactly there from one that goes on:
  // with limit 10, 10 bytes pass and an 11th fails. At the largest value, limit + 1 would wrap to
  // 0 and nothing would be copied.
  const std::uint64_t cap = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
  auto buf = std::make_unique<char[]>(kChunk);
  std::uint64_t copied = 0;
  while (copied < cap) {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, cap - copied));
    auto n = TRY(in(buf.get(), want));
    if (n == 0) break;
    // Keeps the view inside the buffer even if a reader reports more than it was asked for.
    n = std::min(n, want);
    TRY(out(std::string_view(buf.get(), n)));
    copied += n;
  }
  // The excess byte has already gone to out by now, so the caller must discard what was written.
  if (copied > limit) return fail("文件超过支持的容量");
  return {};
}

Result<void> writeStream(const std::filesystem::path& path, const reader& in, std::uint64_t limit) {
  auto f = TRY(platform::file::open(path, platform::openMode::truncate));
  // No TRY from here on: an early return would skip the close and the removal below. result
  // carries the first error through the remaining steps.
  auto result = bounded(fileWriter(f), in, limit);
  if (result) result = f.sync();
  // Closed after a failure too, and before the removal, since Windows may refuse to delete an open
  // file.
  auto closed = f.close();
  if (result && !closed) result = closed;
  // The folder entry must be durable too before anything refers to the file.
  if (result) result = platform::syncDir(folderOf(path));
  if (!result) (void)platform::removeFile(path);
  return result;
}

Result<std::string> shaFile(const std::filesystem::path& path) {
  auto f = TRY(platform::file::open(path, platform::openMode::read));
  platform::digest sha(platform::digest::kind::sha256);
  auto buf = std::make_unique<char[]>(kChunk);
  for (;;) {
    auto n = TRY(f.read(buf.get(), kChunk));
    if (n == 0) break;
    sha.update(buf.get(), n);
  }
  TRY(f.close());
  return sha.hex();
}

}  // namespace sf::store
