// The sign-in actions in the dispatcher's table. "login", "recover" and "setup" need no signed-in user and
// no documents; the others need a user but not the documents.
#include "app/action_groups.h"
#include "app/actions.h"
#include "app/session.h"

namespace sf::app {

void defineSessionActions() {
  defineAction("login",
               {.who = access::anyone, .docs = documents::none, .save = saveRule::none, .run = [](actionContext& c) {
                  return loginAction(c.a, c.form);
                }});
  defineAction("recover",
               {.who = access::anyone, .docs = documents::none, .save = saveRule::none, .run = [](actionContext& c) {
                  return recoverAction(c.a, c.form);
                }});
  defineAction("setup",
               {.who = access::anyone, .docs = documents::none, .save = saveRule::none, .run = [](actionContext& c) {
                  return setupAction(c.a, c.form);
                }});
  defineAction("logout", {.docs = documents::none, .save = saveRule::none, .run = [](actionContext& c) {
                            return logoutAction(c.a, c.form);
                          }});
  defineAction("rotate", {.docs = documents::none, .save = saveRule::none, .run = [](actionContext& c) {
                            return rotateAction(c.a, c.form);
                          }});
  defineAction("ack", {.docs = documents::none, .save = saveRule::none, .run = [](actionContext& c) {
                         return ackAction(c.a, c.form);
                       }});
}

}  // namespace sf::app
