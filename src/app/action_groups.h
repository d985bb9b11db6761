// The groups of actions each subsystem contributes to the dispatcher's table. The dispatcher defines all
// of them before the first action; a group added here is called from defineActionGroups.
#pragma once

namespace sf::app {

void defineFrameActions();
void defineSessionActions();
void defineExportActions();
void defineLibraryActions();     // library, queue, import, colours, history, output opening
void defineMigrationActions();   // backup, restore, previous
void defineProductionActions();  // products, components, slice yields, plans
void defineMonitorActions();     // printer monitor, control and the Bambu Lab binding

}  // namespace sf::app
