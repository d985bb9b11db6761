// Printers on the shop's network through the real service: a real Mosquitto broker stands for the printer's
// own MQTT service (TLS, a certificate named after the serial from a test CA, the access code as password)
// and a scripted printer answers on it. Adding checks the connection and keeps nothing when it fails;
// "status" shows the merged pushes with the monitor's members; commands are confirmed by the printer; what
// the printer says is outside input.
#include <gtest/gtest.h>

#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/files.h"
#include "platform/paths.h"
#include "service/fake_printer.h"
#include "service/service_fixture.h"
#include "support/mqtt_broker.h"

namespace sf::test {
namespace {

using json = nlohmann::json;

// What an A1 answers to the full-status request, with the quirks real ones have: numbers as text, an empty
// tray with only its id, a colour that is no colour, a job started from the card.
json fullStatus() {
  return json{
      {"gcode_state", "RUNNING"},
      {"mc_percent", "42"},
      {"mc_remaining_time", 17},
      {"gcode_file", "B-1234 六盘.gcode.3mf"},
      {"subtask_name", "B-1234 六盘"},
      {"print_error", 0},
      {"hms", json::array()},
      {"nozzle_diameter", "0.4"},
      {"ams",
       {{"ams",
         json::array({{{"id", "0"},
                       {"tray", json::array({{{"id", "0"}, {"tray_type", "PLA"}, {"tray_color", "f95959FF"}},
                                             {{"id", "1"}},
                                             {{"id", "2"}, {"tray_type", "PETG"}, {"tray_color", "ZZZZZZZZ"}},
                                             {{"id", 3}, {"tray_type", "PLA"}, {"tray_color", "146B4AFF"}}})}}})},
        {"tray_now", "0"}}},
      {"vt_tray", {{"id", "254"}, {"tray_type", "TPU"}, {"tray_color", "00FF00FF"}}}};
}

service::lanOptions quickOptions(const mqttBroker& b) {
  service::lanOptions o;
  o.caPem = readAll(b.caFile());
  o.checkLimit = std::chrono::seconds(5);
  o.commandLimit = std::chrono::seconds(2);
  o.startLimit = std::chrono::seconds(2);
  return o;
}

struct lanFixture : ::testing::Test {
  tempDir dir;
  mqttBroker broker{dir.path()};
  std::unique_ptr<liveService> svc;
  std::string token;

