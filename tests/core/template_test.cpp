/*
 * Tests the template processor TDWP, which expands <% ... %> tags in a template file against a
 * QXXmlNode tree into one output string for HTML, plain text or CSV. DOC is the tree's root and
 * THIS the node a block repeats for; INSTEMPLATE, EXHTML, EXTEMPLATE and INSHTML take inline or
 * file bodies, and PARAM reads an attribute. Expand writes the template to t/main.html, runs
 * Process and checks that TemplateFolder is that file's folder. Other tests cover folder choice
 * from Type and View, the work folder for res.xml, progress reports, per-format escaping and the
 * fwtool command.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/Qxtemplate.h"
#include "platform/fileio.h"
#include "tests/support/TestEnv.h"

namespace {

// Report: TITLE, ITEMS with two ITEMs (NAME), LINK with href, EMPTY.
std::unique_ptr<QXXmlNode> SampleTree() {
  // Templates write tag names in upper case and still find these mixed-case nodes.
  auto root = std::make_unique<QXXmlNode>("Report");
  root->AddChild("Title", "Results");
  QXXmlNode* items = root->AddChild("Items");
  items->AddChild("Item")->AddChild("Name", "a");
  items->AddChild("Item")->AddChild("Name", "b");
  // Attributes are stored as raw name="value" text; the doubled quote inside comes back as two
  // quotes, each escaped in HTML.
  root->AddChild("Link")->Attributes.push_back("href=\"http://x/?a=1&b=\"\"2\"");
  root->AddChild("Empty");
  return root;
}

struct Recorder : TDWPProgress {
  std::vector<int> values;
  // Collects every value the processor reports, in order.
  void Progress(int value) override { values.push_back(value); }
};

std::string Expand(fwtest::TestEnv& env, QXXmlNode* root, const std::string& main, TDWPFormat format,
                   TDWPProgress* progress = nullptr, int* rc = nullptr) {
  const std::string path = env.WriteFile("t/main.html", main);
  TDWP t(progress, format);
  std::string out;
  const int r = t.Process(root, path, out);
  if (rc) *rc = r;
  EXPECT_EQ(t.TemplateFolder, env.Path("t") + "/");
  return out;
}

}  // namespace

TEST(Template, TagLanguage) {
  fwtest::TestEnv env(false);
  // Included templates are looked up beside main.html, in TemplateFolder.
  env.WriteFile("t/item.htm", "<li><% THIS.NAME %></li>");
  env.WriteFile("t/head.htm", "T=<% THIS.TITLE %>");
  auto root = SampleTree();
  const struct {
    const char* templ;
    const char* out;
  } cases[] = {
      {"<h1><% DOC.TITLE %></h1>", "<h1>Results</h1>"},
      {"<h1><% TITLE %></h1>", "<h1>Results</h1>"},
      {"[<% DOC.NOPE %>]", "[]"},
      {"<% DOC.ITEMS.INSTEMPLATE( [<% THIS.NAME %>] ) %>", " [a]  [b]  "},
      {"<% DOC.TITLE.EXHTML(<b><% THIS %></b>) %>", "<b>Results</b> "},
      {"<% DOC.ITEMS.EXTEMPLATE(\"item.htm\") %>", "<li>a</li><li>b</li> "},
      {"<% DOC.INSHTML(\"head.htm\") %>", "T=Results "},
      {"<% DOC.INSHTML(\"missing.htm\") %>|<% DOC.NOPE.INSHTML(\"head.htm\") %>", " | "},
      {"<% DOC.LINK.PARAM[href] %>", "http://x/?a=1&amp;b=&quot;&quot;2"},
      {"<% DOC.PARAM[] %>.", "."},
      // Blocks whose node is missing, or which have no child to repeat for,
      // write nothing of their text, nested blocks included.
      {"a<% DOC.NOPE.EXHTML(x<% THIS.TITLE %>y) %>b", "a b"},
      {"a<% DOC.EMPTY.INSTEMPLATE(x<% THIS %>y) %>b", "a b"},
      {"a<% DOC.NOPE.EXHTML(x<% THIS.Y.INSTEMPLATE(z<% THIS %>) %>w) %>b", "a b"},
      {"a<% DOC.NOPE.EXTEMPLATE(\"item.htm\") %>b", "a b"},
      {"100% <not a tag> <% DOC.TITLE %>", "100% <not a tag> Results"},
  };
  // Each block tag leaves one space after its output, even when it writes nothing: two items give
  // " [a]  [b]  ", and a missing node gives "a b".
  for (const auto& c : cases) EXPECT_EQ(Expand(env, root.get(), c.templ, TDWPFormat::Html), c.out) << c.templ;
}

TEST(Template, FolderFromTypeAndViewAndPrivateTree) {
  fwtest::TestEnv env(false);
  auto root = SampleTree();
  // When Process is given a folder, the Type and View attributes pick the subfolder Report/Short/,
  // and main.htm there is used.
  root->Attributes.push_back("Type=\"Report\"");
  root->Attributes.push_back("View=\"Short\"");
  env.WriteFile("tpl/Report/Short/main.htm", "<% DOC.TITLE %>");
  std::string out;
  {
    TDWP t(nullptr);
    // With WorkFolder set, res.xml, the tree's text, is written there and not into the template
    // folder.
    t.WorkFolder = env.MakeDir("work");
    ASSERT_EQ(t.Process(root.get(), env.Path("tpl"), out), 0);
    EXPECT_EQ(out, "Results");
    EXPECT_EQ(t.TemplateFolder, env.Path("tpl") + "/Report/Short/");
    EXPECT_EQ(fwtest::TestEnv::ReadFile(env.Path("work/res.xml")), root->ToText());
  }
  EXPECT_FALSE(plat::fileio::FileExists(env.Path("tpl/Report/Short/res.xml")));
  std::string work;
  {
    TDWP t(nullptr);
    // Without WorkFolder, the processor makes a folder of its own.
    ASSERT_EQ(t.Process(root.get(), env.Path("tpl"), out), 0);
    work = t.WorkFolder;
    EXPECT_TRUE(plat::fileio::FileExists(work + "/res.xml"));
  }
  EXPECT_FALSE(plat::fileio::DirExists(work));  // the private folder goes with the processor

  TDWP t(nullptr);
  out = "kept";
  // A null tree returns 4 and leaves the output untouched.
  EXPECT_EQ(t.Process(nullptr, env.Path("tpl"), out), 4);
  EXPECT_EQ(out, "kept");
  root->Attributes.back() = "View=\"Long\"";
  // A View with no folder also returns 4, but the output becomes a fixed error page.
  EXPECT_EQ(t.Process(root.get(), env.Path("tpl"), out), 4);
  EXPECT_EQ(out, "<HTML><B>Template file not found ! </B></HTML>");

  // A template that includes itself ends the report with a failure.
  env.WriteFile("loop/main.html", "x<% DOC.INSHTML(\"main.html\") %>");
  TDWP loop(nullptr);
  root->Attributes.clear();
  EXPECT_EQ(loop.Process(root.get(), env.Path("loop/main.html"), out), 4);
}

TEST(Template, ProgressHearsEverySecondNum) {
  fwtest::TestEnv env(false);
  QXXmlNode root("Report");
  QXXmlNode* docs = root.AddChild("Documents");
  // One document's Num is not a number.
  for (const char* num : {"1", "2", "x3", "4"}) docs->AddChild("Document")->AddChild("Num", num);
  Recorder rec;
  int rc = -1;
  const std::string out = Expand(env, &root, "<% DOC.DOCUMENTS.INSTEMPLATE(<% THIS.NUM %>=<% THIS.NUM %>;) %>",
                                 TDWPFormat::Html, &rec, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "1=1;2=2;x3=x3;4=4; ");  // a value that is not a number stops nothing
  // Each numeric Num is reported once although the template reads it twice, and x3 is not
  // reported.
  EXPECT_EQ(rec.values, (std::vector<int>{1, 2, 4}));
}

TEST(Template, ValuesAreEscapedForTheFormat) {
  fwtest::TestEnv env(false);
  QXXmlNode root("Report");
  root.AddChild("Script", "<script>alert(1)</script>");
  QXXmlNode* extract = root.AddChild("TextExtract");
  // AppendText adds text to be escaped; AppendMarkup adds markup that only HTML output writes as
  // it is.
  extract->AppendText("if a<b & ");
  extract->AppendMarkup("<font color='red'>");
  extract->AppendText("plan");
  extract->AppendMarkup("</font>");
  const std::string cell = "one, \"two\"\nthree";
  root.AddChild("Cell", cell);

  EXPECT_EQ(Expand(env, &root, "<p><% DOC.SCRIPT %></p>", TDWPFormat::Html),
            "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>");
  EXPECT_EQ(Expand(env, &root, "<p><% DOC.TEXTEXTRACT %></p>", TDWPFormat::Html),
            "<p>if a&lt;b &amp; <font color='red'>plan</font></p>");
  // The program's own markup (the hit marks) is for HTML: plain text and
  // CSV carry the words alone; any markup the value itself holds stays text.
  EXPECT_EQ(Expand(env, &root, "<% DOC.TEXTEXTRACT %>", TDWPFormat::Txt), "if a<b & plan");
  EXPECT_EQ(Expand(env, &root, "<% DOC.TEXTEXTRACT %>", TDWPFormat::Csv), "if a<b & plan");
  EXPECT_EQ(Expand(env, &root, "<% DOC.SCRIPT %>", TDWPFormat::Txt), "<script>alert(1)</script>");

  // CSV quotes a field that holds a comma, a quote or a line break, and doubles its quotes.
  const std::string csv = Expand(env, &root, "x,<% DOC.CELL %>,y\r\n", TDWPFormat::Csv);
  EXPECT_EQ(csv, "x,\"one, \"\"two\"\"\nthree\",y\r\n");
  // A cell a spreadsheet would run as a formula stays text: an apostrophe
  // before it, inside quotes. Elsewhere in a cell the characters are plain.
  const struct {
    const char* value;
    const char* cell;
  } cells[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+1", "\"'+1\""},
      {"-2+3", "\"'-2+3\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\t=1", "\"'\t=1\""},
      {"\r=1", "\"'\r=1\""},
      {"a=b-c+d@e", "a=b-c+d@e"},
      {"", ""},
  };
  // CsvField quotes one value the same way; a leading =, +, -, @, tab or CR also forces the quotes
  // and the apostrophe.
  for (const auto& c : cells) EXPECT_EQ(CsvField(c.value), c.cell) << c.value;
  const std::string python = "/usr/bin/python3";
  // The cross-check needs python3 at this fixed path.
  if (access(python.c_str(), X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
  std::string read;
  // Python's csv module reads the bytes as latin-1 with newline='', so the line break inside the
  // cell survives; it must find one row of three cells whose second is the original value.
  ASSERT_EQ(fwtest::RunProgram({python, "-c",
                                "import csv, io, sys\n"
                                "rows = list(csv.reader(io.TextIOWrapper(sys.stdin.buffer, 'latin-1', newline='')))\n"
                                "sys.stdout.write('%d %d\\n' % (len(rows), len(rows[0])) + rows[0][1])\n"},
                               &read, csv),
            0);
  EXPECT_EQ(read, "1 3\n" + cell);
}

TEST(Template, FwtoolExpandsAnXmlFile) {
  fwtest::TestEnv env(false);
  const std::string tpl = env.WriteFile("t/list.html", "<h1><% DOC.TITLE %></h1><% DOC.ITEMS.INSTEMPLATE(<i><% THIS.NAME %></i>) %>");
  const std::string xml = env.WriteFile("list.xml", "<List><Title>A&amp;B</Title><Items><Item><Name>x</Name></Item><Item><Name>y</Name></Item></Items></List>");
  std::string out;
  // fwtool takes the format, the template and the XML file, and writes the expansion to its
  // output.
  ASSERT_EQ(fwtest::RunProgram({fwtest::BuildDir() + "/fwtool", "template", "html", tpl, xml}, &out), 0);
  // Parsed values keep their entities as text, so they are escaped once more.
  EXPECT_EQ(out, "<h1>A&amp;amp;B</h1><i>x</i><i>y</i> ");
  ASSERT_EQ(fwtest::RunProgram({fwtest::BuildDir() + "/fwtool", "template", "txt", tpl, xml}, &out), 0);
  // Plain text leaves the parsed entity as it is.
  EXPECT_EQ(out, "<h1>A&amp;B</h1><i>x</i><i>y</i> ");
  ASSERT_EQ(fwtest::RunProgram({fwtest::BuildDir() + "/fwtool", "template", "csv", tpl, xml}, &out), 0);
  EXPECT_EQ(out, "<h1>\"A&amp;B\"</h1><i>x</i><i>y</i> ");  // ";" may separate cells too
  // An unknown format makes fwtool exit with status 2.
  EXPECT_EQ(fwtest::RunProgram({fwtest::BuildDir() + "/fwtool", "template", "pdf", tpl, xml}, &out), 2);
}
