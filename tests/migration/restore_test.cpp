/*
 * Imports packages into an account on disk and checks that the result is all or nothing: either a
 * complete new generation becomes active beside the old one, or the home folder stays byte for
 * byte as it was. Packages come from backup, from the package builder, or from stored test data.
 * The refusals run through a table in which each row changes a correct package and names the
 * expected message. Snapshots taken before restore are the reference for what must not change.
 */
#include <gtest/gtest.h>

#include <functional>

#include "base/utf8.h"
#include "gcode/archive.h"
#include "package.h"
#include "store/migration.h"

namespace sf::store {
namespace {

using json = nlohmann::json;
using test::account;
using test::package;

// Generations are folders directly under the home, so their number shows whether an import added
// one or left one behind. The home must exist. Sorting makes the result independent of the listing
// order.
std::vector<std::string> generations(const std::filesystem::path& home) {
  std::vector<std::string> out;
  auto list = platform::listDir(home);
  for (auto& e : *list)
    if (e.isDir) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(restore, exportThenImportMakesAnIdenticalNewGenerationActive) {
  account acc;
  // Taken before the export, so the loop at the end also covers what backup does to the home.
  auto before = acc.snapshot();
  auto oldDir = acc.ws.dir;
  // Loaded from disk and not rebuilt with docs(), because that takes the time of the history entry
  // from the clock on each call and the comparison below could fail.
  auto docs = *load(acc.ws.home, acc.ws.dir);
  auto pkg = acc.tmp / "shop.swapforge";
  ASSERT_TRUE(backup(acc.ws, docs, pkg));

  auto done = restore(acc.ws, pkg);
  ASSERT_TRUE(done) << done.error().message;
  ASSERT_NE(acc.ws.dir, oldDir);
  // restore moves the workspace it is given to the new generation. The "active" file must name the
  // same folder, or the next load would disagree with the running program.
  EXPECT_EQ(acc.active(), platform::fromPath(acc.ws.dir.filename()));
  EXPECT_EQ(generations(acc.ws.home).size(), 2u);

  EXPECT_EQ(*encodeState(*load(acc.ws.home, acc.ws.dir)), *encodeState(docs));
  EXPECT_EQ(test::tree(acc.ws.dir / "slices"), test::tree(oldDir / "slices"));
  EXPECT_EQ(test::tree(acc.ws.dir / "outputs"), test::tree(oldDir / "outputs"));
  // Only the archived batch has an output. The count also rules out that the two trees above were
  // equal because both were empty.
  EXPECT_EQ(test::tree(acc.ws.dir / "outputs").size(), 1u);

  // The data in use before the import is still there, byte for byte.
  auto after = acc.snapshot();
  for (auto& [name, bytes] : before) {
    // "active" is the one earlier file that must change, as it names the generation in use.
    if (name != "active") {
      EXPECT_EQ(after[name], bytes) << name;
    }
  }
}

TEST(restore, missingOptionalDocumentsTakeTheirDefaults) {
  account acc;
  auto s = acc.data.docs();
  s.Book.erase("batches");
  s.Book["products"] = json::array();
  s.Queue["rows"] = json::array();
  // Without products.json there is no archived batch to claim the output, so only the slices go
  // into the package.
  std::map<std::string, std::string> slices;
  for (auto& [name, bytes] : acc.data.files)
    if (name.starts_with("slices/")) slices[name] = bytes;
  auto p = test::packageOf(s, slices);
  // drop removes the member and its manifest line together. The import therefore sees documents
  // that were left out, not a manifest that disagrees with the archive.
  for (auto name : {"products.json", "queue.json", "history.json"}) p.drop(name);
  p.write(acc.tmp / "p.swapforge");

  auto done = restore(acc.ws, acc.tmp / "p.swapforge");
  ASSERT_TRUE(done) << done.error().message;
  auto got = *load(acc.ws.home, acc.ws.dir);
  auto defaults = defaultState();
  EXPECT_EQ(got.Catalog, s.Catalog);
  EXPECT_EQ(got.Book, defaults.Book);
  EXPECT_EQ(got.Queue, defaults.Queue);
  EXPECT_EQ(got.History, json::array());
}

TEST(restore, documentsOverlayTheDefaultsMemberByMember) {
  account acc;
  auto s = acc.data.docs();
  // The entries stay because the package still carries the slices they describe. An unknown key
  // such as "fromMac" has to survive the import, while absent keys are filled in.
  s.Catalog = {{"entries", s.Catalog["entries"]}, {"fromMac", "kept"}};  // no "categories"
  s.Queue = {{"rows", json::array()}};                                   // no "options"
  auto p = test::packageOf(s, acc.data.files);
  p.write(acc.tmp / "p.swapforge");
  ASSERT_TRUE(restore(acc.ws, acc.tmp / "p.swapforge"));
  auto got = *load(acc.ws.home, acc.ws.dir);
  EXPECT_EQ(got.Catalog["categories"], json::array());
  EXPECT_EQ(got.Catalog["fromMac"], "kept");
  EXPECT_EQ(got.Queue["options"], defaultState().Queue["options"]);
}

TEST(restore, folderEntriesAreIgnored) {
  account acc;
  auto p = test::packageOf(acc.data.docs(), acc.data.files);
  auto path = acc.tmp / "p.swapforge";
  // Written by hand because package::write adds only members with bytes. The manifest lists
  // neither folder and must still count as complete, unlike the unlisted file in the table below.
  auto zw = zip::writer::create(path);
  ASSERT_TRUE(zw);
  ASSERT_TRUE(zw->addFolder("slices/"));
  ASSERT_TRUE(zw->addFolder("outputs"));
  for (auto& m : p.members) ASSERT_TRUE(zw->add(m.name, m.bytes, {m.method, 6, std::nullopt}));
  ASSERT_TRUE(zw->add("manifest.json", p.manifest()));
  ASSERT_TRUE(zw->finish());
  ASSERT_TRUE(zw->close());
  auto done = restore(acc.ws, path);
  EXPECT_TRUE(done) << done.error().message;
}

// A crafted package: how it differs from a correct export of the shop, and the message it must get.
struct crafted {
  const char* what;
  // Runs after the correct package is built and before it is written. It may edit the package in
  // place or replace it through withDocs; the account supplies the ids.
  std::function<void(account&, package&)> make;
  std::string message;
  bool prefix = false;  // the message goes on (a decoder's detail, a member name)
};

// The import must fail with the row's message and leave the home folder exactly as it was.
void expectRefused(const crafted& c) {
  account acc;
  package p = test::packageOf(acc.data.docs(), acc.data.files);
  c.make(acc, p);
  auto path = acc.tmp / "crafted.swapforge";
  p.write(path);
  // The package lies beside the home and not in it, so from here on only restore can make the
  // snapshot differ.
  auto before = acc.snapshot();
  auto dir = acc.ws.dir;

  auto done = restore(acc.ws, path);
  // A failed ASSERT returns from this helper only, so the remaining rows of the table still run.
  ASSERT_FALSE(done) << c.what;
  if (c.prefix) {
    EXPECT_TRUE(done.error().message.starts_with(c.message)) << c.what << ": " << done.error().message;
  } else {
    EXPECT_EQ(done.error().message, c.message) << c.what;
  }
  // The workspace in memory must keep pointing to the old generation too, not just the files on
  // disk.
  EXPECT_EQ(acc.ws.dir, dir) << c.what;
  EXPECT_EQ(acc.snapshot(), before) << c.what << ": the home folder changed";
  // The snapshot holds regular files only. An empty folder left by a failed import would show up
  // in this count alone.
  EXPECT_EQ(generations(acc.ws.home).size(), 1u) << c.what;
  EXPECT_FALSE(platform::pathExists(acc.tmp / "x.3mf")) << c.what;
  // This is where "outputs/../../x.3mf" would land: from a generation folder, the first step up
  // cancels "outputs" and the second leaves the generation for the home.
  EXPECT_FALSE(platform::pathExists(acc.ws.home / "x.3mf")) << c.what;
}

// A slice that does not open as an imported slice does is refused before the new generation is used.
TEST(restore, slicesAreCheckedBeforeTheGenerationIsUsed) {
  account acc;
  auto files = acc.data.files;
  // Starts with the signature of a zip entry, but no archive follows it.
  files["slices/" + acc.data.sliceB + ".3mf"] = std::string("PK\3\4 not a slice") + '\0' + '\xff';
  auto s = acc.data.docs();
  // The fingerprint follows the new bytes, and packageOf computes the manifest digest from the
  // same bytes. The digests agree, so only the check can object to this slice.
  for (auto* e : doc::rows(s.Catalog["entries"]))
    if ((*e)["id"] == acc.data.sliceB)
      (*e)["fingerprint"] = platform::sha256Hex(files["slices/" + acc.data.sliceB + ".3mf"]);
  auto path = acc.tmp / "p.swapforge";
  test::packageOf(s, files).write(path);
  auto before = acc.snapshot();
  auto check = [](const std::filesystem::path& slice) -> Result<void> {
    // TRY hands the error of gcode::opened back to restore, which puts the member name in front of
    // it.
    TRY(gcode::opened(slice));
    return {};
  };
  auto done = restore(acc.ws, path, check);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().message.starts_with("迁移包切片无法读取：slices/" + acc.data.sliceB))
      << done.error().message;
  EXPECT_EQ(acc.snapshot(), before);
  // Using the same account again also shows that the refusal left it fit for another import.
  EXPECT_TRUE(restore(acc.ws, path)) << "without the check the bytes are only bytes";
}

// Rebuilds the package from changed documents (the files stay).
void withDocs(account& acc, package& p, const std::function<void(state&)>& change) {
  // Building the package anew gives the changed documents correct digests, so the import gets past
  // the checksums to the content. It also discards earlier edits to the package, so a row must
  // call this before rename.
  auto s = acc.data.docs();
  change(s);
  p = test::packageOf(s, acc.data.files);
}

// The slice of catalog entry 0, which is the entry the rows change by index.
std::string sliceName(const account& acc) {
  return "slices/" + acc.data.sliceA + ".3mf";
}
// The output of batch 0, the shop's only archived batch.
std::string outputName(const account& acc) {
  return "outputs/" + acc.data.batch + ".3mf";
}

// Moves a member to another name; the manifest lists the new name with the same digest.
void rename(package& p, const std::string& from, const std::string& to) {
  // The old name must belong to a member, and the new one must differ from it: the listing is
  // copied first and then erased, so equal names would lose it.
  p.find(from)->name = to;
  p.listed[to] = p.listed[from];
  p.listed.erase(from);
}

TEST(restore, everyCraftedPackageIsRefusedAndChangesNothing) {
  // The brackets match, so this is well-formed JSON, and the rows that use it test the nesting
  // depth and not a syntax error.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // The way a row edits the package decides which check it reaches. put and drop keep members and
  // manifest in step, extra adds a member without listing it, and direct changes to the listing or
  // the bytes make the two disagree. The oversized manifest is 12 × 1,048,576 + 1 = 12,582,913
  // bytes, one more than 12 MiB.
  const std::vector<crafted> rows = {
      {"names differing only in case", [](account& a, package& p) { p.extra("SLICES/" + a.data.sliceA + ".3mf", "x"); },
       "迁移包存在重复文件"},
      {"a document twice in another case", [](account&, package& p) { p.extra("Catalog.json", "{}"); },
       "迁移包存在重复文件"},
      {"no manifest", [](account&, package& p) { p.withManifest = false; }, "文件包缺少必要内容"},
      {"an output that inflates a thousandfold",
       [](account& a, package& p) {
         // put appends and does not replace, so without drop the package would hold the name
         // twice. The new content is 16,777,216 zero bytes, which deflate shrinks to about a
         // thousandth. Its digest is listed truthfully, so no mismatch explains the refusal.
         p.drop(outputName(a));
         p.put(outputName(a), std::string(16u << 20, '\0'), zip::compression::deflate);
       },
       "迁移包内容损坏：outputs/", true},
      {"manifest over 12 MiB", [](account&, package& p) { p.manifestText = std::string(12'582'913, ' '); },
       "文件超出读取范围"},
      {"manifest not JSON", [](account&, package& p) { p.manifestText = "{format"; }, "无法识别此迁移包版本"},
      {"manifest nested without end", [deep](account&, package& p) { p.manifestText = deep; }, "无法识别此迁移包版本"},
      {"manifest a list", [](account&, package& p) { p.manifestText = "[]"; }, "无法识别此迁移包版本"},
      {"version 2", [](account&, package& p) { p.version = 2; }, "无法识别此迁移包版本"},
      {"version as text", [](account&, package& p) { p.version = "1"; }, "无法识别此迁移包版本"},
      {"format in other case", [](account&, package& p) { p.format = "swapforge workspace"; }, "无法识别此迁移包版本"},
      {"files a list", [](account&, package& p) { p.listed = json::array(); }, "无法识别此迁移包版本"},
      {"digest a number", [](account&, package& p) { p.listed["queue.json"] = 5; }, "无法识别此迁移包版本"},
      {"an unlisted member", [](account&, package& p) { p.extra("notes.txt", "hi"); }, "迁移包清单不完整"},
      {"a listed name without member", [](account&, package& p) { p.listed["slices/x.3mf"] = std::string(64, 'a'); },
       "迁移包清单不完整"},
      {"catalog edited after export", [](account&, package& p) { p.find("catalog.json")->bytes.replace(0, 1, "{ "); },
       "资料校验失败：catalog.json"},
      {"history edited after export", [](account&, package& p) { p.find("history.json")->bytes = "[]"; },
       "资料校验失败：history.json"},
      {"no catalog", [](account&, package& p) { p.drop("catalog.json"); }, "缺少切片索引"},
      {"catalog listed but missing",
       [](account&, package& p) {
         // The catalog stays listed but has no member, and the unlisted other.json makes up the
         // number: seven members and seven listed names. A comparison of the counts alone would
         // not notice, and the message is the one for missing content.
         p.drop("catalog.json");
         p.listed["catalog.json"] = std::string(64, 'a');
         p.extra("other.json", "{}");
       },
       "文件包缺少必要内容"},
      {"products null", [](account&, package& p) { p.drop("products.json"), p.put("products.json", "null"); },
       "迁移包缺少工作台资料"},
      {"queue null", [](account&, package& p) { p.drop("queue.json"), p.put("queue.json", "null"); },
       "迁移包缺少工作台资料"},
      {"catalog nested too deep", [deep](account&, package& p) { p.drop("catalog.json"), p.put("catalog.json", deep); },
       "资料格式无效", true},
      {"catalog a list", [](account&, package& p) { p.drop("catalog.json"), p.put("catalog.json", "[]"); },
       "资料格式无效", true},
      {"history an object", [](account&, package& p) { p.drop("history.json"), p.put("history.json", "{}"); },
       "资料格式无效", true},
      {"catalog truncated",
       [](account&, package& p) { p.drop("catalog.json"), p.put("catalog.json", "{\"entries\":["); }, "资料格式无效",
       true},
      {"an output file left out", [](account& a, package& p) { p.drop(outputName(a)); }, "迁移包切片或成品缺失"},
      {"an entry id that climbs out",
       [](account& a, package& p) {
         // An entry with the id "../x" stands for the member "slices/../x.3mf", so the slice is
         // renamed to match. The id itself then remains the defect, and not a file that cannot be
         // found.
         withDocs(a, p, [](state& s) { s.Catalog["entries"][0]["id"] = "../x"; });
         rename(p, sliceName(a), "slices/../x.3mf");
       },
       "切片索引无效"},
      {"an entry file name unusable on Windows",
       [](account& a, package& p) {
         // Members are named by id, so a new file name needs no change to the slice member or its
         // listing.
         withDocs(a, p, [](state& s) { s.Catalog["entries"][0]["filename"] = "a:b.3mf"; });
       },
       "切片文件名不适用于 Windows"},
      {"an archived batch id that climbs out",
       [](account& a, package& p) {
         // Follows the same pattern as the entry id: the output is renamed to what the changed
         // batch id stands for.
         withDocs(a, p, [](state& s) { s.Book["batches"][0]["id"] = "../../x"; });
         rename(p, outputName(a), "outputs/../../x.3mf");
       },
       "成品批次编号无效"},
      {"a product naming an unknown slice",
       [](account& a, package& p) {
         // The new id has a valid form, but no catalog entry carries it. The queue rows that
         // follow test references and limits: the shop's own 99 copies and plate 1 are accepted,
         // while 100 copies, 0 copies and plate 0 are not.
         withDocs(a, p, [](state& s) { s.Book["products"][0]["slices"].push_back({{"id", platform::uid()}}); });
       },
       "产品的切片关联不完整"},
      {"a queue row with 100 copies",
       [](account& a, package& p) { withDocs(a, p, [](state& s) { s.Queue["rows"][0]["copies"] = 100; }); },
       "队列引用无效"},
      {"a queue row with 0 copies",
       [](account& a, package& p) { withDocs(a, p, [](state& s) { s.Queue["rows"][0]["copies"] = 0; }); },
       "队列引用无效"},
      {"a queue row with plate 0",
       [](account& a, package& p) { withDocs(a, p, [](state& s) { s.Queue["rows"][1]["plate"] = 0; }); },
       "队列引用无效"},
      {"a queue row naming an unknown slice",
       [](account& a, package& p) { withDocs(a, p, [](state& s) { s.Queue["rows"][1]["slice"] = platform::uid(); }); },
       "队列引用无效"},
      {"a slice digest in upper case",
       [](account& a, package& p) {
         // The digest keeps its value, but its text no longer equals the lower-case fingerprint in
         // the catalog. The cast to unsigned char is needed because toupper is undefined for
         // negative values other than EOF.
         auto digest = p.listed[sliceName(a)].get<std::string>();
         for (char& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         p.listed[sliceName(a)] = digest;
       },
       "迁移包切片校验信息无效"},
      {"a slice digest contradicting its entry",
       [](account& a, package& p) {
         // Manifest and bytes agree here; only the fingerprint in the catalog still describes the
         // old slice. This shows that the import compares the manifest with the entry as well.
         p.drop(sliceName(a));
         p.put(sliceName(a), "other bytes, digest listed truthfully");
       },
       "迁移包切片校验信息无效"},
      {"a listed slice whose member is elsewhere",
       [](account& a, package& p) { p.find(sliceName(a))->name = "slices/" + platform::uid() + ".3mf"; },
       "迁移包切片校验信息无效"},
      {"the slice listed under a name that climbs out",
       [](account& a, package& p) { rename(p, sliceName(a), "slices/../x.3mf"); }, "迁移包切片校验信息无效"},
      {"the slice listed under an absolute name", [](account& a, package& p) { rename(p, sliceName(a), "/x.3mf"); },
       "迁移包切片校验信息无效"},
      {"the output listed under a drive name", [](account& a, package& p) { rename(p, outputName(a), "C:\\x.3mf"); },
       "迁移包切片校验信息无效"},
      {"an output changed after export", [](account& a, package& p) { p.find(outputName(a))->bytes += "!"; },
       "迁移包内容损坏：outputs/", true},
      {"a slice changed after export", [](account& a, package& p) { p.find(sliceName(a))->bytes[100] ^= 1; },
       "迁移包内容损坏：slices/", true},
  };
  // expectRefused builds a new account and package for each row, so rows cannot affect one another
  // and their order is free.
  for (const auto& r : rows) expectRefused(r);
}

TEST(restore, refusesWhatIsNoZipAtAll) {
  account acc;
  test::writeAll(acc.tmp / "p.swapforge", "this is not a package");
  auto before = acc.snapshot();
  // One snapshot comparison after both calls is enough, since neither a file that is no archive
  // nor a missing file may change the home.
  EXPECT_FALSE(restore(acc.ws, acc.tmp / "p.swapforge"));
  EXPECT_FALSE(restore(acc.ws, acc.tmp / "missing.swapforge"));
  EXPECT_EQ(acc.snapshot(), before);
}

TEST(restore, packagesWrittenByPythonsZipfile) {
  // These ids must match the ones inside valid.swapforge. One is upper case and the other lower
  // case, so both spellings pass through the import.
  const std::string slice = "0F1E2D3C-4B5A-4697-8877-665544332211";
  const std::string batch = "aabbccdd-eeff-4011-8233-445566778899";
  {
    account acc;
    auto done = restore(acc.ws, test::dataDir() / "migration" / "valid.swapforge");
    ASSERT_TRUE(done) << done.error().message;
    // restore has already moved the workspace, so this reads the new generation and not the shop's
    // data.
    auto files = test::tree(acc.ws.dir);
    ASSERT_TRUE(files.contains("slices/" + slice + ".3mf"));
    ASSERT_TRUE(files.contains("outputs/" + batch + ".3mf"));
    auto docs = *load(acc.ws.home, acc.ws.dir);
    // Ties the stored slice to its entry: the hash of the file on disk must equal the fingerprint
    // in the imported catalog.
    EXPECT_EQ(docs.Catalog["entries"][0]["fingerprint"], platform::sha256Hex(files["slices/" + slice + ".3mf"]));
    EXPECT_EQ(docs.Catalog["entries"][0]["filename"], "外来切片.3mf");
    EXPECT_EQ(docs.Queue["options"]["profile"], "tk450-mechanical");
  }
  for (auto [file, message] : {std::pair{"duplicate.swapforge", "迁移包存在重复文件"},
                               std::pair{"traversal.swapforge", "迁移包切片校验信息无效"}}) {
    account acc;
    auto before = acc.snapshot();
    auto done = restore(acc.ws, test::dataDir() / "migration" / file);
    ASSERT_FALSE(done) << file;
    EXPECT_EQ(done.error().message, message) << file;
    EXPECT_EQ(acc.snapshot(), before) << file;
    EXPECT_FALSE(platform::pathExists(acc.ws.home / (slice + ".3mf"))) << file;
  }
}

}  // namespace
}  // namespace sf::store
