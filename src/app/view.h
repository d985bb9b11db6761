// The data record of one page, built afresh for every page request.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/screens.h"
#include "production/plans.h"
#include "production/products.h"
#include "store/documents.h"
#include "timing/preflight.h"

namespace sf::app {

using json = nlohmann::json;

struct view {
  const json* Printer = nullptr;
  std::vector<json> Printers;
  std::vector<std::string> PrinterModels;
  std::string Page, ID, Category, Query, CSRF, User, Notice, Secret;
  store::state S;
  bool signedIn = false;
  bool FirstAccount = false;  // the sign-in page offers to create this machine's first account
  const json* Machine = nullptr;
  const json* Monitor = nullptr;
  const json* Product = nullptr;
  const json* Plan = nullptr;
  const json* Batch = nullptr;
  std::vector<production::candidate> Candidates;
  std::vector<json> Colors;
  std::string Details;
  std::int64_t Batches = 0;
  bool Ready = false;
  std::string Time;
  std::vector<const json*> Plans;
  std::vector<std::string> Previous;
  std::string webURL;                          // the account service base URL (the monitor page's web version)
  std::string Opener;                          // the opening program's name (queue and result pages)
  std::vector<const json*> devices;            // the monitor cache's printers (the planner's suggestions)
  std::optional<timing::preflight> Preflight;  // the queue page's check before export

  // The form head of this page for an action and a record id.
  std::string form(std::string_view action, std::string_view id) const;
};

// The plan page's summary line: plates, hours, batches and the component lines.
std::string planDetails(const production::planSummary& sum);

// The built-in colour table (assets/colors.json), read once.
const std::vector<json>& builtinColors();

// The printer picture models, in the order the printer page offers them.
const std::vector<std::string>& printerModels();

// Whether the program has a page of that name.
bool isPage(std::string_view name);

// The page data of each template family.
void screenPages(const view& v, mdata& d);
void libraryPages(const view& v, mdata& d);
void factoryPages(const view& v, mdata& d);

}  // namespace sf::app
