/*
 * Answers a request with a file's content, whole or in part. serveFile opens the file and finds
 * its date and name; serveContent then settles the conditional headers, the content type, the size
 * and the ranges, in that order, before it sends the status and the body. A step that ends early
 * writes a complete answer of its own. The Range header reaches parseRange only through
 * checkPreconditions, which empties it when If-Range no longer holds. The file is read by
 * position, so sniffing its start does not move where copying begins.
 */
#include "http/serve.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "base/numeric.h"
#include "base/utf8.h"
#include "http/body.h"
#include "http/multipart_writer.h"
#include "http/request.h"
#include "http/response.h"
#include "http/sniff.h"
#include "platform/paths.h"

namespace sf::http {

namespace {

// none means that the header is missing or cannot be applied, so it has no say. yes lets the
// request go on; no ends it or, for If-Range, drops the range.
enum class cond { none, yes, no };

constexpr std::string_view kInvalidRange = "invalid range";
constexpr std::string_view kNoOverlap = "invalid range: failed to overlap";

// Skips one entity tag ("x" or W/"x") of a list; false when the text is not one.
bool skipETag(std::string_view& s) {
  s = trimSpace(s);
  if (s.starts_with("W/")) s.remove_prefix(2);
  if (s.size() < 2 || s[0] != '"') return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      // Leaves s just after the closing quote, so that the list walk goes on from the comma.
      s.remove_prefix(i + 1);
      return true;
    }
    if (!(c == 0x21 || (c >= 0x23 && c <= 0x7e) || c >= 0x80)) return false;
  }
  return false;
}

