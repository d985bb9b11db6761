/*
 * Guesses a MIME type from the first bytes of some content by walking a table of signatures until
 * one fits. The order of the table decides between signatures that overlap, and the text check
 * stands last because it accepts whatever holds no binary control byte. Leading white space is
 * skipped for HTML, XML and text; the other signatures must sit at the very start.
 */
#include "http/sniff.h"

#include <cstdint>

namespace sf::http {

namespace {

using u8 = unsigned char;

bool isWhitespace(u8 b) {
  return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' ';
}
bool isTagTerminating(u8 b) {
  return b == ' ' || b == '>';
}

// k decides which fields count: exact uses pat, masked uses pat and mask, html uses pat and takes
// its type from kHtmlType, while mp4 and text have matchers of their own. Only html entries may
// leave type null.
struct sig {
  enum kind { exact, masked, html, mp4, text } k;
  std::string_view pat;
  std::string_view mask;
  const char* type;
  bool skipWs = false;
};

constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

// Takes the length from the array, since a view made from a plain literal would stop at its first
// zero byte.
#define SV(s) std::string_view(s, sizeof(s) - 1)
// Some patterns are split into two literals because a hex escape swallows every hex digit after
// it: written in one piece, the A of "AIFF" would join the escape before it. A mask must be as
// long as its pattern, or the entry can't match.
const sig kSigs[] = {
    {sig::html, "<!DOCTYPE HTML", {}, nullptr},
    {sig::html, "<HTML", {}, nullptr},
    {sig::html, "<HEAD", {}, nullptr},
    {sig::html, "<SCRIPT", {}, nullptr},
    {sig::html, "<IFRAME", {}, nullptr},
    {sig::html, "<H1", {}, nullptr},
    {sig::html, "<DIV", {}, nullptr},
    {sig::html, "<FONT", {}, nullptr},
    {sig::html, "<TABLE", {}, nullptr},
    {sig::html, "<A", {}, nullptr},
    {sig::html, "<STYLE", {}, nullptr},
    {sig::html, "<TITLE", {}, nullptr},
    {sig::html, "<B", {}, nullptr},
    {sig::html, "<BODY", {}, nullptr},
    {sig::html, "<BR", {}, nullptr},
    {sig::html, "<P", {}, nullptr},
    {sig::html, "<!--", {}, nullptr},
    {sig::masked, "<?xml", SV("\xFF\xFF\xFF\xFF\xFF"), "text/xml; charset=utf-8", true},
    {sig::exact, "%PDF-", {}, "application/pdf"},
    {sig::exact, "%!PS-Adobe-", {}, "application/postscript"},
    // Byte order marks.
    {sig::masked, SV("\xFE\xFF\x00\x00"), SV("\xFF\xFF\x00\x00"), "text/plain; charset=utf-16be"},
    {sig::masked, SV("\xFF\xFE\x00\x00"), SV("\xFF\xFF\x00\x00"), "text/plain; charset=utf-16le"},
    {sig::masked, SV("\xEF\xBB\xBF\x00"), SV("\xFF\xFF\xFF\x00"), "text/plain; charset=utf-8"},
    // Images.
    {sig::exact, SV("\x00\x00\x01\x00"), {}, "image/x-icon"},
    {sig::exact, SV("\x00\x00\x02\x00"), {}, "image/x-icon"},
    {sig::exact, "BM", {}, "image/bmp"},
    {sig::exact, "GIF87a", {}, "image/gif"},
    {sig::exact, "GIF89a", {}, "image/gif"},
    {sig::masked, SV("RIFF\x00\x00\x00\x00WEBPVP"), SV("\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"),
     "image/webp"},
    {sig::exact, SV("\x89PNG\x0D\x0A\x1A\x0A"), {}, "image/png"},
    {sig::exact, SV("\xFF\xD8\xFF"), {}, "image/jpeg"},
    // Audio and video.
    {sig::masked, ".snd", SV("\xFF\xFF\xFF\xFF"), "audio/basic"},
    {sig::masked,
     SV("FORM\x00\x00\x00\x00"
        "AIFF"),
     SV("\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"), "audio/aiff"},
    {sig::masked, "ID3", SV("\xFF\xFF\xFF"), "audio/mpeg"},
    {sig::masked, SV("OggS\x00"), SV("\xFF\xFF\xFF\xFF\xFF"), "application/ogg"},
    {sig::masked, SV("MThd\x00\x00\x00\x06"), SV("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"), "audio/midi"},
    {sig::masked,
     SV("RIFF\x00\x00\x00\x00"
        "AVI "),
     SV("\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"), "video/avi"},
    {sig::masked, SV("RIFF\x00\x00\x00\x00WAVE"), SV("\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"), "audio/wave"},
    {sig::mp4, {}, {}, "video/mp4"},
    {sig::exact, SV("\x1A\x45\xDF\xA3"), {}, "video/webm"},
    // Fonts.
    {sig::masked,
     SV("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"),
     SV("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"),
     "application/vnd.ms-fontobject"},
    {sig::exact, SV("\x00\x01\x00\x00"), {}, "font/ttf"},
    {sig::exact, "OTTO", {}, "font/otf"},
    {sig::exact, "ttcf", {}, "font/collection"},
    {sig::exact, "wOFF", {}, "font/woff"},
    {sig::exact, "wOF2", {}, "font/woff2"},
    // Archives.
    {sig::exact, SV("\x1F\x8B\x08"), {}, "application/x-gzip"},
    {sig::exact, SV("PK\x03\x04"), {}, "application/zip"},
    {sig::exact, SV("Rar!\x1A\x07\x00"), {}, "application/x-rar-compressed"},
    {sig::exact, SV("Rar!\x1A\x07\x01\x00"), {}, "application/x-rar-compressed"},
    {sig::exact, SV("\x00\x61\x73\x6D"), {}, "application/wasm"},
    {sig::text, {}, {}, "text/plain; charset=utf-8"},
};
#undef SV

bool matchHtml(std::string_view data, std::string_view pat) {
  // The extra byte is the terminator tested at the end.
  if (data.size() < pat.size() + 1) return false;
  for (std::size_t i = 0; i < pat.size(); ++i) {
    u8 b = static_cast<u8>(pat[i]);
    u8 d = static_cast<u8>(data[i]);
    // Clears the bit that separates the cases: 'h' (0x68) becomes 'H' (0x48). This is done only
    // under a letter of the pattern, as it would spoil other bytes: '1' (0x31) would become 0x11.
    if (b >= 'A' && b <= 'Z') d &= 0xDF;
    if (b != d) return false;
  }
  // Keeps "<B" from matching a longer tag name such as "<BLINK>".
  return isTagTerminating(static_cast<u8>(data[pat.size()]));
}

bool matchMasked(std::string_view data, std::string_view pat, std::string_view mask) {
  if (pat.size() != mask.size() || data.size() < pat.size()) return false;
  for (std::size_t i = 0; i < pat.size(); ++i) {
    // The mask is applied to the data only, so a pattern must hold 0 wherever its mask does. This
    // is how the size field of a RIFF file is passed over.
    if ((static_cast<u8>(data[i]) & static_cast<u8>(mask[i])) != static_cast<u8>(pat[i])) return false;
  }
  return true;
}

std::uint32_t bigEndian32(std::string_view d) {
  // Each byte goes through u8 first, because a negative char would fill the upper bits with ones.
  return (std::uint32_t(u8(d[0])) << 24) | (std::uint32_t(u8(d[1])) << 16) | (std::uint32_t(u8(d[2])) << 8) |
         std::uint32_t(u8(d[3]));
}

bool matchMp4(std::string_view data) {
  if (data.size() < 12) return false;
  auto boxSize = static_cast<std::size_t>(bigEndian32(data));
  // The whole box has to lie within the sniffed bytes, which also keeps the reads in the loop
  // inside data.
  if (data.size() < boxSize || boxSize % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  // Brands are four bytes each, and three of them are compared, so "mp41" and "mp42" both fit. A
  // box of 24 bytes is tested at 8, 16 and 20.
  for (std::size_t st = 8; st < boxSize; st += 4) {
    if (st == 12) continue;  // the version of the major brand
    if (data.substr(st, 3) == "mp4") return true;
  }
  return false;
}

bool matchText(std::string_view data) {
  for (u8 b : data) {
    // Tab, line feed, form feed, carriage return and escape (0x1B) may appear in text. So may
    // bytes from 0x80 up, which lets UTF-8 pass.
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) return false;
  }
  return true;
}

}  // namespace

std::string detectContentType(std::string_view data) {
  // Cut first, so that the answer does not depend on how much more the caller passes.
  if (data.size() > kSniffLen) data = data.substr(0, kSniffLen);
  std::size_t firstNonWs = 0;
  while (firstNonWs < data.size() && isWhitespace(static_cast<u8>(data[firstNonWs]))) ++firstNonWs;
  // Empty or blank content leaves nothing here and ends as plain text, since matchText finds no
  // byte to refuse.
  auto trimmed = data.substr(firstNonWs);
  for (auto& s : kSigs) {
    bool hit = false;
    switch (s.k) {
      case sig::exact:
        hit = data.starts_with(s.pat);
        break;
      case sig::masked:
        hit = matchMasked(s.skipWs ? trimmed : data, s.pat, s.mask);
        break;
      case sig::html:
        hit = matchHtml(trimmed, s.pat);
        break;
      case sig::mp4:
        hit = matchMp4(data);
        break;
      case sig::text:
        hit = matchText(trimmed);
        break;
    }
    // type is null for html entries and must not reach the std::string constructor.
    if (hit) return s.k == sig::html ? std::string(kHtmlType) : std::string(s.type);
  }
  // Reached when no signature fits and the content holds a control byte that matchText refuses.
  return "application/octet-stream";
}

}  // namespace sf::http
