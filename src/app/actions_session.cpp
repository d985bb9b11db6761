// The sign-in actions in the dispatcher's table. "login", "recover" and "setup" need no signed-in user and
// no documents; the others need a user but not the documents.
#include "app/action_groups.h"
#include "app/actions.h"
#include "app/session.h"

namespace sf::app {

void defineSessionActions() {
  defineAction("login", {false, false, saveRule::none, [](actionContext& c) { return loginAction(c.a, c.form); }});
  defineAction("recover", {false, false, saveRule::none, [](actionContext& c) { return recoverAction(c.a, c.form); }});
  defineAction("setup", {false, false, saveRule::none, [](actionContext& c) { return setupAction(c.a, c.form); }});
  defineAction("logout", {true, false, saveRule::none, [](actionContext& c) { return logoutAction(c.a, c.form); }});
  defineAction("rotate", {true, false, saveRule::none, [](actionContext& c) { return rotateAction(c.a, c.form); }});
  defineAction("ack", {true, false, saveRule::none, [](actionContext& c) { return ackAction(c.a, c.form); }});
}

}  // namespace sf::app
