// The portable half of the request bridge: requests served in process, redirects followed, downloads saved.
#include "desktop/bridge.h"

#include <thread>

#include "account/session.h"
#include "app/router.h"
#include "http/multipart_writer.h"
#include "http/pipe.h"
#include "http/request.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace sf::desktop {

namespace {

constexpr std::string_view kBadAddress = "工作台操作地址无效";
constexpr std::string_view kTooManyRedirects = "页面跳转次数异常";
constexpr std::string_view kNotAPage = "操作未返回工作台页面";
constexpr std::string_view kNoDownload = "未能导出文件，请检查账号和文件状态";
constexpr int kMaxRequests = 6;  // the first request and five redirects

// Only a local absolute path may be requested: a scheme, a host or "//" would leave the program.
bool localPath(std::string_view path) {
  if (!path.starts_with("/") || path.starts_with("//")) return false;
  auto u = http::parseRequestUri(path);
  return u && u->scheme.empty() && u->host.empty();
}

// The read end of a pipe, shared between the request that reads it and the feed that closes it.
class sharedPipeBody final : public http::bodyReader {
 public:
  explicit sharedPipeBody(std::shared_ptr<http::pipeReader> r) : r_(std::move(r)) {}
  Result<std::size_t> read(char* buf, std::size_t n) override { return r_->read(buf, n); }

 private:
  std::shared_ptr<http::pipeReader> r_;
};

// Writes a multipart body into a pipe on its own thread while the handler reads the other end.
class multipartFeed {
 public:
  multipartFeed(const http::values& values, const fileFields& files) {
    auto [reader, writer] = http::makePipe();
    reader_ = std::make_shared<http::pipeReader>(std::move(reader));
    pipe_ = std::make_unique<http::pipeWriter>(std::move(writer));
    parts_ = std::make_unique<http::multipartWriter>(*pipe_);
    contentType_ = parts_->formDataContentType();
    std::map<std::string, std::vector<std::filesystem::path>> paths;
    for (const auto& [field, list] : files) {
      auto& out = paths[field];
      for (const auto& p : list) out.push_back(platform::toPath(p));
    }
    thread_ = std::thread([this, values, paths = std::move(paths)] {
      auto r = http::writeMultipartForm(*parts_, values, paths);
      // A file that cannot be opened or read breaks the body, so the handler sees a failed form.
      if (!r)
        pipe_->closeWithError(r.error());
      else
        pipe_->close();
    });
  }

  ~multipartFeed() { finish(); }
  multipartFeed(const multipartFeed&) = delete;
  multipartFeed& operator=(const multipartFeed&) = delete;

  const std::string& contentType() const { return contentType_; }
  std::unique_ptr<http::bodyReader> body() { return std::make_unique<sharedPipeBody>(reader_); }
  // Closes the read end (releasing a writer blocked on a full pipe) and waits for the writer.
  void finish() {
    reader_->close();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::shared_ptr<http::pipeReader> reader_;
  std::unique_ptr<http::pipeWriter> pipe_;
  std::unique_ptr<http::multipartWriter> parts_;
  std::string contentType_;
  std::thread thread_;
};

std::string trimmed(std::string_view s) {
  return std::string(http::trimSpace(s));
}

}  // namespace

void localResponse::writeHeader(int status) {
  if (code == 0) code = status;
}

Result<void> localResponse::write(std::string_view bytes) {
  if (code == 0) code = 200;
  if (dest && code == 200 && !header_.get("Content-Disposition").empty()) {
    auto r = dest->write(bytes);
    if (!r && !writeErr) writeErr = r.error();
    if (r) streamed += bytes.size();
    return r;
  }
  data.append(bytes);
  return {};
}

Result<localResponse> localRequest(app::app& a, std::string_view method, std::string_view path,
                                   const http::values& values, const fileFields& files, http::bodyWriter* dest) {
  if (!localPath(path)) return fail(std::string(kBadAddress));

  std::unique_ptr<http::bodyReader> body;
  std::string contentType;
  std::optional<multipartFeed> feed;
  if (method == "POST") {
    if (!files.empty()) {
      feed.emplace(values, files);
      contentType = feed->contentType();
      body = feed->body();
    } else {
      body = std::make_unique<http::stringReader>(http::encodeValues(values));
      contentType = "application/x-www-form-urlencoded";
    }
  }

  // The path was checked above; the host is the in-process name the router expects.
  auto req = http::request::make(method, "http://" + a.host + std::string(path), std::move(body));
  if (!req) return fail(std::string(kBadAddress));
  if (!contentType.empty()) req->header.set("Content-Type", contentType);
  req->addCookie(a.cookie, a.token);

  localResponse resp(dest);
  app::browser(a, resp, *req);
  if (feed) feed->finish();

  if (resp.writeErr) return fail(*resp.writeErr);
  if (resp.code >= 400) return fail(errorKind::service, trimmed(resp.data), resp.code);
  return resp;
}

Result<navigation> navigate(app::app& a, std::string_view method, std::string_view path, const http::values& values,
                            const fileFields& files) {
  std::string m(method), p(path);
  http::values v = values;
  fileFields f = files;
  navigation n;
  for (int i = 0; i < kMaxRequests; ++i) {
    auto r = localRequest(a, m, p, v, f, nullptr);
    if (!r) return fail(r.error());
    // The action's own answer states its outcome; the pages it leads to do not.
    if (auto stated = r->header().get(app::kOutcomeHeader); i == 0 && !stated.empty()) {
      n.refused = stated == "refused";
      n.offerOpen = r->header().get(app::kOfferHeader) == "open";
    }
    auto location = r->header().get("Location");
    if (location.empty()) {
      if (!r->header().get("Content-Type").starts_with("text/html")) return fail(std::string(kNotAPage));
      n.path = std::move(p);
      n.markup = std::move(r->data);
      return n;
    }
    m = "GET";
    p = std::move(location);
    v.clear();
    f.clear();
  }
  return fail(std::string(kTooManyRedirects));
}

namespace {

// The temporary file of a download: closed and removed on every path that does not rename it.
class tempDownload final : public http::bodyWriter {
 public:
  explicit tempDownload(std::filesystem::path p) : path_(std::move(p)) {}
  ~tempDownload() override {
    if (f_.isOpen()) (void)f_.close();
    if (!path_.empty()) (void)platform::removeFile(path_);
  }
  tempDownload(const tempDownload&) = delete;
  tempDownload& operator=(const tempDownload&) = delete;

