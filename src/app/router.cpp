/*
 * Answers the browser's requests: browser checks host, cookie token and session expiry, then hands
 * a GET to the page renderer, a picture, a download or a listed asset, and the one POST path to
 * serveAction. Pictures and downloads share recordRequest, which either yields the loaded
 * documents or has already written the error answer, so its callers just return. serveAction
 * passes the parsed form to a.action and turns the result into a redirect, leaving a failure's
 * message in a.notice for the next page to show.
 */
#include "app/router.h"

#include <array>

#include "base/assets.h"
#include "base/base64.h"
#include "doc/values.h"
#include "http/mediatype.h"
#include "http/serve.h"
#include "http/sniff.h"
#include "library/catalog.h"
#include "platform/clock.h"
#include "platform/ids.h"
#include "production/book.h"
#include "store/documents.h"

namespace sf::app {

namespace {

// A request path must equal one of these before it is joined to "assets", so the page templates in
// the same asset table are not served.
constexpr std::array<std::string_view, 13> kAssetPaths = {
    "/style.css",       "/logo.png",       "/monitor-logo.png", "/monitor-a1.png", "/monitor-a1mini.png",
    "/monitor-a2l.png", "/monitor-h2.png", "/monitor-h3c.png",  "/monitor-p1.png", "/monitor-p2s.png",
    "/monitor-p3c.png", "/monitor-x1.png", "/monitor-x2d.png",
};

// The request body behind a limit: reading past it fails.
class limitedBody final : public http::bodyReader {
 public:
  limitedBody(std::unique_ptr<http::bodyReader> src, std::uint64_t limit)
      : src_(std::move(src)), limit_(*src_, limit) {}
  Result<std::size_t> read(char* buf, std::size_t n) override { return limit_.read(buf, n); }

