// What an interrupted run leaves behind, found and removed at sign-in: a killed export's temporary folder
// and an output no batch names,
// slice copies of a killed import that no Catalog entry names, temporary package files of a killed backup
// or restore, ".saving-" files of an interrupted save, and generation folders that never became whole.
// Nothing a document names is ever touched, and a generation whose documents cannot be read is left alone.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "store/workspace.h"

namespace sf::store {

// The generations other than the active one that a user may switch back to: whole ones only (holding
// state.json), sorted by name.
std::vector<std::string> previousGenerations(const workspace& ws);

// Sweeps the account's home and the data folder's temporary package files. Runs while this process holds
// the data folder's instance lock and no request is in flight; failures to remove are left for next time.
void sweep(const workspace& ws, const std::filesystem::path& dataFolder);

}  // namespace sf::store
