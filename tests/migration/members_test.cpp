/*
 * Checks how the list of package members is derived from the documents: a slice with its
 * fingerprint for a catalog entry, an output with an empty digest for an archived batch. The first
 * test fixes the names and what is skipped, the second feeds in one defect at a time and expects
 * its message, and the third turns a member name into a path inside a generation folder. No
 * account is needed, because the list comes from the state alone.
 */
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "package.h"
#include "store/migration.h"

namespace sf::store {
namespace {

using json = nlohmann::json;

// Has the form of a SHA-256 in lower-case hex, 64 characters. The refusal rows vary its case and
// length.
const std::string kDigest(64, 'a');

// The defaults make a valid entry for a valid id, so a row only has to spell out the part it
// breaks.
json entry(const std::string& id, const std::string& filename = "a.3mf", const std::string& fp = kDigest) {
  return {{"id", id}, {"filename", filename}, {"fingerprint", fp}};
}

TEST(members, namesEveryEntryAndArchivedBatch) {
  auto s = defaultState();
  std::string a = platform::uid(), b = platform::uid(), out = platform::uid();
  // A folded id must be accepted, and must appear in the member name as the document spells it.
  std::string lowerId = base::fold(platform::uid());
  // The number 7 and the text "x" are not objects; they are passed over and do not fail the call.
  s.Catalog["entries"] = json::array({entry(a), entry(b, "B.3MF", std::string(64, '0')), entry(lowerId), 7, "x"});
  s.Book["batches"] = json::array({
      {{"id", out}, {"archived", true}},
      {{"id", out}, {"archived", true}},                   // listed twice: still one file
      {{"id", "not an id"}, {"archived", false}},          // not archived: never a member
      {{"id", "not an id either"}, {"archived", "true"}},  // only the boolean counts
  });
  auto list = members(s);
  ASSERT_TRUE(list) << list.error().message;
  // The member name is built from the id, so the file name "B.3MF" leaves no trace in it. The
  // documents hold no digest for a batch, which is why the output's is empty.
  EXPECT_EQ(*list, (memberList{{"slices/" + a + ".3mf", kDigest},
                               {"slices/" + b + ".3mf", std::string(64, '0')},
                               {"slices/" + lowerId + ".3mf", kDigest},
                               {"outputs/" + out + ".3mf", ""}}));
  EXPECT_TRUE(members(defaultState())->empty());
}

TEST(members, refusesWhatCouldNotBeOneSafeFilePerName) {
  std::string id = platform::uid();
  struct row {
    const char* what;
    json entries;
    json batches;
    const char* message;
  };
  // The three messages separate slice ids and fingerprints, slice file names, and archived batch
  // ids. Ids that differ only in case are a clash, because a file system that ignores case would
  // give them one file. An entry id listed twice is refused, while the test above accepts the same
  // archived batch listed twice.
  const row rows[] = {
      {"id not an identifier", json::array({entry("../x")}), json::array(), "切片索引无效"},
      {"id with a folder", json::array({entry(id + "/x")}), json::array(), "切片索引无效"},
      {"absolute id", json::array({entry("/" + id)}), json::array(), "切片索引无效"},
      {"number id", json::array({{{"id", 12}, {"filename", "a.3mf"}, {"fingerprint", kDigest}}}), json::array(),
       "切片索引无效"},
      {"fingerprint upper case", json::array({entry(id, "a.3mf", std::string(64, 'A'))}), json::array(),
       "切片索引无效"},
      {"fingerprint short", json::array({entry(id, "a.3mf", std::string(63, 'a'))}), json::array(), "切片索引无效"},
      {"fingerprint missing", json::array({{{"id", id}, {"filename", "a.3mf"}}}), json::array(), "切片索引无效"},
      {"same id twice", json::array({entry(id), entry(id, "b.3mf")}), json::array(), "切片索引无效"},
      {"ids differing in case", json::array({entry(id), entry(base::fold(id))}), json::array(), "切片索引无效"},
      {"file name with colon", json::array({entry(id, "C:a.3mf")}), json::array(), "切片文件名不适用于 Windows"},
      {"file name with slash", json::array({entry(id, "x/a.3mf")}), json::array(), "切片文件名不适用于 Windows"},
      {"file name with backslash", json::array({entry(id, "x\\a.3mf")}), json::array(), "切片文件名不适用于 Windows"},
      {"file name empty", json::array({entry(id, "")}), json::array(), "切片文件名不适用于 Windows"},
      {"file name not 3mf", json::array({entry(id, "a.stl")}), json::array(), "切片文件名不适用于 Windows"},
      {"file name only the extension part", json::array({entry(id, "3mf")}), json::array(),
       "切片文件名不适用于 Windows"},
      {"archived batch id", json::array(), json::array({{{"id", "../../x"}, {"archived", true}}}), "成品批次编号无效"},
      {"archived batch ids differing in case", json::array(),
       json::array({{{"id", id}, {"archived", true}}, {{"id", base::fold(id)}, {"archived", true}}}),
       "成品批次编号无效"},
  };
  for (const auto& r : rows) {
    // A new default state for each row leaves the two replaced arrays as the only difference.
    auto s = defaultState();
    s.Catalog["entries"] = r.entries;
    s.Book["batches"] = r.batches;
    auto list = members(s);
    ASSERT_FALSE(list) << r.what;
    EXPECT_EQ(list.error().message, r.message) << r.what;
  }
}

TEST(members, memberPathStaysInTheGenerationWithThePlatformSeparator) {
  std::filesystem::path dir = platform::toPath("gen");
  auto p = memberPath(dir, "slices/X.3mf");
  // The slash of the member name has to become a step in the path. The parent's name then proves
  // that "slices" is a folder and not part of the file name.
  EXPECT_EQ(p, dir / platform::toPath("slices") / platform::toPath("X.3mf"));
  EXPECT_EQ(platform::fromPath(p.parent_path().filename()), "slices");
}

}  // namespace
}  // namespace sf::store
