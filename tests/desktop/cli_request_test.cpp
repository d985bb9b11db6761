// End to end: the local account service and swapforge-cli request as separate programs, driving the
// workbench headless from sign-in to a downloaded output. The programs sit beside this test program.
#ifndef _WIN32

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "support/programs.h"
#include "support/slice_fixture.h"
#include "support/temp.h"

namespace sf::desktop {
namespace {

using json = nlohmann::json;

// The other programs of the build, run from here: see support/programs.h.
std::filesystem::path binDir() {
  // The folder is looked up rather than fixed, and the tests skip themselves when a program they
  // need isn't in it.
  return test::programDir();
}
using service = test::accountService;

// Names the output the way the request command writes it: the first line is the address reached,
// and what follows is the page's markup or, with --model, its JSON.
struct ran : test::ranProgram {
  std::string page() const { return rest(); }
};

ran run(const std::filesystem::path& program, const std::vector<std::string>& args, const std::string& input,
        const std::filesystem::path& scratch) {
  // The braces initialise the base part from the result. This works while ran is an aggregate;
  // giving it a constructor or a private member would stop it compiling.
  return {test::runProgram(program, args, input, scratch)};
}

// Walks the rows of a page model and returns the first control of that kind whose key equals want,
// or null. The kind is compared first because reading an absent key of a const json object is
// undefined, so key must be one that controls of this kind carry. The pointer leads into lines,
// which must stay alive.
const json* findControl(const json& lines, const std::string& kind, const std::string& key, const std::string& want) {
  for (const auto& line : lines)
    for (const auto& c : line)
      if (c["kind"] == kind && c[key] == want) return &c;
  return nullptr;
}

// One long session in which each step needs the ones before it: account, service, sign-in, import,
// export, download, then a production plan from the imported slices. The steps are separate
// processes, so what carries over between them lies in the data folder and the service.
TEST(cliRequest, signInImportExportAndDownloadHeadless) {
  auto bin = binDir();
  auto cli = bin / "swapforge-cli", accounts = bin / "swapforge-account-service";
  if (!std::filesystem::exists(cli) || !std::filesystem::exists(accounts))
    GTEST_SKIP() << "build swapforge-cli and swapforge-account-service first";

  sf::test::tempDir tmp;
  auto data = tmp / "data", serviceData = tmp / "service";
  // The password is read from standard input, ending at the newline. The account goes into the
  // same folder that the service is started on below, which is how the service comes to know
  // alice.
  auto added = run(accounts, {"add-user", "--data", serviceData.string(), "--hash-cost", "minimal", "alice"},
                   "correct horse\n", tmp.path());
  ASSERT_EQ(added.code, 0) << added.err;

  service svc(accounts, serviceData);
  ASSERT_FALSE(svc.url.empty()) << "the service did not start";

  // Adds the options common to each call, then the caller's own. Each request signs in afresh,
  // with the password on standard input, and a test can pass a wrong one.
  auto request = [&](std::vector<std::string> args, const std::string& password = "correct horse\n") {
    std::vector<std::string> all{"request", "--data-dir", data.string(), "--service", svc.url, "--login", "alice"};
    all.insert(all.end(), args.begin(), args.end());
    return run(cli, all, password, tmp.path());
  };

  // A failed sign-in ends with code 1 and writes its reason to the error stream. Standard output
  // stays empty so that a script can't take the message for a page.
  auto wrong = request({"GET", "/"}, "nope\n");
  EXPECT_EQ(wrong.code, 1);
  EXPECT_NE(wrong.err.find("用户名或密码错误"), std::string::npos) << "the service's reason: " << wrong.err;
  EXPECT_TRUE(wrong.out.empty());

  auto home = request({"GET", "/"});
  ASSERT_EQ(home.code, 0) << home.err;
  EXPECT_EQ(home.firstLine(), "/");
  EXPECT_NE(home.page().find("退出账号"), std::string::npos) << "signed in";

  sf::test::writeSlice(tmp / "一号.3mf", {});
  sf::test::sliceShape two;
  two.plates = {sf::test::plateShape{}, sf::test::plateShape{}};
  // Both plates start with the same default number, so the second needs its own to be told apart.
  two.plates[1].number = 2;
  sf::test::writeSlice(tmp / "two.3mf", two);
  // The post names a bare /action and passes neither key nor csrf field; the session is expected
  // to go through all the same. The file field is given twice, once per slice file.
  auto imported =
      request({"POST", "/action", "-F", "act=import", "-F", "page=queue", "-F", "id=", "-F", "destination=queue", "-F",
               "file=@" + (tmp / "一号.3mf").string(), "-F", "file=@" + (tmp / "two.3mf").string(), "--model"});
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_TRUE(imported.firstLine().starts_with("/?page=queue")) << imported.firstLine();
  auto queue = json::parse(imported.page());
  EXPECT_FALSE(queue["login"].get<bool>());
  // Each queued plate has one handle, so one plate from the first file and two from the second
  // make 3. The comparison adds 1 or 0.
  int handles = 0;
  for (const auto& line : queue["body"])
    for (const auto& c : line) handles += c["kind"] == "queueHandle";
  EXPECT_EQ(handles, 3) << imported.page();
  // The figures the window would show: three plates of 1000 s and 0.23 g each, no wait between them.
  auto* count = findControl(queue["body"], "plateCount", "kind", "plateCount");
  auto* total = findControl(queue["body"], "timeTotal", "kind", "timeTotal");
  auto* grams = findControl(queue["body"], "gramTotal", "kind", "gramTotal");
  auto* firstRow = findControl(queue["body"], "timeStop", "name", "0");
  ASSERT_TRUE(count && total && grams && firstRow) << imported.page();
  // Three plates of 1000 s are 3000 s, exactly 50 minutes, and 3 x 0.23 g is 0.69 g, shown as 0.7.
  EXPECT_EQ((*count)["label"], "打印盘数\n3");
  EXPECT_EQ((*total)["label"], "打印总时长\n50 分钟");
  EXPECT_EQ((*grams)["label"], "总克数\n0.7 g");
  // The finish time is counted from now. A run started shortly before midnight has its first plate
  // finish tomorrow, so both words are accepted.
  EXPECT_TRUE((*firstRow)["label"].get<std::string>().starts_with("第 1 盘预计完成　今天 ") ||
              (*firstRow)["label"].get<std::string>().starts_with("第 1 盘预计完成　明天 "))
      << (*firstRow)["label"];
  auto* profile = findControl(queue["body"], "select", "name", "profile");
  auto* wait = findControl(queue["body"], "edit", "name", "wait");
  auto* bed = findControl(queue["body"], "edit", "name", "bed");
  ASSERT_TRUE(profile && wait && bed);
  EXPECT_TRUE((*profile)["form"].get<std::string>().starts_with("/action?key=")) << "the model shows the form path";

  // The profile, wait and bed values are taken from the queue page just read, as a browser would
  // post them, so the test doesn't depend on particular defaults.
  auto exported = request({"POST", "/action", "-F", "act=export", "-F", "page=queue", "-F", "id=", "-F",
                           "profile=" + (*profile)["choices"][0]["value"].get<std::string>(), "-F",
                           "wait=" + (*wait)["value"].get<std::string>(), "-F",
                           "bed=" + (*bed)["value"].get<std::string>(), "-F", "skipHeadDetection=yes", "--model"});
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_TRUE(exported.firstLine().starts_with("/?page=result&id=")) << exported.out;
  auto result = json::parse(exported.page());
  auto* save = findControl(result["body"], "link", "label", "另存成品");
  ASSERT_TRUE(save) << exported.page();

  auto output = tmp / "成品.gcode.3mf";
  // The address comes from the link in the result page's model. With -o the body goes to the file
  // instead of standard output.
  auto download = request({"GET", (*save)["route"].get<std::string>(), "-o", output.string()});
  ASSERT_EQ(download.code, 0) << download.err;
  auto names = sf::test::memberNames(output);
  EXPECT_NE(std::find(names.begin(), names.end(), "Metadata/plate_1.gcode"), names.end());
  auto program = sf::test::readMember(output, "Metadata/plate_1.gcode");
  ASSERT_TRUE(program);
  // The bound is loose on purpose of not fixing an exact size: more than two plates' worth of text
  // is enough to tell a joined program from a single one.
  EXPECT_GT(program->size(), sf::test::makeProgram().text.size() * 2) << "three source plates in one program";

  // The queue is a page and not a download, so -o must fail with code 1 and leave no file behind.
  auto notAFile = request({"GET", "/?page=queue", "-o", (tmp / "page.bin").string()});
  EXPECT_EQ(notAFile.code, 1);
  EXPECT_EQ(notAFile.err, "未能导出文件，请检查账号和文件状态\n");
  EXPECT_FALSE(std::filesystem::exists(tmp / "page.bin"));

  // A production plan headless: its page model carries the plan's total and the finish list of its run.
  // Component A x 2 per unit; plate 1 of two.3mf makes A x 4, plate 2 A x 3, 1000 s each.
  auto made = request({"POST", "/action", "-F", "act=product", "-F", "page=product", "-F", "id=", "-F", "name=杯垫"});
  ASSERT_EQ(made.code, 0) << made.err;
  ASSERT_TRUE(made.firstLine().starts_with("/?page=product&id=")) << made.firstLine();
  // The assertion above guarantees the prefix, so cutting at its length is in range and leaves
  // just the new product's id for the requests that follow.
  auto productID = made.firstLine().substr(std::string("/?page=product&id=").size());
  auto component = request({"POST", "/action", "-F", "act=component", "-F", "page=product", "-F", "id=" + productID,
                            "-F", "code=A", "-F", "qty=2", "--model"});
  ASSERT_EQ(component.code, 0) << component.err;
  auto productPage = json::parse(component.page());
  auto* slices = findControl(productPage["body"], "select", "name", "slice");
  ASSERT_TRUE(slices) << component.page();
  std::string twoID;
  // The slice's id isn't known in advance, so it is found by its label. Only two.3mf has "two" in
  // its name; the other file's label must not match.
  for (const auto& ch : (*slices)["choices"])
    if (ch["label"].get<std::string>().find("two") != std::string::npos) twoID = ch["value"];
  ASSERT_FALSE(twoID.empty()) << component.page();
  // The yields field has one line per plate in plate order, so the line break in "A=4\nA=3"
  // separates plate 1 from plate 2.
  auto associated = request({"POST", "/action", "-F", "act=associate", "-F", "page=product", "-F", "id=" + productID,
                             "-F", "slice=" + twoID, "-F", "yields=A=4\nA=3", "-F", "confirm=yes"});
  ASSERT_EQ(associated.code, 0) << associated.err;
  // Ten units need 20 of A. Plate 1 yields 4 a time, so five plates do it, which just fills a rack
  // of capacity 5 and needs no second load.
  auto planned = request({"POST",   "/action",       "-F", "act=plan",
                          "-F",     "page=planner",  "-F", "id=" + productID,
                          "-F",     "target=10",     "-F", "date=2027-03-01 08:00",
                          "-F",     "printer=DEV-1", "-F", "profile=tk450-electric",
                          "-F",     "capacity=5",    "-F", "change=60",
                          "-F",     "wait=0",        "-F", "mode=few",
                          "--model"});
  ASSERT_EQ(planned.code, 0) << planned.err;
  ASSERT_TRUE(planned.firstLine().starts_with("/?page=plan&id=")) << planned.firstLine() << planned.page();
  auto plan = json::parse(planned.page());
  // Five plates of plate 1 in one rack load: 5 x 1000 + 4 x 60 s.
  auto* planTotal = findControl(plan["body"], "timeTotal", "kind", "timeTotal");
  // The name is made of the slice's id and the plate number, here plate 1. From here on this local
  // hides the function run, so further calls in this test have to go through request.
  auto* run = findControl(plan["body"], "timeStop", "name", twoID + "_1");
  ASSERT_TRUE(planTotal && run) << planned.page();
  // The total is 5240 s, or 87 minutes 20 seconds. It is shown rounded up to 88 minutes, which is
  // 1 hour 28.
  EXPECT_EQ((*planTotal)["label"], "总打印时间　1 小时 28 分钟");
  EXPECT_TRUE((*run)["label"].get<std::string>().starts_with("第 1 盘预计完成　")) << (*run)["label"];
  EXPECT_TRUE((*run)["label"].get<std::string>().ends_with("　›  1/3")) << (*run)["label"];
}

TEST(cliRequest, refusesForeignServicesAndBadUse) {
  auto cli = binDir() / "swapforge-cli";
  if (!std::filesystem::exists(cli)) GTEST_SKIP() << "build swapforge-cli first";
  sf::test::tempDir tmp;
  auto data = (tmp / "data").string();
  // A service address outside this machine is refused with code 1 and some reason; the wording
  // isn't fixed here.
  auto foreign =
      run(cli, {"request", "--data-dir", data, "--service", "http://example.com/", "GET", "/"}, "", tmp.path());
  EXPECT_EQ(foreign.code, 1);
  EXPECT_FALSE(foreign.err.empty());

  // Nothing listens on port 1: the reason reaches the user, not a bare "登录失败".
  auto unreachable =
      run(cli, {"request", "--data-dir", data, "--service", "http://127.0.0.1:1/", "--login", "alice", "GET", "/"},
          "pw\n", tmp.path());
  EXPECT_EQ(unreachable.code, 1);
  EXPECT_NE(unreachable.err.find("无法连接账号服务"), std::string::npos) << unreachable.err;

  // No login is given, yet this is not a failure: the run ends with 0, keeps the requested address
  // on its first line and delivers the sign-in page, marked by login in the model.
  auto signedOut = run(cli, {"request", "--data-dir", data, "--model", "GET", "/?page=queue"}, "", tmp.path());
  ASSERT_EQ(signedOut.code, 0) << signedOut.err;
  EXPECT_EQ(signedOut.firstLine(), "/?page=queue");
  EXPECT_TRUE(json::parse(signedOut.page())["login"].get<bool>());

  // Wrong usage ends with code 2, apart from the 1 of a request that failed. The three cases are a
  // missing address, a method other than GET or POST, and a field without an equals sign.
  for (std::vector<std::string> bad : {std::vector<std::string>{"request", "GET"},
                                       {"request", "PUT", "/"},
                                       {"request", "GET", "/", "-F", "novalue"}}) {
    EXPECT_EQ(run(cli, bad, "", tmp.path()).code, 2) << bad.back();
  }
  // Two leading slashes name another host, so the address is refused although it begins like a
  // local path.
  auto away = run(cli, {"request", "--data-dir", data, "GET", "//example.com/"}, "", tmp.path());
  EXPECT_EQ(away.code, 1);
  EXPECT_EQ(away.err, "工作台操作地址无效\n");
}

// What a plate argument on the command line stands for: a bare file is every plate of it, in plate order.
// A new data folder with no settings: the CLI starts this machine's own service from beside itself, as the
// workbench does, shows the first-account form, creates the account through that form's action, and leaves
// no service running once it exits.
TEST(cliRequest, aNewInstallStartsItsOwnServiceAndCreatesTheFirstAccount) {
  auto bin = binDir();
  auto cli = bin / "swapforge-cli";
  if (!std::filesystem::exists(cli) || !std::filesystem::exists(bin / "swapforge-account-service"))
    GTEST_SKIP() << "build swapforge-cli and swapforge-account-service first";
  sf::test::tempDir tmp;
  auto data = tmp / "data";
  // Unlike the helper of the first test this passes no service and no login, which is what makes
  // the command fall back on a service of its own.
  auto request = [&](std::vector<std::string> args, const std::string& input = "") {
    std::vector<std::string> all{"request", "--data-dir", data.string()};
    all.insert(all.end(), args.begin(), args.end());
    return run(cli, all, input, tmp.path());
  };
  // Reads the port that the service left in its data folder and tries to connect to it on the
  // loopback address; a failed connect means that nobody listens there any more. It can be called
  // only after a run that started the service, since the port file must exist. The socket is
  // closed in either case.
  auto stopped = [&] {
    auto port = std::stoi(sf::test::readAll(data / "account-service" / "port"));
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
    ::close(fd);
    return refused;
  };

  auto first = request({"--model", "GET", "/"});
  ASSERT_EQ(first.code, 0) << first.err;
  auto model = json::parse(first.page());
  const auto* create = findControl(model["body"], "button", "label", "创建本机账号");
  ASSERT_TRUE(create) << first.page();
  EXPECT_NE(findControl(model["body"], "password", "name", "password2"), nullptr);
  // Compared as exact text, so a change in the indentation or an added setting needs a change here
  // too. The setting appears although the test never wrote the file.
  EXPECT_EQ(sf::test::readAll(data / "settings.json"), "{\n  \"accountService\": \"\"\n}\n");
  EXPECT_TRUE(stopped()) << "the service ended with the run that started it";

  // The second password differs in its last letter. The refusal arrives as a page with a notice,
  // so the exit code is still 0 and the text has to be searched.
  auto mismatch = request({"POST", "/action", "-F", "act=setup", "-F", "page=", "-F", "id=", "-F", "user=店主", "-F",
                           "password=correct horse", "-F", "password2=correct horso"});
  ASSERT_EQ(mismatch.code, 0) << mismatch.err;
  EXPECT_NE(mismatch.page().find("两次输入的密码不一致"), std::string::npos) << mismatch.page();

  // Repeats the post with matching passwords and the same user name. It can succeed only if the
  // refused attempt left no account behind.
  auto made = request({"POST", "/action", "-F", "act=setup", "-F", "page=", "-F", "id=", "-F", "user=店主", "-F",
                       "password=correct horse", "-F", "password2=correct horse"});
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_NE(made.page().find("请保存此私密凭证"), std::string::npos) << made.page();
  EXPECT_TRUE(stopped());

  // A new process signs in with the account just made, after the service that created it has
  // stopped. This shows that the account was stored in the data folder and not just held in
  // memory.
  auto again = request({"--login", "店主", "GET", "/"}, "correct horse\n");
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.page().find("尚未绑定拓竹账号"), std::string::npos) << "the monitor says no printer is bound";
  EXPECT_TRUE(stopped());
}

TEST(cliConvert, plateArgumentsOnTheCommandLine) {
  sf::test::tempDir tmp;
  auto cli = binDir() / "swapforge-cli";
  if (!std::filesystem::exists(cli)) GTEST_SKIP() << "build swapforge-cli first";
  sf::test::sliceShape three;
  three.plates.assign(3, sf::test::plateShape{});
  // Plate numbers count from 1 and the vector from 0, hence n - 1. The copies made by assign would
  // otherwise share one number.
  for (std::int64_t n = 1; n <= 3; ++n) three.plates[n - 1].number = n;
  sf::test::writeSlice(tmp.path() / "three.3mf", three);
  auto file = (tmp.path() / "three.3mf").string();

  struct row {
    std::string arg;
    std::size_t plates;
  };
  // The bare file gives its 3 plates, :2 picks plate 2 once, :2x3 prints that plate three times,
  // and x2 after the file name repeats the whole file, 2 x 3 = 6.
  for (const auto& r : std::vector<row>{{file, 3}, {file + ":2", 1}, {file + ":2x3", 3}, {file + "x2", 6}}) {
    SCOPED_TRACE(r.arg);
    auto out = tmp.path() / "out.gcode.3mf";
    auto done = run(cli, {"convert", "-o", out.string(), r.arg}, "", tmp.path());
    ASSERT_EQ(done.code, 0) << done.err;
    EXPECT_NE(done.err.find("已生成 " + std::to_string(r.plates) + " 盘"), std::string::npos) << done.err;
    auto program = sf::test::readMember(out, "Metadata/plate_1.gcode").value_or("");
    std::size_t changes = 0;
    // Counts the marker written at each plate change. Changes lie between plates, so n plates have
    // n - 1 of them: 6 plates give 5, and a single plate gives none.
    for (auto at = program.find(";start change plate"); at != std::string::npos;
         at = program.find(";start change plate", at + 1))
      ++changes;
    EXPECT_EQ(changes, r.plates - 1);
  }
}

// A 6-plate rack printed again from plate 4: the resumed program is the tail of the original one.
TEST(cliConvert, fromPlateNOfTheRack) {
  sf::test::tempDir tmp;
  auto cli = binDir() / "swapforge-cli";
  if (!std::filesystem::exists(cli)) GTEST_SKIP() << "build swapforge-cli first";
  sf::test::sliceShape two;
  two.plates.assign(2, sf::test::plateShape{});
  two.plates[1].number = 2;
  // Gives plate 2 a program of its own, so the two kinds of plate differ in the rack and a tail
  // cut at the wrong place can be noticed.
  two.plates[1].program = sf::test::makeProgram({.layers = 3}).text;
  sf::test::writeSlice(tmp.path() / "two.3mf", two);
  auto file = (tmp.path() / "two.3mf").string();
  auto rack = (tmp.path() / "rack.gcode.3mf").string(), rest = (tmp.path() / "rest.gcode.3mf").string();
  // The rack is plate 1 twice and then plate 2 four times, six plates in all.
  auto whole = run(cli, {"convert", "-o", rack, file + ":1x2", file + ":2x4"}, "", tmp.path());
  ASSERT_EQ(whole.code, 0) << whole.err;
  // The arguments describe the whole rack again and --from counts within it, so starting at 4
  // leaves plates 4, 5 and 6, all of them copies of plate 2.
  auto resumed = run(cli, {"convert", "-o", rest, "--from", "4", file + ":1x2", file + ":2x4"}, "", tmp.path());
  ASSERT_EQ(resumed.code, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("已生成 3 盘"), std::string::npos) << resumed.err;
  auto a = sf::test::readMember(rack, "Metadata/plate_1.gcode").value_or("");
  auto b = sf::test::readMember(rest, "Metadata/plate_1.gcode").value_or("");
  ASSERT_FALSE(b.empty());
  // The resumed program must be shorter than the original, match its end byte for byte, and begin
  // at the start of a line, which the newline just before it in the original proves.
  EXPECT_TRUE(a.size() > b.size() && a.ends_with(b) && a[a.size() - b.size() - 1] == '\n');
  // The rack has six plates, so 7 is the first number past the end. The message names the valid
  // range, 1 to 6.
  auto beyond = run(cli, {"convert", "-o", rest, "--from", "7", file + ":1x2", file + ":2x4"}, "", tmp.path());
  EXPECT_EQ(beyond.code, 1);
  EXPECT_EQ(beyond.err, "续打盘号应为 1 至 6\n");
}

}  // namespace
}  // namespace sf::desktop

#endif
