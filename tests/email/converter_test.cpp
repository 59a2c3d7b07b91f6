// The message converter QXEMail called directly: message files written by
// Python's email package (tests/fixtures/email/) and mail-store items from
// an in-memory store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DataSources/QXEMail/sources/QXEMailImpl.h"
#include "DataSources/QXEMail/mapi/FakeMailStore.h"
#include "tests/support/TestEnv.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Answer {
  int status = 0;
  Fields fields;
  std::string Value(const std::string& name, int nth = 0) const {
    for (const auto& [n, v] : fields)
      if (n == name && nth-- == 0) return v;
    return "<none>";
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& f : fields) out.push_back(f.first);
    return out;
  }
};

using EMailImplPtr = fwtest::ReleasedPtr<TQXEMailImpl>;

Answer Convert(TQXEMailImpl& impl, const std::string& desc) {
  QXDataSet set("Kernel");
  set.Command = CMD_SELECT;
  set.Table = "tbDoc";
  set.Params->AddField("RData", "");
  set.Where->AddField("Desc", desc);
  Answer a;
  a.status = impl.Execute(&set);
  if (set.RData)
    for (QXRecString* f : *set.RData) a.fields.emplace_back(f->Name, f->Value);
  // Every answer the converter gives ends its request.
  if (a.status != QR_WORD_NOT_FOUND) {
    EXPECT_TRUE(impl.GetFlags() & DS_COMPLETE);
  }
  impl.ReleaseData(&set);
  EXPECT_EQ(set.RData, nullptr);
  return a;
}

// Runs of blanks and line breaks as one blank, none at the ends.
std::string Words(const std::string& text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  fwtest::TestEnv env_;
  EMailImplPtr impl_{new TQXEMailImpl()};
};

const char kSubjectCp1251[] = "\xCE\xF2\xF7\xB8\xF2";  // the Cyrillic subject of alternative.eml

}  // namespace

