// The printer page's command and display forms and the binding forms, against a scripted service: what
// each refuses before asking the service, what it sends, and how it reads the answer.
#include "monitor/monitor_fixture.h"

namespace sf::app {
namespace {

// One row of the control test. The id and confirm values go into the posted form, answer and
// status script the service, and the remaining values are what the desk must show afterwards.
struct controlCase {
  const char* what;
  std::string id;
  std::string confirm;
  json answer;
  int status;
  std::string notice;
  std::string location;
  // Posts expected at the service. 0 means the command was refused before the service was asked.
  std::size_t requests;
};

// The refusals differ by cause. An id the cache doesn't hold reports a changed state, while a
// missing or differently spelled "yes" asks for confirmation. Once the service is asked, only a
// boolean true under "ok" counts as acceptance: the text "true" or a bare state does not.
TEST(controlAction, refusesUnconfirmedAndUnknownAndReadsTheAnswer) {
  // An accepted command leads to the monitor with an empty id; a refused one leads back to the
  // page of the printer it named.
  const std::string mon = "/?page=monitor&id=";
  const std::string here = "/?page=printer&id=SIM1";
  const std::vector<controlCase> cases = {
      {"a printer no longer in the cache",
       "SIM9",
       "yes",
       {{"ok", true}},
       200,
       "操作未完成：设备状态已变化，请刷新",
       "/?page=printer&id=SIM9",
       0},
      {"not confirmed", "SIM1", "", {{"ok", true}}, 200, "操作未完成：请确认设备操作", here, 0},
      {"confirmed otherwise", "SIM1", "YES", {{"ok", true}}, 200, "操作未完成：请确认设备操作", here, 0},
      {"a printer without device id",
       "name:A1-右",
       "yes",
       {{"ok", true}},
       200,
       "操作未完成：请确认设备操作",
       "/?page=printer&id=name%3AA1-%E5%8F%B3",
       0},
      {"an answer without ok", "SIM1", "yes", {{"state", "PAUSE"}}, 200, "操作未完成：设备操作尚未确认", here, 1},
      {"ok as text", "SIM1", "yes", {{"ok", "true"}}, 200, "操作未完成：设备操作尚未确认", here, 1},
      {"the service refuses",
       "SIM1",
       "yes",
       {{"error", "打印机不在打印中，不能暂停"}},
       409,
       "操作未完成：打印机不在打印中，不能暂停",
       here,
       1},
      {"accepted",
       "SIM1",
       "yes",
       {{"ok", true}, {"state", "PAUSE"}},
       200,
       "指令已提交，请以设备上报状态为准。",
       mon,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh desk for each row, so that notices, cached printers and recorded requests do not
    // carry over.
    monitorDesk d;
    // The second printer has an empty device id, so its row addresses it as "name:A1-右". It is
    // refused even with confirm=yes, and with the confirmation notice, not the one for an unknown
    // printer.
    d.status(json::array({printer("SIM1", "A1-左", "RUNNING", "a.gcode.3mf"), printer("", "A1-右", "RUNNING")}));
    d.service.answer("printer/control", c.answer, c.status);
    // Loads the printers first; the command is checked against this cached list.
    d.get("/?page=monitor");
    // The id needs escaping because one row holds a colon and a Chinese character. The confirm
    // values are plain ASCII letters or empty and go in as they are.
    auto w = d.post("act=control&page=printer&id=" + base::queryEscape(c.id) + "&confirm=" + c.confirm +
                    "&cmd=pause&state=RUNNING&job=a.gcode.3mf&deviceName=A1-%E5%B7%A6&fileName=&plate=");
    EXPECT_EQ(d.a.notice, c.notice);
    EXPECT_EQ(w.sentHeader().get("Location"), c.location);
    auto sent = d.service.seen("printer/control");
    // A wrong count ends the whole test, not just this row, because ASSERT returns from the
    // function.
    ASSERT_EQ(sent.size(), c.requests);
    if (!sent.empty()) {
      // One fixed body serves because the rows that reach the service share SIM1 and "yes". The
      // comparison is exact: deviceName is posted but must not be forwarded, fileName travels as
      // "file", and empty values stay as empty strings.
      EXPECT_EQ(json::parse(sent[0].body), (json{{"id", "SIM1"},
                                                 {"action", "pause"},
                                                 {"confirm", "yes"},
                                                 {"state", "RUNNING"},
                                                 {"job", "a.gcode.3mf"},
                                                 {"file", ""},
                                                 {"plate", ""}}));
    }
    // Refusal notices start with "操作未完成", so the first word of the notice tells the two outcomes
    // apart.
    bool accepted = c.notice.starts_with("指令");
    // Acceptance resets the fetch time to the epoch. A refusal must leave it alone, including one
    // that came from the service, such as the 409.
    EXPECT_EQ(d.a.updated == std::chrono::system_clock::time_point{}, accepted) << "an accepted command refetches";
  }
}

TEST(controlAction, thePrinterPageStartsAFileAfterTheUserConfirmed) {
  monitorDesk d;
  d.status(json::array({printer("SIM1", "A1-左", "IDLE")}));
  d.service.answer("printer/control", {{"ok", true}});
  d.get("/?page=monitor");
  // The window adds "confirm" only when the user answered Yes.
  submit(d, "/?page=printer&id=SIM1", "▶ 开始打印", {{"fileName", "0A1B2C3D-5盘.gcode.3mf"}});
  EXPECT_EQ(d.a.notice, "操作未完成：请确认设备操作");
  submit(d, "/?page=printer&id=SIM1", "▶ 开始打印", {{"fileName", "0A1B2C3D-5盘.gcode.3mf"}, {"confirm", "yes"}});
  EXPECT_EQ(d.a.notice, "指令已提交，请以设备上报状态为准。");
  auto sent = d.service.seen("printer/control");
  // Two submissions but one request: the unconfirmed one never left the desk.
  ASSERT_EQ(sent.size(), 1u);
  auto body = json::parse(sent[0].body);
  EXPECT_EQ(body["action"], "start");
  EXPECT_EQ(body["file"], "0A1B2C3D-5盘.gcode.3mf");
  // The test passes neither plate nor state, so both must be supplied by the page's form or the
  // action.
  EXPECT_EQ(body["plate"], "1");
  EXPECT_EQ(body["state"], "IDLE");
}

struct appearanceCase {
  const char* what;
  // Laid over the default form values in the loop, so a row names only what differs.
  std::map<std::string, std::string> fields;
  std::string notice;  // empty: accepted
  json colors;         // stored afterwards
};

// Acceptance replaces the stored settings as a whole and sends the same settings to the service. A
// failed check leaves the stored ones as they were and sends nothing.
TEST(appearanceAction, checksNameModelAndColoursAndReplacesTheStoredSettings) {
  const json earlier = {{"1", "#111111"}, {"2", "#222222"}};
  std::string alias60, alias61;
  // The character takes three bytes in UTF-8, so the accepted alias is 180 bytes long: the limit
  // of 60 counts characters, not bytes.
  for (int i = 0; i < 60; ++i) alias60 += "机";
  alias61 = alias60 + "x";
  const std::vector<appearanceCase> cases = {
      {"an empty slot colour removes that override",
       {{"color-1", ""}, {"color-2", " #abcDEF "}},
       "",
       {{"2", "#abcDEF"}}},
      {"no colours at all", {{"color-1", ""}, {"color-2", ""}}, "", json::object()},
      {"a model outside the list", {{"model", "a1"}}, "请检查名称和图标", earlier},
      {"sixty characters fit", {{"alias", alias60}, {"color-1", ""}, {"color-2", ""}}, "", json::object()},
      {"sixty-one do not", {{"alias", alias61}}, "请检查名称和图标", earlier},
      {"a colour without the sign", {{"color-1", "111111"}}, "颜色格式应为 #RRGGBB", earlier},
      {"a colour of three digits", {{"color-2", "#123"}}, "颜色格式应为 #RRGGBB", earlier},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    monitorDesk d;
    auto s = d.docs();
    s.Book["printerPreferences"] = {{"SIM1", {{"model", "A1"}, {"name", "左边"}, {"colors", earlier}}}};
    d.save(s);
    d.status(json::array({printer("SIM1", "A1-左", "IDLE")}));
    d.service.answer("printer/appearance", {{"ok", true}});
    d.get("/?page=monitor");
    std::map<std::string, std::string> fields = {{"alias", " 左边那台 "}, {"model", "A1 mini"}};
    for (auto& [k, v] : c.fields) fields[k] = v;
    auto w = submit(d, "/?page=printer&id=SIM1", "保存显示设置", fields);
    auto stored = d.docs().Book["printerPreferences"]["SIM1"];
    // Holds for both outcomes: a refused row expects the earlier colours, an accepted one the new
    // set.
    EXPECT_EQ(stored["colors"], c.colors);
    auto sent = d.service.seen("printer/appearance");
    if (!c.notice.empty()) {
      EXPECT_EQ(d.a.notice, "操作未完成：" + c.notice);
      EXPECT_TRUE(sent.empty());
      continue;
    }
    EXPECT_EQ(d.a.notice, "");
    EXPECT_EQ(w.sentHeader().get("Location"), "/?page=monitor&id=");
    // Only the default alias has surrounding spaces, which must be trimmed; the sixty-character
    // one is expected unchanged.
    auto alias = fields["alias"] == " 左边那台 " ? std::string("左边那台") : fields["alias"];
    json settings = {{"model", "A1 mini"}, {"name", alias}, {"colors", c.colors}};
    // Comparing the whole object also shows that the old name and model are gone and no other key
    // was added.
    EXPECT_EQ(stored, settings);
    ASSERT_EQ(sent.size(), 1u);
    auto body = json::parse(sent[0].body);
    EXPECT_EQ(body["id"], "SIM1");
    ASSERT_TRUE(body["settings"].is_string()) << "the settings travel as JSON text";
    EXPECT_EQ(json::parse(body["settings"].get<std::string>()), settings);
  }
}

TEST(appearanceAction, aRefusalOfTheServiceStoresNothing) {
  monitorDesk d;
  d.status(json::array({printer("SIM1", "A1-左", "IDLE")}));
  d.service.answer("printer/appearance", {{"error", "无权操作此设备"}}, 403);
  d.get("/?page=monitor");
  // Taken after the monitor page was loaded, so that anything the page itself saves does not count
  // as a change.
  auto before = d.stateBytes();
  // The input is valid (%23 is the # sign), so it passes the desk's own checks and the 403
  // decides.
  d.post("act=appearance&page=printer&id=SIM1&alias=x&model=A1&color-1=%23ABCDEF");
  EXPECT_EQ(d.a.notice, "操作未完成：无权操作此设备");
  EXPECT_EQ(d.stateBytes(), before);
}

struct bindingCase {
  const char* what;
  std::string act;
  // A plus sign decodes to a space here, so "+13800138000%20" is the number with a space on either
  // side, while "%2B86..." holds a real plus.
  std::string fields;  // URL-encoded
  std::string path;    // the service path it posts to, empty when refused first
  json answer;
  std::string notice;
  // Compared only when path is set.
  json body;  // what was sent
};

// The phone is trimmed and checked before the code, so a row with both wrong reports the phone.
// Codes of 4 and 8 digits pass, 3 and 9 do not, and a code is not trimmed: " 1234" is refused.
// Binding accepts either ok or authenticated.
TEST(bindingActions, checkPhoneAndCodeAndReadTheAnswers) {
  const std::vector<bindingCase> cases = {
      {"the country prefix is refused",
       "send",
       "phone=%2B8613800138000",
       "",
       {},
       "操作未完成：请填写中国大陆手机号",
       {}},
      {"a second digit of 2 is no mobile number",
       "send",
       "phone=12800138000",
       "",
       {},
       "操作未完成：请填写中国大陆手机号",
       {}},
      {"ten digits", "send", "phone=1380013800", "", {}, "操作未完成：请填写中国大陆手机号", {}},
      {"the bare number, trimmed",
       "send",
       "phone=+13800138000%20",
       "bambu/code",
       {{"ok", true}, {"sent", true}},
       "验证码请求已提交，请查收短信。",
       {{"account", "13800138000"}}},
      {"a code request the printer cloud did not confirm",
       "send",
       "phone=13800138000",
       "bambu/code",
       {{"sent", false}},
       "操作未完成：拓竹暂未确认验证码请求",
       {{"account", "13800138000"}}},
      {"a code of three digits", "bind", "phone=13800138000&code=123", "", {}, "操作未完成：请填写收到的验证码", {}},
      {"a code of nine digits",
       "bind",
       "phone=13800138000&code=123456789",
       "",
       {},
       "操作未完成：请填写收到的验证码",
       {}},
      {"a code with a space", "bind", "phone=13800138000&code=+1234", "", {}, "操作未完成：请填写收到的验证码", {}},
      {"the phone before the code",
       "bind",
       "phone=8613800138000&code=12",
       "",
       {},
       "操作未完成：请填写中国大陆手机号",
       {}},
      {"four digits",
       "bind",
       "phone=13800138000&code=1234",
       "bambu/bind",
       {{"ok", true}},
       "拓竹账号已绑定。",
       {{"account", "13800138000"}, {"code", "1234"}}},
      {"authenticated without ok",
       "bind",
       "phone=13800138000&code=12345678",
       "bambu/bind",
       {{"authenticated", true}},
       "拓竹账号已绑定。",
       {{"account", "13800138000"}, {"code", "12345678"}}},
      {"neither ok nor authenticated",
       "bind",
       "phone=13800138000&code=1234",
       "bambu/bind",
       {{"ok", false}, {"authenticated", false}},
       "操作未完成：绑定尚未确认",
       {{"account", "13800138000"}, {"code", "1234"}}},
      {"unbinding unconfirmed", "unbind", "confirm=", "", {}, "操作未完成：请确认解除绑定", {}},
      {"unbinding without ok", "unbind", "confirm=yes", "bambu/unbind", json::object(), "操作未完成：服务尚未确认解绑",
       json::object()},
      {"unbound", "unbind", "confirm=yes", "bambu/unbind", {{"ok", true}}, "已解除拓竹绑定。", json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    monitorDesk d;
    d.status(json::array({printer("SIM1", "A1-左", "IDLE")}));
    d.get("/?page=monitor");
    // Without a cache at the start, the last check of the loop would prove nothing.
    ASSERT_TRUE(d.a.monitor);
    // The three paths get the same answer, so a post to the wrong one shows up in the counts
    // below, not as a missing answer.
    for (auto p : {"bambu/code", "bambu/bind", "bambu/unbind"}) d.service.answer(p, c.answer);
    auto w = d.post("act=" + c.act + "&page=binding&id=&" + c.fields);
    EXPECT_EQ(d.a.notice, c.notice);
    EXPECT_EQ(w.sentHeader().get("Location"), "/?page=binding&id=");
    std::size_t sent = 0;
    for (auto p : {"bambu/code", "bambu/bind", "bambu/unbind"}) {
      auto seen = d.service.seen(p);
      sent += seen.size();
      // Compares text, since path is a std::string. An empty path matches none of the three.
      if (p == c.path) {
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(json::parse(seen[0].body), c.body);
      }
    }
    EXPECT_EQ(sent, c.path.empty() ? 0u : 1u);
    bool done = !c.notice.starts_with("操作未完成");
    // This covers a successful code request too: the cache is dropped before the account is bound.
    // A refusal keeps it.
    EXPECT_EQ(!d.a.monitor, done) << "a binding change drops the cache";
  }
}

// The same three actions, submitted by button label from the binding page on one desk. Unbinding
// is tried first without confirm, which must be refused although the service would accept.
TEST(bindingActions, theBindingPageFormsPostTheirActions) {
  monitorDesk d;
  d.service.answer("bambu/code", {{"ok", true}, {"sent", true}});
  d.service.answer("bambu/bind", {{"ok", true}, {"authenticated", true}});
  d.service.answer("bambu/unbind", {{"ok", true}});
  submit(d, "/?page=binding", "获取验证码", {{"phone", "13800138000"}});
  EXPECT_EQ(d.a.notice, "验证码请求已提交，请查收短信。");
  submit(d, "/?page=binding", "确认绑定", {{"phone", "13800138000"}, {"code", "482913"}});
  EXPECT_EQ(d.a.notice, "拓竹账号已绑定。");
  submit(d, "/?page=binding", "确认解绑");
  EXPECT_EQ(d.a.notice, "操作未完成：请确认解除绑定");
  submit(d, "/?page=binding", "确认解绑", {{"confirm", "yes"}});
  EXPECT_EQ(d.a.notice, "已解除拓竹绑定。");
}

}  // namespace
}  // namespace sf::app
