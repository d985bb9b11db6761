// The HTTP client on Linux: libcurl, one easy handle per request.
#include "platform/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace sf::platform {

namespace {

struct sink {
  std::string* body;
  std::size_t limit;
  bool capped = false;  // the answer went past the limit and reading stopped on purpose
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* s = static_cast<sink*>(user);
  auto n = size * count;
  auto room = s->limit - s->body->size();
  if (n > room) {
    s->body->append(data, room);
    s->capped = true;
    return 0;  // stops the transfer; the rest of the answer is never read
  }
  s->body->append(data, n);
  return n;
}

struct easyHandle {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  ~easyHandle() {
    curl_slist_free_all(headers);
    if (h) curl_easy_cleanup(h);
  }
};

}  // namespace

Result<httpResponse> httpSend(const httpRequest& request) {
  auto url = TRY(checkUrl(request.url));
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  easyHandle e;
  if (!e.h) return fail("无法创建网络请求");
  httpResponse out;
  sink s{&out.body, request.maxBody};
  char errors[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(e.h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e.h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e.h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e.h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limit.count()));
  curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limit.count()));
  curl_easy_setopt(e.h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(e.h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e.h, CURLOPT_SSL_VERIFYHOST, 2L);
  // The proxy is chosen by us (loopback never proxied); an empty string also stops libcurl reading the
  // environment on its own.
  auto proxy = proxyFor(url);
  curl_easy_setopt(e.h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(e.h, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(e.h, CURLOPT_ACCEPT_ENCODING, "");

  for (const auto& [name, value] : request.headers)
    e.headers = curl_slist_append(e.headers, (name + ": " + value).c_str());
  // No "Expect: 100-continue" round trip for bodies.
  e.headers = curl_slist_append(e.headers, "Expect:");
  curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);

  if (request.body) {
    curl_easy_setopt(e.h, CURLOPT_POST, 1L);
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  if (request.method != "GET" && request.method != "POST")
    curl_easy_setopt(e.h, CURLOPT_CUSTOMREQUEST, request.method.c_str());

  auto rc = curl_easy_perform(e.h);
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && s.capped)) {
    if (rc == CURLE_OPERATION_TIMEDOUT) return fail("请求超时（" + std::to_string(request.limit.count()) + " 毫秒）");
    std::string why = errors[0] ? errors : curl_easy_strerror(rc);
    return fail(why);
  }
  long status = 0;
  curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &status);
  out.status = static_cast<int>(status);
  char* type = nullptr;
  if (curl_easy_getinfo(e.h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) out.contentType = type;
  return out;
}

}  // namespace sf::platform
