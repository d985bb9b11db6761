#include "store/sweep.h"

#include <algorithm>
#include <set>

#include "doc/values.h"
#include "platform/files.h"
#include "platform/ids.h"
#include "platform/paths.h"
#include "store/documents.h"

namespace sf::store {

namespace {

constexpr std::string_view kStateFile = "state.json";
// Temporary names of the export, backup and restore steps (platform::tempName adds 16 hexadecimal digits).
constexpr std::string_view kExportTemp = ".swapforge-";
constexpr std::string_view kBackupTemp = "backup-";
constexpr std::string_view kRestoreTemp = "restore-";
// A whole state.json of a shop is a few MB; one beyond this is not read here.
constexpr std::uint64_t kStateReadLimit = 512ull << 20;

bool isTempName(std::string_view name, std::string_view prefix, std::string_view suffix = "") {
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  auto digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return digits.size() == 16 && std::all_of(digits.begin(), digits.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool whole(const std::filesystem::path& dir) {
  return platform::pathExists(dir / platform::toPath(kStateFile));
}

void removeSavingFiles(const std::filesystem::path& dir) {
  auto list = platform::listDir(dir);
  if (!list) return;
  for (auto& e : *list)
    if (!e.isDir && isTempName(e.name, platform::kSavingPrefix))
      (void)platform::removeFile(dir / platform::toPath(e.name));
}

std::set<std::string> idsOf(const doc::json& list) {
  std::set<std::string> ids;
  for (const auto* row : doc::rows(list)) ids.insert(doc::str(doc::at(*row, "id")));
  return ids;
}

// Removes the stored copies (identifier + ".3mf") in `folder` that no record names.
void removeUnnamed(const std::filesystem::path& folder, const std::set<std::string>& named) {
  auto list = platform::listDir(folder);
  if (!list) return;
  for (auto& e : *list) {
    if (e.isDir || !e.name.ends_with(".3mf")) continue;
    auto id = e.name.substr(0, e.name.size() - 4);
    if (platform::isIdentifier(id) && !named.contains(id))
      (void)platform::removeFile(folder / platform::toPath(e.name));
  }
}

// Slice copies no Catalog entry names, and the temporary folders of exports, in one whole generation.
void sweepGeneration(const std::filesystem::path& dir) {
  removeSavingFiles(dir);
  auto outputs = dir / platform::toPath("outputs");
  if (auto list = platform::listDir(outputs))
    for (auto& e : *list)
      if (e.isDir && isTempName(e.name, kExportTemp)) (void)platform::removeAll(outputs / platform::toPath(e.name));

  auto text = platform::readFile(dir / platform::toPath(kStateFile), kStateReadLimit);
  if (!text) return;
  auto docs = decodeState(*text);
  if (!docs) return;  // unreadable documents: nothing here is provably unnamed
  removeUnnamed(dir / platform::toPath("slices"), idsOf(doc::at(docs->Catalog, "entries")));
  // An export that failed after writing its output, and could not delete it, left a file no batch names.
  removeUnnamed(outputs, idsOf(doc::at(docs->Book, "batches")));
}

}  // namespace

std::vector<std::string> previousGenerations(const workspace& ws) {
  std::vector<std::string> out;
  auto list = platform::listDir(ws.home);
  if (!list) return out;
  auto active = platform::fromPath(ws.dir.filename());
  for (auto& e : *list)
    if (e.isDir && platform::isIdentifier(e.name) && e.name != active && whole(ws.home / platform::toPath(e.name)))
      out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

void sweep(const workspace& ws, const std::filesystem::path& dataFolder) {
  if (auto list = platform::listDir(dataFolder))
    for (auto& e : *list)
      if (!e.isDir && (isTempName(e.name, kBackupTemp, ".swapforge") || isTempName(e.name, kRestoreTemp, ".zip")))
        (void)platform::removeFile(dataFolder / platform::toPath(e.name));

  removeSavingFiles(ws.home);
  auto list = platform::listDir(ws.home);
  if (!list) return;
  auto active = platform::fromPath(ws.dir.filename());
  for (auto& e : *list) {
    if (!e.isDir || !platform::isIdentifier(e.name)) continue;
    auto dir = ws.home / platform::toPath(e.name);
    if (whole(dir))
      sweepGeneration(dir);
    else if (e.name != active)
      (void)platform::removeAll(dir);  // a first sign-in on a full disk or a killed restore
  }
}

}  // namespace sf::store
