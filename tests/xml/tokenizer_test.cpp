// Tokenizer: token sequences in both modes, well-formedness errors, references, nesting limit.
#include "xml/tokenizer.h"

#include <gtest/gtest.h>

#include <string>

#include "xml/node.h"

namespace sf::xml {
namespace {

// With an empty prefix the local name is shown alone, so a colon at the front of the output, as in
// ":odd", must belong to the local name itself.
std::string shownName(const name& n) {
  return n.Space.empty() ? n.Local : n.Space + ":" + n.Local;
}

// The whole token stream as one line: <start a=v> </end> 'text' #comment ?target data !directive, or the
// tokens up to an error followed by "ERR(message)".
std::string tokens(std::string_view in, mode m) {
  // Attribute values are shown without quotes, so b='x y' appears as b=x y. A self-closing tag
  // shows up as a start and an end, since the tokenizer reports both.
  tokenizer t(in, m);
  std::string out;
  for (;;) {
    auto tok = t.next();
    // The tokens gathered so far stay in front of the error, with no space between, so a test can
    // check either with ends_with or find.
    if (!tok) return out + "ERR(" + tok.error().message + ")";
    // The end is tested before the separator is added, which keeps a trailing space out of the
    // expected strings.
    if (tok->kind == tokenKind::end) return out;
    if (!out.empty()) out += ' ';
    switch (tok->kind) {
      case tokenKind::startElement:
        out.append("<").append(shownName(tok->Name));
        for (const auto& a : tok->Attr) out.append(" ").append(shownName(a.Name)).append("=").append(a.Value);
        out += ">";
        break;
      case tokenKind::endElement:
        out += "</" + shownName(tok->Name) + ">";
        break;
      case tokenKind::charData:
        out += "'" + tok->Data + "'";
        break;
      case tokenKind::comment:
        out += "#" + tok->Data;
        break;
      case tokenKind::procInst:
        out += "?" + tok->Name.Local + " " + tok->Data;
        break;
      case tokenKind::directive:
        out += "!" + tok->Data;
        break;
      // Not reached, since the loop has already returned on this kind; it completes the list of
      // cases in the switch.
      case tokenKind::end:
        break;
    }
  }
}

// All openings come first, then all closings: nested(2, "<a>", "</a>") gives <a><a></a></a>. An
// empty close leaves every element open.
std::string nested(int levels, std::string_view open, std::string_view close) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

TEST(XmlTokenizer, StrictTokenStream) {
  // The byte order mark and the white space outside the root yield no tokens. The CDATA section is
  // joined to the text on both sides, so t, <&> and u arrive as one token, with its < and & taken
  // literally.
  EXPECT_EQ(tokens("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE r>\n<!-- c -->"
                   "<r a = \"1\"\tb='x y'><?go now?>t<![CDATA[<&>]]>u<e/></r>\n",
                   mode::strict),
            "?xml version=\"1.0\" encoding=\"utf-8\" !DOCTYPE r # c  <r a=1 b=x y> ?go now 't<&>u' <e> </e> </r>");
  // Prefixes are split off, not resolved.
  EXPECT_EQ(tokens("<p:r xmlns:p='urn:x' p:k='v' :odd='1' tail:='2'/>", mode::strict),
            "<p:r xmlns:p=urn:x p:k=v :odd=1 tail:=2> </p:r>");
}

TEST(XmlTokenizer, StrictNormalisesLineEndsAndAttributeWhiteSpace) {
  // In the attribute the tab, the CR LF pair and the line feed each become one space, while &#10;
  // stays a real line feed. In the text CR LF and a lone CR both become a line feed, and only
  // &#13; leaves a carriage return. Normalising must therefore act on the raw input, not on
  // resolved references.
  auto tree = parse("<a v=\"x\ty\r\nz\n&#10;\">1\r\n2\r3&#13;</a>");
  ASSERT_TRUE(tree) << tree.error().message;
  EXPECT_EQ(tree->attr("v"), "x y z \n");
  EXPECT_EQ(tree->Text, "1\n2\n3\r");
}

// Inputs are plain C strings, so a case with a NUL byte would be cut off at that byte.
struct malformed {
  const char* input;
  const char* message;  // expected in full, line number included
};

class XmlMalformed : public testing::TestWithParam<malformed> {};

TEST_P(XmlMalformed, FailsWithLineAndReason) {
  auto tree = parse(GetParam().input);
  // This must be an ASSERT: error() below may only be read when parsing has failed.
  ASSERT_FALSE(tree) << GetParam().input;
  EXPECT_EQ(tree.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlMalformed,
    testing::Values(
        malformed{"", "XML 第 1 行：缺少根元素"}, malformed{" \n<!-- only -->\n", "XML 第 3 行：缺少根元素"},
        malformed{"<config>\n<plate>\n</config>", "XML 第 3 行：结束标签 </config> 与开始标签 <plate> 不匹配"},
        malformed{"<config>\n<plate>", "XML 第 2 行：元素 <plate> 没有结束标签"},
        malformed{"</config>", "XML 第 1 行：多余的结束标签 </config>"},
        malformed{"<a/>\n<b/>", "XML 第 2 行：根元素之后有多余内容"},
        malformed{"<a/>x", "XML 第 1 行：根元素之后有多余内容"},
        malformed{"x<a/>", "XML 第 1 行：根元素之前有多余文本"},
        malformed{"<![CDATA[ ]]><a/>", "XML 第 1 行：根元素之前有多余文本"},
        malformed{"<1a/>", "XML 第 1 行：名称无效"}, malformed{"<a -b='1'/>", "XML 第 1 行：名称无效"},
        malformed{"<a\xC3\x28/>", "XML 第 1 行：标签中有意外的字符"},
        malformed{"<a b=1/>", "XML 第 1 行：属性 b 的值须加引号"}, malformed{"<a b/>", "XML 第 1 行：属性 b 缺少值"},
        malformed{"<a b='1'c='2'/>", "XML 第 1 行：属性之间缺少空白"},
        malformed{"<a b='1' p:c='2' b=\"3\"/>", "XML 第 1 行：属性重复：b"},
        malformed{"<a p:b='1' p:b='2'/>", "XML 第 1 行：属性重复：p:b"},
        malformed{"<a b='<'/>", "XML 第 1 行：属性值中不能有 <"},
        malformed{"<a>&nbsp;</a>", "XML 第 1 行：无法识别的实体 &nbsp;"},
        malformed{"<a>fish & chips</a>", "XML 第 1 行：& 须写成 &amp;"},
        malformed{"<a>&amp</a>", "XML 第 1 行：& 须写成 &amp;"},
        malformed{"<a>&#0;</a>", "XML 第 1 行：字符引用无效 &#0;"},
        malformed{"<a>&#xD800;</a>", "XML 第 1 行：字符引用无效 &#xD800;"},
        malformed{"<a>&#x110000;</a>", "XML 第 1 行：字符引用无效 &#x110000;"},
        malformed{"<a>&#xFFFE;</a>", "XML 第 1 行：字符引用无效 &#xFFFE;"},
        malformed{"<a>&#X41;</a>", "XML 第 1 行：& 须写成 &amp;"},
        malformed{"<a>\n\xFF</a>", "XML 第 2 行：UTF-8 编码无效"},
        malformed{"<a>\xC0\xAF</a>", "XML 第 1 行：UTF-8 编码无效"},      // overlong '/'
        malformed{"<a>\xED\xA0\x80</a>", "XML 第 1 行：UTF-8 编码无效"},  // surrogate
        malformed{"<a b='\xE6\xA0'/>", "XML 第 1 行：UTF-8 编码无效"},    // cut short
        malformed{"<a>\x01</a>", "XML 第 1 行：非法字符 U+0001"},
        malformed{"<a>\xEF\xBF\xBF</a>", "XML 第 1 行：非法字符 U+FFFF"},
        malformed{"<a><!-- a -- b --></a>", "XML 第 1 行：注释中不能有 --"},
        malformed{"<a><!-- a ---></a>", "XML 第 1 行：注释中不能有 --"},
        malformed{"<a><!-- open</a>", "XML 第 1 行：注释没有结束"},
        malformed{"<a>]]></a>", "XML 第 1 行：文本中不能有 ]]>"},
        malformed{"<a><![CDATA[x</a>", "XML 第 1 行：CDATA 段没有结束"},
        malformed{"<a/><?xml version='1.0'?>", "XML 第 1 行：XML 声明只能位于文件开头"},
        malformed{" <?xml version='1.0'?><a/>", "XML 第 1 行：XML 声明只能位于文件开头"},
        malformed{"<?xml encoding='UTF-8'?><a/>", "XML 第 1 行：XML 声明缺少版本"},
        malformed{"<?xml version=\"1.0\" encoding=\"GBK\"?><a/>", "XML 第 1 行：不支持的编码 GBK"},
        malformed{"<a><?pi?x?></a>", "XML 第 1 行：处理指令名无效"},
        malformed{"<a><!DOCTYPE a></a>", "XML 第 1 行：DOCTYPE 只能位于根元素之前且只有一个"},
        malformed{"<!DOCTYPE a><!DOCTYPE a><a/>", "XML 第 1 行：DOCTYPE 只能位于根元素之前且只有一个"},
        malformed{"<!DOCTYPE a [ <!ENTITY x '>'> <a/>", "XML 第 1 行：DOCTYPE 没有结束"},
        malformed{"<a><!ELEMENT a ANY></a>", "XML 第 1 行：此处不允许 <!"},
        malformed{"<a></a x>", "XML 第 1 行：结束标签中有意外的字符"}, malformed{"<a", "XML 第 1 行：文件意外结束"},
        malformed{"<a b='x>", "XML 第 1 行：文件意外结束"}, malformed{"<a/", "XML 第 1 行：文件意外结束"}));

// A summary as the slicer writes it, cut short or damaged in the places a broken download or hand edit
// would: each must fail rather than yield a partial tree.
TEST(XmlMalformed, DamagedSummaryFails) {
  const std::string good =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n  <plate>\n"
      "    <metadata key=\"index\" value=\"1\"/>\n  </plate>\n</config>\n";
  // The undamaged text has to parse first, otherwise the failures below would say nothing about
  // the damage.
  ASSERT_TRUE(parse(good));
  // The text is 117 bytes long. Cutting at 114 stops inside </config>; 58 falls just after the
  // line with <plate>, and 60 two spaces into the next line, so those two leave both elements open
  // between tags.
  for (std::size_t cut : {good.size() - 3, good.size() / 2, std::size_t{60}}) {
    EXPECT_FALSE(parse(good.substr(0, cut))) << cut;
  }
  std::string swapped = good;
  swapped.replace(swapped.find("</plate>"), 8, "</plates>");
  auto r = parse(swapped);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "XML 第 5 行：结束标签 </plates> 与开始标签 <plate> 不匹配");
}

struct reference {
  const char* input;
  const char* strict;   // text of the element, or nullptr when strict parsing must fail
  const char* lenient;  // character data in lenient mode
};

class XmlReferences : public testing::TestWithParam<reference> {};

TEST_P(XmlReferences, ResolveByMode) {
  const auto& c = GetParam();
  // The wrapper gives strict parsing the root it needs and puts the references in character data.
  std::string doc = std::string("<a>") + c.input + "</a>";
  auto tree = parse(doc);
  if (c.strict) {
    ASSERT_TRUE(tree) << tree.error().message;
    EXPECT_EQ(tree->Text, c.strict);
  } else {
    EXPECT_FALSE(tree);
  }
  // Checked for every row, also where strict parsing fails. The references must come out as one
  // text token, not one for each reference.
  EXPECT_EQ(tokens(doc, mode::lenient), std::string("<a> '") + c.lenient + "' </a>");
}

// Strict parsing knows the five XML names and numeric references with a lower-case x. Lenient mode
// adds HTML names, which are case-sensitive: &Alpha; and &alpha; differ, and &ALPHA; is left as
// written. So is a reference without its semicolon or with an impossible number; 99999999999 does
// not fit in 32 bits and must not wrap round to a valid character. One bad reference fails a whole
// row in strict mode, so a nullptr row does not show that each of its references is rejected.
INSTANTIATE_TEST_SUITE_P(Cases, XmlReferences,
                         testing::Values(reference{"&amp;&lt;&gt;&quot;&apos;", "&<>\"'", "&<>\"'"},
                                         reference{"&#65;&#x41;&#x680e;&#128512;", "AA栎😀", "AA栎😀"},
                                         reference{"&#x0041;&#00065;", "AA", "AA"},
                                         reference{"&nbsp;&middot;&copy;&mdash;&hellip;", nullptr, "\u00A0·©—…"},
                                         reference{"&AElig;&zwnj;&thetasym;&euro;&Alpha;&alpha;", nullptr,
                                                   "Æ\u200Cϑ€Αα"},
                                         reference{"&unknown;&ALPHA;", nullptr, "&unknown;&ALPHA;"},
                                         reference{"&copy 2024 &", nullptr, "&copy 2024 &"},
                                         reference{"&#X41;&#0;&#xD800;&#x110000;&#99999999999;", nullptr,
                                                   "A&#0;&#xD800;&#x110000;&#99999999999;"},
                                         reference{"&#;&#x;&;", nullptr, "&#;&#x;&;"}));

TEST(XmlTokenizer, DoctypeEntitiesAreNeverExpanded) {
  std::string laughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n"
      " <!-- a comment with > and ' inside -->\n";
  std::string prev = "lol";
  // Each entity names the previous one ten times, so expanding lol9 would give 10^9 copies of
  // "lol", about 3 GB.
  for (int i = 1; i <= 9; ++i) {
    std::string name = "lol" + std::to_string(i);
    laughs += " <!ENTITY " + name + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&" + prev + ";";
    laughs += "\">\n";
    prev = name;
  }
  laughs += "]>\n<lolz>&lol9;</lolz>";
  auto strict = parse(laughs);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().message, "XML 第 15 行：无法识别的实体 &lol9;");

