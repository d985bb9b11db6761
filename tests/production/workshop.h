// The production tests' workbench: the library bench with the real pages, plus products, components,
// associations and plans made through the real router, as a user makes them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "library/bench.h"

namespace sf::app {

using fields = std::vector<std::pair<std::string, std::string>>;

// A plate of a fixture slice: number, predicted seconds, nozzle and the filament in slot 1.
inline test::plateShape plate(std::int64_t number, std::string seconds, std::string nozzle = "0.4",
                              std::string color = "#00AE42") {
  test::plateShape p;
  p.number = number;
  p.prediction = std::move(seconds);
  p.nozzle = std::move(nozzle);
  p.filaments[0].color = std::move(color);
  return p;
}

inline test::sliceShape sliceOf(std::vector<test::plateShape> plates) {
  test::sliceShape s;
  s.plates = std::move(plates);
  return s;
}

// A PNG signature and header chunk claiming this size (the product form never decodes the body).
inline std::string pngHeader(std::uint32_t w, std::uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (auto v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
  s += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');
  return s;
}

struct workshop : bench {
  workshop() : bench(pages::real) {}

  // A URL-encoded post of these fields through the router.
  http::memoryResponse act(const fields& f) {
    a.notice.clear();  // what an earlier action left; the next page would have shown it
    std::string body;
    for (auto& [k, v] : f) body += (body.empty() ? "" : "&") + k + "=" + base::queryEscape(v);
    return post(body);
  }

  // The product form with a picture, multipart as the shell sends it.
  http::memoryResponse photo(const std::string& id, const std::string& bytes, const std::string& name = "带图产品") {
    a.notice.clear();
    http::stringWriter out;
    http::multipartWriter mw(out);
    EXPECT_TRUE(mw.writeField("csrf", a.csrf));
    for (auto [k, v] : {std::pair{"act", "product"}, {"page", "product"}}) EXPECT_TRUE(mw.writeField(k, v));
    EXPECT_TRUE(mw.writeField("id", id));
    EXPECT_TRUE(mw.writeField("name", name));
    EXPECT_TRUE(mw.createFormFile("photo", "图.png"));
    EXPECT_TRUE(mw.write(bytes));
    EXPECT_TRUE(mw.close());
    auto r = http::request::make("POST", "http://desktop.invalid/action?key=" + a.csrf,
                                 std::make_unique<http::stringReader>(out.data));
    r->addCookie(a.cookie, a.token);
    r->header.set("Content-Type", mw.formDataContentType());
    http::memoryResponse resp;
    browser(a, resp, *r);
    return resp;
  }

  // The notice the last action left: "" after a quiet success.
  std::string notice() const { return a.notice; }

  // A new product with these components ({code, "printed" or "external"}), each of quantity 1 unless
  // given in `quantities`.
  std::string product(const std::string& name, const std::vector<std::pair<std::string, std::string>>& parts = {},
                      const std::vector<std::pair<std::string, std::string>>& quantities = {}) {
    auto w = act({{"act", "product"}, {"page", "product"}, {"id", ""}, {"name", name}});
    EXPECT_EQ(a.notice, "");
    auto location = w.sentHeader().get("Location");
    auto id = location.substr(location.find("id=") + 3);
    for (auto& [code, source] : parts) {
      std::string qty = "1";
      for (auto& [c, q] : quantities)
        if (c == code) qty = q;
      act({{"act", "component"}, {"page", "product"}, {"id", id}, {"code", code}, {"qty", qty}, {"source", source}});
      EXPECT_EQ(a.notice, "") << code;
    }
    return id;
  }

  http::memoryResponse associate(const std::string& product, const std::string& slice, const std::string& yields,
                                 const std::string& confirm = "yes") {
    return act({{"act", "associate"},
                {"page", "product"},
                {"id", product},
                {"slice", slice},
                {"yields", yields},
                {"confirm", confirm}});
  }

  // The plan form's fields for a product (or a plan being edited); `more` adds or overrides fields.
  static fields planForm(const std::string& id, const fields& more = {}) {
    fields f{{"act", "plan"},
             {"page", "planner"},
             {"id", id},
             {"target", "10"},
             {"date", "2027-03-01 08:00"},
             {"printer", "DEV-1"},
             {"profile", "tk450-electric"},
             {"capacity", "5"},
             {"change", "60"},
             {"wait", "0"},
             {"mode", "few"}};
    for (auto& [k, v] : more) {
      bool replaced = false;
      for (auto& [fk, fv] : f)
        if (fk == k) fv = v, replaced = true;
      if (!replaced) f.push_back({k, v});
    }
    return f;
  }

  // Saves a plan and gives its id (empty on failure).
  std::string plan(const std::string& id, const fields& more = {}) {
    auto w = act(planForm(id, more));
    EXPECT_EQ(a.notice, "");
    auto location = w.sentHeader().get("Location");
    if (!location.starts_with("/?page=plan&id=")) return {};
    return location.substr(std::string("/?page=plan&id=").size());
  }

  json book() { return docs().Book; }
  json productRecord(const std::string& id) {
    auto b = book();
    for (auto& p : b["products"])
      if (p["id"] == id) return p;
    return nullptr;
  }
  json planRecord(const std::string& id) {
    auto b = book();
    for (auto& p : b["plans"])
      if (p["id"] == id) return p;
    return nullptr;
  }
};

}  // namespace sf::app
