// A posted multipart form as the router reads it: the first line of the input is the Content-Type header,
// the rest the body, handed out in pieces of a size the input decides. File data beyond a tiny memory budget
// goes to temporary files. Every file must read back at its counted size, and the temporary files must be
// gone once the form is.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "http/form.h"
#include "http/request.h"

namespace {

// Hands out at most `step` bytes per read, so part boundaries fall across reads.
class piecewise final : public sf::http::bodyReader {
 public:
  piecewise(std::string_view data, std::size_t step) : data_(data), step_(step) {}
  sf::Result<std::size_t> read(char* buf, std::size_t n) override {
    std::size_t k = std::min({n, step_, data_.size() - pos_});
    std::copy_n(data_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }

 private:
  std::string_view data_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

const std::filesystem::path& tempFolder() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("fuzz-multipart-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  // Registered once the path is made, so it runs before the path is destroyed at exit.
  static const bool cleanup = std::atexit([] {
                                std::error_code ec;
                                std::filesystem::remove_all(tempFolder(), ec);
                              }) == 0;
  (void)cleanup;
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto nl = in.find('\n');
  std::string_view type = nl == std::string_view::npos ? in : in.substr(0, nl);
  std::string_view body = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  if (type.ends_with('\r')) type.remove_suffix(1);

  auto r = sf::http::request::make("POST", "/action?key=k", std::make_unique<piecewise>(body, 1 + size % 1021));
  if (!r) std::abort();
  r->header.set("Content-Type", std::string(type));
  std::vector<std::filesystem::path> temps;
  {
    auto form = sf::http::parseMultipartForm(*r, 64, tempFolder());
    if (!form) {
      if (form.error().message.empty()) std::abort();
    } else {
      temps = form->tempFiles();
      for (const auto& [name, parts] : form->file)
        for (const auto& part : parts) {
          auto reader = part.open();
          if (!reader) std::abort();
          auto bytes = sf::http::readAll(**reader, part.size + 1);
          if (!bytes || bytes->size() != part.size) std::abort();
        }
    }
  }
  std::error_code ec;
  for (const auto& p : temps)
    if (std::filesystem::exists(p, ec)) std::abort();              // the form owned it and is gone
  if (!std::filesystem::is_empty(tempFolder(), ec)) std::abort();  // nothing left by a failed parse either
  return 0;
}
