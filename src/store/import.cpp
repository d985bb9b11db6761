#include "store/import.h"

#include <optional>
#include <thread>

#include "base/utf8.h"
#include "platform/files.h"
#include "platform/ids.h"

namespace sf::store {

using doc::at;
using doc::byID;
using doc::rows;
using doc::str;

namespace {

bool hasSliceExtension(std::string_view name) {
  auto lowered = base::lower(name);
  return lowered.size() > 3 && lowered.ends_with(".3mf");
}

json entryOf(const std::string& id, std::string_view fileName, std::string_view categoryID, const std::string& digest,
             const sliceFacts& f) {
  json plateSeconds = json::object();
  for (auto [plate, seconds] : f.plateSeconds) plateSeconds[std::to_string(plate)] = seconds;
  json plateGrams = json::object();
  for (auto [plate, grams] : f.plateGrams) plateGrams[std::to_string(plate)] = grams;
  json e = {
      {"id", id},
      {"filename", uploadName(fileName)},
      {"bundled", false},
      {"fingerprint", digest},
      {"plateCount", f.plateCount},
      {"seconds", f.seconds},
      {"grams", f.grams},
      {"material", f.material},
      {"plateSeconds", std::move(plateSeconds)},
      {"plateGrams", std::move(plateGrams)},
  };
  if (!categoryID.empty()) e["categoryID"] = std::string(categoryID);
  if (f.preview) e["preview"] = *f.preview;
  return e;
}

}  // namespace

std::string uploadName(std::string_view fileName) {
  std::string name(fileName);
  for (auto& c : name)
    if (c == '\\') c = '/';
  auto slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

Result<addedSlice> add(const workspace& ws, const json& categories, const json& entries, std::string_view fileName,
                       std::string_view categoryID, const reader& in, const sliceFactsReader& readFacts) {
  if (!hasSliceExtension(fileName)) return fail("请选择已切片的 .3mf 文件");
  if (!categoryID.empty() && !byID(categories, categoryID)) return fail("分类不存在");

  auto id = platform::uid();
  platform::removeGuard copy(ws.slice(id));
  // writeStream removes its own partial file; the guard covers everything after it.
  TRY(writeStream(copy.path(), in, kSliceLimit));

  // The fingerprint pass and the reading of the slice both only read the stored copy: the digest runs on
  // a second thread while the plates are scanned. The outcome is decided in the same order as one after
  // the other: a failed digest first, then a duplicate (whatever the scan found), then the scan.
  std::optional<Result<std::string>> fingerprint;
  std::thread hashing;
  try {
    hashing = std::thread([&] { fingerprint = shaFile(copy.path()); });
  } catch (...) {
    fingerprint = shaFile(copy.path());  // no second thread: one after the other
  }
  std::optional<Result<sliceFacts>> read;
  if (hashing.joinable()) {
    struct joiner {
      std::thread& t;
      ~joiner() { t.join(); }
    } waits{hashing};
    read = readFacts(copy.path());
  }
  auto digest = TRY(std::move(*fingerprint));
  for (const auto* e : rows(entries)) {
    const auto& known = at(*e, "fingerprint");
    if (known.is_string() && known.get<std::string>() == digest) return addedSlice{str(at(*e, "id")), false};
  }

  if (!read) read = readFacts(copy.path());
  auto facts = TRY(std::move(*read));

  auto entry = entryOf(id, fileName, categoryID, digest, facts);
  copy.keep();
  return addedSlice{id, true, std::move(entry)};
}

}  // namespace sf::store
