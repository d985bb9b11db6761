// Library entries: display name and category, pins (at most 3 per category; uncategorised entries form
// one group of their own) and the user's order within a category and pin state.
#pragma once

#include <string_view>

#include "base/error.h"
#include "store/documents.h"

namespace sf::library {

inline constexpr std::size_t kSliceNameLimit = 120;
inline constexpr int kPinsPerCategory = 3;

// Sets the display name and the category (empty: uncategorised). Changing the category ends the pin.
Result<void> renameSlice(store::state& s, std::string_view id, std::string_view name, std::string_view category);

// Pins an unpinned entry (while its group has fewer than 3 pins) or unpins a pinned one.
Result<void> togglePin(store::state& s, std::string_view id);

enum class direction { up, down };

// Exchanges the entry with its previous (up) or next (down) neighbour of the same category and pin state;
// entries of other groups keep their places. Without such a neighbour nothing changes.
Result<void> moveEntry(store::state& s, std::string_view id, direction d);

}  // namespace sf::library
