// Form bodies: URL-encoded (held in memory under a limit) and multipart/form-data (streamed; file data
// beyond a memory budget goes to temporary files that the form removes when it is destroyed, on every
// path including a failed parse).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "http/body.h"
#include "http/headers.h"
#include "http/url.h"

namespace sf::http {

class request;
class multipartReader;
class multipartForm;
struct formBudget;

// Largest URL-encoded body read into memory.
inline constexpr std::uint64_t kMaxFormSize = 10ull << 20;

// One uploaded file: in memory when small, otherwise in a temporary file owned by its form.
class filePart {
 public:
  std::string filename;  // base name as sent
  headers header;        // the part's headers
  std::uint64_t size = 0;

  // A reader over the file's bytes; valid while the form lives.
  Result<std::unique_ptr<bodyReader>> open() const;
  bool inMemory() const { return tempPath_.empty(); }

 private:
  friend Result<void> readFilePart(multipartReader&, filePart&, formBudget&, multipartForm&);
  std::string content_;
  std::filesystem::path tempPath_;
};

class multipartForm {
 public:
  multipartForm() = default;
  // Large files go to temporary files in tempFolder.
  explicit multipartForm(std::filesystem::path tempFolder) : tempFolder_(std::move(tempFolder)) {}
  ~multipartForm();
  multipartForm(multipartForm&& other) noexcept;
  multipartForm& operator=(multipartForm&& other) noexcept;
  multipartForm(const multipartForm&) = delete;
  multipartForm& operator=(const multipartForm&) = delete;

  values value;                                       // plain fields
  std::map<std::string, std::vector<filePart>> file;  // file fields

  // Removes the temporary files now (the destructor does it too).
  void removeAll();
  // The temporary files currently held.
  const std::vector<std::filesystem::path>& tempFiles() const { return temps_; }

 private:
  friend Result<void> readFilePart(multipartReader&, filePart&, formBudget&, multipartForm&);
  std::filesystem::path tempFolder_;
  std::vector<std::filesystem::path> temps_;
};

// Reads every part. At most maxMemory bytes of file data stay in memory (in total); larger files go to
// temporary files in tempFolder (the system's temporary folder when empty). Plain fields are held in
// memory up to maxMemory + 10 MiB together.
Result<multipartForm> readMultipartForm(bodyReader& body, std::string boundary, std::uint64_t maxMemory,
                                        const std::filesystem::path& tempFolder = {});

// The request's multipart/form-data body (its Content-Type gives the boundary).
Result<multipartForm> parseMultipartForm(request& r, std::uint64_t maxMemory,
                                         const std::filesystem::path& tempFolder = {});

// A URL-encoded body; more than limit bytes fails.
Result<values> parseUrlEncoded(bodyReader& body, std::uint64_t limit = kMaxFormSize);

// The request's URL-encoded body: read only for POST, PUT and PATCH with the Content-Type
// "application/x-www-form-urlencoded"; any other body gives no values. A malformed Content-Type fails.
Result<values> parsePostForm(request& r, std::uint64_t limit = kMaxFormSize);

}  // namespace sf::http
