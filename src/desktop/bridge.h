// The request bridge: the shell talks to the program's request handler the way a browser talks to a web
// server, but in process. Requests are built here (URL-encoded or multipart with streamed files), answered
// into an in-memory response, redirects are followed and downloads saved to the file the user chose.
// Stable interface: the window code builds on these declarations; add to them, do not change what is here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/error.h"
#include "desktop/model.h"
#include "http/body.h"
#include "http/headers.h"
#include "http/response.h"
#include "http/url.h"

namespace sf::desktop {

// Files of a multipart post: form field name -> local file paths (UTF-8). An entry with no paths still
// makes the post multipart.
using fileFields = http::values;

// The in-memory response writer handed to the handler.
class localResponse final : public http::responseWriter {
 public:
  explicit localResponse(http::bodyWriter* dest = nullptr) : dest(dest) {}

  http::headers& header() override { return header_; }
  // Only the first call sets the code.
  void writeHeader(int status) override;
  // A download (dest present, code 200, Content-Disposition set) goes to dest; anything else to data.
  Result<void> write(std::string_view bytes) override;

  const http::headers& header() const { return header_; }

  int code = 0;                   // 0 until set
  std::string data;               // the body, unless it went to dest
  http::bodyWriter* dest;         // receives the body of a download; null for page requests
  std::optional<Error> writeErr;  // the first error dest returned
  std::uint64_t streamed = 0;     // bytes that went to dest

 private:
  http::headers header_;
};

// What one background request carries.
struct desktopRequest {
  std::string method;  // "GET" or "POST"
  std::string path;    // path and query, beginning with "/"
  http::values values;
  fileFields files;
};

// Serves one request in process: path must be a local absolute path ("工作台操作地址无效" otherwise). The
// request carries the app's host name and session cookie. A POST with any file field is multipart, its body
// written by a separate task through a pipe; otherwise values go URL-encoded. A code of 400 or more fails
// with the answer's trimmed text; a failed write to dest fails with that error.
Result<localResponse> localRequest(app::app& a, std::string_view method, std::string_view path,
                                   const http::values& values, const fileFields& files, http::bodyWriter* dest);

struct navigation {
  std::string path;        // final path and query after redirects
  std::string markup;      // the HTML of the final page
  bool refused = false;    // the action said it was refused (its outcome header)
  bool offerOpen = false;  // the action's next page offers to open the output it made
};

// One request and the redirects it leads to (five at most: "页面跳转次数异常"); the final answer must be
// HTML ("操作未返回工作台页面").
Result<navigation> navigate(app::app& a, std::string_view method, std::string_view path, const http::values& values,
                            const fileFields& files);

// A download to target: written to a temporary file beside it, which is renamed over target only when the
// handler answered with a file; on every other path the temporary file is removed and target untouched.
// The failure of an answer without a file is the app's notice or "未能导出文件，请检查账号和文件状态"; a
// download shorter than its Content-Length (the handler failed mid-file) is not kept either.
Result<void> desktopSave(app::app& a, std::string_view method, std::string_view path, const http::values& values,
                         const fileFields& files, const std::filesystem::path& target);

// The result a background request hands back to the window.
struct outcome {
  bool askOpen = false;  // the action offered to open the output it made
  std::string path;      // the window's new route
  std::string markup;
  std::shared_ptr<desktopPage> page;
  std::optional<Error> err;
  bool saved = false;  // a download was written to its file
};

// The body of the background task, window-free: optionally restores the saved session first, then saves a
// download (target not empty) or navigates and builds the page model.
outcome perform(app::app& a, const desktopRequest& r, const std::filesystem::path& target, bool restore);

}  // namespace sf::desktop