 private:
  // Must stay declared before limit_, which is built from *src_: members are initialised in
  // declaration order.
  std::unique_ptr<http::bodyReader> src_;
  http::limitReader limit_;
};

void setFixedHeaders(http::headers& h) {
  h.set("Cache-Control", "no-store");
  h.set("Referrer-Policy", "no-referrer");
  h.set("X-Frame-Options", "DENY");
  h.set("X-Content-Type-Options", "nosniff");
  h.set("Content-Security-Policy",
        "default-src 'self'; script-src 'none'; object-src 'none'; style-src 'self' 'unsafe-inline'; "
        "frame-ancestors 'none'; form-action 'self'");
}

void serveAsset(http::responseWriter& w, std::string_view path) {
  auto data = base::asset("assets" + std::string(path));
  if (!data) return http::notFound(w);
  w.header().set("Content-Type", path == "/style.css" ? "text/css; charset=utf-8" : "image/png");
  w.header().set("Content-Length", std::to_string(data->size()));
  w.writeHeader(200);
  (void)w.write(*data);
}

// Steps shared by pictures and downloads: a signed-in user, a well-formed id and the documents.
std::optional<store::state> recordRequest(app& a, http::responseWriter& w, const std::string& id) {
  if (!a.work) {
    http::writeError(w, "请登录", 401);
    return std::nullopt;
  }
  // The id later selects the output file in serveDownload, so its form is checked before it is
  // used for a lookup or a path.
  if (!platform::isIdentifier(id)) {
    http::notFound(w);
    return std::nullopt;
  }
  auto s = store::load(a.work->home, a.work->dir);
  if (!s) {
    http::writeError(w, s.error().message, 500);
    return std::nullopt;
  }
  return std::move(*s);
}

void servePicture(app& a, http::responseWriter& w, http::request& r) {
  auto id = http::firstValue(r.query(), "id");
  auto s = recordRequest(a, w, id);
  if (!s) return;
  std::string text;
  // The product's own photo wins; the catalog preview is tried only when no product has this id or
  // its photo is empty.
  if (auto* product = doc::byID(doc::at(s->Book, "products"), id)) text = doc::text(doc::at(*product, "photo"));
  if (text.empty()) {
    if (auto* entry = library::catalogEntry(*s, id)) text = doc::text(doc::at(*entry, "preview"));
  }
  auto bytes = base::base64Decode(text);
  if (!bytes) return http::notFound(w);
  // The type comes from the decoded bytes, not from the record, and must be right because the
  // fixed "nosniff" header stops the browser from correcting it.
  auto type = http::detectContentType(*bytes);
  if (type != "image/jpeg" && type != "image/png") return http::notFound(w);
  w.header().set("Content-Type", type);
  w.header().set("Content-Length", std::to_string(bytes->size()));
  w.writeHeader(200);
  (void)w.write(*bytes);
}

void serveDownload(app& a, http::responseWriter& w, http::request& r) {
  auto id = http::firstValue(r.query(), "id");
  auto s = recordRequest(a, w, id);
  if (!s) return;
  auto* batch = production::bookBatch(*s, id);
  // Only a JSON true passes; a string or a number in "archived" is answered as not found.
  if (!batch || doc::at(*batch, "archived") != true) return http::notFound(w);
  auto disposition = http::attachment(safeName(doc::text(doc::at(*batch, "name"))));
  if (disposition.find("filename*=") != std::string::npos) {
    // An ASCII fallback name goes before the encoded one, for clients that read only the plain form.
    auto pos = disposition.find("attachment;");
    // 11 is the length of "attachment;". An id starting with 1a2b3c4d gives "attachment;
    // filename=1a2b3c4d.gcode.3mf;" followed by the rest of the header.
    if (pos != std::string::npos)
      disposition.replace(pos, 11, "attachment; filename=" + id.substr(0, 8) + ".gcode.3mf;");
  }
  w.header().set("Content-Disposition", disposition);
  http::serveFile(w, r, a.work->output(id));
}

void serveAction(app& a, http::responseWriter& w, http::request& r) {
  // A request without an Origin header goes on to the token checks; one that carries it must name
  // this host exactly.
  auto origin = r.header.values("Origin");
  if (!origin.empty() && origin.front() != "http://" + a.host) return http::writeError(w, "请求来源无效", 403);
  // The page token is checked twice: here from the query, so that a stale page is refused before
  // its upload is read, and again from the form once it is parsed.
  auto key = http::firstValue(r.query(), "key");
  if (key.empty() || !sameToken(key, a.csrf)) return http::writeError(w, "页面已过期，请刷新", 403);

  // The body is read through a limit; a multipart body spills large files to temporary files that go
  // away with the form at the end of this function.
  if (r.body) r.body = std::make_unique<limitedBody>(std::move(r.body), kMaxBody);
  posted form;
  auto type = r.header.get("Content-Type");
  if (type.starts_with("multipart/form-data")) {
    auto m = http::parseMultipartForm(r, kFormMemory);
    if (!m) return http::writeError(w, "无法读取表单或文件", 400);
    // Copied before the next line moves the form away, so that field() works alike for both
    // encodings.
    form.value = m->value;
    form.multipart = std::move(*m);
  } else {
    auto v = http::parsePostForm(r);
    if (!v) return http::writeError(w, "无法读取表单或文件", 400);
    form.value = std::move(*v);
  }
  auto csrf = form.field("csrf");
  if (csrf.empty() || !sameToken(csrf, a.csrf)) return http::writeError(w, "页面已过期，请刷新", 403);

  auto result = a.action(a, w, r, form);
  if (result.err) a.notice = std::string(kRefused) + result.err->message;
  // An empty target without an error means the answer is already written; with an error it falls
  // back to "/" below.
  if (result.target.empty() && !result.err) return;  // the action wrote its own answer
  w.header().set(std::string(kOutcomeHeader), result.err ? "refused" : "done");
  if (result.offerOpen && !result.err) w.header().set(std::string(kOfferHeader), "open");
  // Status 303 makes the browser fetch the target with GET, so reloading that page does not repeat
  // the action.
  http::redirect(w, r, result.target.empty() ? "/" : result.target, 303);
}

}  // namespace

// Differences are gathered with OR and no early exit, so the time taken does not show where the
// first one lies. For "ab" and "ac" the last step gives 0x62 ^ 0x63 = 1, hence false. Two empty
// strings compare equal, which is why serveAction tests for an empty token first.
bool sameToken(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string safeName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    // Where char is signed, a UTF-8 byte such as 0xE6 is -26 and would count as a control
    // character; the cast keeps it, so Chinese names survive.
    auto u = static_cast<unsigned char>(c);
    bool bad = u < 32 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
               c == '>' || c == '|';
    out += bad ? '-' : c;
  }
  return out;
}

void browser(app& a, http::responseWriter& w, http::request& r) {
  if (r.host != a.host) return http::writeError(w, "仅接受本机请求", 403);
  setFixedHeaders(w.header());
  // Held until the request is answered, so the handlers below use the shared application record
  // one request at a time.
  std::lock_guard lock(a.mu);

  auto c = r.findCookie(a.cookie);
  if (!c || !sameToken(c->value, a.token)) return http::writeError(w, "请双击栎舟客户端打开工作台。", 403);
  // Done before dispatch, so that an expired session is dealt with before a handler looks at it.
  if (!a.t.Token.empty() && platform::unixNow() >= a.t.Expires) a.clear(a);

  const auto& path = r.path();
  if (r.method == "GET") {
    if (path == "/") return a.render(a, w, r);
    if (path == "/pic") return servePicture(a, w, r);
    if (path == "/download") return serveDownload(a, w, r);
    for (auto p : kAssetPaths)
      if (path == p) return serveAsset(w, path);
  } else if (r.method == "POST" && path == "/action") {
    return serveAction(a, w, r);
  }
  http::notFound(w);
}

}  // namespace sf::app
