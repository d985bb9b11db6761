// The four documents of a generation, kept in its state.json: Catalog (slice library), Book (products,
// plans, batches, stock, prices, colours, printer preferences), Queue (print queue and plate-change
// options) and History (outputs opened in the last three days, newest first). They are free-form JSON:
// keys this program does not know survive a load and save unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "doc/values.h"

namespace sf::store {

using json = nlohmann::json;

// History entries live this long after they were last opened.
inline constexpr std::int64_t kHistorySeconds = 259'200;

struct state {
  json Catalog;  // object, or null when the file has none
  json Book;
  json Queue;
  json History = json::array();  // list of objects
};

// The documents of a new workspace.
state defaultState();

// state.json as written: the members in the order Catalog, Book, Queue, History, compact, nested object
// members in ascending key order.
Result<std::string> encodeState(const state& s);
// Reads state.json's text. Catalog, Book and Queue must be objects or null; History a list of objects
// (or null, which reads as an empty list).
Result<state> decodeState(std::string_view bytes);

// Reads the documents of the generation `dir`, fills the option defaults of the queue and drops History
// entries last opened 72 hours or more before `now` (a document timestamp); dropping any saves at once.
Result<state> load(const std::filesystem::path& home, const std::filesystem::path& dir, std::int64_t now);
// The same at the current time.
Result<state> load(const std::filesystem::path& home, const std::filesystem::path& dir);

// Writes the documents to state.json in `dir` atomically. `home` is not used; it keeps the call shape of
// the other document operations.
Result<void> save(const std::filesystem::path& home, const std::filesystem::path& dir, const state& s);

}  // namespace sf::store
