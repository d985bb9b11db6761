// swapforge.exe: start-up with the real window.
#include <windows.h>

#include "app/screens.h"
#include "app/startup.h"
#include "desktop/win32/window.h"
#include "platform/messagebox.h"
#include "platform/paths.h"

// Fills the start-up hooks with the real screens, cache folder, desktop window and alert
// functions, then hands control to start(), whose result becomes the process exit code.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  sf::app::startupHooks hooks;
  hooks.loadScreens = sf::app::loadScreens;
  hooks.cacheFolder = sf::platform::cacheFolder;
  hooks.runDesktop = [](sf::app::app& a) { return sf::desktop::runDesktop(a); };
  hooks.focusExisting = sf::desktop::focusExisting;
  hooks.alert = sf::platform::alert;
  return sf::app::start(hooks);
}
