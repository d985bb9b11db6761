// The package's file members and export.
#include "store/migration.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "base/utf8.h"
#include "doc/json.h"
#include "doc/values.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/ids.h"
#include "platform/paths.h"
#include "zip/writer.h"

namespace sf::store {

std::string backupName(std::string_view day) {
  return "Swapforge-" + std::string(day) + ".swapforge";
}

using doc::at;
using doc::dumpJson;
using doc::rows;
using doc::str;

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Only lower-case digits pass, because backup compares digests as plain text.
bool isDigest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Separators and the colon are refused, the extension matches in any letter case ("Lid.3MF"
// passes), and the length is checked first because size() - 4 would wrap for shorter names.
bool windowsFileName(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos) return false;
  return name.size() >= 4 && base::equalFold(name.substr(name.size() - 4), ".3mf");
}

// The documents as package members, in the order they are written and read.
struct documentMember {
  std::string_view name;
  // Borrowed: the document must outlive this entry.
  const json* doc;
};

}  // namespace

// One bad entry fails the whole list instead of being left out, so a package cannot silently lack
// a slice its catalog names.
Result<memberList> members(const state& docs) {
  memberList out;
  // Folded names already taken: on Windows two names that differ only in letter case are one file.
  std::set<std::string> taken;
  for (const json* e : rows(at(docs.Catalog, "entries"))) {
    auto id = str(at(*e, "id"));
    auto fingerprint = str(at(*e, "fingerprint"));
    std::string name = "slices/" + id + ".3mf";
    // The insertion comes last, so only names that passed the other checks are taken. A second
    // entry with the same id is refused here, unlike a batch that is listed twice.
    if (!platform::isIdentifier(id) || !isDigest(fingerprint) || !taken.insert(base::fold(name)).second)
      return fail("切片索引无效");
    if (!windowsFileName(str(at(*e, "filename")))) return fail("切片文件名不适用于 Windows");
    out.emplace(std::move(name), std::move(fingerprint));
  }
  for (const json* b : rows(at(docs.Book, "batches"))) {
    // Only a boolean true counts; a batch without the key adds no output file.
    if (at(*b, "archived") != true) continue;
    auto id = str(at(*b, "id"));
    if (!platform::isIdentifier(id)) return fail("成品批次编号无效");
    std::string name = "outputs/" + id + ".3mf";
    // The same batch listed twice names the same file; only a different spelling of it is refused.
    if (out.contains(name)) continue;
    if (!taken.insert(base::fold(name)).second) return fail("成品批次编号无效");
    out.emplace(std::move(name), std::string());
  }
  return out;
}

// Splits at the first slash and joins the parts as path elements: "slices/x.3mf" becomes the file
// x.3mf in the folder slices under dir.
std::filesystem::path memberPath(const std::filesystem::path& dir, std::string_view name) {
  auto slash = name.find('/');
  if (slash == std::string_view::npos) return dir / platform::toPath(name);
  return dir / platform::toPath(name.substr(0, slash)) / platform::toPath(name.substr(slash + 1));
}

namespace {

// The document is encoded once, and the same bytes are both written and hashed, so the manifest
// matches the member.
Result<void> addDocument(zip::writer& zw, json& files, std::string_view name, const json& doc) {
  auto bytes = TRY(dumpJson(doc));
  TRY(zw.add(name, bytes, {zip::compression::stored, 0, std::nullopt}));
  files[std::string(name)] = platform::sha256Hex(bytes);
  return {};
}

// Streams one file into a stored member and returns the SHA-256 of what was written.
Result<std::string> addFile(zip::writer& zw, std::string_view name, const std::filesystem::path& p) {
  // Opened before the member is begun, so a missing file fails without leaving a started member.
  auto f = TRY(platform::file::open(p, platform::openMode::read));
  TRY(zw.begin(name, {zip::compression::stored, 0, std::nullopt}));
  platform::digest sha(platform::digest::kind::sha256);
  auto buf = std::make_unique<char[]>(kChunk);
  for (;;) {
    auto n = TRY(f.read(buf.get(), kChunk));
    if (n == 0) break;
    // Hashes the very buffer that is written next, so the digest describes the package content
    // even if the file on disk changes meanwhile.
    sha.update(buf.get(), n);
    TRY(zw.write(buf.get(), n));
  }
  TRY(zw.end());
  TRY(f.close());
  return sha.hex();
}

}  // namespace

Result<void> backup(const workspace& ws, const state& docs, const std::filesystem::path& out) {
  // Listing the members first lets an invalid index fail before the output file is created.
  auto list = TRY(members(docs));
  zip::writerOptions options;
  // Creation fails when out already exists, so an older package is not overwritten.
  options.exclusive = true;
  auto zw = TRY(zip::writer::create(out, options));

  json files = json::object();
  // A named copy, because documentMember keeps its address through the loop; as in encodeState,
  // anything but a list becomes an empty one.
  const json history = docs.History.is_array() ? docs.History : json::array();
  for (auto [name, doc] : {documentMember{"catalog.json", &docs.Catalog}, documentMember{"products.json", &docs.Book},
                           documentMember{"queue.json", &docs.Queue}, documentMember{"history.json", &history}})
    TRY(addDocument(zw, files, name, *doc));

  for (const auto& [name, expected] : list) {
    auto digest = TRY(addFile(zw, name, memberPath(ws.dir, name)));
    // A slice must still have the fingerprint recorded in the Catalog, so a damaged copy stops the
    // backup. The digest is known only after the bytes are written, so the failure leaves a
    // partial package. Outputs have no expected value, and their digest is just recorded.
    if (!expected.empty() && digest != expected) return fail("切片文件校验失败");
    files[name] = std::move(digest);
  }

  // The ordered type keeps format, version and files in this order; plain json would sort "files"
  // to the front.
  nlohmann::ordered_json manifest;
  manifest["format"] = kPackageFormat;
  manifest["version"] = 1;
  manifest["files"] = std::move(files);
  std::string text;
  try {
    // Invalid UTF-8 is replaced, where the default handler would throw; what dump can still throw
    // becomes an error result.
    text = manifest.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  } catch (...) {
    return fail("内存不足，无法写入资料");
  }
  // Written last because it holds the digests of all other members.
  TRY(zw.add(kManifestName, text, {zip::compression::deflate, 6, std::nullopt}));
  // finish must come before sync, so that what it writes is flushed too, and the result of close
  // is returned because it can still fail.
  TRY(zw.finish());
  TRY(zw.sync());
  return zw.close();
}

}  // namespace sf::store
