// Writes a multipart/form-data body: plain fields, then file parts streamed from files in chunks.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/body.h"
#include "http/headers.h"
#include "http/url.h"

namespace sf::http {

class multipartWriter {
 public:
  // Borrows out; picks a random boundary.
  explicit multipartWriter(bodyWriter& out);

  const std::string& boundary() const { return boundary_; }
  // "multipart/form-data; boundary=..."
  std::string formDataContentType() const;

  // Starts a part with these headers (written sorted by name); its body follows through write().
  Result<void> createPart(const headers& h);
  // Starts a file part: Content-Disposition with name and filename, Content-Type application/octet-stream.
  Result<void> createFormFile(std::string_view field, std::string_view filename);
  // Body bytes of the current part.
  Result<void> write(std::string_view bytes);
  // A whole plain field.
  Result<void> writeField(std::string_view name, std::string_view value);
  // A whole file part named after the file's base name, copied from the file in chunks.
  Result<void> writeFile(std::string_view field, const std::filesystem::path& p);
  // The closing boundary.
  Result<void> close();

 private:
  bodyWriter* out_;
  std::string boundary_;
  bool anyPart_ = false;
};

// Every value as a plain field (the values of one name in order), then for every file field each file in
// its list, then the closing boundary. A field with an empty list of files writes nothing.
Result<void> writeMultipartForm(multipartWriter& w, const values& fields,
                                const std::map<std::string, std::vector<std::filesystem::path>>& files);

}  // namespace sf::http
