/*
 * Tests QXXmlNode: building a tree with AddChild, writing it with ToText, parsing it back, and
 * looking up attributes, processing instructions and dotted paths. Other tests cover parsing
 * malformed, deeply nested or flat input, keeping markup spans in memory, and an xmllint check of
 * fwtool's output. Dump turns a tree into one line so parse results compare as strings; ParseDump
 * parses into a nameless root and dumps it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "core/Qxxml.h"
#include "tests/support/TestEnv.h"

namespace {

// One line per tree: TAG attrs {value} (children...).
std::string Dump(const QXXmlNode& n, bool trim_values = false) {
  // Attributes are kept as raw "name=value" strings with their quotes. The trim option is for
  // comparing trees whose writer padding differs.
  std::string s = n.TagText;
  for (const std::string& a : n.Attributes) s += " " + a;
  const std::string v = trim_values ? TrimText(n.GetValue()) : n.GetValue();
  if (!v.empty()) s += "{" + v + "}";
  if (n.Children.Count() > 0) {
    s += "(";
    for (int i = 0; i < n.Children.Count(); ++i) s += (i ? "," : "") + Dump(*n.Children.Items(i), trim_values);
    s += ")";
  }
  return s;
}

std::string ParseDump(std::string text, bool trim_values = false) {
  QXXmlNode root("");
  root.Parse(text);
  return Dump(root, trim_values);
}

int Depth(const QXXmlNode& n) {
  int d = 0;
  // A leaf counts 1, so the root adds one level to the nesting depth.
  for (const QXXmlNode* c : n.Children) d = std::max(d, Depth(*c));
  return d + 1;
}

}  // namespace

TEST(XmlTree, WriterLayout) {
  QXXmlNode root("Report");
  root.PIs.push_back("xml=version=\"1.0\" encoding=\"windows-1251\"");
  root.Attributes.push_back("Type=\"Report\"");
  root.AddChild("Title", "a < b");
  QXXmlNode* docs = root.AddChild("Docs");
  docs->AddChild("Doc")->Attributes.push_back("href=\"/x/y\"");
  docs->AddChild("Num", "1");
  // Name is the tag upper-cased; Level counts from the root at 0, so a grandchild is 2.
  EXPECT_EQ(root.Name, "REPORT");
  EXPECT_EQ(docs->Children.Items(1)->Level, 2);
  // A value containing '<' is written as CDATA, while a plain value is padded with blanks and a
  // line break.
  EXPECT_EQ(root.ToText(),
            "<?xml version=\"1.0\" encoding=\"windows-1251\" ?>\r\n"
            "<Report Type=\"Report\">   \r\n"
            "   <Title>   <![CDATA[a < b]]>\r\n"
            "   </Title>\r\n"
            "   <Docs>   \r\n"
            "      <Doc href=\"/x/y\"/>\r\n"
            "      <Num>   1\r\n"
            "      </Num>\r\n"
            "   </Docs>\r\n"
            "</Report>\r\n");

  // Read back: the same tags, attributes and instruction; plain values keep
  // the writer's blanks around them.
  std::string text = root.ToText();
  QXXmlNode back("");
  // Parse returns the text left after the root element, here the writer's final line break.
  EXPECT_EQ(back.Parse(text), "\r\n");  // what follows the root
  EXPECT_EQ(back.PIs, root.PIs);
  // The instruction name matches without regard to case and its attribute keeps its quotes;
  // GetAttribute strips them and also ignores case.
  EXPECT_EQ(back.GetPIAttribute("XML", "encoding"), "\"windows-1251\"");
  EXPECT_EQ(back.GetPIAttribute("xml", "standalone"), "");
  EXPECT_EQ(back.GetAttribute("type"), "Report");
  EXPECT_EQ(back.GetPathValue("TITLE"), "a < b");
  // Three blanks before "1", then CRLF dropped and six indent blanks before the closing tag give "
  // 1      ".
  EXPECT_EQ(back.GetPathValue("docs.num"), "   1      ");
  EXPECT_EQ(back.FindPath("DOCS.PARAM[href].DOC")->GetAttribute("\"HREF\""), "/x/y");
  EXPECT_EQ(back.FindPath("DOCS.NOPE"), nullptr);
  // An empty path is the node itself.
  EXPECT_EQ(back.FindPath(""), &back);
}

TEST(XmlTree, ValuesRoundTrip) {
  const std::string long_value(1500, 'v');
  const std::string values[] = {
      "plain",       "a < b",         "x & y",     "]]>",        "a]]>b<c]]", "<![CDATA[x]]>",
      "</V> after",  "<!-- not a comment", "<?pi x?>", "q\"uote>", long_value,  "",
  };
  // Each value is followed by a sibling, so the round trip also proves the value did not swallow
  // the next element. Values written as CDATA come back exact; others only after trimming the
  // padding.
  for (const std::string& v : values) {
    QXXmlNode root("R");
    QXXmlNode* node = root.AddChild("V", v);
    EXPECT_EQ(node->GetValue(), v);
    root.AddChild("After", "tail");
    std::string text = root.ToText();
    QXXmlNode back("");
    back.Parse(text);
    ASSERT_EQ(back.Children.Count(), 2) << v;
    const std::string got = back.Children.Items(0)->GetValue();
    if (node->Title.starts_with("<![CDATA["))
      EXPECT_EQ(got, v);
    else
      EXPECT_EQ(TrimText(got), v);
    EXPECT_EQ(TrimText(back.Children.Items(1)->GetValue()), "tail") << v;
  }
}

TEST(XmlTree, ParseCases) {
  const std::string long_value(1500, 'x');
  const struct {
    std::string text, dump;
  } cases[] = {
      {"<a>x</a>", "a{x}"},
      {"no elements", ""},
      {"<?xml version=\"1.0\"?><!-- c --><a k=\"v/w\"/>", "a k=\"v/w\""},
      {"<a k=\"1\" />", "a k=\"1\""},
      {"<a><b/><c>x</c></a>", "a(b,c{x})"},  // nothing after an empty element is lost
      {"<a><b>1</b>text between<c>2</c></a>", "a(b{1},c{2})"},
      {"<a><b>1</b><b>2</b></a>", "a(b{1},b{2})"},
      {"<a>x<!-- y", "a"},  // a comment without its end removes the rest
      {"<a><!-- <b>1</b> --><c>2</c></a>", "a(c{2})"},
      {"<a><![CDATA[p < q]]><b>y</b></a>", "a{p < q}(b{y})"},
      {"<a><![CDATA[x]]]]><![CDATA[>y]]></a>", "a{x]]>y}"},
      {"<a><![CDATA[</a>]]></a>", "a{</a>}"},
      {"<a><![CDATA[<!-- <?x?>]]></a><!-- c -->", "a{<!-- <?x?>}"},
      {"<a>line1\r\nline2</a>", "a{line1line2}"},
      {"<a title=\"x>y\">v</a>", "a title=\"x>y\"{v}"},
      {"<a><b>unclosed<c>2</c></a>", "a(b,c{2})"},  // a missing closing tag: an empty element
      {"<a>" + long_value + "</a>", "a{" + long_value + "}"},
      {"He said \"so\" <a>x</a>", "a{x}"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDump(c.text), c.dump) << c.text;

  std::string text = "<a>1</a><b/>";
  QXXmlNode n("");
  // Parse stops after the first root element and leaves the rest in the caller's string.
  EXPECT_EQ(n.Parse(text), "<b/>");
  EXPECT_EQ(text, "<b/>");
}

TEST(XmlTree, MalformedTextIsBounded) {
  const std::string bad[] = {
      "<",     "<a",    "<a>",     "</a>",      "<a></b>", "<<<>>>",         "<a\"",        "<![CDATA[",
      "<a/",   "<>",    "< >",     "<a b=/>",   "<?",      "<!--",           "<a b=\"/>",   "<a><![CDATA[x</a>",
      "<a =\"\">", "<//>", "<a><</a>", "<a>]]></a>", "<?x?>?>", "<a><a><a></a>", "\0<a>\0</a>",
  };
  // The malformed inputs have no expected tree: each must only parse, write and parse again
  // without running away.
  for (const std::string& b : bad) {
    std::string text = b;
    QXXmlNode root("");
    root.Parse(text);
    std::string again = root.ToText();
    QXXmlNode back("");
    back.Parse(again);
  }

  // Deep nesting stops at the bound.
  const int n = 20000;
  std::string deep;
  for (int i = 0; i < n; ++i) deep += "<e" + std::to_string(i) + ">";
  for (int i = n - 1; i >= 0; --i) deep += "</e" + std::to_string(i) + ">";
  QXXmlNode root("");
  root.Parse(deep);
  // Depth includes the root node, so it may reach kMaxParseDepth + 1, and must exceed 100 to show
  // nesting was followed.
  EXPECT_LE(Depth(root), QXXmlNode::kMaxParseDepth + 1);
  EXPECT_GT(Depth(root), 100);

  // Many unclosed tags end in bounded work (each would scan the rest).
  std::string unclosed = "<r>";
  for (int i = 0; i < 100000; ++i) unclosed += "<t" + std::to_string(i) + ">";
  unclosed += "</r>";
  QXXmlNode flat("");
  flat.Parse(unclosed);
  EXPECT_EQ(flat.TagText, "r");
  EXPECT_GT(flat.Children.Count(), 100);
  // Tags of one name left open cost one scan.
  std::string br = "<r>";
  // 100000 open "<br>" tags each become an empty child, so with the closed "<t>" there are 100001
  // children.
  for (int i = 0; i < 100000; ++i) br += "<br>";
  br += "<t>x</t></r>";
  QXXmlNode html("");
  html.Parse(br);
  ASSERT_EQ(html.Children.Count(), 100001);
  EXPECT_EQ(html.GetPathValue("T"), "x");
}

TEST(XmlTree, MarkupSpansStayInMemory) {
  QXXmlNode n("TextExtract");
  n.AppendText("a<b ");
  n.AppendMarkup("<font color='red'>");
  n.AppendText("plan");
  n.AppendMarkup("</font>");
  EXPECT_EQ(n.GetValue(), "a<b <font color='red'>plan</font>");
  ASSERT_EQ(n.MarkupSpans().size(), 2u);
  // 4 is the length of "a<b ", 18 that of "<font color='red'>", and the closing span starts at 4 +
  // 18 + 4 = 26.
  EXPECT_EQ(n.MarkupSpans()[0].Pos, 4u);
  EXPECT_EQ(n.MarkupSpans()[0].Len, 18u);
  EXPECT_EQ(n.MarkupSpans()[1].Pos, 26u);
  // The XML form carries the value; a parsed value never counts as markup.
  std::string text = n.ToText();
  QXXmlNode back("");
  back.Parse(text);
  EXPECT_EQ(back.GetValue(), n.GetValue());
  EXPECT_TRUE(back.MarkupSpans().empty());
  // SetValue drops the spans together with the old value.
  n.SetValue("x");
  EXPECT_TRUE(n.MarkupSpans().empty());
}

TEST(XmlTree, FwtoolWritesWhatXmllintAccepts) {
  fwtest::TestEnv env(false);
  const std::string fixture = fwtest::Fixture("xml/report.xml");
  std::string out;
  ASSERT_EQ(fwtest::RunProgram({fwtest::BuildDir() + "/fwtool", "xml", fixture}, &out), 0);
  const std::string written = env.WriteFile("out.xml", out);

  const std::string xmllint = "/usr/bin/xmllint";
  // The test is skipped where xmllint is absent; fwtool's output is already on disk by then.
  if (access(xmllint.c_str(), X_OK) != 0) GTEST_SKIP() << "xmllint is not installed (libxml2-utils)";
  std::string lint_out, lint_err;
  EXPECT_EQ(fwtest::RunProgram({xmllint, "--noout", written}, &lint_out, "", &lint_err), 0) << lint_err;

  // Trees are compared with trimmed values, since written values carry padding. The expected texts
  // show entity references stay as written in parsed values.
  const std::string original = ParseDump(fwtest::TestEnv::ReadFile(fixture), true);
  EXPECT_EQ(ParseDump(out, true), original);
  EXPECT_NE(original.find("{Tom &amp; Jerry &lt;3}"), std::string::npos) << original;
  EXPECT_NE(original.find("Note{if (a < b && c > d) { return; }}"), std::string::npos) << original;
}
