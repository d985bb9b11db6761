#include "service/lan_link.h"

#include <mosquitto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "service/lan_report.h"

namespace sf::service::lan {

namespace {

using json = nlohmann::json;
using clock = std::chrono::steady_clock;

// How long one turn of the connection's loop waits for traffic: also how soon the link notices it must stop.
constexpr int kLoopMillis = 200;
// A connection's full-status requests while the full status has not come, and the wait between them.
constexpr int kFullStatusAsks = 3;
constexpr auto kFullStatusWait = std::chrono::seconds(3);
// How long a connection attempt may take up to the printer's answer to CONNECT.
constexpr auto kConnectLimit = std::chrono::seconds(10);

void initLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

int verifyCallback(int ok, X509_STORE_CTX* store);

}  // namespace

struct printerLink::impl {
  linkTarget target;
  linkTimings timings;
  std::string reportTopic, requestTopic;

  mutable std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  bool connected = false;
  bool everHeard = false;
  bool connack = false;  // this attempt got an answer to CONNECT
  int verifyError = 0;   // this attempt's certificate error (X509_V_ERR_*)
  linkProblem problem = linkProblem::none;
  clock::time_point lastHeard{}, lastPushall{};
  json merged = json::object();
  std::set<std::string> pending;                 // sequence ids of commands awaiting their answer
  std::map<std::string, commandAnswer> answers;  // answers to pending commands
  std::uint64_t sequence = 0;
  int asked = 0;  // full-status requests on this connection

  mosquitto* m = nullptr;
  SSL_CTX* ctx = nullptr;
  std::thread worker;

  bool liveLocked() const { return connected && everHeard && clock::now() - lastHeard <= 2 * timings.keepAlive; }

  // The printer's full status has arrived: its state and the spools it carries.
  bool fullStatus() const {
    return everHeard && merged.contains("gcode_state") && (merged.contains("ams") || merged.contains("vt_tray"));
  }

  void askFullStatus() {
    ++asked;
    static const std::string body =
        R"({"pushing":{"sequence_id":"0","command":"pushall","version":1,"push_target":1}})";
    mosquitto_publish(m, nullptr, requestTopic.c_str(), static_cast<int>(body.size()), body.data(), 0, false);
    lastPushall = clock::now();
  }

  static void onConnect(mosquitto* m, void* obj, int rc) {
    auto* p = static_cast<impl*>(obj);
    {
      std::lock_guard lock(p->mu);
      p->connack = true;
      if (rc == 0) {
        p->connected = true;
        p->asked = 0;
        if (p->problem != linkProblem::none) p->problem = linkProblem::noAnswer;
      } else {
        // MQTT 3.1.1: 4 bad user name or password, 5 not authorised. The printer answers a wrong access
        // code with 5.
        p->problem = rc == 4 || rc == 5 ? linkProblem::accessCode : linkProblem::refused;
      }
    }
    p->cv.notify_all();
    if (rc != 0) return;
    mosquitto_subscribe(m, nullptr, p->reportTopic.c_str(), 0);
    std::lock_guard lock(p->mu);
    p->askFullStatus();
  }

  static void onDisconnect(mosquitto*, void* obj, int) {
    auto* p = static_cast<impl*>(obj);
    {
      std::lock_guard lock(p->mu);
      p->connected = false;
    }
    p->cv.notify_all();
  }

  static void onMessage(mosquitto*, void* obj, const mosquitto_message* msg) {
    auto* p = static_cast<impl*>(obj);
    if (!msg->topic || p->reportTopic != msg->topic || msg->payloadlen <= 0) return;
    auto print = readPrint(std::string_view(static_cast<const char*>(msg->payload), msg->payloadlen));
    if (!print) return;  // unreadable: dropped, the printer stays
    {
      std::lock_guard lock(p->mu);
      p->lastHeard = clock::now();
      if (auto a = answerOf(*print)) {
        if (p->pending.contains(a->sequence)) p->answers[a->sequence] = std::move(*a);
      } else {
        mergePush(p->merged, *print);
        p->everHeard = true;
        p->problem = linkProblem::none;
      }
    }
    p->cv.notify_all();
  }