  void SetUp() override {
    ASSERT_TRUE(broker.ok()) << broker.error();
    svc = std::make_unique<liveService>(1, nullptr, quickOptions(broker));
    token = svc->signedIn("老王");
  }
  json addBody(const std::string& serial, const std::string& code) const {
    return json{{"name", "一号机"},
                {"address", broker.host() + ":" + std::to_string(broker.port())},
                {"serial", serial},
                {"code", code}};
  }
  Result<json> add(const json& body) { return account::call("printer/lan/add", token, body); }
  json printers() {
    auto s = account::call("status", token, std::nullopt);
    EXPECT_TRUE(s) << (s ? "" : s.error().message);
    return s ? (*s)["printers"] : json::array();
  }
  // Waits until the first printer satisfies `ok` (the link applies pushes on its own thread), up to 15 s: a
  // loaded machine running Wine can take seconds to deliver a push.
  json waitFor(const std::function<bool(const json&)>& ok) {
    json p;
    for (int i = 0; i < 300; ++i) {
      auto list = printers();
      if (!list.empty() && ok(list[0])) return list[0];
      p = list.empty() ? json() : list[0];
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the printer never became as expected: " << p.dump();
    return p;
  }
  Result<json> control(const std::string& action, json extra = json::object()) {
    extra["id"] = broker.serial();
    extra["action"] = action;
    extra["confirm"] = "yes";
    return account::call("printer/control", token, extra);
  }
};

TEST_F(lanFixture, anAddedPrinterShowsWhatItReportsMergedWithTheMonitorsMembers) {
  fakePrinter printer(broker, fullStatus());
  ASSERT_TRUE(printer.ok());
  // The serial as a user may type it, in lower case.
  std::string typed = broker.serial();
  for (auto& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto added = add(addBody(typed, broker.password()));
  ASSERT_TRUE(added) << added.error().message << "\n" << broker.log();
  EXPECT_EQ((*added)["id"], broker.serial());

  auto answer = account::call("status", token, std::nullopt);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["live"], true);
  EXPECT_EQ((*answer)["authenticated"], false);  // no Bambu account needed
  auto p = (*answer)["printers"][0];
  EXPECT_EQ(p["deviceID"], broker.serial());
  EXPECT_EQ(p["name"], "一号机");
  EXPECT_EQ(p["state"], "RUNNING");
  EXPECT_EQ(p["progress"], 42);
  EXPECT_EQ(p["remaining"], 17);
  EXPECT_EQ(p["fileName"], "B-1234 六盘.gcode.3mf");
  EXPECT_EQ(p["stale"], false);
  EXPECT_EQ(p["controllable"], true);
  EXPECT_EQ(p["filaments"], json::parse(R"([{"slot":1,"material":"PLA","color":"F95959"},
                                             {"slot":3,"material":"PETG","color":""},
                                             {"slot":4,"material":"PLA","color":"146B4A"},
                                             {"slot":"外置","material":"TPU","color":"00FF00"}])"));
  // The access code is the printer's secret: no answer carries it.
  EXPECT_EQ(answer->dump().find(broker.password()), std::string::npos);

  // A push carries only what changed; the rest stays as it was.
  printer.push({{"mc_percent", 43}, {"mc_remaining_time", "16"}});
  p = waitFor([](const json& q) { return q["progress"] == 43; });
  EXPECT_EQ(p["remaining"], 16);
  EXPECT_EQ(p["state"], "RUNNING");
  EXPECT_EQ(p["filaments"].size(), 4u);

  // The display settings a workbench keeps for it, with the external spool's slot.
  auto looks = account::call(
      "printer/appearance", token,
      json{{"id", broker.serial()}, {"settings", R"({"model":"A1","name":"左边","colors":{"外置":"#112233"}})"}});
  EXPECT_TRUE(looks) << looks.error().message;
  EXPECT_EQ(printers()[0]["appearance"]["name"], "左边");

  // Removed on confirmation only.
  auto unconfirmed = account::call("printer/lan/remove", token, json{{"id", broker.serial()}});
  ASSERT_FALSE(unconfirmed);
  EXPECT_EQ(unconfirmed.error().message, "请确认移除打印机");
  EXPECT_TRUE(account::call("printer/lan/remove", token, json{{"id", broker.serial()}, {"confirm", "yes"}}));
  EXPECT_TRUE(printers().empty());
}

TEST_F(lanFixture, addingIsRefusedWithWhatFailedAndNothingIsKept) {
  fakePrinter printer(broker, fullStatus());
  ASSERT_TRUE(printer.ok());
  auto address = broker.host() + ":" + std::to_string(broker.port());
  struct refusal {
    json body;
    std::string message;  // the start of the message
  };
  const refusal cases[] = {
      {addBody(broker.serial(), "00000000"), "局域网访问码错误"},
      {addBody("03919A3A2200001", broker.password()), "打印机的证书不属于序列号 03919A3A2200001"},
      // Nothing listens on the port the broker does not use (the check gives up after its time limit).
      {json{{"name", "x"}, {"address", "127.0.0.1:1"}, {"serial", broker.serial()}, {"code", "12345678"}},
       "无法连接到 127.0.0.1:1"},
      {json{{"name", ""}, {"address", address}, {"serial", broker.serial()}, {"code", "12345678"}}, "请填写打印机名称"},
      {json{{"name", "x"}, {"address", "a b;c"}, {"serial", broker.serial()}, {"code", "12345678"}},
       "请填写打印机的 IP 地址或主机名"},
      {json{{"name", "x"}, {"address", address + "0000"}, {"serial", broker.serial()}, {"code", "12345678"}},
       "请填写打印机的 IP 地址或主机名"},
      {json{{"name", "x"}, {"address", address}, {"serial", "../../x"}, {"code", "12345678"}}, "请填写打印机的序列号"},
      {json{{"name", "x"}, {"address", address}, {"serial", broker.serial()}, {"code", ""}}, "请填写打印机屏幕上"},
  };
  for (const auto& c : cases) {
    auto r = add(c.body);
    ASSERT_FALSE(r) << c.body.dump();
    EXPECT_TRUE(r.error().message.starts_with(c.message)) << r.error().message;
    EXPECT_TRUE(printers().empty()) << c.body.dump();
  }

  // A second add of the same printer by the same account.
  auto first = add(addBody(broker.serial(), broker.password()));
  ASSERT_TRUE(first) << first.error().message << "\n" << broker.log();
  auto again = add(addBody(broker.serial(), broker.password()));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "这台打印机已经添加过了");

  // A service that trusts only the printer maker's CA refuses the test CA's certificate. (It takes over the
  // workbench's client, so the fixture's service goes first.)
  svc.reset();
  liveService strict(1, nullptr, [] {
    service::lanOptions o;
    o.checkLimit = std::chrono::seconds(5);
    return o;
  }());
  auto other = strict.signedIn("小李");
  auto r = account::call("printer/lan/add", other, addBody(broker.serial(), broker.password()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "打印机的证书不是由拓竹签发的，已拒绝连接");
}

TEST_F(lanFixture, aPrinterThatNeverAnswersIsNotKept) {
  // Connected and subscribed, but no printer behind the broker sends its status.
  auto r = add(addBody(broker.serial(), broker.password()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "已连接到打印机，但它没有回应状态请求");
  EXPECT_TRUE(printers().empty());
}

TEST_F(lanFixture, commandsAreAnsweredOkOnlyWhenThePrinterAcceptedThem) {
  auto status = fullStatus();
  status["gcode_state"] = "IDLE";
  fakePrinter printer(broker, status);
  ASSERT_TRUE(printer.ok());
  ASSERT_TRUE(add(addBody(broker.serial(), broker.password())));

  auto started = control("start", {{"state", "IDLE"}, {"file", "B-7 三盘.gcode.3mf"}, {"plate", "2"}});
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ((*started)["state"], "PREPARE");
  auto sent = printer.commands().back();
  EXPECT_EQ(sent["command"], "project_file");
  EXPECT_EQ(sent["url"], "ftp:///B-7 三盘.gcode.3mf");
  EXPECT_EQ(sent["param"], "Metadata/plate_2.gcode");
  EXPECT_FALSE(sent["sequence_id"].get<std::string>().empty());

  // The page showed an older state.
  auto stale = control("pause", {{"state", "RUNNING"}});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message, "设备状态已变化，请刷新");
  printer.push({{"gcode_state", "RUNNING"}});
  waitFor([](const json& p) { return p["state"] == "RUNNING"; });

  auto paused = control("pause");
  ASSERT_TRUE(paused) << paused.error().message;
  EXPECT_EQ((*paused)["state"], "PAUSE");

  printer.answer(fakePrinter::answering::refuse);
  auto refused = control("resume");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("设备操作尚未确认")) << refused.error().message;
  EXPECT_NE(refused.error().message.find("开发者模式"), std::string::npos);

  printer.answer(fakePrinter::answering::silent);
  auto unanswered = control("stop");
  ASSERT_FALSE(unanswered);
  EXPECT_EQ(unanswered.error().message, "设备操作尚未确认");
  EXPECT_EQ(printers()[0]["state"], "PAUSE");
}

TEST_F(lanFixture, hostileReportsAreDroppedWithoutDroppingThePrinter) {
  fakePrinter printer(broker, fullStatus());
  ASSERT_TRUE(printer.ok());
  ASSERT_TRUE(add(addBody(broker.serial(), broker.password())));

  const std::string huge =
      R"({"print":{"command":"push_status","mc_percent":1,"gcode_file":")" + std::string(10 << 20, 'A') + "\"}}";
  std::string deep;
  for (int i = 0; i < 10'000; ++i) deep += R"({"print":)";
  deep += "1" + std::string(10'000, '}');
  const std::string payloads[] = {
      huge,
      deep,
      "not json",
      R"(["print"])",
      R"({"print":"RUNNING"})",
      R"({"print":{"command":"push_status","mc_percent":{"a":1},"gcode_state":7,"ams":"full","vt_tray":[1]}})",
      R"({"print":{"command":"push_status","mc_percent":"12abc","mc_remaining_time":-5,"gcode_file":12345}})",
  };
  for (const auto& p : payloads) printer.publish(p);
  // Another printer's topic is not this printer's.
  printer.publish(R"({"print":{"command":"push_status","mc_percent":99}})", "device/03919A3A2200001/report");
  // A flood, then one push that must still arrive.
  for (int i = 0; i < 10'000; ++i) printer.push({{"mc_percent", i % 100}, {"layer_num", i}});
  printer.push({{"mc_percent", 77}});
  auto p = waitFor([](const json& q) { return q["progress"] == 77; });
  EXPECT_EQ(p["stale"], false);
  EXPECT_EQ(p["state"], "RUNNING");      // a state of the wrong kind left the stored one
  EXPECT_EQ(p["remaining"], 0);          // a negative time reads as none
  EXPECT_EQ(p["fileName"], "12345");     // a number where text was expected reads as its digits
  EXPECT_EQ(p["filaments"].size(), 4u);  // "ams" and "vt_tray" of the wrong kind were ignored
  EXPECT_LT(p.dump().size(), 4096u);     // nothing of the huge report was kept
}

#ifndef _WIN32
TEST_F(lanFixture, aPrinterSwitchedOffShowsOfflineAndComesBackByItself) {
  fakePrinter printer(broker, fullStatus());
  ASSERT_TRUE(printer.ok());
  ASSERT_TRUE(add(addBody(broker.serial(), broker.password())));
  ASSERT_TRUE(broker.stop());
  auto p = waitFor([](const json& q) { return q["state"] == "OFFLINE"; });
  EXPECT_EQ(p["stale"], true);
  EXPECT_EQ(p["controllable"], false);
  EXPECT_EQ(p["progress"], 42);  // the last known state stays, marked stale
  EXPECT_FALSE(p["problem"].get<std::string>().empty());
  auto refused = control("pause");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "设备离线，无法操作");

  ASSERT_TRUE(broker.restart()) << broker.error();
  fakePrinter back(broker, fullStatus());
  ASSERT_TRUE(back.ok());
  // The link retries on its own, one second after the first failure, then two, four... (The printer pushes
  // now and then, as a real one does: its broker here came back before it did.)
  json q;
  for (int i = 0; i < 600; ++i) {
    q = printers()[0];
    if (q["state"] == "RUNNING") break;
    if (i % 10 == 0) back.push({{"mc_percent", 42}});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(q["state"], "RUNNING");
  EXPECT_EQ(q["stale"], false);

  // The service keeps the access code for reconnecting, in a database only its owner can read.
  struct stat st {};
  ASSERT_EQ(::stat((svc->dir / "service" / platform::toPath(service::kDatabaseFile)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}
#endif

}  // namespace
}  // namespace sf::test