// Whether a list of entity tags holds "*". Our files carry no tag, so no real tag ever matches.
bool listHasStar(std::string_view list) {
  // For the list "a", * the loop skips the tag, then the comma, and finds the star. Text that is
  // neither tag, comma nor star ends the search with false.
  for (;;) {
    list = trimSpace(list);
    if (list.empty()) return false;
    if (list[0] == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (list[0] == '*') return true;
    if (!skipETag(list)) return false;
  }
}

bool isZero(std::optional<sysSeconds> t) {
  // A time of 0 counts as no time, which switches off Last-Modified and the date checks.
  return !t || t->time_since_epoch().count() == 0;
}

cond checkIfMatch(const request& r) {
  auto im = r.header.get("If-Match");
  if (im.empty()) return cond::none;
  return listHasStar(im) ? cond::yes : cond::no;
}

cond checkIfUnmodifiedSince(const request& r, std::optional<sysSeconds> modtime) {
  auto ius = r.header.get("If-Unmodified-Since");
  if (ius.empty() || isZero(modtime)) return cond::none;
  auto t = parseHttpTime(ius);
  if (!t) return cond::none;
  return *modtime <= *t ? cond::yes : cond::no;
}

cond checkIfNoneMatch(const request& r) {
  auto inm = r.header.get("If-None-Match");
  if (inm.empty()) return cond::none;
  return listHasStar(inm) ? cond::no : cond::yes;
}

cond checkIfModifiedSince(const request& r, std::optional<sysSeconds> modtime) {
  if (r.method != "GET" && r.method != "HEAD") return cond::none;
  auto ims = r.header.get("If-Modified-Since");
  if (ims.empty() || isZero(modtime)) return cond::none;
  auto t = parseHttpTime(ims);
  if (!t) return cond::none;
  // Equal dates mean that the client's copy is current. This is the usual case, as clients send
  // back the Last-Modified they were given.
  return *modtime <= *t ? cond::no : cond::yes;
}

cond checkIfRange(const request& r, std::optional<sysSeconds> modtime) {
  if (r.method != "GET" && r.method != "HEAD") return cond::none;
  auto ir = r.header.get("If-Range");
  if (ir.empty()) return cond::none;
  // skipETag consumes what it reads, so it works on a copy; ir is still needed whole for the date.
  std::string_view probe = ir;
  if (skipETag(probe)) return cond::no;  // an entity tag never matches
  if (isZero(modtime)) return cond::no;
  auto t = parseHttpTime(ir);
  // The dates must be equal, not merely in order: a range from a different version of the file
  // would not fit the part the client already holds.
  return t && *t == *modtime ? cond::yes : cond::no;
}

void writeNotModified(responseWriter& w) {
  auto& h = w.header();
  // A 304 has no body, so the headers that describe one are removed.
  h.del("Content-Type");
  h.del("Content-Length");
  h.del("Content-Encoding");
  w.writeHeader(304);
}

// Applies the conditional headers; true when the answer is complete. rangeHeader keeps the Range header
// when it still applies.
bool checkPreconditions(responseWriter& w, const request& r, std::optional<sysSeconds> modtime,
                        std::string& rangeHeader) {
  auto c = checkIfMatch(r);
  // If-Unmodified-Since counts only when If-Match is absent. If-None-Match and If-Modified-Since
  // below pair up in the same way.
  if (c == cond::none) c = checkIfUnmodifiedSince(r, modtime);
  if (c == cond::no) {
    w.writeHeader(412);
    return true;
  }
  switch (checkIfNoneMatch(r)) {
    case cond::no:
      // For GET and HEAD a match means that the client's copy will do; for other methods it means
      // that the condition failed.
      if (r.method == "GET" || r.method == "HEAD") {
        writeNotModified(w);
      } else {
        w.writeHeader(412);
      }
      return true;
    case cond::none:
      if (checkIfModifiedSince(r, modtime) == cond::no) {
        writeNotModified(w);
        return true;
      }
      break;
    case cond::yes:
      break;
  }
  rangeHeader = r.header.get("Range");
  // An outdated range is dropped, not refused, so the client gets the whole file with 200.
  if (!rangeHeader.empty() && checkIfRange(r, modtime) == cond::no) rangeHeader.clear();
  return false;
}

std::string contentRange(const byteRange& ra, std::uint64_t size) {
  // Both positions are inclusive: start 0 with length 500 of 1000 bytes gives "bytes 0-499/1000".
  return "bytes " + std::to_string(ra.start) + "-" + std::to_string(ra.start + ra.length - 1) + "/" +
         std::to_string(size);
}

// A writer into the response body.
class responseBody final : public bodyWriter {
 public:
  explicit responseBody(responseWriter& w) : w_(w) {}
  Result<void> write(std::string_view bytes) override { return w_.write(bytes); }

 private:
  responseWriter& w_;
};

Result<void> copyRange(bodyWriter& out, platform::file& f, std::uint64_t start, std::uint64_t length) {
  std::vector<char> buf(kChunk);
  while (length > 0) {
    // The minimum is taken in 64 bits, so a long range is not cut off first where size_t is
    // smaller.
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), length));
    auto k = TRY(f.readAt(start, buf.data(), want));
    // The file ended while bytes were still due, for example because it shrank after its size was
    // read. Without this test the loop would never finish.
    if (k == 0) return fail("文件读取不完整");
    TRY(out.write(std::string_view(buf.data(), k)));
    start += k;
    length -= k;
  }
  return {};
}

Result<void> writeRanges(multipartWriter& mw, bodyWriter* data, platform::file* f, const std::vector<byteRange>& ranges,
                         const std::string& ctype, std::uint64_t size) {
  // Runs twice for one answer: first with data and f null, which writes just the part headers and
  // the closing boundary into a counter, then with the file. Both runs must produce framing of the
  // same length, or Content-Length would be wrong.
  for (auto& ra : ranges) {
    headers h;
    h.set("Content-Range", contentRange(ra, size));
    h.set("Content-Type", ctype);
    TRY(mw.createPart(h));
    if (f) TRY(copyRange(*data, *f, ra.start, ra.length));
  }
  return mw.close();
}

void serveError(responseWriter& w, std::string_view message, int code) {
  // The message is sent as plain text, so an encoding set for the file must not stay on it.
  w.header().del("Content-Encoding");
  writeError(w, message, code);
}

}  // namespace

