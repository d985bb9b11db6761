/*
 * Runs fetch, match and save in order, stopping early on a failed fetch or when no batch changed.
 */
#include "app/monitor.h"

#include "account/monitor.h"
#include "platform/clock.h"
#include "production/matching.h"

namespace sf::app {

Result<void> refresh(app& a, store::state& s) {
  TRY(account::fetchStatus(a));
  if (!a.monitor || !a.work || !production::matchBatches(s, *a.monitor, platform::appleNow())) return {};
  return store::save(a.work->home, a.work->dir, s);
}

}  // namespace sf::app
