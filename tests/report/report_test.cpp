// The search report over a zone of real text files: the tree, its progress,
// the document values, and the files it is saved as.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "search/report/Qxreport.h"
#include "core/Qxkernel.h"
#include "core/Qxsubject.h"
#include "core/Qxtemplate.h"
#include "core/Recs.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "search/Qxdatamodule.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxresults.h"
#include "tests/support/TestEnv.h"

namespace {

// Everything the report does to its progress box, in order.
struct RecordingProgress : QXReportProgress {
  std::vector<std::string> log;
  void Start(const std::string& caption) override { log.push_back("start " + caption); }
  void SetMaximum(int maximum) override { log.push_back("max " + std::to_string(maximum)); }
  void SetText(const std::string& text) override { log.push_back("text " + text); }
  void SetPosition(int value) override { log.push_back("pos " + std::to_string(value)); }
  void Step() override { log.push_back("step"); }
  void PumpMessages() override { log.push_back("pump"); }
  void Finish() override { log.push_back("finish"); }
  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : log)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
};

// The parts of s between the separators, empty ones too.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts(1);
  for (const char c : s) {
    if (c == sep) parts.emplace_back();
    else parts.back().push_back(c);
  }
  return parts;
}

// A value as plain text and CSV carry it: without the markup (hit marks)
// it holds for HTML.
std::string PlainValue(const QXXmlNode* node) {
  const std::string v = node->GetValue();
  std::string out;
  size_t pos = 0;
  for (const QXXmlSpan& s : node->MarkupSpans()) {
    out.append(v, pos, s.Pos - pos);
    pos = s.Pos + s.Len;
  }
  return out + v.substr(pos);
}

std::vector<std::string> ChildNames(const QXXmlNode* node) {
  std::vector<std::string> names;
  if (node)
    for (const QXXmlNode* c : node->Children) names.push_back(c->TagText);
  return names;
}

const std::vector<std::string> kDocumentChildren = {"Num",    "FileName",    "FileFolder", "FulFileName",
                                                    "FileDate", "FileSize",  "Header",     "TextExtract",
                                                    "FileLink", "Relevancy"};

// A UTF-8 name with "#", "%", blanks and Cyrillic.
const std::string kOddName = "a #1 100% \xD0\xBF\xD0\xBB\xD0\xB0\xD0\xBD.txt";

class ReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new fwtest::TestEnv();
    docs_ = env_->MakeDir("docs");
    // 35 documents with the word plan, each a little different, so that
    // their weights differ; one holds markup that a report must not run.
    for (int i = 0; i < 33; ++i) {
      std::string text = "Notes " + std::to_string(i) + ".";
      for (int k = 0; k <= i % 4; ++k) text += " The plan is on the table.";
      env_->WriteFile("docs/f" + std::to_string(100 + i) + ".txt", text);
    }
    env_->WriteFile("docs/script.txt", "Hello <script>alert(1)</script> the plan | and more plan text.");
    env_->WriteFile("docs/" + kOddName, "A plan with an odd name.");

    dm_ = new QXDataModule(DefaultKernelConfig());
    TheDataModule = dm_;
    ASSERT_TRUE(dm_->CreateBase("Rep", env_->MakeDir("zones"), "", "QXDataServer46", "Documents"));
    QXRecBlock include("DescInclude"), exclude("DescExclude");
    include.AddDefinition(0, 0, 0, "QXFiles", docs_);
    ASSERT_TRUE(dm_->SetZoneDescriptors("Rep", include, exclude, ""));
    QXDataSources settings{std::string()};
    settings.Selection.Clear();
    const QXObject* h = settings.FindSourceForType(".TXT");
    ASSERT_NE(h, nullptr);
    settings.Selection.Add(h->Name, ".TXT")->Flags = h->Flags;
    ASSERT_TRUE(settings.SaveSelectionToZone(dm_->GetZoneInfo("Rep")->Path));
    ASSERT_TRUE(dm_->UpdateZone("Rep"));
    ASSERT_EQ(dm_->LastRun.Added, 35) << "failed " << dm_->LastRun.Failed;
  }
  static void TearDownTestSuite() {
    TheDataModule = nullptr;
    delete dm_;
    delete env_;
  }

  void SetUp() override {
    if (!dm_) GTEST_SKIP() << "the zone could not be made";
    area_ = dm_->SubjectAreas->Find("Documents");
    context_.DataModule = dm_;
    context_.Progress = &progress_;
    context_.TemplateFolder = fwtest::BuildDir() + "/HtmlTemplates";
    context_.SetBusy = [this](bool b) { busy_.push_back(b); };
  }

  // The search as the browser leaves it: ranked, best first.
  std::unique_ptr<QXQueryProxy> Search(const std::string& query) {
    auto proxy = std::make_unique<QXQueryProxy>("QueryProxy", area_, query);
    proxy->ZoneName = "Rep";
    EXPECT_EQ(dm_->RunSearch(proxy.get(), 1, nullptr), 1);
    proxy->RankResults(35);
    auto& e = proxy->Results.Entries();
    std::sort(e.rbegin(), e.rend());
    proxy->SortField = "Relevance";
    return proxy;
  }

  static fwtest::TestEnv* env_;
  static QXDataModule* dm_;
  static std::string docs_;
  QXSubjectArea* area_ = nullptr;
  RecordingProgress progress_;
  QXReportContext context_;
  std::vector<bool> busy_;
};

