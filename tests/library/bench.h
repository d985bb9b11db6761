// The library tests' workbench: the shared app fixture signed in, with fixture slices written to an
// uploads folder, multipart imports through the real router, and checks that the stored copies match the
// Catalog exactly.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/desk.h"
#include "base/escape.h"
#include "http/body.h"
#include "http/multipart_writer.h"
#include "platform/files.h"
#include "platform/ids.h"
#include "platform/paths.h"
#include "support/slice_fixture.h"
#include "support/temp.h"

namespace sf::app {

using json = nlohmann::json;

struct upload {
  std::string name;  // the file name as the client sends it
  std::string bytes;
};

// A multipart post of the form fields and files through the router (the form token is added).
inline http::memoryResponse multipartPost(app& a, const std::vector<std::pair<std::string, std::string>>& fields,
                                          const std::vector<upload>& files) {
  http::stringWriter out;
  http::multipartWriter mw(out);
  EXPECT_TRUE(mw.writeField("csrf", a.csrf));
  for (auto& [name, value] : fields) EXPECT_TRUE(mw.writeField(name, value));
  for (auto& f : files) {
    EXPECT_TRUE(mw.createFormFile("file", f.name));
    EXPECT_TRUE(mw.write(f.bytes));
  }
  EXPECT_TRUE(mw.close());
  auto r = http::request::make("POST", "http://desktop.invalid/action?key=" + a.csrf,
                               std::make_unique<http::stringReader>(out.data));
  r->addCookie(a.cookie, a.token);
  r->header.set("Content-Type", mw.formDataContentType());
  http::memoryResponse w;
  browser(a, w, *r);
  return w;
}

// The fields of the import form.
inline std::vector<std::pair<std::string, std::string>> importFields(const std::string& destination = "",
                                                                     const std::string& category = "",
                                                                     const std::string& newCategory = "") {
  return {{"act", "import"},      {"page", "library"},          {"id", ""},
          {"category", category}, {"newcategory", newCategory}, {"destination", destination}};
}

struct bench : desk {
  explicit bench(pages p = pages::stub) : desk(p) { signIn("李雷"); }

  // The bytes of a fixture slice, different from every other one this bench made (a tag member).
  std::string sliceBytes(test::sliceShape shape = {}) {
    auto n = std::to_string(written++);
    shape.extraMembers.push_back({"Metadata/test_tag.txt", n});
    auto path = tmp / ("uploads/" + n + ".3mf");
    EXPECT_TRUE(platform::makeDirs(path.parent_path()));
    test::writeSlice(path, shape);
    return test::readAll(path);
  }

  http::memoryResponse postFiles(const std::vector<std::pair<std::string, std::string>>& fields,
                                 const std::vector<upload>& files) {
    return multipartPost(a, fields, files);
  }

  http::memoryResponse import(const std::vector<upload>& files, const std::string& destination = "",
                              const std::string& category = "", const std::string& newCategory = "") {
    return postFiles(importFields(destination, category, newCategory), files);
  }

  // Names of the files in the generation's "slices" folder.
  std::set<std::string> storedFiles() {
    std::set<std::string> names;
    auto list = platform::listDir(a.work->dir / "slices");
    EXPECT_TRUE(list);
    if (list)
      for (auto& e : *list) names.insert(e.name);
    return names;
  }
  // The files the Catalog's entries name.
  std::set<std::string> entryFiles() {
    std::set<std::string> names;
    auto s = docs();
    for (auto& e : s.Catalog["entries"]) names.insert(e["id"].get<std::string>() + ".3mf");
    return names;
  }

  // Imports one fixture slice and gives its entry id.
  std::string imported(const test::sliceShape& shape = {}, const std::string& name = "件.3mf") {
    auto before = docs().Catalog["entries"].size();
    import({{ name, sliceBytes(shape) }});
    auto entries = docs().Catalog["entries"];
    EXPECT_EQ(entries.size(), before + 1) << a.notice;
    return entries.empty() ? std::string() : entries.back()["id"].get<std::string>();
  }

  // A slice with these plate numbers.
  static test::sliceShape plates(std::vector<std::int64_t> numbers) {
    test::sliceShape shape;
    shape.plates.clear();
    for (auto n : numbers) {
      test::plateShape p;
      p.number = n;
      shape.plates.push_back(p);
    }
    return shape;
  }

  int written = 0;
};

}  // namespace sf::app
