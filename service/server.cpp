#include "service/server.h"

#include <httplib.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "base/utf8.h"
#include "service/throttle.h"

namespace sf::service {

namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxBody = 65'536;

const char* const kHome =
    "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>栎舟账号服务</title></head>"
    "<body><h1>栎舟账号服务</h1><p>swapforge-account-service：栎舟 · 换盘工作台的本机账号服务。</p>"
    "<p>工作台通过 desktop/v1/ 下的接口登录。</p></body></html>";

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

void answerError(httplib::Response& res, const Error& e) {
  answer(res, e.code >= 400 && e.code <= 599 ? e.code : 500, json{{"error", e.message}});
}

std::string member(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<json> jsonBody(const httplib::Request& req, httplib::Response& res) {
  auto body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    answer(res, 400, json{{"error", "请求内容无效"}});
    return std::nullopt;
  }
  return body;
}

std::string bearer(const httplib::Request& req) {
  auto h = req.get_header_value("Authorization");
  constexpr std::string_view prefix = "Bearer ";
  return h.starts_with(prefix) ? h.substr(prefix.size()) : std::string();
}

std::string localNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

json sessionJson(const issued& s) {
  json out{{"user", s.user}, {"token", s.token}, {"expires", s.expires}};
  if (!s.recovery.empty()) out["recovery"] = s.recovery;
  return out;
}

const char* const kUnbound = "尚未绑定拓竹账号，绑定后即可查看打印机。";

// The printer endpoints read every member as text, as the workbench sends them; "settings" may also come
// as an object.
std::string textOrJson(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->is_object() ? it->dump() : std::string();
}

}  // namespace

struct server::impl {
  accounts* store = nullptr;
  monitor* printers = nullptr;
  std::function<void(const std::string&)> log;
  std::unique_ptr<httplib::Server> http;
  std::set<std::string> paths;  // the endpoints, for the request log
  throttle users{5};
  throttle clients{20};

  // Sign-in attempts by name or recovery code pass the throttles first; failures count against both the
  // name and the client address.
  void guarded(const httplib::Request& req, httplib::Response& res, const std::string& name,
               const std::function<Result<issued>()>& attempt) {
    auto userKey = base::fold(name);
    auto clientKey = req.remote_addr;
    auto wait = std::max(users.wait(userKey), clients.wait(clientKey));
    if (wait > 0) {
      res.set_header("Retry-After", std::to_string(wait));
      return answer(res, 429, json{{"error", "尝试次数过多，请 " + std::to_string(wait) + " 秒后再试"}});
    }
    auto s = attempt();
    if (!s) {
      if (s.error().code == 401) {
        users.failed(userKey);
        clients.failed(clientKey);
      }
      return answerError(res, s.error());
    }
    users.succeeded(userKey);
    answer(res, 200, sessionJson(*s));
  }

  // A signed-in user (401 otherwise), then the handler with the user's row id.
  using userHandler = std::function<void(std::int64_t, const httplib::Request&, httplib::Response&)>;
  void post(const std::string& path, userHandler handler) {
    paths.insert(path);
    http->Post(path, [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
      auto who = store->identify(bearer(req));
      if (!who) return answerError(res, who.error());
      handler(who->first, req, res);
    });
  }

  // The user must have a Bambu account bound before its printers take commands.
  bool bound(std::int64_t user, httplib::Response& res) {
    auto phone = printers->bambu().boundPhone(user);
    if (!phone) {
      answerError(res, phone.error());
      return false;
    }
    if (phone->empty()) {
      answer(res, 403, json{{"error", "请先绑定拓竹账号"}});
      return false;
    }
    return true;
  }

  void status(std::int64_t user, httplib::Response& res) {
    json unbound{{"live", false},
                 {"printers", json::array()},
                 {"authenticated", false},
                 {"notice", kUnbound},
                 {"updatedAt", localNow()}};
    if (!printers) return answer(res, 200, unbound);
    auto phone = printers->bambu().boundPhone(user);
    if (!phone) return answerError(res, phone.error());
    if (phone->empty()) return answer(res, 200, unbound);
    auto list = printers->printers().status(user);
    if (!list) return answerError(res, list.error());
    answer(res, 200,
           json{{"live", true},
                {"printers", *list},
                {"authenticated", true},
                {"notice", "已绑定拓竹账号 " + maskPhone(*phone) + " · 本机模拟打印机"},
                {"updatedAt", localNow()}});
  }