fwtest::TestEnv* ReportTest::env_ = nullptr;
QXDataModule* ReportTest::dm_ = nullptr;
std::string ReportTest::docs_;

}  // namespace

TEST_F(ReportTest, ProgressAndTreeForShortAndLongLists) {
  const struct {
    int kept;
    int maximum;
    std::vector<int> prepared;
  } cases[] = {
      {25, 25, {}},  // every document: filled in below
      {30, 3, {10, 20, 30}},
      {35, 3, {10, 20, 30}},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.kept);
    if (c.prepared.empty())
      for (int i = 1; i <= c.kept; ++i) c.prepared.push_back(i);
    progress_.log.clear();
    busy_.clear();
    auto proxy = Search("plan");
    ASSERT_EQ(proxy->Results.Count(), 35);
    const uint8_t cut = proxy->Truncate(c.kept);
    std::unique_ptr<QXXmlNode> tree = BuildSearchReport(context_, *proxy);
    ASSERT_TRUE(tree);

    std::vector<std::string> expected = {"start Making the search report...", "max " + std::to_string(c.maximum)};
    for (int n : c.prepared) {
      expected.push_back("text " + std::to_string(n) + " documents prepared");
      expected.push_back("step");
    }
    expected.push_back("finish");
    EXPECT_EQ(progress_.log, expected);
    EXPECT_EQ(busy_, (std::vector<bool>{true, false}));

    EXPECT_EQ(tree->TagText, "QXSearchReport");
    EXPECT_EQ(tree->ToText().rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<QXSearchReport>", 0), 0u);
    EXPECT_EQ(ChildNames(tree.get()), (std::vector<std::string>{"Texts", "SearchDescription", "Documents"}));
    std::vector<std::string> labels;
    for (const QXReportLabel& l : kReportLabels) labels.push_back(l.Element);
    EXPECT_EQ(ChildNames(tree->FindPath("TEXTS")), labels);
    EXPECT_EQ(tree->GetPathValue("TEXTS.RELEVANCY"), "Relevance");

    // A cut list says so; a whole one does not.
    std::vector<std::string> desc = {"Zone", "Query", "DateTime", "Count", "SortRec", "SortDirection"};
    if (cut) desc.push_back("ResultTruncated");
    desc.push_back("Statistics");
    EXPECT_EQ(ChildNames(tree->FindPath("SEARCHDESCRIPTION")), desc);
    EXPECT_EQ(cut != 0, c.kept < 35);
    EXPECT_EQ(tree->GetPathValue("SEARCHDESCRIPTION.ZONE"), "Rep");
    EXPECT_EQ(tree->GetPathValue("SEARCHDESCRIPTION.QUERY"), "plan");
    EXPECT_EQ(tree->GetPathValue("SEARCHDESCRIPTION.COUNT"), std::to_string(c.kept));
    EXPECT_EQ(tree->GetPathValue("SEARCHDESCRIPTION.SORTREC"), "Relevance");
    EXPECT_EQ(tree->GetPathValue("SEARCHDESCRIPTION.SORTDIRECTION"), "A to Z (best first)");
    EXPECT_EQ(tree->GetPathValue("SEARCHDESCRIPTION.STATISTICS"), "PLAN 35 document(s)");
    QXDateTime when = 0;
    TextToDateTime(tree->GetPathValue("SEARCHDESCRIPTION.DATETIME"), when);
    EXPECT_LT(std::abs(when - NowDateTime()), 1.0 / 24);

    const QXXmlNode* docs = tree->FindPath("DOCUMENTS");
    ASSERT_EQ(docs->Children.Count(), c.kept);
    for (int i = 0; i < c.kept; ++i) {
      QXXmlNode* d = docs->Children.Items(i);
      EXPECT_EQ(ChildNames(d), kDocumentChildren);
      EXPECT_EQ(d->GetPathValue("NUM"), std::to_string(i + 1));
      EXPECT_EQ(d->GetPathValue("RELEVANCY"), std::to_string(ResultRelevancePercent(proxy->Results.GetWeight(i))));
    }
  }
}

