/*
 * Converts the four documents to the text of state.json and back. load reads the file, has
 * decodeState check the outer types, fills queue defaults and prunes old history, and writes the
 * result back only when pruning dropped something. save encodes everything before it touches the
 * file, so a document that cannot be encoded leaves the old file in place.
 */
#include "store/documents.h"

#include "doc/json.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/files.h"

namespace sf::store {

using doc::at;
using doc::dumpJson;
using doc::find;
using doc::parseJson;
using doc::str;
using doc::val;

namespace {

constexpr std::string_view kStateFile = "state.json";
// Photos and thumbnails live inside the documents as Base64, so the file can be large; this only keeps a
// damaged file from exhausting memory.
constexpr std::uint64_t kStateLimit = 1ull << 30;

std::filesystem::path stateFile(const std::filesystem::path& dir) {
  return dir / platform::toPath(kStateFile);
}

// Absent documents stay null; a document of another type is damage.
Result<json> document(const json& top, std::string_view key) {
  const json& v = at(top, key);
  if (!v.is_null() && !v.is_object()) return fail("本机资料已损坏：" + std::string(key) + " 不是对象");
  return v;
}

// A missing "skipHeadDetection" is the sign that the defaults were not filled yet. Once that key
// is saved, later loads return early and leave "finalSwap" as the user set it.
void fillOptionDefaults(json& queue) {
  json* options = find(queue, "options");
  if (!options || !options->is_object() || options->contains("skipHeadDetection")) return;
  (*options)["skipHeadDetection"] = true;
  // A hand-made queue never changes the plate after its last plate unless asked to.
  if (str(at(queue, "planID")).empty()) (*options)["finalSwap"] = false;
}

bool pruneHistory(json& history, std::int64_t now) {
  const double oldest = static_cast<double>(now - kHistorySeconds);
  json kept = json::array();
  // The comparison is strict: with now at 1,000,000 the bound is 740,800, so an entry opened at
  // 740,800 goes and one at 740,801 stays.
  for (auto& entry : history)
    if (val(at(entry, "openedAt")) > oldest) kept.push_back(std::move(entry));
  // Moving entries out leaves the length of history unchanged, so the sizes can still be compared
  // here, but only before history is replaced.
  bool dropped = kept.size() != history.size();
  history = std::move(kept);
  return dropped;
}

}  // namespace

state defaultState() {
  state s;
  s.Catalog = {{"categories", json::array()}, {"entries", json::array()}};
  s.Book = {{"products", json::array()}, {"plans", json::array()}};
  s.Queue = {{"rows", json::array()},
             {"options", {{"profile", "tk450-electric"}, {"finalSwap", false}, {"skipHeadDetection", true}}}};
  s.History = json::array();
  return s;
}

// The outer object is put together by hand because nlohmann::json sorts its keys and would write
// Book before Catalog.
Result<std::string> encodeState(const state& s) {
  std::string out = "{\"Catalog\":";
  out += TRY(dumpJson(s.Catalog));
  out += ",\"Book\":";
  out += TRY(dumpJson(s.Book));
  out += ",\"Queue\":";
  out += TRY(dumpJson(s.Queue));
  out += ",\"History\":";
  // Anything but a list is written as an empty list, since decodeState would refuse it at the next
  // load.
  out += TRY(dumpJson(s.History.is_array() ? s.History : json::array()));
  out += '}';
  return out;
}

Result<state> decodeState(std::string_view bytes) {
  auto top = parseJson(bytes);
  if (!top) return fail("本机资料已损坏：" + top.error().message);
  if (!top->is_object()) return fail("本机资料已损坏：内容不是对象");
  state s;
  s.Catalog = TRY(document(*top, "Catalog"));
  s.Book = TRY(document(*top, "Book"));
  s.Queue = TRY(document(*top, "Queue"));
  json* history = find(*top, "History");
  // A missing or null History keeps the empty list that state starts with.
  if (!history || history->is_null()) return s;
  if (!history->is_array()) return fail("本机资料已损坏：History 不是列表");
  for (auto& entry : *history)
    if (!entry.is_object() && !entry.is_null()) return fail("本机资料已损坏：History 含有非对象的记录");
  s.History = std::move(*history);
  return s;
}

Result<state> load(const std::filesystem::path& home, const std::filesystem::path& dir, std::int64_t now) {
  auto bytes = TRY(platform::readFile(stateFile(dir), kStateLimit));
  auto s = TRY(decodeState(bytes));
  fillOptionDefaults(s.Queue);
  // A failed save fails the whole load, even though the documents were read.
  if (pruneHistory(s.History, now)) TRY(save(home, dir, s));
  return s;
}

Result<state> load(const std::filesystem::path& home, const std::filesystem::path& dir) {
  return load(home, dir, platform::appleNow());
}

Result<void> save(const std::filesystem::path&, const std::filesystem::path& dir, const state& s) {
  auto bytes = TRY(encodeState(s));
  return atomic(stateFile(dir), bytes);
}

}  // namespace sf::store
