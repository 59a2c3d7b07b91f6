// fwtool report, run as a program over a zone it made itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/Qxxml.h"
#include "platform/fileio.h"
#include "tests/support/TestEnv.h"

namespace {

// Runs the built fwtool with args and returns its exit code. Its standard output is dropped, and
// its error text is handed back only when err is given.
int Fwtool(const std::vector<std::string>& args, std::string* err = nullptr) {
  std::vector<std::string> argv{fwtest::BuildDir() + "/fwtool"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string o, e;
  const int rc = fwtest::RunProgram(argv, &o, "", &e);
  if (err) *err = e;
  return rc;
}

// The processing instructions are read first and the elements second, both from the same text into
// a root with no name.
std::unique_ptr<QXXmlNode> ReadXml(const std::string& path) {
  std::string text = fwtest::TestEnv::ReadFile(path);
  auto root = std::make_unique<QXXmlNode>("");
  root->ParsePIs(text);
  root->Parse(text);
  return root;
}

// A value as written: the writer puts blanks and a line break around it.
std::string Value(QXXmlNode* node, const std::string& path) { return TrimText(node->GetPathValue(path)); }

// Returns the file names of the DOCUMENTS children in report order, or an empty list when the
// report has no DOCUMENTS.
std::vector<std::string> FileNames(QXXmlNode* root) {
  std::vector<std::string> names;
  if (QXXmlNode* docs = root->FindPath("DOCUMENTS"))
    for (QXXmlNode* d : docs->Children) names.push_back(Value(d, "FILENAME"));
  return names;
}

}  // namespace

TEST(FwtoolReport, WritesTheReportByTheFileExtension) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  // one.txt and two.txt hold "plan" (two.txt holds it twice), while three.txt holds only "budget".
  // one.txt also holds markup that the HTML form must escape.
  env.WriteFile("docs/one.txt", "Our plan: <script>alert(1)</script> and the rest.");
  env.WriteFile("docs/two.txt", "Another plan, with \"quotes\", commas; semicolons and plan again.");
  env.WriteFile("docs/three.txt", "Nothing to see here but the budget.");
  std::string err;
  ASSERT_EQ(Fwtool({"zone", "create", "Z", "--place", docs}, &err), 0) << err;
  ASSERT_EQ(Fwtool({"zone", "index", "Z"}, &err), 0) << err;

  const std::string xml = env.Path("r.xml");
  // The format comes from the output file's extension: .xml here, then .html, .txt and .csv below.
  ASSERT_EQ(Fwtool({"report", "Z", "plan", xml}, &err), 0) << err;
  // Checks by outside readers; one that is missing is named at the end and
  // the test is reported skipped (tools/setup-deps.sh installs them).
  std::vector<std::string> unchecked;
  // With --noout, xmllint prints nothing and exits 0 only when the file is well-formed XML.
  if (access("/usr/bin/xmllint", X_OK) == 0) {
    std::string o;
    EXPECT_EQ(fwtest::RunProgram({"/usr/bin/xmllint", "--noout", xml}, &o, "", &err), 0) << err;
  } else {
    unchecked.push_back("the XML file by xmllint");
  }
  auto tree = ReadXml(xml);
  EXPECT_EQ(Value(tree.get(), "SEARCHDESCRIPTION.COUNT"), "2");
  // Two documents found and two kept, so the report has no truncation element.
  EXPECT_EQ(tree->FindPath("SEARCHDESCRIPTION.RESULTTRUNCATED"), nullptr);
  // Relevance first: "two" holds the word twice.
  EXPECT_EQ(FileNames(tree.get()), (std::vector<std::string>{"two.txt", "one.txt"}));

  const std::string html = env.Path("r.html");
  ASSERT_EQ(Fwtool({"report", "Z", "plan", html}, &err), 0) << err;
  const std::string page = fwtest::TestEnv::ReadFile(html);
  // The script markup from one.txt must not appear as a tag, while each hit is wrapped in a red
  // font tag.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("<font color='red'>plan</font>"), std::string::npos);

  const std::string txt = env.Path("r.txt");
  ASSERT_EQ(Fwtool({"report", "Z", "plan", txt}, &err), 0) << err;
  const std::string text = fwtest::TestEnv::ReadFile(txt);
  EXPECT_NE(text.find("one.txt"), std::string::npos);
  // The words of the excerpts without the hit marks; the order used.
  EXPECT_EQ(text.find("<font"), std::string::npos);
  EXPECT_NE(text.find("Another plan, with"), std::string::npos);
  EXPECT_NE(text.find("Sorted by: Relevance, A to Z (best first)\r\n"), std::string::npos) << text;

