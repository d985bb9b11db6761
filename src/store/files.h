// Files of the store: atomic replacement for documents and pointer files, and the bounded streaming copy
// used for every large file (stored slices, outputs, package members). Large files are never held in
// memory whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"

namespace sf::store {

// A source of bytes: fills up to n bytes of buf and returns how many; 0 means the end.
using reader = std::function<Result<std::size_t>(char* buf, std::size_t n)>;
// A sink of bytes: takes all of them or fails.
using writer = std::function<Result<void>(std::string_view bytes)>;

// Adapters for open files (the file must outlive the adapter) and for memory. A memory reader keeps its
// position in each copy of itself.
reader fileReader(platform::file& f);
writer fileWriter(platform::file& f);
reader memoryReader(std::string_view bytes);
writer memoryWriter(std::string& out);

// Replaces the file at `path` with `bytes` through platform::replaceAtomic (a ".saving-" temporary file
// beside it, flushed, renamed over the target, the folder flushed; every failure reported).
Result<void> atomic(const std::filesystem::path& path, std::string_view bytes);
// The same with the content produced by `fill` into the temporary file; an error of `fill` fails the
// replacement.
Result<void> atomic(const std::filesystem::path& path, const std::function<Result<void>(const writer&)>& fill);

// Copies from `in` to `out` until `in` ends. More than `limit` bytes fail with "文件超过支持的容量"
// (exactly `limit` succeed; at most limit + 1 bytes are read). Read and write errors pass unchanged.
Result<void> bounded(const writer& out, const reader& in, std::uint64_t limit);

// A bounded copy into a new (or emptied) file at `path`, flushed to stable storage before it is closed, so
// a document saved afterwards never refers to bytes that did not reach the disk. On any failure the file
// is removed.
Result<void> writeStream(const std::filesystem::path& path, const reader& in, std::uint64_t limit);

// SHA-256 of a file's content as 64 lower-case hexadecimal digits.
Result<std::string> shaFile(const std::filesystem::path& path);

}  // namespace sf::store