std::string typeByExtension(std::string_view ext) {
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {".3mf", "application/vnd.ms-package.3dmanufacturing-3dmodel+xml"},
      {".avif", "image/avif"},
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
      {".zip", "application/zip"},
  };
  // The keys are lower case and include the dot, so ".PNG" finds ".png" while "png" finds nothing.
  auto it = kTypes.find(base::lowerASCII(ext));
  return it == kTypes.end() ? std::string() : it->second;
}

Result<std::vector<byteRange>> parseRange(std::string_view s, std::uint64_t usize) {
  std::vector<byteRange> ranges;
  if (s.empty()) return ranges;
  if (!s.starts_with("bytes=")) return fail(std::string(kInvalidRange));
  auto size = static_cast<std::int64_t>(usize);
  bool noOverlap = false;
  std::string_view list = s.substr(6);
  for (bool more = true; more;) {
    auto comma = list.find(',');
    auto ra = trimSpace(list.substr(0, comma));
    more = comma != std::string_view::npos;
    if (more) list = list.substr(comma + 1);
    // Empty items are passed over, as in "bytes=0-1,,5-6".
    if (ra.empty()) continue;
    auto dash = ra.find('-');
    if (dash == std::string_view::npos) return fail(std::string(kInvalidRange));
    auto start = trimSpace(ra.substr(0, dash));
    auto end = trimSpace(ra.substr(dash + 1));
    byteRange r;
    if (start.empty()) {
      // "-n": the last n bytes.
      if (end.empty() || end[0] == '-') return fail(std::string(kInvalidRange));
      auto n = base::parseInteger(end);
      if (!n || *n < 0) return fail(std::string(kInvalidRange));
      // With 1000 bytes, "-200" gives start 800 and length 200, and "-5000" is cut to the whole
      // content.
      auto i = std::min(*n, size);
      r.start = static_cast<std::uint64_t>(size - i);
      r.length = static_cast<std::uint64_t>(i);
    } else {
      auto i = base::parseInteger(start);
      if (!i || *i < 0) return fail(std::string(kInvalidRange));
      if (*i >= size) {
        // Begins after the content: does not overlap.
        noOverlap = true;
        continue;
      }
      r.start = static_cast<std::uint64_t>(*i);
      if (end.empty()) {
        r.length = static_cast<std::uint64_t>(size - *i);
      } else {
        auto e = base::parseInteger(end);
        if (!e || *i > *e) return fail(std::string(kInvalidRange));
        // With 1000 bytes, "900-2000" ends at 999 and gets length 999 - 900 + 1 = 100. size is at
        // least 1 here, because *i is below it.
        auto last = std::min(*e, size - 1);
        r.length = static_cast<std::uint64_t>(last - *i + 1);
      }
    }
    ranges.push_back(r);
  }
  // One range that fits is enough; those past the end are then left out. "bytes=" alone gives no
  // ranges and no error, so the file is served whole.
  if (noOverlap && ranges.empty()) return fail(std::string(kNoOverlap));
  return ranges;
}

