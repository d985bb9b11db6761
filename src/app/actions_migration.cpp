// The data page's actions: the migration package out and in, and switching back to an earlier generation.
#include "app/action_groups.h"
#include "app/actions.h"

namespace sf::app {

void defineMigrationActions() {}

}  // namespace sf::app