  bool shouldStop() {
    std::lock_guard lock(mu);
    return stopping;
  }

  // One connection attempt and, once connected, its life.
  void attempt() {
    {
      std::lock_guard lock(mu);
      connack = false;
      verifyError = 0;
    }
    bool wasConnected = false;
    auto started = clock::now();
    int rc = mosquitto_connect_async(m, target.host.c_str(), target.port, static_cast<int>(timings.keepAlive.count()));
    if (rc == MOSQ_ERR_SUCCESS) {
      while (!shouldStop()) {
        rc = mosquitto_loop(m, kLoopMillis, 1);
        if (rc != MOSQ_ERR_SUCCESS) break;
        std::lock_guard lock(mu);
        wasConnected = wasConnected || connected;
        // libmosquitto keeps waiting on a TLS connection whose TCP connection was refused (it takes the
        // socket's error for "try again"), so an attempt that got no answer to CONNECT in time is given up.
        if (!connack && clock::now() - started > kConnectLimit) break;
        // A printer that says nothing for a keep-alive is asked for its full status, at most that often. One
        // whose full status has not come (the request may have been lost) is asked again a few times.
        auto now = clock::now();
        bool silent = now - lastHeard > timings.keepAlive && now - lastPushall > timings.keepAlive;
        bool partial = !fullStatus() && asked < kFullStatusAsks && now - lastPushall > kFullStatusWait;
        if (connected && (silent || partial)) askFullStatus();
      }
    }
    mosquitto_disconnect(m);
    std::lock_guard lock(mu);
    connected = false;
    if (verifyError != 0) {
      problem = verifyError == X509_V_ERR_HOSTNAME_MISMATCH ? linkProblem::certificateName
                                                            : linkProblem::certificateAuthority;
    } else if (!connack && !wasConnected) {
      problem = linkProblem::unreachable;
    }
    cv.notify_all();
  }

  void run() {
    int failures = 0;
    while (!shouldStop()) {
      attempt();
      std::unique_lock lock(mu);
      if (stopping) break;
      // 1, 2, 4, ... seconds, up to the longest wait; a link that was heard starts again at one second.
      auto delay = std::chrono::seconds(1) * (1LL << std::min(failures, 10));
      if (delay > timings.reconnectMax) delay = timings.reconnectMax;
      failures = everHeard && problem == linkProblem::none ? 0 : failures + 1;
      cv.wait_for(lock, delay, [&] { return stopping; });
    }
  }
};

namespace {

int verifyCallback(int ok, X509_STORE_CTX* store) {
  if (ok) return ok;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* p = ssl ? static_cast<printerLink::impl*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
  if (p) {
    std::lock_guard lock(p->mu);
    // The first error says most: a certificate for another serial from the right CA reports only the name.
    if (p->verifyError == 0) p->verifyError = X509_STORE_CTX_get_error(store);
  }
  return 0;
}

// The TLS context of one printer: TLS 1.2 or later, the peer verified against exactly the given CA
// certificates, and its name checked against the serial (the printer's certificate names its serial, not
// its address).
SSL_CTX* makeContext(const linkTarget& t, printerLink::impl* owner) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  BIO* bio = BIO_new_mem_buf(t.caPem.data(), static_cast<int>(t.caPem.size()));
  while (bio) {
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (!cert) break;
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
  }
  if (bio) BIO_free(bio);
  ERR_clear_error();
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, verifyCallback);
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  X509_VERIFY_PARAM_set1_host(param, t.serial.c_str(), t.serial.size());
  SSL_CTX_set_app_data(ctx, owner);
  return ctx;
}

}  // namespace

