#include "app/app.h"

#include "account/session.h"
#include "app/handlers.h"
#include "platform/ids.h"

namespace sf::app {

void app::signOut() {
  if (clear)
    clear(*this);
  else
    account::clear(*this);
}

std::unique_ptr<app> makeApp(const std::filesystem::path& dataFolder) {
  auto a = std::make_unique<app>();
  // The form token is made before the session token.
  a->csrf = platform::uid();
  a->token = platform::uid();
  a->base = dataFolder;
  a->render = renderPage;
  a->action = dispatch;
  a->clear = account::clear;
  return a;
}

}  // namespace sf::app
