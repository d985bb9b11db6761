/*
 * Turns a form body into named values and files. For multipart bodies, readMultipartForm() steps
 * through the parts with one reader and charges each named part to a shared formBudget;
 * readFilePart() then keeps a file in memory or spills it to a temporary file listed in the form.
 * The form owns those files, so leaving early on an error destroys it and removes them.
 * URL-encoded bodies are read whole under a limit and handed to parseQuery().
 */
#include "http/form.h"

#include <cstring>
#include <system_error>

#include "http/mediatype.h"
#include "http/multipart.h"
#include "http/request.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace sf::http {

// Memory the form may still use; it mirrors what a web server allows so a hostile body cannot exhaust it.
struct formBudget {
  // Also counted in memory below, so a file kept in memory lowers both figures.
  std::int64_t fileMemory;  // file data kept in memory
  std::int64_t memory;      // everything kept in memory
  int parts = 1000;
};

namespace {

// A flat charge per name on top of its text, so that many tiny fields or headers still use up the
// budget.
constexpr std::int64_t kEntryOverhead = 200;
constexpr std::int64_t kFileHeaderSize = 100;

// Borrows bytes owned by the form.
class viewReader final : public bodyReader {
 public:
  explicit viewReader(std::string_view v) : v_(v) {}
  Result<std::size_t> read(char* buf, std::size_t n) override {
    auto k = std::min(n, v_.size());
    std::memcpy(buf, v_.data(), k);
    // The view itself is the read position: it shrinks from the front until it is empty, and then
    // reads give 0.
    v_.remove_prefix(k);
    return k;
  }

 private:
  std::string_view v_;
};

// Reads up to max bytes of the part into out; gives false when the part holds more.
Result<bool> readUpTo(multipartReader& part, std::string& out, std::uint64_t max) {
  std::vector<char> buf(kChunk);
  for (;;) {
    auto k = TRY(part.read(buf.data(), buf.size()));
    if (k == 0) return true;
    out.append(buf.data(), k);
    // Checked after the append, so on false out already holds bytes beyond max, by up to one
    // chunk. They have left the part and the caller must use or drop them.
    if (out.size() > max) return false;
  }
}

// Charges each header name once and each of its values by length: "Content-Type" with "text/plain"
// costs 12 + 200 + 10 = 222.
std::int64_t headerSize(const headers& h) {
  std::int64_t n = 0;
  for (auto& [k, vs] : h.all()) {
    n += static_cast<std::int64_t>(k.size()) + kEntryOverhead;
    for (auto& v : vs) n += static_cast<std::int64_t>(v.size());
  }
  return n;
}

Result<platform::file> createTemp(const std::filesystem::path& folder, std::filesystem::path& path) {
  Error last{"无法创建临时文件"};
  for (int i = 0; i < 5; ++i) {
    path = folder / platform::toPath(platform::tempName("multipart-"));
    // Exclusive creation fails if the name is taken, so an existing file is not overwritten;
    // another name is tried, five at most. On success path holds the name that worked.
    auto f = platform::file::open(path, platform::openMode::createExclusive);
    if (f) return f;
    last = f.error();
  }
  return fail(std::move(last));
}

}  // namespace

Result<std::unique_ptr<bodyReader>> filePart::open() const {
  // The view borrows content_, so this filePart must outlive the reader.
  if (inMemory()) return std::unique_ptr<bodyReader>(std::make_unique<viewReader>(content_));
  auto f = TRY(platform::file::open(tempPath_, platform::openMode::read));
  return std::unique_ptr<bodyReader>(std::make_unique<fileReader>(std::move(f)));
}

multipartForm::~multipartForm() {
  removeAll();
}

multipartForm::multipartForm(multipartForm&& other) noexcept
    : value(std::move(other.value)),
      file(std::move(other.file)),
      tempFolder_(std::move(other.tempFolder_)),
      temps_(std::move(other.temps_)) {
  // The moved-from form must list no files, or its destructor would delete those the new form now
  // owns.
  other.temps_.clear();
}

multipartForm& multipartForm::operator=(multipartForm&& other) noexcept {
  if (this != &other) {
    // The files held so far are deleted first, since their paths are about to be overwritten.
    removeAll();
    value = std::move(other.value);
    file = std::move(other.file);
    tempFolder_ = std::move(other.tempFolder_);
    temps_ = std::move(other.temps_);
    other.temps_.clear();
  }
  return *this;
}

void multipartForm::removeAll() {
  for (auto& p : temps_) (void)platform::removeFile(p);
  temps_.clear();
}

