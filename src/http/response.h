// The response side: the writer interface every handler writes to, an in-memory writer, and the plain
// answers (errors, "404 page not found", redirects) written the way web servers write them.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "http/headers.h"

namespace sf::http {

class request;

class responseWriter {
 public:
  virtual ~responseWriter() = default;
  // The response headers; changes after the first write or writeHeader are not sent.
  virtual headers& header() = 0;
  // Sets the status; only the first call counts.
  virtual void writeHeader(int code) = 0;
  // Writes body bytes; the status becomes 200 if none was set.
  virtual Result<void> write(std::string_view bytes) = 0;
};

// Keeps everything in memory: for tests and small answers.
class memoryResponse : public responseWriter {
 public:
  headers& header() override { return header_; }
  void writeHeader(int code) override {
    if (code_ == 0) {
      code_ = code;
      sent_ = header_;
    }
  }
  Result<void> write(std::string_view bytes) override {
    writeHeader(200);
    body_.append(bytes);
    return {};
  }

  // 0 until a status or a byte was written.
  int code() const { return code_; }
  // The headers as they were when the status was written (the live map before that).
  const headers& sentHeader() const { return code_ == 0 ? header_ : sent_; }
  const std::string& body() const { return body_; }

 private:
  headers header_;
  headers sent_;
  int code_ = 0;
  std::string body_;
};

// "Not Found" for 404; "" for an unknown code.
std::string_view statusText(int code);

// A plain-text answer: the message and a line break, as "text/plain; charset=utf-8" with
// "X-Content-Type-Options: nosniff"; any Content-Length set before is dropped.
void writeError(responseWriter& w, std::string_view message, int code);

// 404 "404 page not found".
void notFound(responseWriter& w);

// A redirect to target (a path relative to the request's path is made absolute); a GET gets a short
// HTML body linking to it.
void redirect(responseWriter& w, const request& r, std::string_view target, int code);

}  // namespace sf::http