  std::string lenient = tokens(laughs, mode::lenient);
  // Only the tail is compared, because the directive token before it carries the long subset.
  EXPECT_TRUE(lenient.ends_with("<lolz> '&lol9;' </lolz>")) << lenient;

  // The internal subset itself is skipped whole, quoted '>' and comments included.
  laughs.replace(laughs.find("&lol9;"), 6, "ok");
  // lol9 is declared in the subset but used only in the body, so the replacement above changes the
  // body and leaves the declarations intact.
  auto fine = parse(laughs);
  ASSERT_TRUE(fine) << fine.error().message;
  EXPECT_EQ(fine->Text, "ok");
}

TEST(XmlTokenizer, NestingLimit) {
  EXPECT_TRUE(parse(nested(200, "<a>", "</a>")));
  // 256 is the deepest nesting allowed; this pair of 256 and 257 pins the boundary.
  EXPECT_TRUE(parse(nested(256, "<a>", "</a>")));
  auto deep = parse(nested(257, "<a>", "</a>"));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "XML 第 1 行：元素嵌套超过 256 层");
  EXPECT_FALSE(parse(nested(300, "<a>", "</a>")));
  // Each <a> is 3 bytes, so offset 768 is right after the 256th opening tag, and <b/> would be
  // level 257.
  EXPECT_FALSE(parse(nested(256, "<a>", "</a>").insert(256 * 3, "<b/>")));  // self-closing counts too
  EXPECT_FALSE(parse(nested(1000000, "<a>", "")));                          // fails early, no stack exhaustion

