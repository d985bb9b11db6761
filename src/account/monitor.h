// The printer monitor: the cache of the last "status" answer of the account service, the printer details
// the pages and actions work on, and the requests that bind the Bambu Lab account and drive the printers.
// The answer stays as the service sent it (pages show members this program does not interpret); the
// accessors here are the one place that spells the members the workbench reads.
#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace sf::account {

struct session;

struct monitorCache {
  nlohmann::json answer = nlohmann::json::object();  // the "status" answer, an object

  // The printer states are current (batch matching runs only then).
  bool live() const;
  // A Bambu Lab account is bound to the workbench account.
  bool authenticated() const;
  // The printers of the bound account (objects only, in order).
  std::vector<const nlohmann::json*> printers() const;
  std::string notice() const;
  std::string updatedAt() const;
};

// The picture models of a printer, in the order the printer page offers them: the first means automatic
// choice, the last shows the system's logo.
const std::vector<std::string>& printerModels();

// The printer's "deviceID" as text, or "name:" and its name when it has no device id.
std::string printerKey(const nlohmann::json& printer);

// A copy of the printer with "key", "display", "preferences", "icon" and the filaments as the pages show
// them (device colour or the user's override). `book` supplies the stored display settings.
nlohmann::json printerDetails(const nlohmann::json& printer, const nlohmann::json& book);

// The picture of a printer: "/monitor-<model>.png" or "/monitor-logo.png".
std::string machinePicture(std::string_view preferred, std::string_view model, std::string_view name);

// The details of the cached printer whose key is `key`; else "设备状态已变化，请刷新".
Result<nlohmann::json> findPrinter(const session& s, const nlohmann::json& book, std::string_view key);

// The longest printer texts kept from a status answer, in characters: a model is a short product name
// ("Bambu Lab A1 mini"), a name what the user typed in the maker's app, a file name what a file system
// holds. Longer texts are cut at reading.
inline constexpr std::size_t kMaxPrinterModel = 64;
inline constexpr std::size_t kMaxPrinterName = 128;
inline constexpr std::size_t kMaxPrinterFile = 255;

// Fetches "status" into the cache (printer texts cut to the limits above) and sets the fetch time, also
// when the fetch fails: a failed fetch is the latest attempt. On failure the cache stays as it was.
Result<void> fetchStatus(session& s);

// Forgets the cache so that the next monitor page fetches at once (after binding changes).
void dropCache(session& s);

// The fields of the printer page's command form.
struct printerCommand {
  std::string confirm, cmd, state, job, fileName, plate;
};

// Sends a command to the printer `details` describes. The user must have confirmed it and the printer must
// have a device id.
Result<void> control(session& s, const nlohmann::json& details, const printerCommand& c);

// The display settings of the appearance form, checked: {"model", "name", "colors"}. `colorOf` gives the
// posted field "color-" + slot.
Result<nlohmann::json> appearanceSettings(const nlohmann::json& details, std::string_view alias, std::string_view model,
                                          const std::function<std::string(const std::string&)>& colorOf);

// Stores the settings with the service; the caller keeps them in Book "printerPreferences" too.
Result<void> sendAppearance(session& s, std::string_view key, const nlohmann::json& settings);

// Keeps the settings in Book "printerPreferences" under the printer key.
void storePreferences(nlohmann::json& book, std::string_view key, const nlohmann::json& settings);

// A printer on the shop's network as the monitor's add form names it. The service checks that it reaches
// the printer before it keeps it.
struct lanPrinterForm {
  std::string name, address, serial, accessCode;
};
// Each drops the cache when it succeeds.
Result<void> addLanPrinter(session& s, const lanPrinterForm& f);
Result<void> removeLanPrinter(session& s, std::string_view key, std::string_view confirm);

// Binding of the Bambu Lab account: an SMS code to the phone, the binding with that code, the unbinding.
// Each drops the cache when it succeeds.
Result<void> sendCode(session& s, std::string_view phone);
Result<void> bindAccount(session& s, std::string_view phone, std::string_view code);
Result<void> unbindAccount(session& s, std::string_view confirm);

}  // namespace sf::account
