#include "service/server.h"

#include <httplib.h>

#include <chrono>
#include <ctime>
#include <thread>

#include <nlohmann/json.hpp>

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

}  // namespace

struct server::impl {
  accounts* store = nullptr;
  std::unique_ptr<httplib::Server> http;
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

  void routes() {
    http->set_payload_max_length(kMaxBody);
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
      auto s = store->session(bearer(req));
      if (!s) return answerError(res, s.error());
      answer(res, 200,
             json{{"live", false},
                  {"printers", json::array()},
                  {"authenticated", false},
                  {"notice", "尚未绑定拓竹账号，绑定后即可查看打印机。"},
                  {"updatedAt", localNow()}});
    });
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

server::~server() { stop(); }

Result<std::unique_ptr<server>> server::bind(accounts& store, const serverOptions& options) {
  std::unique_ptr<server> s(new server());
  s->p_ = std::make_unique<impl>();
  s->p_->store = &store;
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
