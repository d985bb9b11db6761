// The folder of one account's data. Inside the data folder, "accounts" holds one home folder per account,
// named by the SHA-256 of the lower-cased user name. A home holds generations (versions of the data, each
// a folder named by an identifier with state.json, "slices" and "outputs") and the file "active" naming
// the generation in use.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace sf::store {

// The home folder of a user name inside the data folder `base`. Names that differ only in letter case
// share one home; the name itself never becomes part of a path.
std::filesystem::path accountRoot(const std::filesystem::path& base, std::string_view user);

struct workspace {
  std::filesystem::path home;  // the account's home folder
  std::filesystem::path dir;   // the active generation

  // Makes a new, empty generation (with "slices" and "outputs") and returns its path; it is not activated.
  Result<std::filesystem::path> generation() const;
  // Points "active" at `generationDir`; the handle follows when the pointer changed (on success, or when
  // only its flush failed: errorKind::notDurable).
  Result<void> activate(const std::filesystem::path& generationDir);
  // The stored copy of a slice and an exported output: id + ".3mf" in "slices" / "outputs" of `dir`. An
  // id that is not a plain file name (empty, with a path separator or a drive colon, starting with a dot
  // or holding control characters) gives an empty path, which no file operation accepts.
  std::filesystem::path slice(std::string_view id) const;
  std::filesystem::path output(std::string_view id) const;
};

// Opens the workspace in `home`, creating the folder and a first generation with the default documents
// when the account has none yet. A pointer that is not exactly an identifier fails with "本机资料索引损坏";
// whether the generation it names exists shows at the first load.
Result<workspace> openWorkspace(const std::filesystem::path& home);

}  // namespace sf::store