// Keeps a file in memory while the budget allows, else writes it to a temporary file.
Result<void> readFilePart(multipartReader& part, filePart& fp, formBudget& budget, multipartForm& form) {
  std::string head;
  auto max = static_cast<std::uint64_t>(std::max<std::int64_t>(budget.fileMemory, 0));
  // With no file memory left max is 0: an empty part still counts as whole, while a single byte
  // sends the file to disk.
  bool whole = TRY(readUpTo(part, head, max));
  if (whole) {
    fp.size = head.size();
    budget.fileMemory -= static_cast<std::int64_t>(head.size());
    budget.memory -= static_cast<std::int64_t>(head.size());
    fp.content_ = std::move(head);
    return {};
  }
  std::filesystem::path path;
  auto f = TRY(createTemp(form.tempFolder_, path));
  form.temps_.push_back(path);  // owned from here on, so any failure below removes it
  // head holds the start of the file, already taken from the part, so it must be written before
  // the rest. Spilling leaves the budget as it was, and a later small file can still stay in
  // memory.
  TRY(f.write(head));
  std::uint64_t total = head.size();
  head = std::string();
  std::vector<char> buf(kChunk);
  for (;;) {
    auto k = TRY(part.read(buf.data(), buf.size()));
    if (k == 0) break;
    TRY(f.write(std::string_view(buf.data(), k)));
    total += k;
  }
  TRY(f.close());
  fp.size = total;
  // Set only after everything is written and closed; a non-empty path is what makes inMemory()
  // false and open() read from disk.
  fp.tempPath_ = std::move(path);
  return {};
}

Result<multipartForm> readMultipartForm(bodyReader& body, std::string boundary, std::uint64_t maxMemory,
                                        const std::filesystem::path& tempFolder) {
  auto folder = tempFolder;
  if (folder.empty()) {
    std::error_code ec;
    folder = std::filesystem::temp_directory_path(ec);
    if (ec) return fail("无法创建临时文件");
  }
  multipartForm form(std::move(folder));
  // Halving the ceiling leaves room to add 10 MiB below without overflowing.
  auto mem = static_cast<std::int64_t>(std::min<std::uint64_t>(maxMemory, INT64_MAX / 2));
  formBudget budget{mem, mem + (10ll << 20)};
  multipartReader reader(body, std::move(boundary));
  while (TRY(reader.next())) {
    // Counts nameless parts too: the 1000th part brings the counter to 0 and passes, the 1001st
    // fails.
    if (--budget.parts < 0) return fail(std::string(kTooLarge));
    const std::string& name = reader.formName();
    if (name.empty()) continue;
    budget.memory -= static_cast<std::int64_t>(name.size()) + kEntryOverhead;
    if (budget.memory < 0) return fail(std::string(kTooLarge));
    // A part with no file name, or an empty one, is read as a plain field.
    if (reader.fileName().empty()) {
      std::string v;
      // The check above guarantees that memory is not negative here, so the cast cannot turn it
      // into a huge limit. A field "a" holding "xyz" costs 1 + 200 + 3 = 204 in all.
      if (!TRY(readUpTo(reader, v, static_cast<std::uint64_t>(budget.memory)))) return fail(std::string(kTooLarge));
      budget.memory -= static_cast<std::int64_t>(v.size());
      form.value[name].push_back(std::move(v));
      continue;
    }
    // Charged even if the data later goes to disk, because the name and headers stay in memory
    // with the form.
    budget.memory -= headerSize(reader.partHeader()) + kEntryOverhead + kFileHeaderSize;
    if (budget.memory < 0) return fail(std::string(kTooLarge));
    filePart fp;
    fp.filename = reader.fileName();
    fp.header = reader.partHeader();
    TRY(readFilePart(reader, fp, budget, form));
    form.file[name].push_back(std::move(fp));
  }
  return form;
}

Result<multipartForm> parseMultipartForm(request& r, std::uint64_t maxMemory, const std::filesystem::path& tempFolder) {
  auto ct = parseMediaType(r.header.get("Content-Type"));
  if (!ct || ct->type != "multipart/form-data") return fail(std::string(kFormInvalid));
  auto boundary = ct->params["boundary"];
  if (boundary.empty()) return fail(std::string(kFormInvalid));
  // Stands in for a missing body, so the multipart reader sees an immediate end of input; it must
  // live until the call returns.
  stringReader empty("");
  return readMultipartForm(r.body ? *r.body : static_cast<bodyReader&>(empty), std::move(boundary), maxMemory,
                           tempFolder);
}

Result<values> parseUrlEncoded(bodyReader& body, std::uint64_t limit) {
  auto text = TRY(readAll(body, limit));
  return parseQuery(text);
}

Result<values> parsePostForm(request& r, std::uint64_t limit) {
  if (r.method != "POST" && r.method != "PUT" && r.method != "PATCH") return values{};
  auto raw = r.header.get("Content-Type");
  // A request without the header thus ends in empty values at the type check below, not in a parse
  // of an empty string.
  if (raw.empty()) raw = "application/octet-stream";
  auto ct = parseMediaType(raw);
  if (!ct) return fail(std::string(kFormInvalid));
  if (ct->type != "application/x-www-form-urlencoded") return values{};
  if (!r.body) return values{};
  return parseUrlEncoded(*r.body, limit);
}

}  // namespace sf::http