TEST_F(ReportTest, SortTitlesDirectionAndAMissingRecord) {
  auto proxy = Search("plan");
  proxy->SortField = "NAME";
  proxy->SortFlag = 1;
  proxy->Results.Add(MakeIdEntry(200, 999999));  // no such document
  std::unique_ptr<QXXmlNode> tree = BuildSearchReport(context_, *proxy);
  EXPECT_EQ(tree->GetPathValue("SEARCHDESCRIPTION.SORTREC"), "Name");
  EXPECT_EQ(tree->GetPathValue("SEARCHDESCRIPTION.SORTDIRECTION"), "Z to A");
  const QXXmlNode* docs = tree->FindPath("DOCUMENTS");
  ASSERT_EQ(docs->Children.Count(), 36);
  EXPECT_EQ(docs->Children.Items(35)->Children.Count(), 0);  // the report goes on past it

  // The program's own texts, when it gives them; a list never sorted.
  context_.Texts = [](const std::string& key) { return "<" + key + ">"; };
  proxy->SortField.clear();
  tree = BuildSearchReport(context_, *proxy);
  EXPECT_EQ(tree->GetPathValue("SEARCHDESCRIPTION.SORTREC"), "NOTHING");
  EXPECT_EQ(tree->GetPathValue("TEXTS.CAPTION"), "<REPORT_Caption>");
  // The files are UTF-8 whatever a language file says.
  EXPECT_EQ(tree->PIs, (QXStrings{"xml=version=\"1.0\" encoding=\"UTF-8\""}));
  EXPECT_EQ(tree->GetPathValue("TEXTS.CONTENTCHARSET"), "UTF-8");

  EXPECT_EQ(SortFieldTitle(area_, "Relevance", "Relevance"), "Relevance");
  EXPECT_EQ(SortFieldTitle(area_, "Relevance", "SIZE"), "Size");
  EXPECT_EQ(SortFieldTitle(area_, "Relevance", "NOPE"), "NOTHING");
  EXPECT_EQ(SortFieldTitle(area_, "", ""), "NOTHING");  // never sorted
}

