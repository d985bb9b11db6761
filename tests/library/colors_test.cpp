/*
 * Checks the naming rules of the colour form and how colours are stored and shown. color() posts
 * the form and returns the notice: an empty id adds an own colour, a given id renames a built-in
 * or own one. After the refusals, the steps of the first test build on each other, since a name
 * taken or freed by one post decides what the next may use.
 */
#include <gtest/gtest.h>

#include "bench.h"

namespace sf::app {
namespace {

struct palette : bench {
  // Posts the colour form and gives the notice ("" on success).
  std::string color(const std::string& id, const std::string& name, const std::string& hex = "") {
    a.notice.clear();
    post("act=color&page=colors&id=" + id + "&name=" + base::queryEscape(name) + "&hex=" + base::queryEscape(hex));
    return a.notice;
  }
  json own() { return docs().Book["filamentPalette"]["custom"]; }
};

TEST(colors, namesStayUniqueAcrossBuiltInOwnAndAliases) {
  palette p;
  auto before = p.stateBytes();
  struct row {
    std::string id, name, hex, message;
  };
  // One leading # is accepted, as further down, but not two. A new colour needs a hex value, while
  // a rename may leave it empty.
  const row refusals[] = {
      {"", "黑色", "112233", "已有同名颜色"},
      {"", "  ", "112233", "请填写颜色名称"},
      {"", std::string(41, 'x'), "112233", "请填写颜色名称"},
      {"", "新色", "12345", "颜色值须为六位十六进制"},
      {"", "新色", "##123456", "颜色值须为六位十六进制"},
      {"", "新色", "12345G", "颜色值须为六位十六进制"},
      {"", "新色", "", "颜色值须为六位十六进制"},
      {"no-such-colour", "新色", "", "色块不存在"},
      {"white", "炭黑", "", "已有同名颜色"},
  };
  for (auto& r : refusals) {
    EXPECT_EQ(p.color(r.id, r.name, r.hex), "操作未完成：" + r.message) << r.name << " " << r.hex;
    EXPECT_EQ(p.stateBytes(), before) << r.name;
  }

  // The blanks around the name and the # are dropped, and the hex digits are stored as capitals.
  EXPECT_EQ(p.color("", " 森林绿 ", "#146b4a"), "");
  auto own = p.own();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_TRUE(own[0]["id"].get<std::string>().starts_with("personal-"));
  // The prefix personal- is 9 characters long.
  EXPECT_TRUE(platform::isIdentifier(own[0]["id"].get<std::string>().substr(9)));
  EXPECT_EQ(own[0]["family"], "我的自定义");
  EXPECT_EQ(own[0]["name"], "森林绿");
  EXPECT_EQ(own[0]["hex"], "146B4A");
  EXPECT_EQ(p.color("", "森林绿", "000000"), "操作未完成：已有同名颜色");

  EXPECT_EQ(p.color("black", "乌黑"), "") << "a built-in colour gets an alias";
  EXPECT_EQ(p.color("", "黑色", "000000"), "") << "its own name is free once the alias is shown";
  EXPECT_EQ(p.color("", "乌黑", "000000"), "操作未完成：已有同名颜色");
  EXPECT_EQ(p.color("black", "乌黑"), "") << "a colour does not clash with itself";
  auto ownID = own[0]["id"].get<std::string>();
  EXPECT_EQ(p.color(ownID, "墨绿"), "");
  auto book = p.docs().Book["filamentPalette"];
  // Both kinds of rename are kept in names under the colour's id. The two custom entries are 森林绿
  // and the added 黑色; refused posts added none.
  EXPECT_EQ(book["names"], (json{{"black", "乌黑"}, {ownID, "墨绿"}}));
  EXPECT_EQ(book["custom"][0]["name"], "森林绿") << "renaming keeps the own colour's name";
  EXPECT_EQ(book["custom"].size(), 2u);
}

TEST(colors, theColorsPageShowsAliasesAndOwnColours) {
  // The fixture's default is stub pages; this test reads the text of the real one.
  bench real(pages::real);
  real.post("act=color&page=colors&id=black&name=%E4%B9%8C%E9%BB%91");
  real.post("act=color&page=colors&id=&name=%E6%A3%AE%E6%9E%97%E7%BB%BF&hex=146b4a");
  auto page = real.get("/?page=colors").body();
  EXPECT_NE(page.find("乌黑"), std::string::npos);
  EXPECT_NE(page.find("森林绿"), std::string::npos);
  EXPECT_NE(page.find("#146B4A"), std::string::npos);
}

}  // namespace
}  // namespace sf::app