TEST_F(ConverterTest, MessageFileFields) {
  const Answer a = Convert(*impl_, fwtest::Fixture("email/plain.eml"));
  ASSERT_EQ(a.status, 1);
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"NAME", "FOLDER", "DATE", "TIME", "DT", "FROM", "TO", "CC", "SUBJ",
                                                 "ORG", "SCHEMA", "SIZE", "TXT"}));
  const Fields expected = {
      {"NAME", "Quarterly report"},
      {"FOLDER", "/fixtures/email"},
      {"DATE", "2004.03.07"},
      {"TIME", "9:05:03"},
      {"DT", "38053"},
      {"FROM", "Ivan Petrov <ivan@example.com>"},
      {"TO", "anna@example.com boris@example.com "},  // one blank after each address
      {"CC", "carl@example.com\r\ndora@example.com\r\n"},
      {"SUBJ", "Quarterly report"},
      {"ORG", "Fernwhistle Tests"},
      {"SCHEMA", "FOLDER/L|SUBJ/B|FROM|TO|DATE"},
      {"SIZE", "57"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(a.Value(name), value) << name;
  // A plain-text body keeps what looks like markup.
  EXPECT_EQ(Words(a.Value("TXT")), "Hello, the numbers are attached. <ivan@example.com>");
}

TEST_F(ConverterTest, BodyPartsOfMessageFiles) {
  struct Case {
    const char* file;
    const char* subject;
    std::vector<std::string> texts;  // one per SIZE/TXT pair
  } cases[] = {
      // The first alternative only.
      {"alternative.eml", kSubjectCp1251, {"Plain alternative wins."}},
      // Two body parts, the HTML one without its markup.
      {"report.eml", "Report", {"First plain part.", "Bold HTML part"}},
      {"twotext.eml", "Report", {"One.", "Two."}},
      {"nosubject.eml", "", {"Nameless."}},
      // Attachments (parts with a file name) give no pair.
      {"attachments.eml", "Files", {"Body text."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Answer a = Convert(*impl_, fwtest::Fixture(std::string("email/") + c.file));
    ASSERT_EQ(a.status, 1);
    EXPECT_EQ(a.Value("NAME"), c.subject);
    EXPECT_EQ(a.Value("SUBJ"), c.subject);
    EXPECT_EQ(a.Value("CC"), "");
    EXPECT_EQ(a.Value("DT"), "38053");
    std::vector<std::string> texts;
    for (int i = 0; a.Value("TXT", i) != "<none>"; ++i) {
      texts.push_back(Words(a.Value("TXT", i)));
      EXPECT_GT(std::stoi(a.Value("SIZE", i)), 0);
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(a.Value("SIZE", static_cast<int>(c.texts.size())), "<none>");
  }
}

TEST_F(ConverterTest, FolderOfAMessageFile) {
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/home/u/Mail/Inbox/m.eml", "/Mail/Inbox"},
      {"/Inbox/m.eml", "/Inbox"},
      {"/m.eml", ""},
      {"m.eml", ""},
      {"/home/u/\xD0\x9F\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0/m.eml", "/u/\xCF\xEE\xF7\xF2\xE0"},  // shown in Windows-1251
  };
  for (const auto& c : cases) EXPECT_EQ(MessageFileFolder(c.path), c.folder) << c.path;
}

TEST_F(ConverterTest, FailuresOfMessageFiles) {
  // A missing file fails and leaves no answer; an empty Desc never reaches
  // the converter.
  EXPECT_EQ(Convert(*impl_, env_.Path("missing.eml")).status, 0);
  EXPECT_EQ(Convert(*impl_, env_.MakeDir("folder")).status, 0);
  EXPECT_EQ(Convert(*impl_, "").status, QR_WORD_NOT_FOUND);
  // Anything readable is a message; damage gives what could be read.
  const Answer junk = Convert(*impl_, env_.WriteFile("junk.eml", std::string("\0\xFF\r\n\r\n--", 7)));
  EXPECT_EQ(junk.status, 1);
  EXPECT_EQ(junk.Value("SCHEMA"), "FOLDER/L|SUBJ/B|FROM|TO|DATE");
}

TEST_F(ConverterTest, MailStoreItems) {
  const std::string id = std::string(4, '\0') + "MSG1";
  const std::string entry = QXMapiEntry(id.size(), id.data()).Text;
  const std::string item = "Microsoft Outlook\\Personal\\Inbox\\Sub\\" + entry + ".EML";

  // No provider: the store is not available, the answer is empty and
  // nothing is cached.
  Answer a = Convert(*impl_, item);
  EXPECT_EQ(a.status, 1);
  EXPECT_TRUE(a.fields.empty());

  fake::MailStore provider;
  fake::Installed installed(&provider);
  fake::Store& st = provider.AddStore("Personal");
  fake::Message& m = st.messages[id];
  m.props[mapi::PR_SENT_REPRESENTING_NAME] = fake::Text(mapi::PR_SENT_REPRESENTING_NAME, "Ivan Petrov");
  m.props[mapi::PR_DISPLAY_TO] = fake::Text(mapi::PR_DISPLAY_TO, "Anna");
  m.props[mapi::PR_DISPLAY_BCC] = fake::Text(mapi::PR_DISPLAY_BCC, "Boss");
  m.props[mapi::PR_SUBJECT] = fake::Text(mapi::PR_SUBJECT, "Numbers");
  m.props[mapi::PR_BODY] = fake::Text(mapi::PR_BODY, "Plain   body\r\n\r\ntext");
  m.props[mapi::PR_CLIENT_SUBMIT_TIME] = fake::Time(mapi::PR_CLIENT_SUBMIT_TIME, fake::FileTimeOf(1078650303));
  fake::Message& h = st.messages[std::string(4, '\0') + "HTML"];
  h.streams[mapi::PR_BODY_HTML] = "<html><head><title>Greeting</title></head><body>Hello <b>there</b></body></html>";

  a = Convert(*impl_, item);
  ASSERT_EQ(a.status, 1);
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"NAME", "FOLDER", "DATE", "TIME", "DT", "FROM", "TO", "CC", "BCC",
                                                 "SUBJ", "ORG", "SCHEMA", "SIZE", "TXT"}));
  const Fields expected = {
      {"NAME", "Numbers"}, {"FOLDER", "Inbox\\Sub"},  {"DATE", "2004.03.07"},  {"TIME", "9:05:03"},
      {"DT", "38053.3785069444"},  // the time of day as the fraction
      {"FROM", "Ivan Petrov"}, {"TO", "Anna"}, {"CC", ""},  // a missing property is an empty field
      {"BCC", "Boss"},         {"SUBJ", "Numbers"},       {"ORG", ""}, {"SCHEMA", "FOLDER/L|SUBJ/B|FROM|TO|DATE"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(a.Value(name), value) << name;
  EXPECT_EQ(Words(a.Value("TXT")), "Plain body text");
  {
    // SIZE is the length of the message's text dump.
    QXMapiStores stores;
    EXPECT_EQ(a.Value("SIZE"), std::to_string(stores.Items(0)->ReadMessage(QXMapiEntry(entry))->AsText().size()));
  }

  // An HTML body: its title line first. Nothing between store and entry:
  // an empty FOLDER.
  const std::string html_id = std::string(4, '\0') + "HTML";
  a = Convert(*impl_, "Microsoft Outlook\\Personal\\" + QXMapiEntry(html_id.size(), html_id.data()).Text);
  ASSERT_EQ(a.status, 1);
  EXPECT_EQ(a.Value("FOLDER"), "");
  EXPECT_EQ(a.Value("TXT").substr(0, 9), "Greeting\n");
  EXPECT_EQ(Words(a.Value("TXT")), "Greeting Hello there");

  struct Case {
    std::string path;
    int status;
  } cases[] = {
      {"Microsoft Outlook\\Elsewhere\\Inbox\\" + entry, 1},            // store not open: no fields
      {"Microsoft Outlook\\Personal\\Inbox\\0_58585858AAAA0000", 0},   // no such message
      {"Microsoft Outlook\\Personal\\Inbox\\x_4142434400000000", 0},   // flags not a number
  };
  for (const auto& c : cases) {
    a = Convert(*impl_, c.path);
    EXPECT_EQ(a.status, c.status) << c.path;
    EXPECT_TRUE(a.fields.empty()) << c.path;
  }

  // The store list stays until Disconnect, which logs every session off.
  EXPECT_GT(provider.logons, provider.logoffs);
  EXPECT_EQ(impl_->Disconnect(), 1);
  EXPECT_EQ(provider.logons, provider.logoffs);
  EXPECT_FALSE(MapiBound());
}

TEST_F(ConverterTest, AMessageOverTheLimitKeepsItsHeadersAndTheFirstOfItsText) {
  // Two body texts that together pass the limit of a record's text (made
  // small here): the headers and the text before the cut are indexed, cut
  // back to a whole word, the rest is not; an attachment after them is no
  // part of the record either way.
  std::string first = "early wordsmith line\r\n";
  while (first.size() < 300) first += "later quokkaword line\r\n";
  const std::string text = "From: Ivan <ivan@example.com>\r\nTo: anna@example.com\r\nSubject: Huge harvest\r\n"
                           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n"
                           "Content-Type: text/plain\r\n\r\n" +
                           first + "--B\r\nContent-Type: text/plain\r\n\r\nsecond body pelican\r\n" +
                           "--B\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\n\r\nAAAA\r\n--B--\r\n";
  const std::string path = env_.WriteFile("huge.eml", text);
  impl_->Limits.Text = 250;
  ::testing::internal::CaptureStderr();
  const Answer a = Convert(*impl_, path);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(a.status, 1);
  EXPECT_EQ(a.Value("SUBJ"), "Huge harvest");
  EXPECT_EQ(a.Value("FROM"), "Ivan <ivan@example.com>");
  const std::string kept = Words(a.Value("TXT"));
  EXPECT_EQ(kept.rfind("early wordsmith line later quokkaword line", 0), 0u) << kept;
  // Whole words only, nothing past the cut, the second body not at all.
  EXPECT_LE(kept.size(), 250u);
  EXPECT_GT(kept.size(), 200u);
  EXPECT_TRUE(kept.ends_with(" line") || kept.ends_with(" later") || kept.ends_with(" quokkaword")) << kept;
  EXPECT_EQ(a.Value("TXT", 1), "<none>");
  EXPECT_EQ(err, "QXEMail: " + path + ": its text is longer than 0 MiB; the rest is not indexed\n");
  // Under the limit the whole text is read, without a word on stderr.
  impl_->Limits.Text = text.size();
  ::testing::internal::CaptureStderr();
  const Answer whole = Convert(*impl_, path);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Words(whole.Value("TXT", 1)), "second body pelican");
}