TEST_F(ReportTest, DocumentValuesFromTheRecord) {
  auto proxy = Search("plan");
  const std::string cyrillic_utf8 = "/d/\xD0\xBF\xD0\xBB\xD0\xB0\xD0\xBD.txt";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;
    uint32_t weight;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"plain file",
       {{"NAME", "a.txt"}, {"FOLDER", "d"}, {"DD", "QXFiles|/home/u/a.txt|"}, {"DATE", "2004.03.07"},
        {"TIME", "9:05:03"}, {"SIZE", "1234"}, {"TXT", "The plan | is here."}},
       255,
       {{"FulFileName", "/home/u/a.txt"}, {"FileLink", "file:///home/u/a.txt"}, {"FileDate", "2004.03.07 9:05:03"},
        {"FileSize", "1234"}, {"Relevancy", "100"}, {"Header", "The plan   is here"},
        {"TextExtract", "The <font color='red'>plan</font>   is here."}}},
      // A part of a message file shows and links the message, not the
      // folder it was extracted into.
      {"part in a message",
       {{"DD", "QXMime|/home/u/mail/box.eml//att.doc|"}, {"FOLDER", "/run/user/QXMime_a1"}, {"DATE", "2004.03.07"},
        {"TIME", "0:00:00"}},
       128,
       {{"FulFileName", "/home/u/mail/box.eml/att.doc"},
        {"FileFolder", "/home/u/mail/box.eml"},
        {"FileLink", "file:///home/u/mail/box.eml"},
        {"FileDate", "2004.03.07"},
        {"Relevancy", "50"}}},
      // A message file shows the whole folder that holds it, as any file
      // does and as the result frame shows it (its converter keeps the last
      // two folder names).
      {"message file",
       {{"DD", "QXEMail|/home/u/mail/d07/s0/x.eml|"}, {"FOLDER", "/d07/s0"}, {"NAME", "Quarterly count"}},
       200,
       {{"FileFolder", "/home/u/mail/d07/s0"},
        {"FulFileName", "/home/u/mail/d07/s0/x.eml"},
        {"FileLink", "file:///home/u/mail/d07/s0/x.eml"}}},
      // A message of a mail store, and its attachment: no file to link.
      {"mail-store message",
       {{"DD", "QXOutlookMapi|Microsoft Outlook\\Personal\\Inbox\\0_41424344.MAPIMSG|"}, {"FOLDER", "Inbox"}},
       200,
       {{"FileFolder", "Inbox"}, {"FileLink", ""}}},
      {"mail-store attachment",
       {{"DD", "QXOutlookMapi|Microsoft Outlook\\Personal\\Inbox\\0_41424344.EMA|QXMime|//a.doc|"}},
       200,
       {{"FileLink", ""}}},
      // No TXT: titled by its name, no excerpt. No DATE and TIME: the moment
      // 0, written as the time of midnight.
      {"no text, no date",
       {{"DD", "QXFiles|/d/a#1.txt|"}, {"NAME", "a#1.txt"}},
       1,
       {{"FulFileName", "/d/a#1.txt"}, {"FileLink", "file:///d/a%231.txt"}, {"FileDate", "0:00:00"},
        {"Header", "a#1.txt"}, {"TextExtract", ""}, {"Relevancy", "1"}}},
      {"percent and blank",
       {{"DD", "QXFiles|/d/100% sure.txt|"}},
       0,
       {{"FileLink", "file:///d/100%25%20sure.txt"}, {"Relevancy", "1"}}},
      {"Cyrillic",
       {{"DD", "QXFiles|" + cyrillic_utf8 + "|"}},
       200,
       {{"FulFileName", "/d/\xEF\xEB\xE0\xED.txt"}, {"FileLink", "file:///d/%D0%BF%D0%BB%D0%B0%D0%BD.txt"}}},
      // Bytes the report's files cannot carry in Windows-1251 XML.
      {"bar in a name, control byte, 0x98",
       {{"DD", "QXFiles|/d/a||b\x01.txt|"}, {"NAME", "a|b\x01.txt"}, {"TXT", "x\x98y plan."}},
       200,
       {{"FulFileName", "/d/a|b .txt"},
        {"FileLink", "file:///d/a%7Cb%01.txt"},
        {"FileName", "a|b .txt"},
        {"Header", "x?y plan"},
        {"TextExtract", "x?y <font color='red'>plan</font>."}}},
      // Line breaks and other control characters in a field (an encoded
      // subject that decodes to CR LF) become blanks: a record keeps its
      // one line in the text and CSV forms.
      {"line breaks in a field",
       {{"DD", "QXEMail|/m/x.eml|"},
        {"NAME", "Hi\r\n=HYPERLINK(\"http://x\")\r\nX-Injected: yes\t\x7f"},
        {"TXT", "A\tplan\r\nhere."}},
       200,
       {{"FileName", "Hi  =HYPERLINK(\"http://x\")  X-Injected: yes  "},
        {"FileFolder", "/m"},
        {"FileLink", "file:///m/x.eml"},
        {"TextExtract", "A <font color='red'>plan</font> here."}}},
      // A message of several body parts, each a text: the excerpt comes
      // from the one that holds the first hit, that one alone; the title of
      // a message without a subject from the first.
      {"message of several texts",
       {{"DD", "QXEMail|/m/y.eml|"},
        {"TXT", "Hello."},
        {"TXT", ""},
        {"TXT", "Budget notes. The plan stands."},
        {"TXT", "A plan again."}},
       200,
       {{"FileLink", "file:///m/y.eml"},
        {"Header", "Hello"},
        {"TextExtract", "Budget notes. The <font color='red'>plan</font> stands."}}},
      {"no chain", {}, 200, {{"FulFileName", ""}, {"FileLink", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QXRecBlock record("RData");
    for (const auto& [n, v] : c.fields) record.AddField(n, v);
    QXXmlNode doc("Document");
    QXResultReader reader(*dm_, "Rep");
    FillReportDocument(context_, doc, 7, reader.FromRecord(record, area_, 1, c.weight), *proxy);
    // A document without a file has no link at all, never a dead one.
    std::vector<std::string> children = kDocumentChildren;
    if (c.expected.at("FileLink").empty()) std::erase(children, "FileLink");
    EXPECT_EQ(ChildNames(&doc), children);
    EXPECT_EQ(doc.GetPathValue("NUM"), "7");
    for (const auto& [element, value] : c.expected) EXPECT_EQ(doc.GetPathValue(element), value) << element;
  }
}

TEST_F(ReportTest, SavedInEveryFormat) {
  auto proxy = Search("plan");
  std::unique_ptr<QXXmlNode> tree = BuildSearchReport(context_, *proxy);
  const int n = proxy->Results.Count();
  const std::string out = env_->MakeDir("out");

  // XML: the tree's text, readable by an XML parser.
  progress_.log.clear();
  ASSERT_TRUE(SaveSearchReport(context_, *tree, out + "/r.XML", n));
  EXPECT_EQ(progress_.log, (std::vector<std::string>{"start Saving the search report...",
                                                     "text Saving the report to " + out + "/r.XML", "max 2", "pump",
                                                     "step", "step", "finish"}));
  // Every form is UTF-8: the XML is the tree's text so, and says so.
  const std::string xml = fwtest::TestEnv::ReadFile(out + "/r.XML");
  EXPECT_EQ(xml, plat::Cp1251ToUtf8(tree->ToText()));
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n", 0), 0u);
  // Checks by outside readers; one that is missing is named at the end and
  // the test is reported skipped (tools/setup-deps.sh installs them).
  std::vector<std::string> unchecked;
  if (access("/usr/bin/xmllint", X_OK) == 0) {
    std::string o, e;
    EXPECT_EQ(fwtest::RunProgram({"/usr/bin/xmllint", "--noout", out + "/r.XML"}, &o, "", &e), 0) << e;
  } else {
    unchecked.push_back("the XML file by xmllint");
  }

  // HTML: every value escaped but the hit marks, and the bar follows the
  // documents written.
  progress_.log.clear();
  ASSERT_TRUE(SaveSearchReport(context_, *tree, out + "/r.html", n));
  std::vector<std::string> positions;
  for (int i = 1; i <= n; ++i) positions.push_back("pos " + std::to_string(i));
  EXPECT_EQ(progress_.Starting("pos "), positions);
  EXPECT_EQ(progress_.Starting("max "), (std::vector<std::string>{"max 2", "max " + std::to_string(n)}));
  const std::string html = fwtest::TestEnv::ReadFile(out + "/r.html");
  EXPECT_NE(html.find("charset=UTF-8\">"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // A name typed with .htm is an HTML report too.
  ASSERT_TRUE(SaveSearchReport(context_, *tree, out + "/r.HTM", n));
  EXPECT_NE(fwtest::TestEnv::ReadFile(out + "/r.HTM").find("charset=UTF-8\">"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("<font color='red'>plan</font>"), std::string::npos);
  const std::string txt_path = out + "/r.txt";
  ASSERT_TRUE(SaveSearchReport(context_, *tree, txt_path, n));
  const std::string txt = fwtest::TestEnv::ReadFile(txt_path);
  EXPECT_EQ(txt.rfind("Fernwhistle search report\r\n", 0), 0u) << "no byte order mark in a text file";
  EXPECT_NE(txt.find("<script>alert(1)</script>"), std::string::npos);
  // Plain text carries the words of an excerpt without the hit marks, and
  // the order the results stand in.
  EXPECT_EQ(txt.find("<font"), std::string::npos);
  EXPECT_NE(txt.find("Notes 23. The plan is on the table."), std::string::npos);
  EXPECT_NE(txt.find("Sorted by: Relevance, A to Z (best first)\r\n"), std::string::npos);

  // The file with "#", "%", blanks and Cyrillic in its name: shown (in the
  // tree Windows-1251, in the files UTF-8), linked by its UTF-8 bytes.
  const QXXmlNode* odd = nullptr;
  for (const QXXmlNode* d : tree->FindPath("DOCUMENTS")->Children)
    if (d->Children.Count() > 0 && d->Children.Items(1)->GetValue() == plat::Utf8ToCp1251(kOddName)) odd = d;
  ASSERT_NE(odd, nullptr);
  const std::string link = "file://" + docs_ + "/a%20%231%20100%25%20%D0%BF%D0%BB%D0%B0%D0%BD.txt";
  EXPECT_EQ(odd->Children.Items(3)->GetValue(), docs_ + "/a #1 100% \xEF\xEB\xE0\xED.txt");
  EXPECT_EQ(odd->Children.Items(8)->GetValue(), link);
  EXPECT_NE(html.find("<a href=\"" + link + "\">"), std::string::npos);
  EXPECT_NE(html.find(docs_ + "/" + kOddName), std::string::npos);

  // Both show every element of the tree; lines end with CR LF.
  std::vector<const QXXmlNode*> pending{tree.get()};
  int leaves = 0;
  while (!pending.empty()) {
    const QXXmlNode* node = pending.back();
    pending.pop_back();
    for (const QXXmlNode* c : node->Children) pending.push_back(c);
    const std::string v = node->GetValue();
    if (node->Children.Count() > 0 || v.empty()) continue;
    ++leaves;
    if (node->TagText != "TextExtract") {
      EXPECT_NE(html.find(plat::Cp1251ToUtf8(HtmlEscape(v))), std::string::npos) << node->TagText << ": " << v;
    }
    EXPECT_NE(txt.find(plat::Cp1251ToUtf8(PlainValue(node))), std::string::npos) << node->TagText << ": " << v;
  }
  EXPECT_GT(leaves, 300);
  // A result list never sorted: no direction is claimed for it.
  {
    auto unsorted = Search("plan");
    unsorted->SortField.clear();
    unsorted->SortFlag = 1;
    std::unique_ptr<QXXmlNode> t = BuildSearchReport(context_, *unsorted);
    EXPECT_EQ(t->FindPath("SEARCHDESCRIPTION.SORTDIRECTION"), nullptr);
    ASSERT_TRUE(SaveSearchReport(context_, *t, out + "/u.txt", n));
    EXPECT_NE(fwtest::TestEnv::ReadFile(out + "/u.txt").find("Sorted by: NOTHING\r\n"), std::string::npos);
  }
  for (const std::string* text : {&html, &txt}) {
    for (size_t i = 0; i < text->size(); ++i) {
      if ((*text)[i] == '\n') {
        ASSERT_TRUE(i > 0 && (*text)[i - 1] == '\r') << i;
      }
    }
  }

  // CSV: UTF-8 with the byte order mark a spreadsheet looks for; a header
  // row, then one row per document of one width, each cell a value of the
  // tree.
  ASSERT_TRUE(SaveSearchReport(context_, *tree, out + "/r.csv", n));
  EXPECT_EQ(fwtest::TestEnv::ReadFile(out + "/r.csv").rfind("\xEF\xBB\xBFNum,", 0), 0u);
  const std::string python = "/usr/bin/python3";
  if (access(python.c_str(), X_OK) != 0) {
    unchecked.push_back("the CSV file by python3's csv reader");
    GTEST_SKIP() << "not checked (tools/setup-deps.sh installs the tools): " << ::testing::PrintToString(unchecked);
  }
  std::string read, err;
  ASSERT_EQ(fwtest::RunProgram({python, "-c",
                                "import csv, sys\n"
                                "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                                "    rows = list(csv.reader(f))\n"
                                "sys.stdout.buffer.write('\\x1e'.join('\\x1f'.join(r) for r in rows).encode('utf-8'))\n",
                                out + "/r.csv"},
                               &read, "", &err),
            0)
      << err;
  std::vector<std::vector<std::string>> rows;
  for (const std::string& row : Split(read, '\x1e')) rows.push_back(Split(row, '\x1f'));
  ASSERT_EQ(static_cast<int>(rows.size()), n + 1);
  EXPECT_EQ(rows[0][0], "Num");
  const std::vector<std::string> desc = {"ZONE", "QUERY", "DATETIME", "COUNT", "SORTREC", "SORTDIRECTION",
                                         "RESULTTRUNCATED", "STATISTICS"};
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const std::vector<std::string>& row = rows[static_cast<size_t>(i) + 1];
    ASSERT_EQ(row.size(), rows[0].size());
    const QXXmlNode* d = tree->FindPath("DOCUMENTS")->Children.Items(i);
    for (size_t k = 0; k < kDocumentChildren.size(); ++k)
      EXPECT_EQ(row[k], plat::Cp1251ToUtf8(PlainValue(d->Children.Items(static_cast<int>(k))))) << kDocumentChildren[k];
    for (size_t k = 0; k < desc.size(); ++k)
      EXPECT_EQ(row[kDocumentChildren.size() + k],
                plat::Cp1251ToUtf8(tree->GetPathValue("SEARCHDESCRIPTION." + desc[k])))
          << desc[k];
  }
  if (!unchecked.empty())
    GTEST_SKIP() << "not checked (tools/setup-deps.sh installs the tools): " << ::testing::PrintToString(unchecked);
}

TEST_F(ReportTest, NoTemplateOtherExtensionOrUnwritableFileWritesNothing) {
  auto proxy = Search("plan");
  std::unique_ptr<QXXmlNode> tree = BuildSearchReport(context_, *proxy);
  const std::string out = env_->MakeDir("none");
  context_.TemplateFolder = env_->MakeDir("no-templates");
  for (const char* name : {"r.html", "r.TXT", "r.csv"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SaveSearchReport(context_, *tree, out + "/" + name, 35));
    EXPECT_FALSE(plat::fileio::FileExists(out + "/" + name));
  }
  // A report already there stays as it was.
  const std::string kept = env_->WriteFile("none/old.txt", "old");
  EXPECT_FALSE(SaveSearchReport(context_, *tree, kept, 35));
  EXPECT_EQ(fwtest::TestEnv::ReadFile(kept), "old");

  context_.TemplateFolder = fwtest::BuildDir() + "/HtmlTemplates";
  for (const char* name : {"r.pdf", "r", "r.xml.bak"}) {
    EXPECT_FALSE(SaveSearchReport(context_, *tree, out + "/" + name, 35)) << name;
    EXPECT_FALSE(plat::fileio::FileExists(out + "/" + name)) << name;
  }
  // The XML file's real result: a folder that does not exist.
  EXPECT_FALSE(SaveSearchReport(context_, *tree, out + "/missing/r.xml", 35));
  EXPECT_FALSE(SaveSearchReport(context_, *tree, out + "/missing/r.html", 35));
  EXPECT_EQ(progress_.Starting("finish").size(), progress_.Starting("start ").size());
}

// The footer names the order the documents are in, whatever the sort (or
// none), in English and in Russian; never the placeholder "NOTHING".
TEST_F(ReportTest, FooterNamesTheOrderOfEverySort) {
  std::map<std::string, std::string> russian;
  {
    std::string rest = fwtest::TestEnv::ReadFile(fwtest::SourceDir() + "/Language/Russian.lng");
    while (!rest.empty()) {
      std::string line = CutToken(rest, "\r\n");
      const size_t eq = line.find('=');
      if (eq != std::string::npos) russian.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
  }
  const struct {
    const char* field;  // the proxy's sort field ("" never sorted)
    int descending;
    const char* english;
    const char* key;  // of the Russian sentence
  } cases[] = {
      {"", 0, "The documents are listed in the order the search found them.", "REPORT_DefaultSorting"},
      {"", 1, "The documents are listed in the order the search found them.", "REPORT_DefaultSorting"},
      {"NOSUCH", 0, "The documents are listed in the order the search found them.", "REPORT_DefaultSorting"},
      {"Relevance", 0, "The documents are listed by relevance, the best first.", "REPORT_OrderRelevance"},
      {"Relevance", 1, "The documents are listed by relevance, the weakest first.", "REPORT_OrderRelevanceReversed"},
      {"DATE", 0, "The documents are listed by Date, in ascending order.", "REPORT_OrderAscending"},
      {"DATE", 1, "The documents are listed by Date, in descending order.", "REPORT_OrderDescending"},
      {"NAME", 1, "The documents are listed by Name, in descending order.", "REPORT_OrderDescending"},
  };
  const std::string out = env_->MakeDir("order");
  for (const auto& c : cases) {
    for (const bool in_russian : {false, true}) {
      SCOPED_TRACE(std::string(c.field) + (c.descending ? " descending" : " ascending") +
                   (in_russian ? " Russian" : " English"));
      if (in_russian) {
        context_.Texts = [&russian](const std::string& key) {
          const auto it = russian.find(key);
          return it == russian.end() ? std::string() : it->second;
        };
      } else {
        context_.Texts = nullptr;
      }
      auto proxy = Search("plan");
      proxy->SortField = c.field;
      proxy->SortFlag = c.descending;
      if (in_russian && std::string(c.field) == "Relevance") proxy->SortField = russian.at("SORT_Relevancy");
      std::unique_ptr<QXXmlNode> tree = BuildSearchReport(context_, *proxy);
      ASSERT_TRUE(tree);
      std::string expected = c.english;
      if (in_russian) {
        expected = russian.at(c.key);
        const size_t s = expected.find("%s");
        if (s != std::string::npos) expected.replace(s, 2, SortFieldTitle(area_, "", c.field));
      }
      EXPECT_EQ(tree->GetPathValue("TEXTS.DEFAULTSORTING"), expected);
      // The footers of the HTML and the text form say the same, and no
      // "NOTHING" (a name for "never sorted", not for a reader).
      const std::string utf8 = plat::Cp1251ToUtf8(expected);
      ASSERT_TRUE(SaveSearchReport(context_, *tree, out + "/r.html", proxy->Results.Count()));
      const std::string html = fwtest::TestEnv::ReadFile(out + "/r.html");
      const size_t foot = html.find("<div class=\"foot\">");
      ASSERT_NE(foot, std::string::npos);
      EXPECT_NE(html.find("<p>" + utf8 + "</p>", foot), std::string::npos) << html.substr(foot);
      EXPECT_EQ(html.find("NOTHING", foot), std::string::npos) << html.substr(foot);
      ASSERT_TRUE(SaveSearchReport(context_, *tree, out + "/r.txt", proxy->Results.Count()));
      const std::string txt = fwtest::TestEnv::ReadFile(out + "/r.txt");
      const size_t end = txt.rfind("\r\n--\r\n");
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(txt.find(utf8 + "\r\n", end), end + 6) << txt.substr(end);
      EXPECT_EQ(txt.find("NOTHING", end), std::string::npos) << txt.substr(end);
    }
  }
  context_.Texts = nullptr;
}

TEST(Report, EnglishTextsAreTheLanguageFiles) {
  // The report's own keys stand in both language files; its English texts
  // are those of English.lng wherever the file has the key.
  auto read = [](const std::string& name) {
    std::map<std::string, std::string> texts;
    std::string rest = fwtest::TestEnv::ReadFile(fwtest::SourceDir() + "/Language/" + name);
    while (!rest.empty()) {
      std::string line = CutToken(rest, "\r\n");
      const size_t eq = line.find('=');
      if (line.empty() || line[0] == ';' || eq == std::string::npos) continue;
      texts.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return texts;
  };
  const auto english = read("English.lng"), russian = read("Russian.lng");
  const char* own[] = {"ContentCharset",
                       "MSG_SERCH_RESULT_TRUNCATED",
                       "FActionProcess_GenerateReport",
                       "FActionProcess_DocsPrepared",
                       "FActionProcess_SaveReport",
                       "FActionProcess_SaveReportToFile",
                       "REPORT_OrderRelevance",
                       "REPORT_OrderRelevanceReversed",
                       "REPORT_OrderAscending",
                       "REPORT_OrderDescending"};
  std::vector<std::string> keys(std::begin(own), std::end(own));
  for (const QXReportLabel& l : kReportLabels)
    if (std::string(l.Key).rfind("REPORT_", 0) == 0) keys.push_back(l.Key);
  for (const std::string& k : keys) {
    EXPECT_EQ(english.count(k), 1u) << k;
    EXPECT_EQ(russian.count(k), 1u) << k;
    EXPECT_FALSE(ReportEnglishText(k).empty()) << k;
  }
  for (const auto& [k, v] : english) {
    if (!ReportEnglishText(k).empty()) {
      EXPECT_EQ(ReportEnglishText(k), v) << k;
    }
  }
  EXPECT_EQ(russian.at("ContentCharset"), "UTF-8");
}
