// The sign-in form actions "login", "recover", "logout", "rotate" and "ack". The session itself (ticket,
// workspace, "session.dat") is the account's: account/session.h.
#pragma once

#include "app/app.h"
#include "app/posted.h"

namespace sf::app {

// The form actions as the dispatcher calls them.
actionResult loginAction(app& a, const posted& form);
actionResult recoverAction(app& a, const posted& form);
// The first account of this machine's service, made from the sign-in page (password typed twice).
actionResult setupAction(app& a, const posted& form);
actionResult logoutAction(app& a, const posted& form);
actionResult rotateAction(app& a, const posted& form);
actionResult ackAction(app& a, const posted& form);

}  // namespace sf::app
