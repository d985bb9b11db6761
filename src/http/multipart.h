// Streaming reader of a multipart body (multipart/form-data): parts are read one after another straight
// from the body, in chunks, so a part of any size passes through a small buffer. Lines may end in CRLF or,
// when the first boundary line does, in LF alone.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/body.h"
#include "http/headers.h"

namespace sf::http {

inline constexpr std::string_view kFormTruncated = "表单数据不完整";
inline constexpr std::string_view kFormInvalid = "表单格式无效";

// The last element of a Windows or POSIX path ("C:\\a\\b.txt" and "a/b.txt" give "b.txt"); "" stays "".
std::string baseName(std::string_view path);

// As a bodyReader it reads the current part's body.
class multipartReader final : public bodyReader {
 public:
  // Borrows src for its lifetime. boundary is the Content-Type's "boundary" parameter.
  multipartReader(bodyReader& src, std::string boundary);

  // Moves to the next part, skipping what is left of the current one: true when a part is current, false
  // after the closing boundary. A body that ends before the closing boundary fails.
  Result<bool> next();

  // Of the current part.
  const headers& partHeader() const { return header_; }
  // The Content-Disposition "name" when it is form-data; "" otherwise.
  const std::string& formName() const { return formName_; }
  // The base name of the Content-Disposition "filename"; "" when there is none.
  const std::string& fileName() const { return fileName_; }
  // Reads the current part's body; 0 at its end.
  Result<std::size_t> read(char* buf, std::size_t n) override;

 private:
  struct scanResult {
    std::size_t n;  // body bytes that can be handed out now
    int state;      // 0: more may follow, 1: the boundary follows, 2: the body ended too early
  };

  std::string_view avail() const { return std::string_view(buf_.data() + head_, tail_ - head_); }
  Result<void> fill();
  Result<std::pair<std::string, bool>> readLine(std::size_t limit);
  Result<void> readPartHeader();
  bool isDelimiterLine(std::string_view line);
  bool isFinalBoundary(std::string_view line) const;
  int matchAfter(std::string_view buf, std::size_t prefix) const;
  scanResult scan(std::string_view buf, bool atStart) const;

  bodyReader* src_;
  std::vector<char> buf_;
  std::size_t head_ = 0, tail_ = 0;
  bool srcEof_ = false;

  std::string nl_ = "\r\n";
  std::string dashBoundary_;    // "--" + boundary
  std::string nlDashBoundary_;  // nl + "--" + boundary

  int partsRead_ = 0;
  bool inPart_ = false;
  bool finished_ = false;
  std::uint64_t partTotal_ = 0;
  std::size_t partAvail_ = 0;
  int partState_ = 0;
  headers header_;
  std::string formName_;
  std::string fileName_;
};

}  // namespace sf::http
