#include "app/app.h"

#include "app/handlers.h"
#include "app/session.h"
#include "base/ids.h"

namespace sf::app {

std::unique_ptr<app> makeApp(const std::filesystem::path& dataFolder) {
  auto a = std::make_unique<app>();
  // The form token is made before the session token.
  a->csrf = base::uid();
  a->token = base::uid();
  a->base = dataFolder;
  a->render = renderPage;
  a->action = dispatch;
  a->clear = clear;
  return a;
}

}  // namespace sf::app
