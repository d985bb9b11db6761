// The printer monitor as the application runs it: a status fetch followed by the batch matching, for the
// monitor page and the action "refresh".
#pragma once

#include "app/app.h"
#include "base/error.h"
#include "store/documents.h"

namespace sf::app {

// Fetches the printer status into the cache and advances the batches the printers report on; saves the
// documents when a batch changed. On a failed fetch the cache and the documents stay as they were.
Result<void> refresh(app& a, store::state& s);

}  // namespace sf::app
