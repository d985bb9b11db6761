// The migration package (".swapforge"): a zip archive with one account's whole data, how a shop moves it
// to another installation. Members: the four documents as "catalog.json", "products.json", "queue.json"
// and "history.json" (stored), every stored slice as "slices/" + entry id + ".3mf" and every archived
// output as "outputs/" + batch id + ".3mf" (stored, streamed), and last "manifest.json" (deflated) with the
// SHA-256 of every other member.
//
// An import never touches the data in use: it checks the whole package, unpacks it into a new generation
// and activates that generation last; on any failure the new generation is removed again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "store/documents.h"
#include "store/workspace.h"

namespace sf::store {

// The name a package proposes for a day given as yyyymmdd: "Swapforge-yyyymmdd.swapforge".
std::string backupName(std::string_view day);

inline constexpr std::string_view kPackageFormat = "Swapforge Workspace";
inline constexpr std::string_view kManifestName = "manifest.json";
inline constexpr std::uint64_t kManifestLimit = 12'582'912;        // 12 MiB
inline constexpr std::uint64_t kDocumentLimit = 201'326'592;       // 192 MiB
inline constexpr std::uint64_t kMemberLimit = 17'179'869'184ull;   // 16 GiB per extracted file
inline constexpr std::uint64_t kPackageLimit = 34'359'738'368ull;  // 32 GiB per uploaded package

// Member name -> expected SHA-256 (empty for outputs, which carry no fingerprint).
using memberList = std::map<std::string, std::string>;

// The file members the documents call for: every Catalog entry's stored slice and every archived batch's
// output. Only identifiers become names, so no name can leave its folder; names that would be one file on
// a file system that ignores letter case are refused like exact duplicates.
Result<memberList> members(const state& docs);

// The file of a member name in the generation `dir` ("/" becomes the platform's separator). Only for names
// from `members`.
std::filesystem::path memberPath(const std::filesystem::path& dir, std::string_view name);

// Writes a package of `docs` and the files of the active generation of `ws` to a new file at `out`. The
// file must not exist yet; on failure the caller removes it.
Result<void> backup(const workspace& ws, const state& docs, const std::filesystem::path& out);

// Checks one restored slice file the way an import checks it (the workbench passes the slice reader; the
// store sits below it).
using sliceCheck = std::function<Result<void>(const std::filesystem::path&)>;

// Imports the package at `package` into a new generation of `ws` and activates it. Every slice is checked
// with `check` (when given) before the generation becomes active, and a member that inflates out of all
// proportion to its stored size is refused. On any failure the active generation is untouched and the new
// folder is gone.
Result<void> restore(workspace& ws, const std::filesystem::path& package, const sliceCheck& check = {});

}  // namespace sf::store
