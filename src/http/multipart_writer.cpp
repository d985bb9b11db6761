/*
 * Produces a form body piece by piece on a borrowed bodyWriter. Each part begins with
 * createPart(), which writes the boundary and the header; the bytes passed to write() after it are
 * that part's body. close() must come last and once, because it writes the mark that ends the
 * form. The random boundary is fixed at construction, so the content type can be sent before the
 * body.
 */
#include "http/multipart_writer.h"

#include <random>

#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace sf::http {

namespace {

// Each byte becomes two hex digits, so the boundary has 60 characters and needs no quoting in the
// Content-Type.
std::string randomBoundary() {
  unsigned char bytes[30];
  if (!platform::randomBytes(bytes, sizeof bytes)) {
    // A boundary needs to be unlikely in the data, not secret.
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Keeps a quote in a name from ending the quoted string early: a"b is written as a\"b.
std::string escapeQuotes(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

multipartWriter::multipartWriter(bodyWriter& out) : out_(&out), boundary_(randomBoundary()) {}

std::string multipartWriter::formDataContentType() const {
  return "multipart/form-data; boundary=" + boundary_;
}

Result<void> multipartWriter::createPart(const headers& h) {
  // The line break before a later boundary ends the previous body and is not part of it. The first
  // part has no body before it and starts with the dashes.
  std::string b = anyPart_ ? "\r\n--" + boundary_ + "\r\n" : "--" + boundary_ + "\r\n";
  anyPart_ = true;
  for (auto& [k, vs] : h.all()) {
    for (auto& v : vs) b += k + ": " + v + "\r\n";
  }
  b += "\r\n";
  // Boundary and header go out in a single write, with the blank line that separates them from the
  // body.
  return out_->write(b);
}

Result<void> multipartWriter::createFormFile(std::string_view field, std::string_view filename) {
  // A line break would end the part's header early and let the name write headers of its own.
  if (filename.find_first_of("\r\n") != std::string_view::npos || field.find_first_of("\r\n") != std::string_view::npos)
    return fail("文件名含有换行符，无法上传：" + std::string(filename.substr(0, filename.find_first_of("\r\n"))));
  headers h;
  h.set("Content-Disposition",
        "form-data; name=\"" + escapeQuotes(field) + "\"; filename=\"" + escapeQuotes(filename) + "\"");
  h.set("Content-Type", "application/octet-stream");
  return createPart(h);
}

Result<void> multipartWriter::write(std::string_view bytes) {
  return out_->write(bytes);
}

Result<void> multipartWriter::writeField(std::string_view name, std::string_view value) {
  headers h;
  h.set("Content-Disposition", "form-data; name=\"" + escapeQuotes(name) + "\"");
  TRY(createPart(h));
  return write(value);
}

Result<void> multipartWriter::writeFile(std::string_view field, const std::filesystem::path& p) {
  // Opened before anything is written, so a file that cannot be opened leaves no half-started part
  // in the output.
  auto f = TRY(platform::file::open(p, platform::openMode::read));
  TRY(createFormFile(field, platform::fromPath(p.filename())));
  fileReader in(std::move(f));
  TRY(copy(*out_, in));
  return {};
}

Result<void> multipartWriter::close() {
  return out_->write("\r\n--" + boundary_ + "--\r\n");
}

// Stops at the first failure, without the closing boundary, so the output is then an incomplete
// form.
Result<void> writeMultipartForm(multipartWriter& w, const values& fields,
                                const std::map<std::string, std::vector<std::filesystem::path>>& files) {
  for (auto& [name, list] : fields) {
    for (auto& v : list) TRY(w.writeField(name, v));
  }
  for (auto& [field, paths] : files) {
    for (auto& p : paths) TRY(w.writeFile(field, p));
  }
  return w.close();
}

}  // namespace sf::http
