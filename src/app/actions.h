// The action dispatcher: one entry per form action, with whether it needs a signed-in user, whether the
// frame loads the documents for it and whether the frame saves them after it succeeded.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/app.h"
#include "store/documents.h"

namespace sf::app {

// Everything one action works with. docs and the three lookups are set only for actions that use the
// documents; the lookups point into docs.
struct actionContext {
  app& a;
  http::responseWriter& w;
  http::request& r;
  posted& form;
  std::string act, id, page;
  std::string target;  // the page the form came from
  store::state* docs = nullptr;
  nlohmann::json* product = nullptr;
  nlohmann::json* entry = nullptr;
  nlohmann::json* batch = nullptr;
};

enum class saveRule {
  none,        // the action does not change the documents (or does not use them)
  afterwards,  // the frame saves once the action succeeded
  own,         // the action saves within its own steps
};

using actionHandler = std::function<actionResult(actionContext&)>;

struct actionRule {
  bool user = true;
  bool docs = true;
  saveRule save = saveRule::afterwards;
  actionHandler run;
};

// Adds or replaces an entry of the action table (subsystems add theirs at start).
void defineAction(const std::string& name, actionRule rule);

// Whether the table has an entry for the action.
bool isAction(std::string_view name);

// The dispatcher the router calls for every accepted form post.
actionResult dispatch(app& a, http::responseWriter& w, http::request& r, posted& form);

}  // namespace sf::app
