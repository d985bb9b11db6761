// End to end without a window: the local account service and swapforge-cli request as separate programs,
// from a new product to a plan page with its batches and load form, read as the page model.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/programs.h"
#include "support/slice_fixture.h"
#include "support/temp.h"

namespace sf::test {
namespace {

using json = nlohmann::json;

// Every control of the model's body, in order.
std::vector<json> controls(const json& model) {
  // The body is a list of lines, each a list of controls. The controls are copied into the result,
  // so pointers from the two finders below live only as long as this vector.
  std::vector<json> out;
  for (const auto& line : model["body"])
    for (const auto& c : line) out.push_back(c);
  return out;
}

// Gives the first control whose label contains `part`, or null; an empty `kind` accepts any kind.
// The controls are const, so each must have a "kind" and each one compared a text "label", as
// operator[] cannot add a missing key here.
const json* withLabel(const std::vector<json>& all, const std::string& kind, const std::string& part) {
  for (const auto& c : all)
    if ((kind.empty() || c["kind"] == kind) && c["label"].get<std::string>().find(part) != std::string::npos) return &c;
  return nullptr;
}

// Unlike the label search this wants the whole name to match, and also gives the first hit or
// null.
const json* named(const std::vector<json>& all, const std::string& name) {
  for (const auto& c : all)
    if (c["name"] == name) return &c;
  return nullptr;
}

// Plans one lamp three times, by fewest plates, by shortest time and by hand, and compares the
// plate count, hours, batches and coverage on the plan page with figures worked out beforehand.
TEST(productionHeadless, productSlicesYieldsAndPlansInEveryMode) {
  auto cli = programDir() / "swapforge-cli", accounts = programDir() / "swapforge-account-service";
  if (!std::filesystem::exists(cli) || !std::filesystem::exists(accounts))
    GTEST_SKIP() << "build swapforge-cli and swapforge-account-service first";
  tempDir tmp;
  auto data = tmp / "data", serviceData = tmp / "service";
  // The password goes in on standard input, here and at each request, so it must be the same text
  // in both places.
  auto added = runProgram(accounts, {"add-user", "--data", serviceData.string(), "--hash-cost", "minimal", "alice"},
                          "correct horse\n", tmp.path());
  ASSERT_EQ(added.code, 0) << added.err;
  // Declared after tmp, so it is destroyed before the folder that holds its data.
  accountService svc(accounts, serviceData);
  ASSERT_FALSE(svc.url.empty()) << "the service did not start";

  // Each request is a new process that signs in again, so anything one step leaves for the next
  // must have been kept in the data folder or by the service.
  auto request = [&](std::vector<std::string> args) {
    std::vector<std::string> all{"request", "--data-dir", data.string(), "--service", svc.url, "--login", "alice"};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(cli, all, "correct horse\n", tmp.path());
  };
  // A form post; gives the path it ended on and the page model there.
  auto post = [&](std::vector<std::string> fields) {
    std::vector<std::string> args{"POST", "/action", "--model"};
    for (auto& f : fields) args.insert(args.end(), {"-F", f});
    auto r = request(args);
    EXPECT_EQ(r.code, 0) << r.err;
    return std::pair{r.firstLine(), r.code == 0 ? json::parse(r.rest()) : json()};
  };

  // An empty id asks for a new product; the path it ends on carries the id it was given.
  auto [productPath, productPage] = post({"act=product", "page=product", "id=", "name=台灯"});
  ASSERT_TRUE(productPath.starts_with("/?page=product&id=")) << productPath;
  auto product = productPath.substr(productPath.find("id=") + 3);
  // Only B and C are added, as the product already has one A. Per lamp that makes A × 1, B × 2 and
  // C × 4, so a target of 3 needs 3, 6 and 12.
  post({"act=component", "page=product", "id=" + product, "code=B", "qty=2", "source=printed", "partname=灯罩"});
  auto [componentPath, withParts] =
      post({"act=component", "page=product", "id=" + product, "code=C", "qty=4", "source=external", "partname=螺丝"});
  EXPECT_EQ(componentPath, productPath);
  EXPECT_TRUE(withLabel(controls(withParts), "td", "螺丝")) << "the assembly lists the bought part";

  // Two files: one with plates of 3600 s and 9000 s, the other with a single plate of 2400 s.
  // These times, with the yields set below, make the modes choose different plates.
  sliceShape two;
  two.plates = {plateShape{}, plateShape{}};
  two.plates[0].prediction = "3600";
  two.plates[1].number = 2;
  two.plates[1].prediction = "9000";
  writeSlice(tmp / "底座.3mf", two);
  sliceShape one;
  one.plates[0].prediction = "2400";
  writeSlice(tmp / "灯罩.3mf", one);
  auto [importPath, library] = post({"act=import", "page=library", "id=", "file=@" + (tmp / "底座.3mf").string(),
                                     "file=@" + (tmp / "灯罩.3mf").string()});
  EXPECT_TRUE(importPath.starts_with("/?page=library")) << importPath;

  // The product page's associate form offers the imported slices.
  auto page = request({"GET", productPath, "--model"});
  ASSERT_EQ(page.code, 0) << page.err;
  // Kept in a variable because `choice` points into it.
  auto productControls = controls(json::parse(page.rest()));
  const json* choice = named(productControls, "slice");
  ASSERT_TRUE(choice);
  // The ids are made on import, so they are looked up by file name. The size check also proves
  // that the list has no entry besides the two files.
  std::map<std::string, std::string> slices;
  for (auto& c : (*choice)["choices"]) slices[c["label"]] = c["value"];
  ASSERT_EQ(slices.size(), 2u);
  auto base = slices.at("底座.3mf"), shade = slices.at("灯罩.3mf");
  // One line of yields per plate: the short plate gives one A, the long one two. The value itself
  // contains "=", so only the first one separates it from the field name.
  post({"act=associate", "page=product", "id=" + product, "slice=" + base, "yields=A=1\nA=2", "confirm=yes"});
  auto [associated, candidates] =
      post({"act=associate", "page=product", "id=" + product, "slice=" + shade, "yields=B=1", "confirm=yes"});
  auto all = controls(candidates);
  EXPECT_TRUE(withLabel(all, "td", "底座.3mf · 第 2 盘") && withLabel(all, "td", "灯罩.3mf · 第 1 盘"))
      << candidates.dump();

  // The fields shared by all modes. With 4 plates to a rack, a change of 60 s falls between plates
  // of the same batch, so a full batch has 3 changes.
  std::vector<std::string> plan{
      "act=plan",      "page=planner",           "id=" + product, "target=3",  "date=2027-03-01 08:00",
      "printer=DEV-1", "profile=tk450-electric", "capacity=4",    "change=60", "wait=0",
      "useStock=yes"};
  // Few: 2 × 9000 s and 6 × 2400 s are 32400 s, plus 6 changes of 60 s, 32760 s or 9.1 hours, with
  // one A to spare. Fast: 3 × 3600 s and the same shades are 25200 s, and batches of 4, 4 and 1
  // also have 6 changes, giving 7.1 hours. Manual: 3600 + 9000 + 14400 + 360 s is 7.6 hours.
  struct mode {
    std::vector<std::string> fields;
    std::string details;
  } modes[] = {
      {{"mode=few"}, "8 盘 · 9.1 小时 · 2 批　A 4/3　B 6/6　C 0/12"},
      {{"mode=fast"}, "9 盘 · 7.1 小时 · 3 批　A 3/3　B 6/6　C 0/12"},
      {{"mode=manual", "copies_" + base + "_1=1", "copies_" + base + "_2=1", "copies_" + shade + "_1=6"},
       "8 盘 · 7.6 小时 · 2 批　A 3/3　B 6/6　C 0/12"},
  };
  for (auto& m : modes) {
    auto fields = plan;
    fields.insert(fields.end(), m.fields.begin(), m.fields.end());
    auto [planPath, model] = post(fields);
    ASSERT_TRUE(planPath.starts_with("/?page=plan&id=")) << planPath << " " << m.fields[0];
    // Read again by a separate request, so the figures come from the stored plan and not just from
    // the answer to the post.
    auto again = request({"GET", planPath, "--model"});
    ASSERT_EQ(again.code, 0) << again.err;
    auto shown = controls(json::parse(again.rest()));
    EXPECT_TRUE(withLabel(shown, "", m.details)) << m.fields[0] << "\n" << again.rest();
    EXPECT_TRUE(withLabel(shown, "td", "灯罩.3mf · 第 1 盘 ×")) << "the batches: " << m.fields[0];
    const json* batch = named(shown, "batch");
    ASSERT_TRUE(batch) << m.fields[0];
    // The last batch offered must carry the number of batches as its value. It is cut from the
    // summary as the one character before " 批", so an expected count of 10 or more would need a
    // different cut.
    EXPECT_EQ((*batch)["choices"].back()["value"], m.details.substr(m.details.find(" 批") - 1, 1));
    // The bought C stands at 0/12 in each mode, and the plan can still be loaded.
    EXPECT_TRUE(withLabel(shown, "button", "载入打印队列"));
  }
}

// The whole loop with the stock option, as separate programs: a product of A × 2 (printed) and B × 1
// (bought) with 4 A and 10 B in stock, a plan of 10 units, its batch loaded and exported (the history
// shows the material cost), 3 of 4 plates accepted, the failed one retried and accepted, and the plan
// finished with its unit cost; the stock and plan pages show the figures at each point.
TEST(productionHeadless, planToFinishedUnitsWithStock) {
  // The steps build on each other: every stock figure below depends on the posts before it, so
  // none can be moved or left out alone.
  auto cli = programDir() / "swapforge-cli", accounts = programDir() / "swapforge-account-service";
  if (!std::filesystem::exists(cli) || !std::filesystem::exists(accounts))
    GTEST_SKIP() << "build swapforge-cli and swapforge-account-service first";
  tempDir tmp;
  auto data = tmp / "data", serviceData = tmp / "service";
  auto added = runProgram(accounts, {"add-user", "--data", serviceData.string(), "--hash-cost", "minimal", "bob"},
                          "correct horse\n", tmp.path());
  ASSERT_EQ(added.code, 0) << added.err;
  accountService svc(accounts, serviceData);
  ASSERT_FALSE(svc.url.empty()) << "the service did not start";

  auto request = [&](std::vector<std::string> args) {
    std::vector<std::string> all{"request", "--data-dir", data.string(), "--service", svc.url, "--login", "bob"};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(cli, all, "correct horse\n", tmp.path());
  };
  // A form post; gives the path it ended on and the markup there, which must carry no failure notice.
  auto post = [&](std::vector<std::string> fields) {
    // A refused action redirects like an accepted one, so the page is searched for the failure
    // notice as well.
    std::vector<std::string> args{"POST", "/action"};
    for (auto& f : fields) args.insert(args.end(), {"-F", f});
    auto r = request(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.rest().find("操作未完成"), std::string::npos) << fields[0] << "\n" << r.rest();
    return std::pair{r.firstLine(), r.rest()};
  };
  auto page = [&](const std::string& path) {
    auto r = request({"GET", path});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.rest();
  };
  // Takes everything after "id=", which works because the id is the last part of these paths.
  auto idOf = [](const std::string& path) { return path.substr(path.find("id=") + 3); };

  auto product = idOf(post({"act=product", "page=product", "id=", "name=台灯"}).first);
  post({"act=component", "page=product", "id=" + product, "code=A", "qty=2", "source=printed", "partname=灯罩"});
  post({"act=component", "page=product", "id=" + product, "code=B", "qty=1", "source=external", "partname=螺丝"});
  // The plate weight and its one filament both say 20 g, the amount the material cost in the
  // history is worked out from.
  sliceShape shade;
  shade.plates[0].prediction = "3600";
  shade.plates[0].weight = "20";
  shade.plates[0].filaments[0].usedG = "20";
  writeSlice(tmp / "灯罩.3mf", shade);
  post({"act=import", "page=library", "id=", "file=@" + (tmp / "灯罩.3mf").string()});
  auto library = page("/?page=library");
  // The markup escapes the ampersand, and the text searched for is 18 characters long, followed by
  // an id of 36. Only one slice was imported, so the first link is the right one.
  auto at = library.find("page=slice&amp;id=");
  ASSERT_NE(at, std::string::npos) << library;
  auto slice = library.substr(at + 18, 36);
  post({"act=associate", "page=product", "id=" + product, "slice=" + slice, "yields=A=4", "confirm=yes"});

  // Stock is kept per product and component code, joined by a slash.
  auto keyA = product + "/A", keyB = product + "/B";
  post({"act=stock", "page=stock", "id=", "sku=" + keyA, "quantity=4", "unitprice="});
  post({"act=stock", "page=stock", "id=", "sku=" + keyB, "quantity=10", "unitprice=2.5"});
  auto [pricedPath, stockPage] = post({"act=price", "page=stock", "id=", "sku=PLA #00ae42", "unitprice=100"});
  EXPECT_NE(stockPage.find("PLA #FFFFFF"), std::string::npos) << "the key form is suggested";
  EXPECT_NE(stockPage.find("<td>PLA #00ae42</td><td>100</td>"), std::string::npos) << "stored as typed";
  // The check above shows that the key is not changed to one letter case, so the upper-case
  // spelling is priced by a post of its own.
  post({"act=price", "page=stock", "id=", "sku=PLA #00AE42", "unitprice=100"});

  // 20 A needed, 4 in stock: four plates of 4 A in one rack.
  auto [planPath, planPage] =
      post({"act=plan", "page=planner", "id=" + product, "target=10", "date=2027-03-01 08:00", "printer=DEV-1",
            "profile=tk450-electric", "capacity=5", "change=60", "wait=0", "useStock=yes", "mode=few"});
  ASSERT_TRUE(planPath.starts_with("/?page=plan&id=")) << planPath;
  auto plan = idOf(planPath);
  EXPECT_NE(planPage.find("4 盘 · "), std::string::npos) << planPage;
  EXPECT_NE(planPage.find(" · 1 批　A 20/20　B 10/10"), std::string::npos) << planPage;
  // The cells are on hand, held and free: the new plan has already taken all 4 A.
  EXPECT_NE(page("/?page=stock").find("<td>" + keyA + "</td><td>4</td><td>4</td><td>0</td>"), std::string::npos);

  auto [queuePath, queuePage] = post({"act=loadplan", "page=plan", "id=" + plan, "batch=1", "confirm=yes"});
  EXPECT_EQ(queuePath, "/?page=queue&id=");
  auto [resultPath, result] =
      post({"act=export", "page=queue", "id=", "profile=tk450-electric", "skipHeadDetection=yes"});
  ASSERT_TRUE(resultPath.starts_with("/?page=result&id=")) << resultPath;
  auto batch = idOf(resultPath);
  // 4 plates × 20 g at 100 yuan per kilogram.
  auto history = page("/?page=history");
  // The file name ends in the number of plates exported, 4 here and 1 after the retry.
  EXPECT_NE(history.find("-4盘.gcode.3mf</a></td>"), std::string::npos) << history;
  EXPECT_NE(history.find("<td>8.00 元</td>"), std::string::npos) << history;

  // Field accepted_0 counts good plates in the first row, not parts. 3 plates of 4 A add 12 to the
  // 4 on hand, and the plan holds all 16 at once, so nothing becomes free.
  auto [acceptPath, accepted] = post({"act=accept", "page=batch", "id=" + batch, "accepted_0=3"});
  EXPECT_EQ(acceptPath, "/?page=batch&id=" + batch);
  EXPECT_NE(accepted.find("重打未合格的盘"), std::string::npos) << accepted;
  EXPECT_NE(page("/?page=stock").find("<td>" + keyA + "</td><td>16</td><td>16</td><td>0</td>"), std::string::npos);
  // Puts only the one failed plate back in the queue. Accepting it under its own new batch brings
  // A to 20, the full need of the plan.
  auto [retryPath, retried] = post({"act=retry", "page=batch", "id=" + batch, "confirm=yes"});
  EXPECT_EQ(retryPath, "/?page=queue&id=");
  auto [againPath, again] =
      post({"act=export", "page=queue", "id=", "profile=tk450-electric", "skipHeadDetection=yes"});
  ASSERT_TRUE(againPath.starts_with("/?page=result&id=")) << againPath;
  EXPECT_NE(again.find("-1盘.gcode.3mf"), std::string::npos);
  post({"act=accept", "page=batch", "id=" + idOf(againPath), "accepted_0=1"});
  EXPECT_NE(page("/?page=stock").find("<td>" + keyA + "</td><td>20</td><td>20</td><td>0</td>"), std::string::npos);

  // 16 yuan of filament for the plan and 10 × 2.5 for B: 4.10 per unit.
  auto [finishPath, finished] = post({"act=finish", "page=plan", "id=" + plan, "units=10", "cost=16", "confirm=yes"});
  EXPECT_EQ(finishPath, planPath);
  EXPECT_NE(finished.find("已完工 10 件　单件成本 4.10 元"), std::string::npos) << finished;
  auto stock = page("/?page=stock");
  // Finishing 10 units uses up 20 A and 10 B and releases what the plan held, so on hand, held and
  // free are all zero for both.
  EXPECT_NE(stock.find("<td>" + keyA + "</td><td>0</td><td>0</td><td>0</td>"), std::string::npos) << stock;
  EXPECT_NE(stock.find("<td>" + keyB + "</td><td>0</td><td>0</td><td>0</td>"), std::string::npos) << stock;
}

}  // namespace
}  // namespace sf::test

#endif
