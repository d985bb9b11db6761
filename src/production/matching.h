// Batches follow the printers: each fresh printer status advances the exported batches that a printer
// reports running, finished or failed.
#pragma once

#include <cstdint>
#include <string_view>

#include "account/monitor.h"
#include "store/documents.h"

namespace sf::production {

// Batch states the printers' reports lead to.
inline constexpr std::string_view kMachineStarted = "机器已开始";
inline constexpr std::string_view kMachineEnded = "机器报告结束";
inline constexpr std::string_view kMachineFailed = "机器报告失败";

// Matches the batches of Book "batches" to the printers of a live status answer and advances them; `now`
// is the document clock. Returns whether any batch changed. States move forward only: a batch is
// started once and ended once, and an accepted batch is left alone.
bool matchBatches(store::state& s, const account::monitorCache& status, std::int64_t now);

// The batch the printer with this key (`account::printerKey`) is running as the status reports it: a
// started batch, not ended or accepted, matched to that printer alone and named in its file; nullptr
// when there is none.
const nlohmann::json* runningBatch(const store::state& s, const account::monitorCache& status, std::string_view key);

}  // namespace sf::production
