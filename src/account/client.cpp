/*
 * Sends requests to the account service and turns each outcome into a JSON object or an Error.
 * call works on a copy of the shared settings, so the mutex is not held while source, the HTTP
 * request or explain runs, and configure may be called meanwhile. An answer that arrives goes to
 * readAnswer, which does no I/O and so can be given any status and body directly.
 */
#include "account/client.h"

#include <mutex>

#include "base/utf8.h"
#include "doc/json.h"
#include "doc/values.h"
#include "platform/http_client.h"

#ifndef SWAPFORGE_ACCOUNT_URL_VALUE
#define SWAPFORGE_ACCOUNT_URL_VALUE ""
#endif

namespace sf::account {

namespace {

std::mutex settingsMu;
clientSettings current{SWAPFORGE_ACCOUNT_URL_VALUE, platform::kHttpTimeLimit, {}, {}, {}};

bool isFalse(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  // A missing member or one of another type is not a refusal; it must be a JSON false.
  return it != o.end() && it->is_boolean() && !it->get<bool>();
}

// The service's answer to "bambu/code" counts only as an explicit acceptance: an HTML page, a bare false,
// a false flag or an error text mean the code was not requested.
bool codeRefused(std::string_view contentType, std::string_view answer, const std::optional<nlohmann::json>& object) {
  auto body = base::lowerASCII(base::trimSpace(answer));
  // The type is compared by its start because parameters such as a charset may follow it.
  if (!body.empty() && (base::lowerASCII(contentType).starts_with("text/html") || body.starts_with("<"))) return true;
  if (body == "false") return true;
  if (!object) return false;
  if (isFalse(*object, "ok") || isFalse(*object, "success") || isFalse(*object, "sent")) return true;
  return !doc::str(doc::at(*object, "error")).empty();
}

}  // namespace

std::string_view builtInBase() {
  return SWAPFORGE_ACCOUNT_URL_VALUE;
}

clientSettings settings() {
  std::lock_guard lock(settingsMu);
  return current;
}

void configure(std::string base, std::chrono::milliseconds limit) {
  configure(clientSettings{std::move(base), limit, {}, {}, {}});
}

void configure(clientSettings s) {
  if (!s.base.empty() && s.base.back() != '/') s.base += '/';
  std::lock_guard lock(settingsMu);
  current = std::move(s);
}

bool serviceIsLocal() {
  auto s = settings();
  if (!s.problem.empty()) return false;
  // A source counts as local without being asked, so this check does not start the service.
  if (s.source) return true;
  auto parts = platform::parseHttpUrl(s.base);
  return parts && platform::isLoopbackHost(parts->host);
}

void resetSettings() {
  configure(std::string(builtInBase()), platform::kHttpTimeLimit);
}

Error apiError(int code, std::string message) {
  return Error{std::move(message), code, errorKind::service};
}

Result<nlohmann::json> call(std::string_view path, std::string_view token, const std::optional<nlohmann::json>& body) {
  auto s = settings();
  if (!s.problem.empty()) return fail(s.problem);
  if (s.source) {
    auto base = s.source();
    if (!base) return fail("无法连接账号服务：" + base.error().message);
    s.base = std::move(*base);
    std::lock_guard lock(settingsMu);
    // The settings may have been replaced while source ran; a configuration without a source keeps
    // its own fixed address.
    if (current.source) current.base = s.base;  // for pages that show the address
  }
  if (s.base.empty()) return fail("无法连接账号服务：没有设置账号服务地址");
  platform::httpRequest req;
  req.url = s.base + "desktop/v1/" + std::string(path);
  req.limit = s.limit;
  req.maxBody = platform::kHttpBodyLimit;
  req.headers.emplace_back("Accept", "application/json");
  if (body) {
    req.method = "POST";
    req.body = TRY(doc::dumpJson(*body));
    req.headers.emplace_back("Content-Type", "application/json");
  }
  if (!token.empty()) req.headers.emplace_back("Authorization", "Bearer " + std::string(token));

  auto answer = platform::httpSend(req);
  // Which address was tried: a shop's PCs may name a shared service that has moved.
  if (!answer) {
    auto message =
        "无法连接账号服务，请检查网络、系统时间与根证书：" + answer.error().message + "（地址：" + s.base + "）";
    if (s.explain)
      if (auto more = s.explain(); !more.empty()) message += "。" + more;
    return fail(std::move(message));
  }
  return readAnswer(path, answer->status, answer->contentType, answer->body);
}

Result<nlohmann::json> readAnswer(std::string_view path, int status, std::string_view contentType,
                                  std::string_view body) {
  // Parsed before the status is looked at, because a failure carries its error text in the same
  // kind of object. A body that is no JSON object is not yet an error here.
  std::optional<nlohmann::json> object;
  {
    auto parsed = doc::parseJson(body);
    if (parsed && parsed->is_object()) object = std::move(*parsed);
  }
  if (status >= 200 && status <= 299) {
    if (path == "bambu/code") {
      if (codeRefused(contentType, body, object)) return fail("拓竹暂未确认验证码请求");
      // The content of an accepted answer is dropped, so callers learn of the acceptance from
      // success alone.
      return nlohmann::json::object();
    }
    if (!object) return fail("服务返回的内容无法识别");
    return std::move(*object);
  }
  std::string message = object ? doc::str(doc::at(*object, "error")) : std::string();
  // A 502 with an HTML body, for example, has no error text and is reported by its number.
  if (message.empty()) message = "服务请求失败（" + std::to_string(status) + "）";
  return fail(apiError(status, std::move(message)));
}

}  // namespace sf::account