  Result<void> create() {
    auto f = platform::file::open(path_, platform::openMode::createExclusive);
    if (!f) {
      path_.clear();  // not ours: never remove a file this call did not create
      return fail(f.error());
    }
    f_ = std::move(*f);
    return {};
  }
  Result<void> write(std::string_view bytes) override { return f_.write(bytes); }

  Result<void> commit(const std::filesystem::path& target) {
    TRY(f_.sync());
    TRY(f_.close());
    TRY(platform::replaceFile(path_, target));
    path_.clear();
    auto dir = target.parent_path();
    (void)platform::syncDir(dir.empty() ? std::filesystem::path(".") : dir);
    return {};
  }

 private:
  std::filesystem::path path_;
  platform::file f_;
};

}  // namespace

Result<void> desktopSave(app::app& a, std::string_view method, std::string_view path, const http::values& values,
                         const fileFields& files, const std::filesystem::path& target) {
  tempDownload tmp(target.parent_path() / platform::toPath(platform::tempName(".swapforge-")));
  TRY(tmp.create());
  auto r = localRequest(a, method, path, values, files, &tmp);
  if (!r) return fail(r.error());
  if (r->code != 200 || r->header().get("Content-Disposition").empty()) {
    std::string notice;
    {
      std::lock_guard lock(a.mu);
      notice = a.notice;
    }
    return fail(notice.empty() ? std::string(kNoDownload) : notice);
  }
  // Once the file has begun the handler cannot report a failed read except by stopping short.
  auto length = r->header().get("Content-Length");
  if (!length.empty() && length != std::to_string(r->streamed)) return fail(std::string(kNoDownload));
  return tmp.commit(target);
}

outcome perform(app::app& a, const desktopRequest& r, const std::filesystem::path& target, bool restore) {
  outcome o;
  if (restore) {
    std::lock_guard lock(a.mu);
    account::restoreLogin(a);
  }
  if (!target.empty()) {
    auto saved = desktopSave(a, r.method, r.path, r.values, r.files, target);
    o.saved = saved.has_value();
    if (!saved) o.err = saved.error();
    return o;
  }
  auto n = navigate(a, r.method, r.path, r.values, r.files);
  if (!n) {
    o.err = n.error();
    return o;
  }
  auto built = buildDesktopPage(n->markup);
  if (!built) {
    o.err = built.error();
    return o;
  }
  // A refused post comes back to a page that may hold the same form: it keeps what the user typed.
  if (r.method == "POST" && n->refused) refill(*built, r.values);
  o.path = std::move(n->path);
  o.markup = std::move(n->markup);
  o.page = std::make_shared<desktopPage>(std::move(*built));
  o.askOpen = n->offerOpen;
  return o;
}

}  // namespace sf::desktop
