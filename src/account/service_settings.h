// Which account service the workbench signs in to. The settings file "settings.json" in the data folder
// holds it: {"accountService": ""} (the file made on first start) means this machine's own service, which
// the workbench starts when it needs it; a URL names a shop's shared service, which must be HTTPS unless it
// is on this machine. A file that cannot be used is never replaced by the defaults: every request then fails
// with a message naming the file, so the user sees what to mend.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sf::account {

inline constexpr std::string_view kSettingsFile = "settings.json";
inline constexpr std::string_view kServiceKey = "accountService";

// The service the settings file names ("" for this machine's own). A missing file is created with the
// defaults first.
Result<std::string> readServiceSetting(const std::filesystem::path& dataFolder);

// Points the client at what the settings file names: a shared service, this machine's own (started on
// demand, its data in dataFolder / "account-service"), or, when the file cannot be used, nowhere, with the
// file's problem as the failure of every request. A base URL fixed at build time (test builds) wins.
void applyServiceSetting(const std::filesystem::path& dataFolder);

}  // namespace sf::account
