// Importing a package: every check first, then the files into a new generation, the documents last, and
// only then the switch of the active pointer.
#include <array>
#include <memory>

#include "base/utf8.h"
#include "doc/json.h"
#include "doc/values.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/ids.h"
#include "store/files.h"
#include "store/migration.h"
#include "zip/reader.h"

namespace sf::store {

using doc::at;
using doc::byID;
using doc::num;
using doc::parseJson;
using doc::rows;
using doc::str;

namespace {

bool isDigest(const json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A member read whole, with the limit checked against its declared size before any byte is read.
Result<std::string> readZip(const zip::reader& zr, std::string_view name, std::uint64_t limit) {
  const zip::entry* e = zr.find(name);
  if (!e || e->isDir) return fail("文件包缺少必要内容");
  if (e->size > limit) return fail("文件超出读取范围");
  return zr.readAll(*e, limit);
}

// Non-folder members; two names that one file system would make one file are refused.
Result<std::size_t> countFiles(const zip::reader& zr) {
  std::vector<zip::entry> files;
  for (const auto& e : zr.entries())
    if (!e.isDir) files.push_back(e);
  if (!zip::collisions(files, [](std::string_view n) { return base::fold(n); }).empty())
    return fail("迁移包存在重复文件");
  return files.size();
}

struct manifestData {
  json files;  // name -> digest text
};

Result<manifestData> readManifest(const zip::reader& zr) {
  auto text = TRY(readZip(zr, kManifestName, kManifestLimit));
  auto m = parseJson(text);
  auto unknown = [] { return fail("无法识别此迁移包版本"); };
  if (!m || !m->is_object()) return unknown();
  const json& version = at(*m, "version");
  const json& format = at(*m, "format");
  if (!version.is_number_integer() || version != 1 || !format.is_string() ||
      format.get_ref<const std::string&>() != kPackageFormat)
    return unknown();
  json files = at(*m, "files");
  if (files.is_null()) files = json::object();
  if (!files.is_object()) return unknown();
  for (const auto& [name, digest] : files.items())
    if (!digest.is_string()) return unknown();
  return manifestData{std::move(files)};
}

// Lays the decoded document over its default: each top-level member replaces the default's; null makes
// the document absent.
Result<void> overlay(json& doc, std::string_view name, std::string_view bytes) {
  auto decoded = TRY(parseJson(bytes));
  if (decoded.is_null()) {
    doc = nullptr;
    return {};
  }
  if (!decoded.is_object()) return fail("资料格式无效：" + std::string(name) + " 不是对象");
  if (!doc.is_object()) doc = json::object();
  for (auto& [key, value] : decoded.items()) doc[key] = std::move(value);
  return {};
}

Result<void> replaceHistory(json& history, std::string_view bytes) {
  auto decoded = TRY(parseJson(bytes));
  if (decoded.is_null()) {
    history = json::array();
    return {};
  }
  if (!decoded.is_array()) return fail("资料格式无效：history.json 不是列表");
  for (const auto& entry : decoded)
    if (!entry.is_object() && !entry.is_null()) return fail("资料格式无效：history.json 含有非对象的记录");
  history = std::move(decoded);
  return {};
}

Result<state> readDocuments(const zip::reader& zr, json& files) {
  state s = defaultState();
  const std::array<std::pair<std::string_view, json*>, 4> docs = {{
      {"catalog.json", &s.Catalog},
      {"products.json", &s.Book},
      {"queue.json", &s.Queue},
      {"history.json", &s.History},
  }};
  for (auto [name, doc] : docs) {
    auto listed = files.find(std::string(name));
    if (listed == files.end()) {
      if (name == "catalog.json") return fail("缺少切片索引");
      continue;
    }
    auto bytes = TRY(readZip(zr, name, kDocumentLimit));
    if (platform::sha256Hex(bytes) != listed->get_ref<const std::string&>())
      return fail("资料校验失败：" + std::string(name));
    if (doc == &s.History)
      TRY(replaceHistory(*doc, bytes));
    else
      TRY(overlay(*doc, name, bytes));
    files.erase(listed);
  }
  if (s.Catalog.is_null() || s.Book.is_null() || s.Queue.is_null()) return fail("迁移包缺少工作台资料");
  return s;
}

// The documents must hang together: products and queue rows name only slices the package carries.
Result<void> checkReferences(const state& s) {
  const json& entries = at(s.Catalog, "entries");
  for (const json* p : rows(at(s.Book, "products")))
    for (const json* link : rows(at(*p, "slices")))
      if (!byID(entries, str(at(*link, "id")))) return fail("产品的切片关联不完整");
  for (const json* row : rows(at(s.Queue, "rows"))) {
    auto copies = num(at(*row, "copies"));
    if (!byID(entries, str(at(*row, "slice"))) || num(at(*row, "plate")) < 1 || copies < 1 || copies > 99)
      return fail("队列引用无效");
  }
  return {};
}

// Extracts one member, hashing it on the way; the file is on stable storage when this returns.
Result<void> extract(const zip::reader& zr, const zip::entry& e, const std::filesystem::path& to,
                     const std::string& listed) {
  auto m = TRY(zr.open(e));
  platform::digest sha(platform::digest::kind::sha256);
  reader in = [&](char* buf, std::size_t n) -> Result<std::size_t> {
    auto got = TRY(m.read(buf, n));
    sha.update(buf, got);
    return got;
  };
  TRY(writeStream(to, in, kMemberLimit));
  if (sha.hex() != listed) return fail("迁移包内容损坏：" + e.name);
  return {};
}

// Whether a member inflates out of all proportion: packages store their files, and even deflated G-code
// shrinks about five times, never two hundred.
bool outOfProportion(const zip::entry& e) {
  constexpr std::uint64_t kRatio = 200, kFloor = 1 << 20;
  return e.size > kFloor && e.size / kRatio > e.compressedSize;
}

}  // namespace

Result<void> restore(workspace& ws, const std::filesystem::path& package, const sliceCheck& check) {
  auto zr = TRY(zip::reader::open(package));
  auto count = TRY(countFiles(zr));
  auto manifest = TRY(readManifest(zr));
  json& files = manifest.files;
  if (count != files.size() + 1) return fail("迁移包清单不完整");

  auto docs = TRY(readDocuments(zr, files));
  auto list = TRY(members(docs));
  if (list.size() != files.size()) return fail("迁移包切片或成品缺失");
  TRY(checkReferences(docs));

  platform::removeGuard fresh(TRY(ws.generation()), platform::removeGuard::kind::folder);
  for (const auto& [name, expected] : list) {
    const json& listed = at(files, name);
    const zip::entry* e = zr.find(name);
    if (!isDigest(listed) || (!expected.empty() && listed != expected) || !e || e->isDir)
      return fail("迁移包切片校验信息无效");
    if (outOfProportion(*e)) return fail("迁移包内容损坏：" + name);
    auto to = memberPath(fresh.path(), name);
    TRY(extract(zr, *e, to, listed.get<std::string>()));
    if (check && name.starts_with("slices/")) {
      if (auto ok = check(to); !ok) return fail("迁移包切片无法读取：" + name + "（" + ok.error().message + "）");
    }
  }
  TRY(save(ws.home, fresh.path(), docs));
  auto activated = ws.activate(fresh.path());
  // Once "active" names the new generation it must stay, even when the pointer's flush failed.
  if (activated || activated.error().is(errorKind::notDurable)) fresh.keep();
  TRY(activated);
  return {};
}

}  // namespace sf::store
