/*
 * Checks which program opens a finished file and what is refused before anything starts. The
 * choice is the text of opening-app.txt in the base folder; a missing or empty file means the
 * system's default program. Each test writes its own choice into a temporary folder, so none
 * depends on the programs installed.
 */
#include "library/opener.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "bench.h"
#include "recorder.h"

namespace sf::library {
namespace {

struct openerFolder {
  test::tempDir tmp;
  void choose(const std::string& program) { test::writeAll(tmp / "opening-app.txt", program); }
  std::string inside(const std::string& name) { return platform::fromPath(tmp / name); }
};

TEST(opener, nameOfTheChosenProgram) {
  openerFolder f;
  EXPECT_EQ(openerPath(f.tmp.path()), "");
  EXPECT_EQ(openerName(f.tmp.path()), "系统默认程序");
  // Both separators have to work on every platform, since this test runs on all of them.
  f.choose("C:\\Program Files\\Bambu Studio\\bambu-studio.exe");
  EXPECT_EQ(openerName(f.tmp.path()), "bambu-studio.exe");
  f.choose("/opt/打开器/打开.EXE");
  EXPECT_EQ(openerPath(f.tmp.path()), "/opt/打开器/打开.EXE");
  EXPECT_EQ(openerName(f.tmp.path()), "打开.EXE");
  f.choose("");
  EXPECT_EQ(openerName(f.tmp.path()), "系统默认程序");
}

TEST(opener, refusesWhatItCannotStartSafely) {
  openerFolder f;
  auto output = f.tmp / "outputs/B.3mf";
  struct row {
    std::string opener;
    std::filesystem::path output;
    std::string message;
  };
  // The first four rows have a bad program, the next two a good program with a bad output, the
  // last two no program, where the default opener has its own message. The line break is not
  // trimmed away. The name with the zero byte still ends in .exe, so a check of the ending alone
  // would let it pass.
  const row rows[] = {
      {"relative.exe", output, "请重新选择打开程序"},
      {f.inside("prog.sh"), output, "请重新选择打开程序"},
      {f.inside("prog.exe") + "\n", output, "请重新选择打开程序"},
      {f.inside("prog.exe") + std::string(1, '\0') + ".exe", output, "请重新选择打开程序"},
      {f.inside("prog.exe"), f.tmp / "outputs/B.gcode", "成品位置无效"},
      {f.inside("prog.exe"), platform::toPath("B.3mf"), "成品位置无效"},
      {"", platform::toPath("B.3mf"), "请选择已生成的 3MF 成品文件"},
      {"", f.tmp / "B.txt", "请选择已生成的 3MF 成品文件"},
  };
  for (auto& r : rows) {
    f.choose(r.opener);
    auto opened = openProduct(f.tmp.path(), r.output);
    ASSERT_FALSE(opened) << r.opener;
    EXPECT_EQ(opened.error().message, r.message) << r.opener;
  }
  EXPECT_FALSE(openOutput(platform::toPath("relative.3mf")));
}

TEST(opener, startsTheChosenProgramWithTheOutputAsItsOnlyArgument) {
  openerFolder f;
  auto program = test::makeRecorder(f.tmp.path());
  f.choose(platform::fromPath(program));
  // The spaces would split the path if it went through a shell unquoted, and the upper-case
  // extension must be accepted.
  auto output = f.tmp / "成品 目录/批次 1.3MF";
  auto opened = openProduct(f.tmp.path(), output);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(test::recordedArgs(f.tmp.path()), platform::fromPath(output) + "\n");
}

#ifndef _WIN32
// Without a default program for the file (here: no xdg-open on the search path) the system's refusal is
// said with its code.
TEST(opener, theSystemsRefusalIsSaidWithItsCode) {
  openerFolder f;
  auto output = f.tmp / "outputs/B.3mf";
  std::filesystem::create_directories(output.parent_path());
  // The output really exists, so the refusal can only come from the missing opener.
  test::writeAll(output, "3mf");
  const char* old = std::getenv("PATH");
  // Copied at once, because setenv may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  ASSERT_EQ(::setenv("PATH", platform::fromPath(f.tmp.path()).c_str(), 1), 0);  // no program in it
  auto opened = openProduct(f.tmp.path(), output);
  ::setenv("PATH", saved.c_str(), 1);
  // Checked only after PATH is restored: a failed ASSERT leaves the test at once, and later tests
  // would run with the changed path.
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "系统无法打开 3MF 文件（2）");
  EXPECT_EQ(opened.error().code, 2);
}
#endif

}  // namespace
}  // namespace sf::library