  void printerRoutes() {
    post("/desktop/v1/bambu/code", [this](std::int64_t user, const httplib::Request& req, httplib::Response& res) {
      auto body = jsonBody(req, res);
      if (!body) return;
      auto sent = printers->bambu().sendCode(user, member(*body, "account"));
      if (!sent) return answerError(res, sent.error());
      answer(res, 200, json{{"ok", true}, {"sent", true}});
    });
    post("/desktop/v1/bambu/bind", [this](std::int64_t user, const httplib::Request& req, httplib::Response& res) {
      auto body = jsonBody(req, res);
      if (!body) return;
      auto done = printers->bambu().bind(user, member(*body, "account"), member(*body, "code"));
      if (!done) return answerError(res, done.error());
      answer(res, 200, json{{"ok", true}, {"authenticated", true}});
    });
    post("/desktop/v1/bambu/unbind", [this](std::int64_t user, const httplib::Request&, httplib::Response& res) {
      auto done = printers->bambu().unbind(user);
      if (!done) return answerError(res, done.error());
      answer(res, 200, json{{"ok", true}});
    });
    post("/desktop/v1/printer/control", [this](std::int64_t user, const httplib::Request& req, httplib::Response& res) {
      auto body = jsonBody(req, res);
      if (!body) return;
      if (member(*body, "confirm") != "yes") return answer(res, 400, json{{"error", "请确认设备操作"}});
      if (!bound(user, res)) return;
      printerCommand cmd{member(*body, "id"), member(*body, "action"), member(*body, "state"), member(*body, "file"),
                         member(*body, "plate")};
      auto state = printers->printers().control(user, cmd);
      if (!state) return answerError(res, state.error());
      answer(res, 200, json{{"ok", true}, {"state", *state}});
    });
    post("/desktop/v1/printer/appearance",
         [this](std::int64_t user, const httplib::Request& req, httplib::Response& res) {
           auto body = jsonBody(req, res);
           if (!body) return;
           if (!bound(user, res)) return;
           auto done = printers->printers().appearance(user, member(*body, "id"), textOrJson(*body, "settings"));
           if (!done) return answerError(res, done.error());
           answer(res, 200, json{{"ok", true}});
         });
  }

  void logRequest(const httplib::Request& req, const httplib::Response& res) {
    if (!log) return;
    auto path = paths.contains(req.path) ? req.path : std::string("-");
    log(localNow() + " " + req.method + " " + path + " " + std::to_string(res.status));
  }

  void routes() {
    http->set_payload_max_length(kMaxBody);
    http->set_logger([this](const httplib::Request& req, const httplib::Response& res) { logRequest(req, res); });
    paths.insert({"/", "/desktop/v1/login", "/desktop/v1/recover", "/desktop/v1/session", "/desktop/v1/logout",
                  "/desktop/v1/recovery/rotate", "/desktop/v1/status"});
    http->Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kHome, "text/html; charset=utf-8");
    });
    http->Post("/desktop/v1/login", [this](const httplib::Request& req, httplib::Response& res) {
      auto body = jsonBody(req, res);
      if (!body) return;
      auto name = member(*body, "user"), password = member(*body, "password");
      guarded(req, res, name, [&] { return store->login(name, password); });
    });
    http->Post("/desktop/v1/recover", [this](const httplib::Request& req, httplib::Response& res) {
      auto body = jsonBody(req, res);
      if (!body) return;
      auto name = member(*body, "user"), password = member(*body, "password"), code = member(*body, "recovery");
      guarded(req, res, name, [&] { return store->recover(name, code, password); });
    });
    http->Get("/desktop/v1/session", [this](const httplib::Request& req, httplib::Response& res) {
      auto s = store->session(bearer(req));
      if (!s) return answerError(res, s.error());
      answer(res, 200, json{{"user", s->user}, {"expires", s->expires}});
    });
    http->Post("/desktop/v1/logout", [this](const httplib::Request& req, httplib::Response& res) {
      auto done = store->logout(bearer(req));
      if (!done) return answerError(res, done.error());
      answer(res, 200, json{{"ok", true}});
    });
    http->Post("/desktop/v1/recovery/rotate", [this](const httplib::Request& req, httplib::Response& res) {
      auto code = store->rotate(bearer(req));
      if (!code) return answerError(res, code.error());
      answer(res, 200, json{{"recovery", *code}});
    });
    http->Get("/desktop/v1/status", [this](const httplib::Request& req, httplib::Response& res) {
      auto who = store->identify(bearer(req));
      if (!who) return answerError(res, who.error());
      status(who->first, res);
    });
    if (printers) printerRoutes();
    // Anything unanswered (unknown path, wrong method, oversized body) still answers in JSON.
    http->set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (!res.body.empty()) return;
      std::string message = res.status == 404 ? "接口不存在" : res.status == 413 ? "请求内容过大" : "请求无效";
      answer(res, res.status == 0 ? 404 : res.status, json{{"error", message}});
    });
    http->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
      answer(res, 500, json{{"error", "服务内部错误"}});
    });
  }
};

server::~server() {
  stop();
}

Result<std::unique_ptr<server>> server::bind(accounts& store, const serverOptions& options, monitor* printers) {
  std::unique_ptr<server> s(new server());
  s->p_ = std::make_unique<impl>();
  s->p_->store = &store;
  s->p_->printers = printers;
  s->p_->log = options.log;
  if (!options.tlsCert.empty() || !options.tlsKey.empty()) {
    if (options.tlsCert.empty() || options.tlsKey.empty()) return fail("--tls-cert 与 --tls-key 需要同时给出");
    auto tls = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
    if (!tls->is_valid()) return fail("无法读取 TLS 证书或私钥");
    s->p_->http = std::move(tls);
  } else {
    s->p_->http = std::make_unique<httplib::Server>();
  }
  s->p_->routes();
  if (options.port == 0) {
    s->port_ = s->p_->http->bind_to_any_port(options.host);
    if (s->port_ < 0) return fail("无法监听 " + options.host);
  } else {
    if (!s->p_->http->bind_to_port(options.host, options.port))
      return fail("无法监听 " + options.host + ":" + std::to_string(options.port));
    s->port_ = options.port;
  }
  return s;
}

Result<void> server::run() {
  p_->http->listen_after_bind();
  return {};
}

void server::waitUntilRunning() const {
  while (!p_->http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void server::stop() {
  if (p_ && p_->http) p_->http->stop();
}

}  // namespace sf::service
