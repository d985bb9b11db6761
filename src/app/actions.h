// The action dispatcher: one table with an entry per form action, saying who may run it, whether the
// dispatcher loads the documents for it and whether it saves them after the action succeeded.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/app.h"
#include "store/documents.h"

namespace sf::app {

// Everything one action works with. docs and the lookups are set only for actions that use the
// documents; the lookups point into docs, at the record the form's id names (none without an id).
struct actionContext {
  app& a;
  http::responseWriter& w;
  http::request& r;
  posted& form;
  std::string act, id, page;
  std::string target;  // the page the form came from
  store::state* docs = nullptr;
  nlohmann::json* product = nullptr;
  nlohmann::json* plan = nullptr;
  nlohmann::json* entry = nullptr;
  nlohmann::json* batch = nullptr;
};

// Who may run an action.
enum class access : unsigned char {
  anyone,    // also before signing in (signing in, recovery, the first account, quitting)
  signedIn,  // a signed-in user with a workspace
};

// Whether the dispatcher loads the documents for an action.
enum class documents : unsigned char {
  none,    // the action works without them
  loaded,  // loaded before it runs, with the lookups of actionContext
};

enum class saveRule : unsigned char {
  none,        // the action does not change the documents (or does not use them)
  afterwards,  // the dispatcher saves once the action succeeded; a failed action saves nothing
  own,         // the action saves within its own steps
};

using actionHandler = std::function<actionResult(actionContext&)>;

// One entry of the action table. Most actions are signed-in ones on the documents, saved afterwards:
// defineAction("pin", {.run = pin}).
struct actionRule {
  access who = access::signedIn;
  documents docs = documents::loaded;
  saveRule save = saveRule::afterwards;
  actionHandler run;
};

// The outcomes of an action: back to the form's page with the refusal, or on to a page.
actionResult refuse(const actionContext& c, Error e);
actionResult refuse(const actionContext& c, std::string message);
// `next` when r succeeded, the refusal otherwise.
actionResult outcome(const actionContext& c, const Result<void>& r, std::string next);
// The form's page again when r succeeded, the refusal otherwise.
actionResult outcome(const actionContext& c, const Result<void>& r);

// Adds or replaces an entry of the action table (subsystems add theirs at start).
void defineAction(const std::string& name, actionRule rule);

// Whether the table has an entry for the action.
bool isAction(std::string_view name);

// The dispatcher the router calls for every accepted form post.
actionResult dispatch(app& a, http::responseWriter& w, http::request& r, posted& form);

}  // namespace sf::app
