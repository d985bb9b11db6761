// The JSON documents as the store loads them. The input is split at form feeds: the first piece is a
// generation's state.json, loaded as at sign-in (checked, option defaults filled, old history dropped) and
// then written and read back; when more pieces follow they make a migration package: the second is its
// manifest.json and the next up to four are catalog.json, products.json, queue.json and history.json. In the
// manifest a digest written "=" becomes the real SHA-256 of that document (or of an empty member the
// package then carries under that name), so the fuzzer reaches past the digest checks. Restoring must
// either activate a generation that loads or leave the account's folder as it was.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "doc/json.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "store/documents.h"
#include "store/migration.h"
#include "store/workspace.h"
#include "zip/writer.h"

namespace {

namespace fs = std::filesystem;
using sf::store::json;

const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    auto d = base / ("fuzz-json-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  // Registered once the path is made, so it runs before the path is destroyed at exit.
  static const bool cleanup = std::atexit([] {
                                std::error_code ec;
                                fs::remove_all(scratch(), ec);
                              }) == 0;
  (void)cleanup;
  return dir;
}

constexpr std::int64_t kNow = 820'000'000;  // a document timestamp (seconds since 2001)
constexpr std::array<std::string_view, 4> kDocuments = {"catalog.json", "products.json", "queue.json", "history.json"};

std::vector<std::string_view> pieces(std::string_view in) {
  std::vector<std::string_view> out;
  for (;;) {
    auto ff = in.find('\f');
    out.push_back(in.substr(0, ff));
    if (ff == std::string_view::npos || out.size() == 6) return out;
    in.remove_prefix(ff + 1);
  }
}

void loadState(std::string_view text) {
  auto gen = scratch() / "state";
  fs::create_directories(gen);
  if (!sf::platform::writeFileAtomic(gen / "state.json", text)) std::abort();
  auto s = sf::store::load(scratch(), gen, kNow);
  if (!s) {
    if (s.error().message.empty()) std::abort();
    return;
  }
  auto once = sf::store::encodeState(*s);
  if (!once) std::abort();
  auto again = sf::store::decodeState(*once);
  if (!again) std::abort();
  auto twice = sf::store::encodeState(*again);
  if (!twice || *twice != *once) std::abort();
  (void)sf::store::members(*again);
}

std::vector<fs::path> listing(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

void restorePackage(const std::vector<std::string_view>& parts) {
  std::string manifest(parts[1]);
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  for (std::size_t i = 2; i < parts.size(); ++i) files.emplace_back(kDocuments[i - 2], parts[i]);
  if (auto m = sf::doc::parseJson(manifest); m && m->is_object() && m->contains("files") && (*m)["files"].is_object()) {
    bool changed = false;
    for (auto& [name, digest] : (*m)["files"].items()) {
      if (digest != "=") continue;
      std::string bytes;
      bool document = false;
      for (const auto& [n, b] : files)
        if (n == name) bytes = b, document = true;
      if (!document) files.emplace_back(name, "");
      digest = sf::platform::sha256Hex(bytes);
      changed = true;
    }
    if (changed) manifest = sf::doc::dumpJson(*m).value_or(manifest);
  }

  auto package = scratch() / "package.swapforge";
  {
    auto zw = sf::zip::writer::create(package);
    if (!zw) std::abort();
    for (const auto& [name, bytes] : files) (void)zw->add(name, bytes, {.method = sf::zip::compression::stored});
    (void)zw->add(sf::store::kManifestName, manifest);
    if (!zw->finish() || !zw->close()) std::abort();
  }

  auto home = scratch() / "home";
  auto ws = sf::store::openWorkspace(home);
  if (!ws) std::abort();
  auto before = listing(home);
  auto active = ws->dir;
  auto done = sf::store::restore(*ws, package);
  if (done) {
    if (ws->dir == active || !sf::store::load(ws->home, ws->dir, kNow)) std::abort();
  } else {
    if (done.error().message.empty() || ws->dir != active || listing(home) != before) std::abort();
  }
  fs::remove_all(home);
  fs::remove(package);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = pieces(std::string_view(reinterpret_cast<const char*>(data), size));
  loadState(parts[0]);
  if (parts.size() >= 2) restorePackage(parts);
  return 0;
}