  // Lenient mode has the same limit. The <p> tags are not closed implicitly by the next one, so
  // they add up.
  EXPECT_TRUE(tokens(nested(300, "<p>", ""), mode::lenient).ends_with("ERR(XML 第 1 行：元素嵌套超过 256 层)"));
  // Void elements and stray end tags do not add up.
  EXPECT_EQ(tokens(nested(300, "<br>", "") + nested(300, "</div>", ""), mode::lenient).find("ERR"), std::string::npos);
  EXPECT_EQ(tokens(nested(250, "<p>", "</p>"), mode::lenient).find("ERR"), std::string::npos);
}

TEST(XmlTokenizer, LenientPageTokens) {
  // The page mixes unquoted values, an attribute without a value, void elements, unclosed option
  // and p elements, a stray </div> and a < that starts no tag.
  const char* page =
      "<!DOCTYPE html>\n<html><head><meta charset=utf-8><link rel=stylesheet href=/style.css></head>"
      "<body><form method=post action=\"/action?a=1&amp;b=2\">"
      "<input type='hidden' name='csrf' value='k&amp;9'><br>a&nbsp;&middot;&copy;b"
      "<select><option selected>一</option><option value=2>二</select>"
      "<p>open<P>Shout</div><br/></br><IMG src=x.png></img>1 < 2<hr></form></body></html>";
  // Void elements get their end token at once, whatever their case, and a written </br> or </img>
  // adds no second one. Nothing else is closed or balanced: the option and p elements get no end
  // tokens, and </div> is passed on. Names keep their case, "selected" takes its own name as its
  // value, and the line feed after the DOCTYPE is reported as text, unlike in strict mode.
  EXPECT_EQ(tokens(page, mode::lenient),
            "!DOCTYPE html '\n' <html> <head> <meta charset=utf-8> </meta> "
            "<link rel=stylesheet href=/style.css> </link> </head> "
            "<body> <form method=post action=/action?a=1&b=2> "
            "<input type=hidden name=csrf value=k&9> </input> <br> </br> 'a\u00A0·©b' "
            "<select> <option selected=selected> '一' </option> <option value=2> '二' </select> "
            "<p> 'open' <P> 'Shout' </div> <br> </br> <IMG src=x.png> </IMG> '1 < 2' <hr> </hr> "
            "</form> </body> </html>");
}