printerLink::printerLink(linkTarget target, linkTimings timings) : p_(std::make_unique<impl>()) {
  initLibrary();
  p_->target = std::move(target);
  p_->timings = timings;
  p_->reportTopic = "device/" + p_->target.serial + "/report";
  p_->requestTopic = "device/" + p_->target.serial + "/request";
  p_->problem = linkProblem::unreachable;
  p_->m = mosquitto_new(nullptr, true, p_.get());
  p_->ctx = makeContext(p_->target, p_.get());
  if (!p_->m || !p_->ctx) return;  // no memory: the link stays unreachable
  mosquitto_threaded_set(p_->m, true);
  mosquitto_int_option(p_->m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_int_option(p_->m, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
  mosquitto_void_option(p_->m, MOSQ_OPT_SSL_CTX, p_->ctx);
  mosquitto_username_pw_set(p_->m, "bblp", p_->target.accessCode.c_str());
  mosquitto_connect_callback_set(p_->m, impl::onConnect);
  mosquitto_disconnect_callback_set(p_->m, impl::onDisconnect);
  mosquitto_message_callback_set(p_->m, impl::onMessage);
  p_->worker = std::thread([p = p_.get()] { p->run(); });
}

printerLink::~printerLink() {
  {
    std::lock_guard lock(p_->mu);
    p_->stopping = true;
  }
  p_->cv.notify_all();
  if (p_->worker.joinable()) p_->worker.join();
  if (p_->m) mosquitto_destroy(p_->m);
  if (p_->ctx) SSL_CTX_free(p_->ctx);
}

const linkTarget& printerLink::target() const {
  return p_->target;
}

linkState printerLink::state() const {
  std::lock_guard lock(p_->mu);
  return linkState{p_->liveLocked(), p_->everHeard, p_->problem, p_->merged};
}

linkProblem printerLink::waitFirst(std::chrono::milliseconds limit) {
  std::unique_lock lock(p_->mu);
  // Heard means its state is known. Its full status (which carries the spools: the AMS block, the external
  // spool) is waited for until the limit, as pushes of changed members may come before it.
  auto heard = [&] { return p_->everHeard && p_->merged.contains("gcode_state"); };
  auto definite = [&] {
    auto pr = p_->problem;
    return p_->fullStatus() || pr == linkProblem::accessCode || pr == linkProblem::certificateAuthority ||
           pr == linkProblem::certificateName;
  };
  p_->cv.wait_for(lock, limit, definite);
  if (heard()) return linkProblem::none;
  if (p_->connected && p_->problem == linkProblem::unreachable) return linkProblem::noAnswer;
  return p_->problem;
}

commandOutcome printerLink::command(json print, const std::function<bool(const json&)>& reached,
                                    std::chrono::milliseconds limit, std::string* reason) {
  std::string seq;
  {
    std::lock_guard lock(p_->mu);
    if (!p_->liveLocked()) return commandOutcome::offline;
    seq = std::to_string(++p_->sequence);
    p_->pending.insert(seq);
  }
  print["sequence_id"] = seq;
  auto body = json{{"print", std::move(print)}}.dump();
  int rc =
      mosquitto_publish(p_->m, nullptr, p_->requestTopic.c_str(), static_cast<int>(body.size()), body.data(), 1, false);
  std::unique_lock lock(p_->mu);
  auto outcome = commandOutcome::offline;
  if (rc == MOSQ_ERR_SUCCESS) {
    auto deadline = clock::now() + limit;
    p_->cv.wait_until(lock, deadline, [&] { return p_->stopping || p_->answers.contains(seq) || reached(p_->merged); });
    // The printer answers before its next push shows the new state: give that push a moment, so the state
    // returned is the one the command caused.
    if (auto it = p_->answers.find(seq); it != p_->answers.end() && it->second.success)
      p_->cv.wait_until(lock, std::min(deadline, clock::now() + std::chrono::seconds(3)),
                        [&] { return p_->stopping || reached(p_->merged); });
    if (auto it = p_->answers.find(seq); it != p_->answers.end()) {
      outcome = it->second.success ? commandOutcome::accepted : commandOutcome::refused;
      if (reason) *reason = it->second.reason;
    } else {
      outcome = reached(p_->merged) ? commandOutcome::accepted : commandOutcome::unanswered;
    }
  }
  p_->pending.erase(seq);
  p_->answers.erase(seq);
  return outcome;
}

}  // namespace sf::service::lan
