// File serving as web servers do it: Last-Modified with the conditional headers (If-Match, If-None-Match,
// If-Modified-Since, If-Unmodified-Since, If-Range by date; there are no entity tags), byte ranges (one
// range answers 206 with Content-Range; several answer multipart/byteranges; none satisfiable answers 416
// "bytes */size"), HEAD, and a Content-Type from the name's extension or from sniffing. The body is copied
// from the file in chunks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/httptime.h"
#include "platform/files.h"

namespace sf::http {

class request;
class responseWriter;

// The type for a file extension (".css", ".PNG"), or "" when unknown.
std::string typeByExtension(std::string_view ext);

struct byteRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

// A Range header against a content size. An empty header gives no ranges. Fails with "invalid range" on a
// malformed header and "invalid range: failed to overlap" when no range lies within the content.
Result<std::vector<byteRange>> parseRange(std::string_view header, std::uint64_t size);

// Serves an open file from its start. name supplies the extension for the type; a Content-Type already set
// is kept. Without a modification time no Last-Modified is sent and date conditions are ignored.
void serveContent(responseWriter& w, const request& r, std::string_view name, std::optional<sysSeconds> modtime,
                  platform::file& content);

// Serves the file at p; a missing file (or a folder) answers 404 "404 page not found". name defaults to
// the file's own name.
void serveFile(responseWriter& w, const request& r, const std::filesystem::path& p, std::string_view name = {});

}  // namespace sf::http