void serveContent(responseWriter& w, const request& r, std::string_view name, std::optional<sysSeconds> modtime,
                  platform::file& content) {
  // Set before the conditions are checked, so that a 304 or 412 carries the date too.
  if (!isZero(modtime)) w.header().set("Last-Modified", formatHttpTime(*modtime));
  std::string rangeHeader;
  if (checkPreconditions(w, r, modtime, rangeHeader)) return;

  // Kept apart from the header, because a multipart answer replaces the header's type and repeats
  // this one in each part.
  std::string ctype;
  if (!w.header().has("Content-Type")) {
    auto dot = name.rfind('.');
    auto slash = name.find_last_of("/\\");
    // The dot must come after the last slash: "a.d/readme" has no extension and is sniffed.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
      ctype = typeByExtension(name.substr(dot));
    }
    if (ctype.empty()) {
      char buf[kSniffLen];
      auto n = content.readAt(0, buf, sizeof buf);
      if (!n) return serveError(w, n.error().message, 500);
      ctype = detectContentType(std::string_view(buf, *n));
    }
    w.header().set("Content-Type", ctype);
  } else {
    ctype = w.header().get("Content-Type");
  }

  auto sizeResult = content.size();
  if (!sizeResult) return serveError(w, sizeResult.error().message, 500);
  std::uint64_t size = *sizeResult;

  auto parsed = parseRange(rangeHeader, size);
  std::vector<byteRange> ranges;
  if (parsed) {
    ranges = std::move(*parsed);
  } else if (parsed.error().message == kNoOverlap && size == 0) {
    // Some clients add a Range header to every request; an empty file is simply served whole.
  } else {
    if (parsed.error().message == kNoOverlap) {
      w.header().set("Content-Range", "bytes */" + std::to_string(size));
    }
    return serveError(w, parsed.error().message, 416);
  }
  // With 100 bytes, "bytes=0-99,0-99" adds up to 200 and is answered with the plain file and 200.
  std::uint64_t total = 0;
  for (auto& ra : ranges) total += ra.length;
  if (total > size) ranges.clear();  // overlapping ranges asking for more than the file: serve it whole

  int code = 200;
  std::uint64_t sendSize = size;
  if (ranges.size() == 1) {
    code = 206;
    sendSize = ranges[0].length;
    w.header().set("Content-Range", contentRange(ranges[0], size));
  } else if (ranges.size() > 1) {
    countingWriter counter;
    multipartWriter sizing(counter);
    (void)writeRanges(sizing, nullptr, nullptr, ranges, ctype, size);
    // Framing plus file bytes: two ranges of 100 bytes with 300 bytes of framing make 500. This
    // holds only if the boundary of the trial writer is as long as that of mw below.
    sendSize = counter.count + total;
    code = 206;
  }
  responseBody body(w);
  multipartWriter mw(body);
  // The header must name the boundary of mw, which writes the real body, so mw has to exist before
  // the status is sent.
  if (ranges.size() > 1) w.header().set("Content-Type", "multipart/byteranges; boundary=" + mw.boundary());
  w.header().set("Accept-Ranges", "bytes");
  if (w.header().get("Content-Encoding").empty()) w.header().set("Content-Length", std::to_string(sendSize));
  w.writeHeader(code);
  // HEAD stops after the same status and headers that a GET would get.
  if (r.method == "HEAD") return;
  // A failed write means the receiver is gone; there is nobody left to tell.
  if (ranges.size() > 1) {
    (void)writeRanges(mw, &body, &content, ranges, ctype, size);
  } else {
    (void)copyRange(body, content, ranges.empty() ? 0 : ranges[0].start, sendSize);
  }
}

void serveFile(responseWriter& w, const request& r, const std::filesystem::path& p, std::string_view name) {
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) return notFound(w);
  auto f = platform::file::open(p, platform::openMode::read);
  if (!f) {
    // exists runs first and sets ec, so only a clear "not there" gives 404. A file that is there
    // but cannot be opened, or a lookup that fails, gives 500.
    if (!std::filesystem::exists(p, ec) && !ec) return notFound(w);
    return writeError(w, "500 Internal Server Error", 500);
  }
  std::optional<sysSeconds> modtime;
  auto ft = std::filesystem::last_write_time(p, ec);
  // HTTP dates have whole seconds: a file changed at 10.7 s counts as 10, so the date a client
  // sends back can compare equal. If the time cannot be read, modtime stays empty and the file is
  // still served.
  if (!ec) modtime = std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(ft));
  // Declared outside the if, because name only points into it and is needed until serveContent
  // returns.
  std::string fallback;
  if (name.empty()) {
    fallback = platform::fromPath(p.filename());
    name = fallback;
  }
  serveContent(w, r, name, modtime, *f);
}

}  // namespace sf::http
