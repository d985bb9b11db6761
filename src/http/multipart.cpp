/*
 * Cuts a multipart body into parts while holding only a window of it in memory. fill() appends
 * source bytes to buf_, and the unread ones lie between head_ and tail_. next() works line by
 * line: it finds a boundary, reads the part's header and opens the part. read() then asks scan()
 * how many buffered bytes surely belong to the body and stops in front of the next boundary,
 * leaving that line for the following next().
 */
#include "http/multipart.h"

#include <algorithm>
#include <cstring>

#include "http/mediatype.h"

namespace sf::http {

namespace {

constexpr std::size_t kMaxLine = 64 * 1024;
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxHeaderLines = 1000;

std::string_view skipLinearSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view chompNewline(std::string_view s) {
  if (s.ends_with('\n')) s.remove_suffix(1);
  if (s.ends_with('\r')) s.remove_suffix(1);
  return s;
}

bool isSep(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

// Trailing separators go first, then a drive prefix, then everything up to the last separator:
// "C:\a\b\" gives "b". A path with nothing left, such as "/" or "C:", gives a single backslash.
std::string baseName(std::string_view path) {
  if (path.empty()) return "";
  while (!path.empty() && isSep(path.back())) path.remove_suffix(1);
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    path.remove_prefix(2);
  }
  auto last = path.find_last_of("/\\");
  if (last != std::string_view::npos) path.remove_prefix(last + 1);
  if (path.empty()) return "\\";
  return std::string(path);
}

multipartReader::multipartReader(bodyReader& src, std::string boundary)
    : src_(&src), buf_(2 * kChunk), dashBoundary_("--" + boundary), nlDashBoundary_("\r\n--" + boundary) {}

Result<void> multipartReader::fill() {
  if (srcEof_) return {};
  // Moving the unread bytes to the front makes room without growing, and waiting until the space
  // is worth it avoids a move on each call. Views taken from avail() are invalid after fill(), so
  // callers fetch them again.
  if (head_ > 0 && (tail_ == buf_.size() || head_ >= buf_.size() / 2)) {
    std::memmove(buf_.data(), buf_.data() + head_, tail_ - head_);
    tail_ -= head_;
    head_ = 0;
  }
  // There must be room to read into: a result of 0 bytes is taken as the end of the source.
  if (tail_ == buf_.size()) buf_.resize(buf_.size() * 2);
  auto k = TRY(src_->read(buf_.data() + tail_, buf_.size() - tail_));
  if (k == 0) srcEof_ = true;
  tail_ += k;
  return {};
}

// One line including its "\n"; the flag says the line ended with the body instead.
Result<std::pair<std::string, bool>> multipartReader::readLine(std::size_t limit) {
  std::size_t scanned = 0;
  for (;;) {
    auto a = avail();
    if (auto nl = a.find('\n', scanned); nl != std::string_view::npos) {
      std::string line(a.substr(0, nl + 1));
      head_ += nl + 1;
      return std::pair{std::move(line), false};
    }
    if (a.size() > limit) return fail(std::string(kFormInvalid));
    // Counted from head_, so it stays right when fill() moves the data, and bytes already searched
    // are not searched again.
    scanned = a.size();
    if (srcEof_) {
      std::string line(a);
      head_ = tail_;
      return std::pair{std::move(line), true};
    }
    TRY(fill());
  }
}

bool multipartReader::isDelimiterLine(std::string_view line) {
  if (!line.starts_with(dashBoundary_)) return false;
  auto rest = skipLinearSpace(line.substr(dashBoundary_.size()));
  // The first boundary line decides whether lines end in CRLF or in LF alone.
  if (partsRead_ == 0 && rest == "\n") {
    nl_ = "\n";
    nlDashBoundary_ = "\n" + dashBoundary_;
  }
  // Besides spaces and tabs, nothing but the line break may follow the boundary. After the first
  // boundary line the break must be the kind chosen there.
  return rest == nl_;
}

bool multipartReader::isFinalBoundary(std::string_view line) const {
  if (!line.starts_with(dashBoundary_) || !line.substr(dashBoundary_.size()).starts_with("--")) return false;
  auto rest = skipLinearSpace(line.substr(dashBoundary_.size() + 2));
  return rest.empty() || rest == nl_;
}

Result<void> multipartReader::readPartHeader() {
  header_ = headers();
  formName_.clear();
  fileName_.clear();
  std::size_t bytes = 0, lines = 0;
  std::string lastKey;
  for (;;) {
    auto [line, atEnd] = TRY(readLine(kMaxLine));
    if (atEnd) return fail(std::string(kFormTruncated));
    bytes += line.size();
    // Both limits apply to one part's header, and the blank line that ends it counts too.
    if (bytes > kMaxHeaderBytes || ++lines > kMaxHeaderLines) return fail(std::string(kFormInvalid));
    auto text = chompNewline(line);
    if (text.empty()) break;
    if (text[0] == ' ' || text[0] == '\t') {
      // A folded continuation of the previous header.
      if (lastKey.empty()) return fail(std::string(kFormInvalid));
      // A copy, because del() destroys the list that values() refers to. The text joins the latest
      // value of the header, and the list is stored again in its old order.
      auto all = header_.values(lastKey);
      all.back() += " " + std::string(trimSpace(text));
      header_.del(lastKey);
      for (auto& v : all) header_.add(lastKey, v);
      continue;
    }
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return fail(std::string(kFormInvalid));
    auto key = text.substr(0, colon);
    if (key.find_first_of(" \t") != std::string_view::npos) return fail(std::string(kFormInvalid));
    lastKey = canonicalKey(key);
    header_.add(lastKey, std::string(trimSpace(text.substr(colon + 1))));
  }
  // A malformed disposition leaves the part without a name, and form readers skip it.
  if (auto cd = parseMediaType(header_.get("Content-Disposition")); cd && cd->type == "form-data") {
    // Indexing adds an empty entry when the parameter is absent, so a missing name or filename
    // becomes "".
    formName_ = cd->params["name"];
    fileName_ = baseName(cd->params["filename"]);
  }
  return {};
}

Result<bool> multipartReader::next() {
  if (finished_) return false;
  if (inPart_) {
    char scratch[4096];
    // The unread rest of the part has to be consumed so that head_ stands at the boundary, where
    // the line reading below takes over.
    while (TRY(read(scratch, sizeof scratch)) > 0) {
    }
    inPart_ = false;
  }
  bool expectNewPart = false;
  for (;;) {
    auto [line, atEnd] = TRY(readLine(kMaxLine));
    if (atEnd && isFinalBoundary(line)) {
      finished_ = true;
      return false;
    }
    if (atEnd) return fail(std::string(kFormTruncated));
    if (isDelimiterLine(line)) {
      ++partsRead_;
      TRY(readPartHeader());
      inPart_ = true;
      partTotal_ = 0;
      partAvail_ = 0;
      partState_ = 0;
      return true;
    }
    if (isFinalBoundary(line)) {
      finished_ = true;
      return false;
    }
    if (expectNewPart) return fail(std::string(kFormInvalid));
    if (partsRead_ == 0) continue;  // preamble before the first boundary
    // read() stops before the line break that precedes a boundary, so after a part the first line
    // seen is usually just that break. It is accepted once; the next line must then be a boundary.
    if (line == nl_) {
      expectNewPart = true;  // the line break that belongs to the boundary after a part
      continue;
    }
    return fail(std::string(kFormInvalid));
  }
}

// Whether buf, which starts with a possible boundary of length prefix, really holds one: 1 yes, -1 no (it
// is body data), 0 more bytes are needed to tell.
int multipartReader::matchAfter(std::string_view buf, std::size_t prefix) const {
  if (buf.size() == prefix) return srcEof_ ? 1 : 0;
  char c = buf[prefix];
  // This is enough to end the body. The bytes stay in the buffer, and next() reads the whole line
  // and judges its form.
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return 1;
  if (c == '-') {
    if (buf.size() == prefix + 1) return srcEof_ ? -1 : 0;
    if (buf[prefix + 1] == '-') return 1;
  }
  return -1;
}

// How much of buf is surely part body. Everything before a possible start of the boundary is; a tail that
// could begin the boundary is held back until more bytes decide.
multipartReader::scanResult multipartReader::scan(std::string_view buf, bool atStart) const {
  // Once the source has ended, running out of data without a boundary means the body was cut
  // short.
  int ended = srcEof_ ? 2 : 0;
  if (atStart) {
    // An empty body: the boundary follows the part's header directly.
    if (buf.starts_with(dashBoundary_)) {
      switch (matchAfter(buf, dashBoundary_.size())) {
        case -1:
          return {dashBoundary_.size(), 0};
        case 0:
          return {0, 0};
        default:
          return {0, 1};
      }
    }
    // So far the buffer, which may be empty, is only the beginning of a boundary, so nothing can
    // be handed out yet.
    if (std::string_view(dashBoundary_).starts_with(buf)) return {0, ended};
  }
  // With boundary "B", "abc\r\n--B\r\n" matches at 3 and gives {3, 1}: the line break belongs to
  // the boundary and not to the body. In "abc\r\n--Bx" the match is plain data and is handed out
  // with the rest.
  if (auto i = buf.find(nlDashBoundary_); i != std::string_view::npos) {
    switch (matchAfter(buf.substr(i), nlDashBoundary_.size())) {
      case -1:
        return {i + nlDashBoundary_.size(), 0};
      case 0:
        return {i, 0};
      default:
        return {i, 1};
    }
  }
  if (std::string_view(nlDashBoundary_).starts_with(buf)) return {0, ended};
  // For "abc\r\n-" the last '\r' is at 3 and starts a possible boundary, so three bytes go out and
  // the tail waits. If the source has ended, the next scan sees the tail alone and reports state
  // 2.
  auto i = buf.rfind(nlDashBoundary_[0]);
  if (i != std::string_view::npos && std::string_view(nlDashBoundary_).starts_with(buf.substr(i))) return {i, 0};
  return {buf.size(), ended};
}

Result<std::size_t> multipartReader::read(char* buf, std::size_t n) {
  if (!inPart_ || n == 0) return 0;
  // Scans only when the bytes cleared earlier are used up and no end is known. Each round without
  // progress reads more; once the source has ended, scan() gives bytes or a final state, so the
  // loop ends.
  while (partAvail_ == 0 && partState_ == 0) {
    auto r = scan(avail(), partTotal_ == 0);
    partAvail_ = r.n;
    partState_ = r.state;
    if (partAvail_ == 0 && partState_ == 0) TRY(fill());
  }
  if (partAvail_ > 0) {
    auto k = std::min(n, partAvail_);
    std::memcpy(buf, buf_.data() + head_, k);
    head_ += k;
    partAvail_ -= k;
    partTotal_ += k;
    return k;
  }
  // Comes after the copy above, so the caller receives the bytes that did arrive before the
  // failure.
  if (partState_ == 2) return fail(std::string(kFormTruncated));
  return 0;
}

}  // namespace sf::http
