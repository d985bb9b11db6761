// The monitor tests' workbench: the real router and pages over a temporary data folder, signed in, talking
// to a scripted account service whose answers the test sets and whose requests it reads back. Forms are
// submitted the way the window submits them: the page is built into the page model, a button is pressed
// and its form's values are posted to the form's action.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "account/client.h"
#include "account/scripted_server.h"
#include "app/desk.h"
#include "app/helpers.h"
#include "base/escape.h"
#include "doc/values.h"
#include "http/body.h"
#include "http/url.h"
#include "page/page.h"

namespace sf::app {

using json = nlohmann::json;

// Presses the button labelled `button` on the page at `target` with the given field values (other fields
// keep what the markup set; names the form lacks are added, as the window adds "confirm") and posts its
// form through the router. Fails the test when there is no such
// button.
inline http::memoryResponse submit(desk& d, const std::string& target, const std::string& button,
                                   const std::map<std::string, std::string>& fields = {}) {
  auto page = d.get(target);
  auto model = page::buildDesktopPage(page.body());
  EXPECT_TRUE(model) << page.body();
  const page::control* pressed = nullptr;
  if (model)
    for (const auto& c : model->controls)
      if (c->kind == "button" && c->label == button && c->form) pressed = c.get();
  EXPECT_TRUE(pressed) << "no button " << button << " on " << target << "\n" << page.body();
  if (!pressed) return http::memoryResponse{};
  auto values = page::formValues(*pressed->form, pressed, [&](const page::control& c) {
    auto it = fields.find(c.name);
    return it != fields.end() ? std::vector<std::string>{it->second} : page::initialValues(c);
  });
  // Fields the form does not carry are the ones the window adds itself ("confirm" after the user's Yes).
  for (const auto& [name, value] : fields) {
    bool carried = false;
    for (const auto* f : pressed->form->fields) carried = carried || f->name == name;
    if (!carried) values[name] = {value};
  }
  auto r = http::request::make("POST", "http://desktop.invalid" + pressed->form->path,
                               std::make_unique<http::stringReader>(http::encodeValues(values)));
  r->addCookie(d.a.cookie, d.a.token);
  r->header.set("Content-Type", "application/x-www-form-urlencoded");
  http::memoryResponse w;
  browser(d.a, w, *r);
  return w;
}

// A scripted account service: each path under "desktop/v1/" answers what the test set, others 404.
struct fakeService {
  std::map<std::string, std::string> answers;  // path after "desktop/v1/" -> raw answer
  test::scriptedServer server{[this](const test::seenRequest& r) {
    auto path = r.target.substr(std::string("/desktop/v1/").size());
    auto it = answers.find(path);
    return it != answers.end() ? it->second : test::reply(404, R"({"error":"接口不存在"})");
  }};
  fakeService() { account::configure(server.base(), std::chrono::seconds(10)); }
  ~fakeService() { account::resetSettings(); }

  void answer(const std::string& path, const json& body, int status = 200) {
    answers[path] = test::reply(status, body.dump());
  }
  // The requests made to one path, in order.
  std::vector<test::seenRequest> seen(const std::string& path) {
    std::vector<test::seenRequest> out;
    for (auto& r : server.requests())
      if (r.target == "/desktop/v1/" + path) out.push_back(r);
    return out;
  }
};

// A printer as the service reports it.
inline json printer(const std::string& deviceID, const std::string& name, const std::string& state,
                    const std::string& fileName = "") {
  return json{{"deviceID", deviceID},
              {"name", name},
              {"model", "A1"},
              {"state", state},
              {"progress", 40},
              {"remaining", 75},
              {"fileName", fileName},
              {"stale", false},
              {"controllable", true},
              {"filaments", json::array({{{"slot", 1}, {"color", "F2F2F2"}, {"material", "PLA"}},
                                         {{"slot", 2}, {"color", "1A1A1A"}, {"material", "PETG"}}})},
              {"appearance", nullptr},
              {"events", json::array()}};
}

inline json statusAnswer(const json& printers, bool live = true) {
  return json{{"live", live},
              {"printers", printers},
              {"authenticated", true},
              {"notice", "已绑定拓竹账号 138****0000"},
              {"updatedAt", "2026-12-15 22:00:00"}};
}

struct monitorDesk : desk {
  fakeService service;

  monitorDesk() : desk(pages::real) { signIn("李雷"); }

  void status(const json& printers, bool live = true) { service.answer("status", statusAnswer(printers, live)); }

  // The "立即刷新" button of the monitor page; the notice it left, if any.
  std::string refreshNow() {
    submit(*this, "/?page=monitor", "立即刷新");
    return a.notice;
  }

  // Adds batches to Book.
  void batches(const json& list) {
    auto s = docs();
    s.Book["batches"] = list;
    save(s);
  }
  json batch(std::size_t i) { return docs().Book["batches"][i]; }
};

}  // namespace sf::app
