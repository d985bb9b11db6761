#include "service/server.h"

#include <gnutls/gnutls.h>
#include <microhttpd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "service/net.h"
#include "service/throttle.h"

namespace sf::service {

namespace {

using json = nlohmann::json;

// What one client may cost. A request body above kMaxBody is refused with 413 as soon as it is declared or
// has grown past the limit, whatever its framing. The request line and headers share kHeaderMemory. A
// connection that sends nothing for kIdleSeconds, in its headers, its body or between requests, is closed.
// Idle connections hold no thread: one event loop serves them all. One address holds at most kPerAddress
// connections. Password hashing (64 MiB and a good part of a second each) runs on kHashers threads; at most
// kHashQueue sign-ins wait for one, the rest are answered 503.
constexpr std::size_t kMaxBody = 65'536;
constexpr std::size_t kHeaderMemory = 32 * 1024;
constexpr unsigned kIdleSeconds = 5;
constexpr unsigned kPerAddress = 16;
constexpr unsigned kConnections = 1000;
constexpr unsigned kHashers = 2;
constexpr std::size_t kHashQueue = 64;
// After a refusal in the middle of a body, this much more is read and dropped (so the answer is not lost
// to a reset of a connection with unread data) before the connection is closed. It must exceed what the
// socket buffers of both ends can hold (several MiB on a loopback): a client that wrote that much before it
// read the answer otherwise gets a reset instead of the 413.
constexpr std::size_t kLinger = 8 << 20;

// The parts of a request the endpoints read.
struct request {
  std::string method, path, remote_addr, authorization, body;
  std::string get_header_value(std::string_view name) const {
    return name == "Authorization" ? authorization : std::string();
  }
};

struct reply {
  int status = 200;
  std::string body, type;
  std::vector<std::pair<std::string, std::string>> headers;
  void set_content(std::string content, std::string contentType) {
    body = std::move(content);
    type = std::move(contentType);
  }
  void set_header(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
};

// Threads for the work that hashes passwords, with a bounded queue.
class hashPool {
 public:
  hashPool(unsigned threads, std::size_t limit) : limit_(limit) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  ~hashPool() { stop(); }

