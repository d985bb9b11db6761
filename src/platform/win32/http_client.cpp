// The HTTP client on Windows: WinHTTP in synchronous mode. WinHTTP's timeouts apply per phase, so every
// phase gets at most the time left of the overall limit, and a watchdog closes the request handle at the
// deadline (closing a handle is WinHTTP's way to cancel a blocked call).
#include "platform/win32/winutil.h"

#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/http_client.h"

#ifndef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
#define WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 0x00002000
#endif

namespace sf::platform {

namespace {

using clock = std::chrono::steady_clock;

struct handle {
  HINTERNET h = nullptr;
  handle() = default;
  explicit handle(HINTERNET x) : h(x) {}
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;
  ~handle() {
    if (h) WinHttpCloseHandle(h);
  }
};

std::string winhttpMessage(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "请求超时";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "无法解析服务器名称";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "无法连接到服务器";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "连接被中断";
    case ERROR_WINHTTP_SECURE_FAILURE: return "安全连接失败（证书或 TLS 版本）";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "服务器的回答无效";
    default: break;
  }
  return win::systemMessage(code) + "（" + std::to_string(code) + "）";
}

// "http://host:port/" -> "host:port", the form WinHTTP takes for a named proxy.
std::wstring proxyName(std::string proxy) {
  if (auto sep = proxy.find("://"); sep != std::string::npos) proxy.erase(0, sep + 3);
  if (auto at = proxy.rfind('@'); at != std::string::npos) proxy.erase(0, at + 1);
  if (auto slash = proxy.find('/'); slash != std::string::npos) proxy.resize(slash);
  return win::toWide(proxy);
}

// Closes the request handle when the deadline passes before the exchange is over.
class watchdog {
 public:
  watchdog(HINTERNET request, clock::time_point deadline) : request_(request) {
    thread_ = std::thread([this, deadline] {
      std::unique_lock lock(mu_);
      if (!cv_.wait_until(lock, deadline, [this] { return done_; })) {
        fired_ = true;
        lock.unlock();  // closing may wait for the blocked call; finish() must not wait for us meanwhile
        WinHttpCloseHandle(request_);
      }
    });
  }
  ~watchdog() { finish(); }
  // Ends the watch; true when the watchdog had already closed the handle.
  bool finish() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }
  bool fired() {
    std::lock_guard lock(mu_);
    return fired_;
  }

 private:
  HINTERNET request_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace

Result<httpResponse> httpSend(const httpRequest& request) {
  auto url = TRY(checkUrl(request.url));
  auto start = clock::now();
  auto deadline = start + request.limit;
  auto timeoutError = [&] { return fail("请求超时（" + std::to_string(request.limit.count()) + " 毫秒）"); };
  auto left = [&]() -> int {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    return ms < 1 ? 0 : static_cast<int>(ms);
  };
  auto failure = [&](DWORD code) -> std::unexpected<Error> {
    if (code == ERROR_WINHTTP_TIMEOUT || code == ERROR_WINHTTP_OPERATION_CANCELLED || left() == 0)
      return timeoutError();
    return fail(winhttpMessage(code), static_cast<int>(code));
  };

  auto proxy = proxyFor(url);
  std::wstring proxyW = proxyName(proxy);
  handle session(proxy.empty()
                     ? WinHttpOpen(L"Swapforge", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0)
                     : WinHttpOpen(L"Swapforge", WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxyW.c_str(),
                                   WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.h) return failure(GetLastError());
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    // Systems without TLS 1.3 in WinHTTP refuse the combined flag; TLS 1.2 alone is still the floor.
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }

  handle connection(WinHttpConnect(session.h, win::toWide(url.host).c_str(), static_cast<INTERNET_PORT>(url.port), 0));
  if (!connection.h) return failure(GetLastError());

  auto afterScheme = std::string_view(request.url).substr(request.url.find("://") + 3);
  auto pathStart = afterScheme.find_first_of("/?");
  std::string path = pathStart == std::string_view::npos ? "/" : std::string(afterScheme.substr(pathStart));
  if (auto hash = path.find('#'); hash != std::string::npos) path.resize(hash);
  if (path.front() == '?') path.insert(0, "/");

  HINTERNET raw = WinHttpOpenRequest(connection.h, win::toWide(request.method).c_str(), win::toWide(path).c_str(),
                                     nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0);
  if (!raw) return failure(GetLastError());
  watchdog guard(raw, deadline);
  // The handle is closed here unless the watchdog already did.
  struct closer {
    watchdog& g;
    HINTERNET h;
    ~closer() {
      if (!g.finish()) WinHttpCloseHandle(h);
    }
  } close{guard, raw};

  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(raw, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  int t = left();
  if (t == 0) return timeoutError();
  if (!WinHttpSetTimeouts(raw, t, t, t, t)) return failure(GetLastError());

  std::wstring headers;
  for (const auto& [name, value] : request.headers) headers += win::toWide(name + ": " + value + "\r\n");
  const void* body = request.body ? request.body->data() : WINHTTP_NO_REQUEST_DATA;
  auto size = static_cast<DWORD>(request.body ? request.body->size() : 0);
  if (!WinHttpSendRequest(raw, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          headers.empty() ? 0 : static_cast<DWORD>(-1L), const_cast<void*>(body), size, size, 0))
    return failure(GetLastError());

  auto setReceive = [&]() -> bool {
    DWORD ms = static_cast<DWORD>(left());
    if (ms == 0) return false;
    WinHttpSetOption(raw, WINHTTP_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms);
    WinHttpSetOption(raw, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &ms, sizeof ms);
    return true;
  };
  if (!setReceive()) return timeoutError();
  if (!WinHttpReceiveResponse(raw, nullptr)) return failure(GetLastError());

  httpResponse out;
  DWORD status = 0, statusSize = sizeof status;
  if (!WinHttpQueryHeaders(raw, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &statusSize, WINHTTP_NO_HEADER_INDEX))
    return failure(GetLastError());
  out.status = static_cast<int>(status);
  wchar_t type[512];
  DWORD typeSize = sizeof type;
  if (WinHttpQueryHeaders(raw, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX, type, &typeSize,
                          WINHTTP_NO_HEADER_INDEX))
    out.contentType = win::toUtf8(std::wstring_view(type, typeSize / sizeof(wchar_t)));

  char buf[16384];
  while (out.body.size() < request.maxBody) {
    if (!setReceive()) return timeoutError();
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof buf, request.maxBody - out.body.size()));
    DWORD got = 0;
    if (!WinHttpReadData(raw, buf, want, &got)) return failure(GetLastError());
    if (got == 0) break;
    out.body.append(buf, got);
  }
  if (guard.fired()) return timeoutError();
  return out;
}

}  // namespace sf::platform
