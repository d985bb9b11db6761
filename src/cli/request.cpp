// swapforge-cli request [--data-dir DIR] [--service URL] [--login USER] METHOD PATH [-F name=value]
//                       [-F name=@file]... [-o FILE] [--model]
// One navigation (or download) through the same in-process bridge the window uses, so the workbench can be
// driven and inspected headless. No session survives between runs where the system cannot protect it,
// hence --login, which signs in first with the password read from standard input.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string_view>

#include "account/client.h"
#include "account/local_service.h"
#include "account/service_settings.h"
#include "account/session.h"
#include "app/screens.h"
#include "app/startup.h"
#include "cli/request_command.h"
#include "desktop/bridge.h"
#include "desktop/timeline.h"
#include "page/page.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/instance.h"
#include "platform/paths.h"

namespace sf::cli {
namespace {

constexpr const char* kRequestUsage =
    "用法：swapforge-cli request [--data-dir DIR] [--service URL] [--login USER] GET|POST PATH\n"
    "                            [-F name=value | -F name=@file]... [-o FILE] [--model]\n";

struct requestArgs {
  std::string dataDir;
  std::string service;
  std::string login;
  std::string method;
  std::string path;
  http::values values;
  desktop::fileFields files;
  std::string output;
  bool model = false;
};

int usage() {
  std::fputs(kRequestUsage, stderr);
  return 2;
}

int failWith(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

bool parse(const std::vector<std::string>& args, requestArgs& r) {
  std::vector<std::string> rest;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const auto& s = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    if (s == "--data-dir") {
      if (!value(r.dataDir)) return false;
    } else if (s == "--service") {
      if (!value(r.service)) return false;
    } else if (s == "--login") {
      if (!value(r.login) || r.login.empty()) return false;
    } else if (s == "-o") {
      if (!value(r.output) || r.output.empty()) return false;
    } else if (s == "--model") {
      r.model = true;
    } else if (s == "-F") {
      std::string pair;
      if (!value(pair)) return false;
      auto eq = pair.find('=');
      if (eq == std::string::npos || eq == 0) return false;
      auto name = pair.substr(0, eq), v = pair.substr(eq + 1);
      if (v.starts_with("@")) {
        auto& list = r.files[name];  // "name=@" alone sends the file field with no file
        if (v.size() > 1) list.push_back(v.substr(1));
      } else {
        r.values[name].push_back(v);
      }
    } else if (s.starts_with("-") && s.size() > 1) {
      return false;
    } else {
      rest.push_back(s);
    }
  }
  if (rest.size() != 2) return false;
  r.method = rest[0];
  r.path = rest[1];
  return r.method == "GET" || r.method == "POST";
}

bool isAction(std::string_view path) {
  return path == "/action" || path.starts_with("/action?");
}

// The action path with this run's key, and the form token among the values.
void addFormToken(const app::app& a, std::string& path, http::values& values) {
  path += path.find('?') == std::string::npos ? "?key=" : "&key=";
  path += a.csrf;
  values["csrf"] = {a.csrf};
}

nlohmann::json controlJson(const page::control& c) {
  nlohmann::json j = {{"kind", c.kind},   {"label", c.label},     {"name", c.name},  {"value", c.value},
                      {"route", c.route}, {"checked", c.checked}, {"multi", c.multi}};
  if (!c.color.empty()) j["color"] = c.color;
  auto choices = nlohmann::json::array();
  for (const auto& ch : c.choices)
    choices.push_back({{"label", ch.label}, {"value", ch.value}, {"selected", ch.selected}});
  j["choices"] = std::move(choices);
  j["form"] = c.form ? nlohmann::json(c.form->path) : nlohmann::json(nullptr);
  if (c.form) j["post"] = c.form->post;
  return j;
}

nlohmann::json linesJson(const std::vector<page::line>& lines) {
  auto out = nlohmann::json::array();
  for (const auto& l : lines) {
    auto row = nlohmann::json::array();
    for (const auto* c : l) row.push_back(controlJson(*c));
    out.push_back(std::move(row));
  }
  return out;
}

Result<std::filesystem::path> dataFolder(const requestArgs& r) {
  if (!r.dataDir.empty()) return platform::toPath(r.dataDir);
  auto cache = TRY(platform::cacheFolder());
  return app::dataFolderIn(cache);
}

Result<void> useService(const std::string& service) {
  auto parts = TRY(platform::parseHttpUrl(service));
  // Only a service on this machine: the tool is for development and tests, never a way to send a
  // password elsewhere.
  if (!platform::isLoopbackHost(parts.host)) return fail("--service 只接受本机地址");
  account::configure(service, account::settings().limit);
  return {};
}

std::string readPassword() {
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The "login" action through the bridge; the router answers a failed sign-in with its notice.
Result<void> signIn(app::app& a, const std::string& user) {
  {
    std::lock_guard lock(a.mu);
    if (!a.t.Token.empty() && a.t.User == user) return {};  // the restored session is already this user's
  }
  std::string path = "/action";
  http::values v{{"act", {"login"}}, {"user", {user}}, {"password", {readPassword()}}};
  addFormToken(a, path, v);
  auto landed = TRY(desktop::navigate(a, "POST", path, v, {}));
  {
    std::lock_guard lock(a.mu);
    if (!a.t.Token.empty()) return {};
  }
  // The sign-in page that follows shows why (wrong password, no service, a damaged local folder).
  if (auto page = page::parsePage(landed.markup))
    if (const auto* note = page::find(*page, "note"))
      if (auto why = page::content(*note); !why.empty()) return fail(why);
  return fail("登录失败");
}

int run(requestArgs r) {
  if (!r.service.empty())
    if (auto s = useService(r.service); !s) return failWith(s.error().message);
  if (auto s = app::loadScreens(); !s) return failWith(s.error().message);
  auto data = dataFolder(r);
  if (!data) return failWith(data.error().message);
  if (auto s = platform::makeDirs(*data); !s) return failWith(s.error().message);
  // One program at a time on a data folder: the workbench and this tool must not write it together.
  auto first = platform::single(*data);
  if (!first) return failWith(first.error().message);
  if (!*first) return failWith("另一个栎舟工作台正在使用这个资料文件夹");
  // The same service the workbench would use with this data folder, unless --service named one.
  if (r.service.empty()) account::applyServiceSetting(*data);

  auto a = app::makeApp(*data);
  {
    std::lock_guard lock(a->mu);
    account::restoreLogin(*a);
  }
  if (!r.login.empty())
    if (auto s = signIn(*a, r.login); !s) return failWith(s.error().message);

  if (r.method == "POST" && isAction(r.path)) addFormToken(*a, r.path, r.values);

  if (!r.output.empty()) {
    auto saved = desktop::desktopSave(*a, r.method, r.path, r.values, r.files, platform::toPath(r.output));
    if (!saved) return failWith(saved.error().message);
    std::printf("%s\n", r.output.c_str());
    return 0;
  }

  auto n = desktop::navigate(*a, r.method, r.path, r.values, r.files);
  if (!n) return failWith(n.error().message);
  std::printf("%s\n", n->path.c_str());
  if (!r.model) {
    std::fwrite(n->markup.data(), 1, n->markup.size(), stdout);
    return 0;
  }
  auto page = page::buildDesktopPage(n->markup);
  if (!page) return failWith(page.error().message);
  std::shared_ptr<const timing::timingSource> source;
  {
    std::lock_guard lock(a->mu);
    source = a->timing;
  }
  // The figures the window shows when the page arrives.
  if (source) desktop::fillTimeline(*page, *source, std::chrono::system_clock::now());
  nlohmann::json j = {{"login", page->login}, {"left", linesJson(page->left)}, {"body", linesJson(page->body)}};
  auto text = j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::printf("%s\n", text.c_str());
  return 0;
}

}  // namespace

int requestCommand(const std::vector<std::string>& args) {
  requestArgs r;
  if (!parse(args, r)) return usage();
  int code = run(std::move(r));
  account::stopLocalService();  // a service this run started ends with it
  return code;
}

}  // namespace sf::cli