  // Queues `job` unless the queue is full or the pool stops; `queued` runs first, under the pool's lock,
  // so the job cannot start before it. The job is called with false instead of being run when the pool
  // stops before it started.
  bool submit(const std::function<void()>& queued, std::function<void(bool run)> job) {
    {
      std::lock_guard lock(mu_);
      if (stopping_ || jobs_.size() >= limit_) return false;
      queued();
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
    return true;
  }

  void stop() {
    std::deque<std::function<void(bool)>> left;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      left.swap(jobs_);
    }
    cv_.notify_all();
    for (auto& job : left) job(false);
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  void work() {
    for (;;) {
      std::function<void(bool)> job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job(true);
    }
  }

  std::size_t limit_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void(bool)>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// One request in flight on a connection.
struct exchange {
  request req;
  reply res;
  bool refused = false;     // answered before its body was read
  bool handedOff = false;   // waiting for, or run by, the hash pool
  bool direct = false;      // that answer was written past libmicrohttpd
  std::size_t dropped = 0;  // body bytes read and dropped after a refusal
};

// The connection's TLS session; null for plain HTTP.
void* tlsSessionOf(MHD_Connection* c) {
  auto* tls = MHD_get_connection_info(c, MHD_CONNECTION_INFO_GNUTLS_SESSION);
  return tls ? tls->tls_session : nullptr;
}

// As sendSome, on a TLS session.
std::ptrdiff_t sendTls(void* session, std::string_view bytes) {
  auto n = gnutls_record_send(static_cast<gnutls_session_t>(session), bytes.data(), bytes.size());
  return n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED ? 0 : n > 0 ? n : -1;
}

// Writes a whole answer on the connection directly, past libmicrohttpd, which takes an answer only
// before a body starts or after it ended. Only while a body is being received, when nothing else is
// written on the connection.
bool writeDirect(MHD_Connection* c, std::string_view bytes) {
  void* tls = tlsSessionOf(c);
  auto* fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  for (int tries = 0; !bytes.empty() && tries < 100; ++tries) {
    std::ptrdiff_t n = -1;  // > 0: sent, 0: try again, < 0: failed
    if (tls) {
      n = sendTls(tls, bytes);
    } else if (fd) {
      n = sendSome(fd->connect_fd, bytes);
    }
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      return false;
    }
  }
  return bytes.empty();
}

std::string statusLine(int status) {
  auto* reason = MHD_get_reason_phrase_for(static_cast<unsigned>(status));
  return "HTTP/1.1 " + std::to_string(status) + " " + (reason ? reason : "") + "\r\n";
}

std::string addressOf(MHD_Connection* c) {
  auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return {};
  return addressText(info->client_addr);
}

std::optional<std::string> readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const char* const kHome =
    "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>栎舟账号服务</title></head>"
    "<body><h1>栎舟账号服务</h1><p>swapforge-account-service：栎舟 · 换盘工作台的本机账号服务。</p>"
    "<p>工作台通过 desktop/v1/ 下的接口登录。</p></body></html>";

void answer(reply& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

void answerError(reply& res, const Error& e) {
  answer(res, e.code >= 400 && e.code <= 599 ? e.code : 500, json{{"error", e.message}});
}

std::string member(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<json> jsonBody(const request& req, reply& res) {
  auto body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    answer(res, 400, json{{"error", "请求内容无效"}});
    return std::nullopt;
  }
  return body;
}

std::string bearer(const request& req) {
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

// The first account may be made only by someone at this machine.
bool fromLoopback(const std::string& address) {
  auto v4 = address.starts_with("::ffff:") ? address.substr(7) : address;
  return v4.starts_with("127.") || address == "::1";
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
  std::function<std::string(const std::string&)> peerAddress;
  std::set<std::string> paths;  // the endpoints, for the request log
  using handler = std::function<void(const request&, reply&)>;
  struct route {
    handler run;
    bool hashes = false;  // runs on the hash pool
  };
  std::map<std::string, std::map<std::string, route>> table;  // path, method
  std::unique_ptr<hashPool> hashing;
  std::string tlsCert, tlsKey;  // PEM text; the daemon reads them for as long as it runs
  MHD_Daemon* daemon = nullptr;
  std::mutex runMu;
  std::condition_variable runCv;
  bool running = false, stopped = false;
  throttle users{5};
  throttle clients{20};

  // Sign-in attempts by name or recovery code pass the throttles first; failures count against both the
  // name and the client address.
  void guarded(const request& req, reply& res, const std::string& name,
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
  using userHandler = std::function<void(std::int64_t, const request&, reply&)>;
  void post(const std::string& path, userHandler handler) {
    paths.insert(path);
    on("POST", path, [this, handler = std::move(handler)](const request& req, reply& res) {
      auto who = store->identify(bearer(req));
      if (!who) return answerError(res, who.error());
      handler(who->first, req, res);
    });
  }

  // The user must have a Bambu account bound before its printers take commands.
  bool bound(std::int64_t user, reply& res) {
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

  void status(std::int64_t user, reply& res) {
    json unbound{{"live", false},
                 {"printers", json::array()},
                 {"authenticated", false},
                 {"notice", kUnbound},
                 {"updatedAt", localNow()}};
    if (!printers) return answer(res, 200, unbound);
    auto phone = printers->bambu().boundPhone(user);
    if (!phone) return answerError(res, phone.error());
    auto lan = printers->lan().status(user);
    if (!lan) return answerError(res, lan.error());
    std::string lanNotice = lan->empty() ? std::string() : " · 局域网打印机 " + std::to_string(lan->size()) + " 台";
    if (phone->empty()) {
      if (lan->empty()) return answer(res, 200, unbound);
      // Printers on the shop's network need no Bambu account.
      return answer(res, 200,
                    json{{"live", true},
                         {"printers", *lan},
                         {"authenticated", false},
                         {"notice", "尚未绑定拓竹账号" + lanNotice},
                         {"updatedAt", localNow()}});
    }
    auto list = printers->printers().status(user);
    if (!list) return answerError(res, list.error());
    for (auto& p : *lan) list->push_back(std::move(p));
    answer(res, 200,
           json{{"live", true},
                {"printers", *list},
                {"authenticated", true},
                {"notice", "已绑定拓竹账号 " + maskPhone(*phone) + " · 本机模拟打印机" + lanNotice},
                {"updatedAt", localNow()}});
  }

  // Whether `id` names one of the user's printers on the shop's network (answers the failure otherwise).
  std::optional<bool> lanPrinter(std::int64_t user, const std::string& id, reply& res) {
    auto owns = printers->lan().owns(user, id);
    if (!owns) {
      answerError(res, owns.error());
      return std::nullopt;
    }
    return *owns;
  }

  void printerRoutes() {
    post("/desktop/v1/bambu/code", [this](std::int64_t user, const request& req, reply& res) {
      auto body = jsonBody(req, res);
      if (!body) return;
      auto sent = printers->bambu().sendCode(user, member(*body, "account"));
      if (!sent) return answerError(res, sent.error());
      answer(res, 200, json{{"ok", true}, {"sent", true}});
    });
    post("/desktop/v1/bambu/bind", [this](std::int64_t user, const request& req, reply& res) {
      auto body = jsonBody(req, res);
      if (!body) return;
      auto done = printers->bambu().bind(user, member(*body, "account"), member(*body, "code"));
      if (!done) return answerError(res, done.error());
      answer(res, 200, json{{"ok", true}, {"authenticated", true}});
    });
    post("/desktop/v1/bambu/unbind", [this](std::int64_t user, const request&, reply& res) {
      auto done = printers->bambu().unbind(user);
      if (!done) return answerError(res, done.error());
      answer(res, 200, json{{"ok", true}});
    });
    post("/desktop/v1/printer/control", [this](std::int64_t user, const request& req, reply& res) {
      auto body = jsonBody(req, res);
      if (!body) return;
      if (member(*body, "confirm") != "yes") return answer(res, 400, json{{"error", "请确认设备操作"}});
      printerCommand cmd{member(*body, "id"), member(*body, "action"), member(*body, "state"), member(*body, "file"),
                         member(*body, "plate")};
      auto lan = lanPrinter(user, cmd.key, res);
      if (!lan) return;
      if (*lan) {
        auto state = printers->lan().control(user, cmd);
        if (!state) return answerError(res, state.error());
        return answer(res, 200, json{{"ok", true}, {"state", *state}});
      }
      if (!bound(user, res)) return;
      auto state = printers->printers().control(user, cmd);
      if (!state) return answerError(res, state.error());
      answer(res, 200, json{{"ok", true}, {"state", *state}});
    });
    post("/desktop/v1/printer/appearance", [this](std::int64_t user, const request& req, reply& res) {
      auto body = jsonBody(req, res);
      if (!body) return;
      auto lan = lanPrinter(user, member(*body, "id"), res);
      if (!lan) return;
      if (*lan) {
        auto done = printers->lan().appearance(user, member(*body, "id"), textOrJson(*body, "settings"));
        if (!done) return answerError(res, done.error());
        return answer(res, 200, json{{"ok", true}});
      }
      if (!bound(user, res)) return;
      auto done = printers->printers().appearance(user, member(*body, "id"), textOrJson(*body, "settings"));
      if (!done) return answerError(res, done.error());
      answer(res, 200, json{{"ok", true}});
    });
  }

  // The printers on the shop's network: added after the service reached them, removed on confirmation.
  void lanRoutes() {
    post("/desktop/v1/printer/lan/add", [this](std::int64_t user, const request& req, reply& res) {
      auto body = jsonBody(req, res);
      if (!body) return;
      auto key = printers->lan().add(
          user, {member(*body, "name"), member(*body, "address"), member(*body, "serial"), member(*body, "code")});
      if (!key) return answerError(res, key.error());
      answer(res, 200, json{{"ok", true}, {"id", *key}});
    });
    post("/desktop/v1/printer/lan/remove", [this](std::int64_t user, const request& req, reply& res) {
      auto body = jsonBody(req, res);
      if (!body) return;
      if (member(*body, "confirm") != "yes") return answer(res, 400, json{{"error", "请确认移除打印机"}});
      auto done = printers->lan().remove(user, member(*body, "id"));
      if (!done) return answerError(res, done.error());
      answer(res, 200, json{{"ok", true}});
    });
  }

  // A fresh service on this machine lets its first account be made from the sign-in page. To anyone else,
  // and once an account exists, the endpoint does not exist.
  void setupRoutes() {
    paths.insert("/desktop/v1/setup");
    auto open = [this](const request& req, reply& res) {
      if (!fromLoopback(req.remote_addr)) {
        answerRefused(res, 404);
        return false;
      }
      auto any = store->hasUsers();
      if (!any) {
        answerError(res, any.error());
        return false;
      }
      if (*any) answerRefused(res, 404);
      return !*any;
    };
    on("GET", "/desktop/v1/setup", [open](const request& req, reply& res) {
      if (open(req, res)) answer(res, 200, json{{"open", true}});
    });
    on(
        "POST", "/desktop/v1/setup",
        [this, open](const request& req, reply& res) {
          if (!open(req, res)) return;
          auto body = jsonBody(req, res);
          if (!body) return;
          auto s = store->addFirstUser(member(*body, "user"), member(*body, "password"));
          if (!s) return s.error().code == 404 ? answerRefused(res, 404) : answerError(res, s.error());
          answer(res, 200, sessionJson(*s));
        },
        true);
  }

  void logRequest(const request& req, const reply& res) {
    if (!log) return;
    auto path = paths.contains(req.path) ? req.path : std::string("-");
    log(localNow() + " " + req.method + " " + path + " " + std::to_string(res.status));
  }

  void on(const std::string& method, const std::string& path, handler run, bool hashes = false) {
    table[path][method] = route{std::move(run), hashes};
  }

  void routes() {
    paths.insert({"/", "/desktop/v1/login", "/desktop/v1/recover", "/desktop/v1/session", "/desktop/v1/logout",
                  "/desktop/v1/recovery/rotate", "/desktop/v1/status"});
    on("GET", "/", [](const request&, reply& res) { res.set_content(kHome, "text/html; charset=utf-8"); });
    on(
        "POST", "/desktop/v1/login",
        [this](const request& req, reply& res) {
          auto body = jsonBody(req, res);
          if (!body) return;
          auto name = member(*body, "user"), password = member(*body, "password");
          guarded(req, res, name, [&] { return store->login(name, password); });
        },
        true);
    on(
        "POST", "/desktop/v1/recover",
        [this](const request& req, reply& res) {
          auto body = jsonBody(req, res);
          if (!body) return;
          auto name = member(*body, "user"), password = member(*body, "password"), code = member(*body, "recovery");
          guarded(req, res, name, [&] { return store->recover(name, code, password); });
        },
        true);
    on("GET", "/desktop/v1/session", [this](const request& req, reply& res) {
      auto s = store->session(bearer(req));
      if (!s) return answerError(res, s.error());
      answer(res, 200, json{{"user", s->user}, {"expires", s->expires}});
    });
    on("POST", "/desktop/v1/logout", [this](const request& req, reply& res) {
      auto done = store->logout(bearer(req));
      if (!done) return answerError(res, done.error());
      answer(res, 200, json{{"ok", true}});
    });
    on(
        "POST", "/desktop/v1/recovery/rotate",
        [this](const request& req, reply& res) {
          auto code = store->rotate(bearer(req));
          if (!code) return answerError(res, code.error());
          answer(res, 200, json{{"recovery", *code}});
        },
        true);
    on("GET", "/desktop/v1/status", [this](const request& req, reply& res) {
      auto who = store->identify(bearer(req));
      if (!who) return answerError(res, who.error());
      status(who->first, res);
    });
    setupRoutes();
    if (printers) {
      printerRoutes();
      lanRoutes();
    }
  }

  // The answer for a request no endpoint takes, or one refused before it reached one.
  static void answerRefused(reply& res, int status) {
    std::string message = status == 404 ? "接口不存在" : status == 413 ? "请求内容过大" : "请求无效";
    answer(res, status, json{{"error", message}});
  }

  static void runGuarded(const route& r, const request& req, reply& res) {
    try {
      r.run(req, res);
    } catch (...) {
      res = {};
      answer(res, 500, json{{"error", "服务内部错误"}});
    }
  }

  MHD_Result queue(MHD_Connection* c, exchange& ex) {
    auto& res = ex.res;
    auto* r = MHD_create_response_from_buffer(res.body.size(), res.body.data(), MHD_RESPMEM_MUST_COPY);
    if (!r) return MHD_NO;
    if (!res.type.empty()) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, res.type.c_str());
    for (auto& [name, value] : res.headers) MHD_add_response_header(r, name.c_str(), value.c_str());
    // The rest of a refused body is never read: the connection ends with this answer.
    if (ex.refused) MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
    auto done = MHD_queue_response(c, static_cast<unsigned>(res.status), r);
    MHD_destroy_response(r);
    logRequest(ex.req, res);
    return done;
  }

  MHD_Result refuse(MHD_Connection* c, exchange& ex, int status) {
    ex.refused = true;
    answerRefused(ex.res, status);
    return queue(c, ex);
  }

  // A body that grew past the limit: the 413 goes out at once, written directly, and the connection
  // closes soon after.
  MHD_Result refuseInBody(MHD_Connection* c, exchange& ex) {
    ex.refused = ex.direct = true;
    ex.req.body.clear();
    ex.req.body.shrink_to_fit();
    answerRefused(ex.res, 413);
    std::string bytes = statusLine(413) + "Content-Type: " + ex.res.type +
                        "\r\nContent-Length: " + std::to_string(ex.res.body.size()) + "\r\nConnection: close\r\n\r\n" +
                        ex.res.body;
    bool sent = writeDirect(c, bytes);
    logRequest(ex.req, ex.res);
    if (!sent) return MHD_NO;
    return MHD_YES;
  }

  // libmicrohttpd calls this once the headers are in, then for every piece of the body, then once more
  // with nothing when the body is complete (and again after a suspended connection resumes).
  MHD_Result onRequest(MHD_Connection* c, const char* url, const char* method, const char* data, std::size_t* size,
                       void** state) {
    auto* ex = static_cast<exchange*>(*state);
    if (!ex) {
      ex = new exchange;
      *state = ex;
      ex->req.method = method;
      ex->req.path = url;
      ex->req.remote_addr = addressOf(c);
      if (peerAddress) ex->req.remote_addr = peerAddress(ex->req.remote_addr);
      if (auto* a = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION))
        ex->req.authorization = a;
      if (auto* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        errno = 0;
        auto n = std::strtoull(length, nullptr, 10);
        if (errno != 0 || n > kMaxBody) return refuse(c, *ex, 413);
      }
      return MHD_YES;
    }
    if (ex->refused) {
      // The answer is out: the rest of the body is dropped, and after a while the connection closed.
      bool ended = *size == 0;
      ex->dropped += *size;
      *size = 0;
      return ex->dropped > kLinger || (ended && ex->direct) ? MHD_NO : MHD_YES;
    }
    if (ex->handedOff) return queue(c, *ex);  // resumed: the hash pool has answered
    if (*size > 0) {
      if (ex->req.body.size() + *size > kMaxBody) {
        *size = 0;
        return refuseInBody(c, *ex);
      }
      ex->req.body.append(data, *size);
      *size = 0;
      return MHD_YES;
    }

    auto verb = ex->req.method == "HEAD" ? std::string("GET") : ex->req.method;
    auto path = table.find(ex->req.path);
    const route* r = nullptr;
    if (path != table.end()) {
      auto m = path->second.find(verb);
      if (m != path->second.end()) r = &m->second;
    }
    if (!r) {
      answerRefused(ex->res, 404);
      return queue(c, *ex);
    }
    if (!r->hashes) {
      runGuarded(*r, ex->req, ex->res);
      return queue(c, *ex);
    }
    bool queued = hashing->submit(
        [&] {
          ex->handedOff = true;
          MHD_suspend_connection(c);
        },
        [r, ex, c](bool run) {
          if (run) {
            runGuarded(*r, ex->req, ex->res);
          } else {
            ex->res = {};
            ex->res.set_header("Retry-After", "1");
            answer(ex->res, 503, json{{"error", "服务繁忙，请稍后再试"}});
          }
          MHD_resume_connection(c);
        });
    if (queued) return MHD_YES;
    ex->res.set_header("Retry-After", "1");
    answer(ex->res, 503, json{{"error", "服务繁忙，请稍后再试"}});
    return queue(c, *ex);
  }

  static MHD_Result onRequestThunk(void* self, MHD_Connection* c, const char* url, const char* method,
                                   const char* /*version*/, const char* data, std::size_t* size, void** state) {
    return static_cast<impl*>(self)->onRequest(c, url, method, data, size, state);
  }

  static void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<exchange*>(*state);
    *state = nullptr;
  }

  void shutdown() {
    {
      std::lock_guard lock(runMu);
      if (stopped) return;
      stopped = true;
    }
    runCv.notify_all();
    // Suspended connections must be resumed before the daemon stops: the pool answers what it holds.
    if (hashing) hashing->stop();
    if (daemon) MHD_stop_daemon(daemon);
    daemon = nullptr;
  }
};

server::~server() {
  stop();
}

Result<std::unique_ptr<server>> server::bind(accounts& store, const serverOptions& options, monitor* printers) {
  std::unique_ptr<server> s(new server());
  s->p_ = std::make_unique<impl>();
  auto& p = *s->p_;
  p.store = &store;
  p.printers = printers;
  p.log = options.log;
  p.peerAddress = options.peerAddress;
  bool tls = !options.tlsCert.empty() || !options.tlsKey.empty();
  if (tls) {
    if (options.tlsCert.empty() || options.tlsKey.empty()) return fail("--tls-cert 与 --tls-key 需要同时给出");
    auto cert = readText(options.tlsCert), key = readText(options.tlsKey);
    if (!cert || !key || cert->empty() || key->empty()) return fail("无法读取 TLS 证书或私钥");
    p.tlsCert = std::move(*cert);
    p.tlsKey = std::move(*key);
  }
  p.routes();
  MHD_socket fd = listenOn(options.host, options.port, &s->port_);
  if (fd == MHD_INVALID_SOCKET) {
    return fail(options.port == 0 ? "无法监听 " + options.host
                                  : "无法监听 " + options.host + ":" + std::to_string(options.port));
  }
  p.hashing = std::make_unique<hashPool>(kHashers, kHashQueue);
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | pollingFlag() | MHD_ALLOW_SUSPEND_RESUME;
  if (tls) flags |= MHD_USE_TLS;
  std::vector<MHD_OptionItem> o = {
      {MHD_OPTION_LISTEN_SOCKET, static_cast<intptr_t>(fd), nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(kHeaderMemory), nullptr},
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT, kPerAddress, nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, kConnections, nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&impl::onCompleted), nullptr},
  };
  if (tls) {
    o.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, p.tlsCert.data()});
    o.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, p.tlsKey.data()});
  }
  o.push_back({MHD_OPTION_END, 0, nullptr});
  p.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &impl::onRequestThunk, &p, MHD_OPTION_ARRAY, o.data(),
                              MHD_OPTION_END);
  if (!p.daemon) {
    closeSocket(fd);
    p.hashing->stop();
    return fail(tls ? "无法读取 TLS 证书或私钥" : "无法启动账号服务");
  }
  return s;
}

Result<void> server::run() {
  std::unique_lock lock(p_->runMu);
  p_->running = true;
  p_->runCv.notify_all();
  p_->runCv.wait(lock, [this] { return p_->stopped; });
  return {};
}

void server::waitUntilRunning() const {
  std::unique_lock lock(p_->runMu);
  p_->runCv.wait(lock, [this] { return p_->running || p_->stopped; });
}

void server::stop() {
  if (p_) p_->shutdown();
}

}  // namespace sf::service