  const std::string csv = env.Path("r.csv");
  ASSERT_EQ(Fwtool({"report", "Z", "plan", csv}, &err), 0) << err;
  if (access("/usr/bin/python3", X_OK) != 0) {
    unchecked.push_back("the CSV file by python3's csv reader");
  } else {
    std::string widths;
    // The script decodes the file as Windows-1251, reads it as CSV and prints each row's cell
    // count. The commas, semicolons and quotes inside the values must therefore not change any
    // row's width.
    ASSERT_EQ(fwtest::RunProgram({"/usr/bin/python3", "-c",
                                  "import csv, sys\n"
                                  "with open(sys.argv[1], encoding='cp1251', newline='') as f:\n"
                                  "    rows = list(csv.reader(f))\n"
                                  "print(' '.join(str(len(r)) for r in rows))\n",
                                  csv},
                                 &widths, "", &err),
              0)
        << err;
    EXPECT_EQ(widths, "18 18 18\n");  // the header and one row per document
  }

  // Any other extension: a failure, and no file.
  const std::string pdf = env.Path("r.pdf");
  // The exit code is 1, and the error text names the file.
  EXPECT_EQ(Fwtool({"report", "Z", "plan", pdf}, &err), 1);
  EXPECT_NE(err.find("r.pdf"), std::string::npos) << err;
  EXPECT_FALSE(plat::fileio::FileExists(pdf));

  // The cut keeps the best, then the chosen order shows them.
  ASSERT_EQ(Fwtool({"report", "Z", "plan", xml, "--limit", "1", "--sort", "NAME"}, &err), 0) << err;
  tree = ReadXml(xml);
  // Sorted by name alone, one.txt would come first. two.txt is left because --limit 1 keeps the
  // most relevant document before the NAME sort is applied.
  EXPECT_EQ(FileNames(tree.get()), (std::vector<std::string>{"two.txt"}));
  EXPECT_NE(tree->FindPath("SEARCHDESCRIPTION.RESULTTRUNCATED"), nullptr);
  EXPECT_EQ(Value(tree.get(), "SEARCHDESCRIPTION.SORTREC"), "Name");
  // "plan OR budget" finds all three files, and -NAME sorts them by name in reverse: two, three,
  // one.
  ASSERT_EQ(Fwtool({"report", "Z", "plan OR budget", xml, "--sort", "-NAME"}, &err), 0) << err;
  tree = ReadXml(xml);
  EXPECT_EQ(FileNames(tree.get()), (std::vector<std::string>{"two.txt", "three.txt", "one.txt"}));
  EXPECT_EQ(Value(tree.get(), "SEARCHDESCRIPTION.SORTDIRECTION"), "Z to A");

  ASSERT_EQ(Fwtool({"report", "Z", "plan OR budget", txt, "--sort", "-NAME"}, &err), 0) << err;
  // The text form's sort line names the field and direction in the same words as the XML.
  EXPECT_NE(fwtest::TestEnv::ReadFile(txt).find("Sorted by: Name, Z to A\r\n"), std::string::npos);

  // A missing output file or a limit of 0 is a usage error with exit code 2, while an unknown zone
  // fails with exit code 1.
  EXPECT_EQ(Fwtool({"report", "Z", "plan"}), 2);
  EXPECT_EQ(Fwtool({"report", "Z", "plan", xml, "--limit", "0"}), 2);
  EXPECT_EQ(Fwtool({"report", "Nope", "plan", xml}), 1);
  // The skip comes last, so every other check has already run by then.
  if (!unchecked.empty())
    GTEST_SKIP() << "not checked (tools/setup-deps.sh installs the tools): " << ::testing::PrintToString(unchecked);
}

// Names and texts that begin like a formula reach a spreadsheet as text.
TEST(FwtoolReport, CsvCellsAreNeverFormulas) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  // One name begins with "=" and the other with "-", and one text begins with a formula that holds
  // quotes and a comma.
  env.WriteFile("docs/=sum.txt", "=HYPERLINK(\"http://example.com\",\"plan\") is the plan.");
  env.WriteFile("docs/-minus.txt", "-1 is the plan number.");
  std::string err;
  ASSERT_EQ(Fwtool({"zone", "create", "Z", "--place", docs}, &err), 0) << err;
  ASSERT_EQ(Fwtool({"zone", "index", "Z"}, &err), 0) << err;
  const std::string csv = env.Path("r.csv");
  ASSERT_EQ(Fwtool({"report", "Z", "plan", csv, "--sort", "NAME"}, &err), 0) << err;
  const std::string text = fwtest::TestEnv::ReadFile(csv);
  // Each such cell is quoted and starts with an apostrophe, and the quotes inside it are doubled.
  EXPECT_NE(text.find(",\"'-minus.txt\","), std::string::npos) << text;
  EXPECT_NE(text.find(",\"'=sum.txt\","), std::string::npos) << text;
  EXPECT_NE(text.find(",\"'=HYPERLINK(\"\"http://example.com\"\""), std::string::npos) << text;
  // No cell may start right after a comma with a bare "=" or "-".
  EXPECT_EQ(text.find(",=") , std::string::npos) << text;
  EXPECT_EQ(text.find(",-"), std::string::npos) << text;
}
