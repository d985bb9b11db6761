// The library's actions: categories, entries, queue rows, import, colours, history and output opening.
#include "app/action_groups.h"
#include "app/actions.h"

namespace sf::app {

void defineLibraryActions() {}

}  // namespace sf::app