TEST(XmlTokenizer, LenientToleratesWhatStrictRejects) {
  // Repeated attributes are all kept in order. In href=/p/q/ the last slash belongs to the
  // unquoted value, so the element is not self-closing, while a slash standing alone is skipped. A
  // < or </ with no name right after it stays text. An invalid byte is replaced, but the control
  // character U+0001 passes through, so callers must expect it in the data.
  struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"<a x='1' x=2 y=\"<\">", "<a x=1 x=2 y=<>"},
      {"<a href=/p/q/>t</a>", "<a href=/p/q/> 't' </a>"},
      {"<a / b = c>", "<a b=c>"},
      {"</x></y>tail<a/><b/>", "</x> </y> 'tail' <a> </a> <b> </b>"},
      {"x <3 y </ z", "'x <3 y </ z'"},
      {"<a>\xFF\x01</a junk>", "<a> '\uFFFD\x01' </a>"},
      {"<?php echo 1 ?><!-- -- --><!x>", "?php echo 1  # --  !x"},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens(c.input, mode::lenient), c.expected) << c.input;
  // Being lenient has a limit: a quoted value that is still open when the input ends is an error.
  EXPECT_TRUE(tokens("<a b='open", mode::lenient).ends_with("ERR(XML 第 1 行：文件意外结束)"));
}

TEST(XmlTokenizer, ErrorsStick) {
  tokenizer t("<a></b><c/>", mode::strict);
  // The start of a must come through first; the mismatched </b> is what fails on the next call.
  ASSERT_TRUE(t.next());
  auto first = t.next();
  ASSERT_FALSE(first);
  // A further call must repeat the error rather than carry on with <c/>, so a caller that misses
  // one failure can't mistake later tokens for a valid document.
  auto again = t.next();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, first.error().message);
}

}  // namespace
}  // namespace sf::xml
