// The HTTP client on Windows: WinHTTP in asynchronous mode. WinHTTP's own timeouts apply per phase and a
// handle closed under a blocked synchronous call is not always honoured, so every step is started
// asynchronously and waited for with the time left of the overall limit; at the deadline the request
// handle is closed, which cancels whatever is pending.
#include "platform/win32/winutil.h"

#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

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
    case ERROR_WINHTTP_TIMEOUT:
      return "请求超时";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "无法解析服务器名称";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "无法连接到服务器";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "连接被中断";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "安全连接失败（证书或 TLS 版本）";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "服务器的回答无效";
    default:
      break;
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

// One exchange's state shared with WinHTTP's callback thread. The callback holds a reference until the
// request handle reports closing, so buffers WinHTTP may still write to outlive an abandoned call.
struct exchange {
  std::mutex mu;
  std::condition_variable cv;
  bool completed = false;  // the pending step finished (or failed)
  DWORD error = 0;         // its error, 0 on success
  DWORD length = 0;        // bytes read by a read step
  std::string body;        // the request body, kept until the request handle is gone
  std::vector<char> buf = std::vector<char>(16384);

  void finish(DWORD err, DWORD len) {
    {
      std::lock_guard lock(mu);
      completed = true;
      error = err;
      length = len;
    }
    cv.notify_all();
  }
  // Waits for the pending step; false at the deadline.
  bool wait(clock::time_point deadline) {
    std::unique_lock lock(mu);
    if (!cv.wait_until(lock, deadline, [this] { return completed; })) return false;
    completed = false;
    return true;
  }
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* holder = reinterpret_cast<std::shared_ptr<exchange>*>(context);
  if (holder == nullptr) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      (*holder)->finish(0, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      (*holder)->finish(0, length);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      DWORD err = info ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
      (*holder)->finish(err == 0 ? ERROR_WINHTTP_INTERNAL_ERROR : err, 0);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete holder;
      break;  // the last callback for the handle
    default:
      break;
  }
}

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
    return fail(errorKind::system, winhttpMessage(code), static_cast<int>(code));
  };

  auto proxy = proxyFor(url);
  std::wstring proxyW = proxyName(proxy);
  handle session(proxy.empty() ? WinHttpOpen(L"Swapforge", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC)
                               : WinHttpOpen(L"Swapforge", WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxyW.c_str(),
                                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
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
  auto x = std::make_shared<exchange>();
  auto* holder = new std::shared_ptr<exchange>(x);
  auto context = reinterpret_cast<DWORD_PTR>(holder);
  if (!WinHttpSetOption(raw, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
      WinHttpSetStatusCallback(raw, onStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    DWORD err = GetLastError();
    WinHttpCloseHandle(raw);
    delete holder;  // no callback was registered
    return failure(err);
  }
  // From here the callback owns `holder`; closing the handle (on every way out) ends it.
  struct closer {
    HINTERNET h;
    ~closer() { WinHttpCloseHandle(h); }
  } close{raw};

  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(raw, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  int t = left();
  if (t == 0) return timeoutError();
  if (!WinHttpSetTimeouts(raw, t, t, t, t)) return failure(GetLastError());

  // Starts one asynchronous step and waits for its completion until the deadline.
  auto step = [&](auto&& start) -> Result<void> {
    if (!start()) return failure(GetLastError());
    if (!x->wait(deadline)) return timeoutError();
    if (x->error != 0) return failure(x->error);
    return {};
  };

  std::wstring headers;
  for (const auto& [name, value] : request.headers) headers += win::toWide(name + ": " + value + "\r\n");
  if (request.body) x->body = *request.body;
  auto size = static_cast<DWORD>(x->body.size());
  void* body = request.body ? x->body.data() : WINHTTP_NO_REQUEST_DATA;
  TRY(step([&] {
    return WinHttpSendRequest(raw, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                              headers.empty() ? 0 : static_cast<DWORD>(-1L), body, size, size, context);
  }));
  TRY(step([&] { return WinHttpReceiveResponse(raw, nullptr); }));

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

  while (out.body.size() < request.maxBody) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(x->buf.size(), request.maxBody - out.body.size()));
    TRY(step([&] { return WinHttpReadData(raw, x->buf.data(), want, nullptr); }));
    if (x->length == 0) break;
    out.body.append(x->buf.data(), std::min<DWORD>(x->length, want));
  }
  return out;
}

}  // namespace sf::platform
