/*
 * Serves positioned reads over an archive either from an open file or from a string held in
 * memory, each behind the same interface and shared by pointer among the streams that read it.
 */
#include "zip/source.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"

namespace sf::zip {
namespace {

class fileBytes final : public source {
 public:
  fileBytes(platform::file f, std::uint64_t size) : file_(std::move(f)), size_(size) {}
  Result<std::size_t> readAt(std::uint64_t offset, void* buf, std::size_t n) override {
    return file_.readAt(offset, buf, n);
  }
  std::uint64_t size() const override { return size_; }

 private:
  platform::file file_;
  std::uint64_t size_;
};

class memoryBytes final : public source {
 public:
  explicit memoryBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<std::size_t> readAt(std::uint64_t offset, void* buf, std::size_t n) override {
    // An offset at or past the end reads nothing; returning here also keeps the subtraction below
    // from wrapping. With 10 bytes held, offset 8 and n = 5 copy 2.
    if (offset >= bytes_.size()) return 0;
    std::size_t k = std::min<std::uint64_t>(n, bytes_.size() - offset);
    std::memcpy(buf, bytes_.data() + offset, k);
    return k;
  }
  std::uint64_t size() const override { return bytes_.size(); }

 private:
  std::string bytes_;
};

}  // namespace

Result<std::shared_ptr<source>> fileSource(const std::filesystem::path& p) {
  auto f = TRY(platform::file::open(p, platform::openMode::read));
  // Taken once at opening, so size() does not follow later changes of the file.
  auto size = TRY(f.size());
  return std::shared_ptr<source>(std::make_shared<fileBytes>(std::move(f), size));
}

std::shared_ptr<source> memorySource(std::string bytes) {
  return std::make_shared<memoryBytes>(std::move(bytes));
}

}  // namespace sf::zip
