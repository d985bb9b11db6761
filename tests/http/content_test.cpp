/*
 * Checks the HTTP helpers that label and answer content: type detection from leading bytes,
 * building and parsing media type headers, and the order of status, headers and body in a
 * response. Everything runs on values in memory, with memoryResponse recording what was sent.
 * attachment and parseMediaType are also run against each other, so a file name that goes out
 * comes back the same.
 */
#include <gtest/gtest.h>

#include "http/mediatype.h"
#include "http/request.h"
#include "http/response.h"
#include "http/sniff.h"

namespace sf::http {
namespace {

using namespace std::string_literals;

TEST(Sniff, DetectsByLeadingBytes) {
  struct row {
    // The s suffix keeps zero bytes inside a literal, where a plain one would end at the first.
    // Some literals are split in two because a hex escape takes in all the hex digits that follow
    // it: an "a" written straight after \xfe would become part of the escape.
    std::string data, type;
  } rows[] = {
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
      {"\xff\xd8\xff\xe0\0\x10JFIF"s, "image/jpeg"},
      {"GIF89a..."s, "image/gif"},
      {"BM...."s, "image/bmp"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"\0\0\1\0\1\0"s, "image/x-icon"},
      {" \r\n<!doctype html><html>", "text/html; charset=utf-8"},
      {"<HtMl>", "text/html; charset=utf-8"},
      {"<p>x", "text/html; charset=utf-8"},
      {"<br/>", "text/plain; charset=utf-8"},  // "/" does not end a tag name here
      {"<a", "text/plain; charset=utf-8"},     // too short to tell the tag name ended
      {"\n<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xfe\xff\0a"s, "text/plain; charset=utf-16be"},
      {"\xff\xfe"
       "a\0"s,
       "text/plain; charset=utf-16le"},
      {"\xef\xbb\xbfhello", "text/plain; charset=utf-8"},
      {"PK\x03\x04rest", "application/zip"},
      {"\x1f\x8b\x08\0", "application/x-gzip"},
      {"\0\0\0\x18"
       "ftypmp42\0\0\0\0mp42isom"s,
       "video/mp4"},
      {"G1 X10 Y20\n; 切片\n", "text/plain; charset=utf-8"},
      {"", "text/plain; charset=utf-8"},
      {"text with a \x01 control", "application/octet-stream"},
      {"\0\0\0\0binary"s, "application/octet-stream"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.data);
    EXPECT_EQ(detectContentType(r.data), r.type);
  }
  // Only the first 512 bytes count.
  EXPECT_EQ(detectContentType(std::string(512, 'a') + "\x01"), "text/plain; charset=utf-8");
}

TEST(MediaType, FormatsLikeContentDisposition) {
  struct row {
    // A plain name stays bare, a space or quote forces a quoted string with backslash escapes, and
    // a name with non-ASCII or control characters takes the filename* form. 盘 is three UTF-8 bytes
    // and becomes %E7%9B%98; a line feed becomes %0A and so cannot end the header line.
    std::string name, header;
  } rows[] = {
      {"Swapforge-20240102.swapforge", "attachment; filename=Swapforge-20240102.swapforge"},
      {"two words.3mf", "attachment; filename=\"two words.3mf\""},
      {"a\"b\\c(1).3mf", "attachment; filename=\"a\\\"b\\\\c(1).3mf\""},
      {"", "attachment; filename=\"\""},
      {"切片 盘.gcode.3mf", "attachment; filename*=utf-8''%E5%88%87%E7%89%87%20%E7%9B%98.gcode.3mf"},
      {"盘'*%;x~.3mf", "attachment; filename*=utf-8''%E7%9B%98%27%2A%25%3Bx~.3mf"},
      {"line\nbreak", "attachment; filename*=utf-8''line%0Abreak"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(attachment(r.name), r.header);
  }
  // Type and parameter names are lowercased while values keep their case. A name that is not a
  // valid token empties the whole result.
  EXPECT_EQ(formatMediaType("Text/HTML", {{"Charset", "UTF-8"}, {"a", "1"}}), "text/html; charset=UTF-8; a=1");
  EXPECT_EQ(formatMediaType("bad type", {}), "");
  EXPECT_EQ(formatMediaType("attachment", {{"bad name", "x"}}), "");
}

TEST(MediaType, ParsesParametersQuotedAndExtended) {
  // A backslash before a quote is an escape, but those in C:\dir\x.txt are kept, so a Windows path
  // survives. The trailing semicolon is allowed.
  auto m = parseMediaType("Form-Data; Name=\"a\\\"b\"; filename=\"C:\\dir\\x.txt\" ;");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, "form-data");
  EXPECT_EQ(m->params["name"], "a\"b");
  EXPECT_EQ(m->params["filename"], "C:\\dir\\x.txt");
  auto ext = parseMediaType("attachment; filename*=UTF-8''%E7%9B%98.3mf");
  ASSERT_TRUE(ext);
  EXPECT_EQ(ext->params["filename"], "盘.3mf");
  // title*0* is percent-encoded and gives "a b"; title*1 has no final star, so its quoted " c" is
  // taken as it stands. Joined in number order they give "a b c".
  auto pieces = parseMediaType("attachment; title*0*=us-ascii'en'a%20b; title*1=\" c\"");
  ASSERT_TRUE(pieces);
  EXPECT_EQ(pieces->params["title"], "a b c");
  auto roundTrip = parseMediaType(attachment("切片 盘.gcode.3mf"));
  ASSERT_TRUE(roundTrip);
  EXPECT_EQ(roundTrip->params["filename"], "切片 盘.gcode.3mf");
  for (auto bad : {"", "text/", "a/b/c", "text/plain; x", "text/plain; x=\"open", "a; x=1; x=2"}) {
    EXPECT_FALSE(parseMediaType(bad)) << bad;
  }
}

TEST(Response, FirstStatusWinsAndWriteImpliesOk) {
  memoryResponse w;
  w.header().set("Content-Disposition", "attachment");
  // The first write settles status 200 and the headers, so the 500 and the Late header come too
  // late.
  ASSERT_TRUE(w.write("abc"));
  w.writeHeader(500);
  w.header().set("Late", "x");
  EXPECT_EQ(w.code(), 200);
  EXPECT_EQ(w.body(), "abc");
  EXPECT_EQ(w.sentHeader().get("Content-Disposition"), "attachment");
  EXPECT_FALSE(w.sentHeader().has("Late"));
}

TEST(Response, PlainTextErrors) {
  memoryResponse w;
  // A length of 99 would be wrong for the error text, so writeError has to remove it, and it has
  // to replace the image type.
  w.header().set("Content-Length", "99");
  w.header().set("Content-Type", "image/png");
  writeError(w, "页面已过期，请刷新", 403);
  EXPECT_EQ(w.code(), 403);
  EXPECT_EQ(w.body(), "页面已过期，请刷新\n");
  EXPECT_EQ(w.sentHeader().get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.sentHeader().get("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(w.sentHeader().has("Content-Length"));
  memoryResponse nf;
  notFound(nf);
  EXPECT_EQ(nf.code(), 404);
  EXPECT_EQ(nf.body(), "404 page not found\n");
}

TEST(Response, Redirects) {
  auto post = request::make("POST", "http://desktop.invalid/action?key=k").value();
  memoryResponse w;
  redirect(w, post, "/?page=queue&id=A", 303);
  EXPECT_EQ(w.code(), 303);
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=queue&id=A");
  EXPECT_EQ(w.body(), "");
  auto get = request::make("GET", "/dir/page").value();
  memoryResponse g;
  redirect(g, get, "../other/./x?q=盘", 303);
  // From /dir/page the target goes up to / and then to other/x. The header is percent-encoded,
  // while the link in the body keeps the character.
  EXPECT_EQ(g.sentHeader().get("Location"), "/other/x?q=%E7%9B%98");
  EXPECT_EQ(g.sentHeader().get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(g.body(), "<a href=\"/other/x?q=盘\">See Other</a>.\n\n");
}

}  // namespace
}  // namespace sf::http
