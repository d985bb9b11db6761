// Fixtures of the migration tests: an account with realistic data on disk, a snapshot of its home folder
// to prove a failed import changed nothing, and a package builder for crafted packages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "doc/json.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/ids.h"
#include "platform/paths.h"
#include "store/documents.h"
#include "store/files.h"
#include "store/workspace.h"
#include "support/slice_fixture.h"
#include "support/temp.h"
#include "zip/writer.h"

namespace sf::test {

using json = nlohmann::json;
using store::state;

// Every file below a folder (relative names with "/") with its bytes.
inline std::map<std::string, std::string> tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != decltype(it)();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    auto rel = platform::fromPath(std::filesystem::relative(it->path(), root));
    std::replace(rel.begin(), rel.end(), '\\', '/');
    out[rel] = readAll(it->path());
  }
  return out;
}

// The documents of a shop that has used the workbench for a while: two slices (one written like the
// slicer writes it, with a Chinese file name), a category, a product linked to both, a plan, a queue, an
// archived and an unarchived batch, stock, prices and a history entry.
struct shop {
  std::string sliceA = platform::uid(), sliceB = platform::uid(), batch = platform::uid(), oldBatch = platform::uid();
  std::string product = platform::uid(), plan = platform::uid(), category = platform::uid();
  std::map<std::string, std::string> files;  // member name -> bytes

  shop() {
    sliceShape shape;
    shape.plates = {plateShape{}, plateShape{}};
    shape.plates[1].number = 2;
    tempDir scratch;
    writeSlice(scratch / "a.3mf", shape);
    files["slices/" + sliceA + ".3mf"] = readAll(scratch / "a.3mf");
    writeSlice(scratch / "b.3mf", {});
    files["slices/" + sliceB + ".3mf"] = readAll(scratch / "b.3mf");
    files["outputs/" + batch + ".3mf"] = std::string(200'000, 'o') + "end";
  }

  state docs() const {
    state s = store::defaultState();
    auto fp = [&](const std::string& id) { return platform::sha256Hex(files.at("slices/" + id + ".3mf")); };
    s.Catalog["categories"] = json::array({{{"id", category}, {"name", "支架"}}});
    s.Catalog["entries"] = json::array({
        {{"id", sliceA},
         {"filename", "支架 左.gcode.3mf"},
         {"bundled", false},
         {"fingerprint", fp(sliceA)},
         {"plateCount", 2},
         {"seconds", 2000},
         {"grams", 0.46},
         {"material", "PLA"},
         {"plateSeconds", {{"1", 1000}, {"2", 1000}}},
         {"categoryID", category},
         {"pinned", true}},
        {{"id", sliceB}, {"filename", "B.3MF"}, {"fingerprint", fp(sliceB)}, {"customName", "底座"}},
    });
    s.Book["products"] = json::array({{{"id", product},
                                       {"name", "灯架"},
                                       {"assembly", json::array()},
                                       {"slices", json::array({{{"id", sliceA}, {"plates", json::array()}},
                                                               {{"id", sliceB}, {"plates", json::array()}}})}}});
    s.Book["plans"] =
        json::array({{{"id", plan}, {"product", product}, {"target", 12}, {"machine", {{"capacity", 9}}}}});
    s.Book["batches"] = json::array({
        {{"id", batch}, {"name", batch.substr(0, 8) + "-3盘.gcode.3mf"}, {"archived", true}, {"state", "已导出"}},
        {{"id", oldBatch}, {"archived", false}, {"state", "已验收"}},
    });
    s.Book["stock"] = {{product + "/A", 7}};
    s.Book["prices"] = {{"PLA #00AE42", 79.5}};
    s.Queue["rows"] = json::array(
        {{{"slice", sliceA}, {"plate", 2}, {"copies", 3}}, {{"slice", sliceB}, {"plate", 1}, {"copies", 99}}});
    s.Queue["someLaterKey"] = {{"kept", true}};
    s.History = json::array({{{"id", batch}, {"openedAt", platform::appleNow() - 60}, {"swaps", 2}}});
    return s;
  }
};

// An account home with the shop's data in its active generation.
struct account {
  tempDir tmp;
  store::workspace ws;
  shop data;

  account() {
    auto opened = store::openWorkspace(tmp / "home");
    EXPECT_TRUE(opened) << opened.error().message;
    ws = *opened;
    for (auto& [name, bytes] : data.files) writeAll(memberFile(ws.dir, name), bytes);
    EXPECT_TRUE(store::save(ws.home, ws.dir, data.docs()));
  }

  static std::filesystem::path memberFile(const std::filesystem::path& dir, const std::string& name) {
    auto slash = name.find('/');
    return dir / platform::toPath(name.substr(0, slash)) / platform::toPath(name.substr(slash + 1));
  }

  std::string active() const { return readAll(ws.home / "active"); }
  // Everything under the home folder: a failed import must leave it byte-identical.
  std::map<std::string, std::string> snapshot() const { return tree(ws.home); }
};

// A package member as the test wants it written.
struct member {
  std::string name;
  std::string bytes;
  zip::compression method = zip::compression::stored;
};

// A package assembled member by member; the manifest lists what `put` added unless changed.
struct package {
  std::vector<member> members;
  json listed = json::object();
  json format = "Swapforge Workspace";
  json version = 1;
  std::optional<std::string> manifestText;  // replaces the whole manifest
  bool withManifest = true;

  void put(const std::string& name, std::string bytes, zip::compression m = zip::compression::stored) {
    listed[name] = platform::sha256Hex(bytes);
    members.push_back({name, std::move(bytes), m});
  }
  // A member the manifest does not list.
  void extra(const std::string& name, std::string bytes) { members.push_back({name, std::move(bytes)}); }
  member* find(const std::string& name) {
    for (auto& m : members)
      if (m.name == name) return &m;
    return nullptr;
  }
  void drop(const std::string& name) {
    std::erase_if(members, [&](const member& m) { return m.name == name; });
    listed.erase(name);
  }

  std::string manifest() const {
    if (manifestText) return *manifestText;
    return json{{"format", format}, {"version", version}, {"files", listed}}.dump() + "\n";
  }

  void write(const std::filesystem::path& p) const {
    auto zw = zip::writer::create(p);
    ASSERT_TRUE(zw) << zw.error().message;
    for (const auto& m : members) {
      auto added = zw->add(m.name, m.bytes, {m.method, 6, std::nullopt});
      ASSERT_TRUE(added) << added.error().message;
    }
    if (withManifest) {
      ASSERT_TRUE(zw->add("manifest.json", manifest(), {zip::compression::deflate, 6, std::nullopt}));
    }
    ASSERT_TRUE(zw->finish());
    ASSERT_TRUE(zw->close());
  }
};

// The package a correct export of these documents and files would be.
inline package packageOf(const state& s, const std::map<std::string, std::string>& files) {
  package p;
  p.put("catalog.json", s.Catalog.dump());
  p.put("products.json", s.Book.dump());
  p.put("queue.json", s.Queue.dump());
  p.put("history.json", s.History.dump());
  for (auto& [name, bytes] : files) p.put(name, bytes);
  return p;
}

}  // namespace sf::test
