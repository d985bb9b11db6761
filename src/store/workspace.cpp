#include "store/workspace.h"

#include "base/utf8.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/ids.h"
#include "platform/paths.h"
#include "store/documents.h"
#include "store/files.h"

namespace sf::store {

namespace {

constexpr std::string_view kActive = "active";
// An identifier is 36 bytes; anything much longer is damage, not a pointer.
constexpr std::size_t kPointerLimit = 64;

bool plainName(std::string_view id) {
  if (id.empty() || id.front() == '.') return false;
  for (unsigned char c : id)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

std::filesystem::path stored(const std::filesystem::path& dir, std::string_view folder, std::string_view id) {
  if (!plainName(id)) return {};
  return dir / platform::toPath(folder) / platform::toPath(std::string(id) + ".3mf");
}

// Reads the pointer file; a content longer than any identifier is returned cut short (and then fails the
// identifier test).
Result<std::string> readPointer(const std::filesystem::path& p) {
  auto f = TRY(platform::file::open(p, platform::openMode::read));
  std::string out(kPointerLimit + 1, '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    auto n = TRY(f.read(out.data() + got, out.size() - got));
    if (n == 0) break;
    got += n;
  }
  out.resize(got);
  TRY(f.close());
  return out;
}

}  // namespace

std::filesystem::path accountRoot(const std::filesystem::path& base, std::string_view user) {
  return base / platform::toPath("accounts") / platform::toPath(platform::sha256Hex(base::lower(user)));
}

Result<std::filesystem::path> workspace::generation() const {
  auto dir = home / platform::toPath(platform::uid());
  auto made = platform::makeDirs(dir / platform::toPath("slices"));
  if (made) made = platform::makeDirs(dir / platform::toPath("outputs"));
  if (!made) {
    (void)platform::removeAll(dir);  // a half-made generation is never left behind
    return std::unexpected(made.error());
  }
  return dir;
}

Result<void> workspace::activate(const std::filesystem::path& generationDir) {
  auto pointed = atomic(home / platform::toPath(kActive), platform::fromPath(generationDir.filename()));
  // A pointer that changed but could not be flushed still names the new generation.
  if (pointed || pointed.error().is(errorKind::notDurable)) dir = generationDir;
  return pointed;
}

std::filesystem::path workspace::slice(std::string_view id) const {
  return stored(dir, "slices", id);
}

std::filesystem::path workspace::output(std::string_view id) const {
  return stored(dir, "outputs", id);
}

Result<workspace> openWorkspace(const std::filesystem::path& home) {
  TRY(platform::makeDirs(home));
  workspace ws{home, {}};
  auto pointer = home / platform::toPath(kActive);
  auto name = readPointer(pointer);
  if (!name) {
    // A pointer that exists but cannot be read is an error; only a missing one means a new account.
    if (platform::pathExists(pointer)) return fail(std::move(name.error()));
    auto dir = TRY(ws.generation());
    platform::removeGuard unfinished(dir, platform::removeGuard::kind::folder);
    TRY(save(home, dir, defaultState()));
    TRY(ws.activate(dir));
    unfinished.keep();
    return ws;
  }
  if (!platform::isIdentifier(*name)) return fail("本机资料索引损坏");
  ws.dir = home / platform::toPath(*name);
  return ws;
}

}  // namespace sf::store
