// Mail-store access over the provider interface: entry texts, the store list
// with unique names and its binding, reading a message with its
// attachments, the text dump and item paths; without a provider every path
// says "not available".
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "DataSources/QXEMail/mapi/Qxmapi.h"
#include "DataSources/QXEMail/mapi/FakeMailStore.h"
#include "tests/support/TestEnv.h"

using namespace mapi;

namespace {

constexpr int64_t kMorning = 1078650303;   // 2004-03-07 09:05:03 UTC
constexpr int64_t kMidnight = 1078617600;  // 2004-03-07 00:00:00 UTC
constexpr int64_t kNextDay = 1078740000;   // 2004-03-08 10:00:00 UTC
constexpr int64_t kThirdDay = 1078831800;  // 2004-03-09 11:30:00 UTC

class MailStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Time texts are formatted in local time, so the zone is fixed to UTC here; the expected
    // strings below only hold with it.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  fwtest::TestEnv env_;
};

using fake::Id;

// A negative size leaves PR_ATTACH_SIZE unset and an empty name leaves that name property unset;
// ReadMessageFallbacksAndEarlyEnd relies on the missing size to stop the attachment walk.
fake::Attachment ByValue(int number, const std::string& long_name, const std::string& short_name, int size,
                         const std::string& data = "x") {
  fake::Attachment a;
  a.props[PR_ATTACH_NUM] = fake::Long(PR_ATTACH_NUM, number);
  // Method 1 is the by-value kind, reported as Flags 1 and listed as ATTACH_BY_VALUE in the text
  // dump.
  a.props[PR_ATTACH_METHOD] = fake::Long(PR_ATTACH_METHOD, 1);
  if (size >= 0) a.props[PR_ATTACH_SIZE] = fake::Long(PR_ATTACH_SIZE, size);
  if (!long_name.empty()) a.props[PR_ATTACH_LONG_FILENAME] = fake::Text(PR_ATTACH_LONG_FILENAME, long_name);
  if (!short_name.empty()) a.props[PR_ATTACH_FILENAME] = fake::Text(PR_ATTACH_FILENAME, short_name);
  a.data = data;
  return a;
}

}  // namespace

TEST_F(MailStoreTest, EntryTexts) {
  // "0_" and 2k digits: k bytes, four zero flag bytes, then the first k - 4
  // decoded bytes.
  struct Case {
    const char* text;
    bool valid;
    std::string id;
  } cases[] = {
      {"0_41424344454647480000", true, std::string(4, '\0') + "ABCDEF"},
      {"0_4142434400000000", true, std::string(4, '\0') + "ABCD"},
      {"0_6162636465666768", true, std::string(4, '\0') + "abcd"},
      {"-1_41420000", true, std::string("\xFF\xFF\xFF\xFF", 4)},
      {"258_00", true, std::string("\x02", 1)},               // one byte: the flags' first
      {"41424344", true, std::string(4, '\0')},               // no "_": flags 0, all digits
      {"0_", true, std::string()},
      {"x_4142", false, ""},                                  // flags not a number
      {"_4142", false, ""},
      {" 1_4142", false, ""},
      {"0_414", false, ""},                                   // odd number of digits
      {"0_41G2", false, ""},
      {"99999999999_41424344", false, ""},                    // flags beyond 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    QXMapiEntry e(c.text);
    EXPECT_EQ(e.Valid, c.valid);
    EXPECT_EQ(e.Text, c.text);
    if (c.valid) EXPECT_EQ(e.Identifier, c.id);
    else EXPECT_TRUE(e.Identifier.empty());
  }
  // 1022 hex digits are 511 bytes and are accepted; 1024 digits are 512 bytes and are rejected.
  EXPECT_TRUE(QXMapiEntry("0_" + std::string(1022, 'A')).Valid);
  EXPECT_FALSE(QXMapiEntry("0_" + std::string(1024, 'A')).Valid);

  // Identifiers from the store come back whole through their text.
  const std::string ids[] = {std::string("\x01\x00\x00\x00", 4) + "MSG-0001",
                             std::string("\xFE\xFF\xFF\xFF\x10\x20\x30", 7), std::string(4, '\0'),
                             std::string("\x07\x00", 2), std::string(300, '\xAB')};
  for (const std::string& id : ids) {
    // Built from raw store bytes, the text carries exactly two hex digits per identifier byte
    // after the "_".
    const QXMapiEntry from_store(id.size(), id.data());
    EXPECT_EQ(from_store.Text.size() - from_store.Text.find('_') - 1, 2 * id.size());
    QXMapiEntry back(from_store.Text);
    ASSERT_TRUE(back.Valid) << from_store.Text;
    EXPECT_EQ(back.Identifier, id) << from_store.Text;
  }
  // The first four bytes read as flags 1; the text then lists the remaining bytes ABCD0001 and
  // pads with four zero bytes, which matches the parse rule above.
  EXPECT_EQ(QXMapiEntry(8, "\x01\x00\x00\x00\xAB\xCD\x00\x01").Text, "1_ABCD000100000000");
  // Signed flags: four 0xFF bytes print as -1, followed by the four zero pad bytes.
  EXPECT_EQ(QXMapiEntry(4, "\xFF\xFF\xFF\xFF").Text, "-1_00000000");
}

TEST_F(MailStoreTest, WithoutProviderNothingIsAvailable) {
  ASSERT_EQ(InstalledProvider(), nullptr);
  // With no provider installed, loading fails with E_FAIL, and every later call returns empty or
  // false rather than a result.
  EXPECT_EQ(LoadMapi(), plat::com::E_FAIL);
  EXPECT_FALSE(MapiBound());
  QXMapiStores stores;
  EXPECT_FALSE(stores.Ok);
  EXPECT_EQ(stores.Count(), 0);
  QXMapi session;
  EXPECT_FALSE(session.Logon(0));
  EXPECT_EQ(session.ReadMessage(QXMapiEntry("0_4142434400000000")), nullptr);
  EXPECT_FALSE(session.SaveAttachment(QXMapiEntry("0_4142434400000000"), 0, env_.Path("a")));
}

TEST_F(MailStoreTest, StoreNamesAreUniqueAndSessionsBindTheProvider) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> expected;
  } cases[] = {
      {{"N", "N", "N"}, {"N", "N [1]", "N [2]"}},
      {{"N", "M", "N", "M"}, {"N", "M", "N [1]", "M [1]"}},
      {{"N", "N [1]", "N"}, {"N", "N [1]", "N [2]"}},
      {{"n", "N"}, {"n", "N"}},  // case counts
  };
  for (const auto& c : cases) {
    fake::MailStore provider;
    fake::Installed installed(&provider);
    for (const auto& n : c.names) provider.AddStore(n);
    {
      QXMapiStores stores;
      ASSERT_TRUE(stores.Ok);
      std::vector<std::string> got;
      for (QXMapi* s : stores) {
        got.push_back(s->Name);
        EXPECT_NE(s->Store, nullptr);
        ASSERT_NE(s->Root, nullptr);
        // Each store's root identifier ends with the entry id the provider gave that store.
        EXPECT_TRUE(s->Root->Identifier.ends_with(provider.stores[static_cast<size_t>(s->StoreIndex)].entryid));
      }
      EXPECT_EQ(got, c.expected);
      EXPECT_TRUE(MapiBound());
      EXPECT_EQ(provider.last_flags, 0x8062u);
    }
    // The last session gone, the provider is released; each bind was undone.
    EXPECT_FALSE(MapiBound());
    EXPECT_GE(provider.initialized, 1);
    EXPECT_EQ(provider.initialized, provider.uninitialized);
    EXPECT_EQ(provider.logons, provider.logoffs);
  }
}

TEST_F(MailStoreTest, StoreListLimitsAndFailures) {
  fake::MailStore provider;
  fake::Installed installed(&provider);
  for (int i = 0; i < 101; ++i) provider.AddStore("S" + std::to_string(i));
  provider.stores[5].opens = false;  // its session stays, without a store
  {
    QXMapiStores stores;
    // Of 101 stores, only the first 100 are listed.
    EXPECT_EQ(stores.Count(), 100);
    // A store that will not open keeps its place in the list with a null Store, and reading from
    // it returns null; Items(99) being "S99" shows the later entries did not shift.
    EXPECT_EQ(stores.Items(5)->Store, nullptr);
    EXPECT_EQ(stores.Items(5)->ReadMessage(QXMapiEntry("0_4142434400000000")), nullptr);
    EXPECT_EQ(stores.Items(99)->Name, "S99");
  }
  // A provider that cannot start: nothing is listed, nothing stays bound.
  provider.init_result = plat::com::E_FAIL;
  QXMapiStores none;
  EXPECT_FALSE(none.Ok);
  EXPECT_FALSE(MapiBound());
}

TEST_F(MailStoreTest, PropertyTexts) {
  fake::Message m;
  // The size is printed signed, as -12.
  m.props[PR_MESSAGE_SIZE] = fake::Long(PR_MESSAGE_SIZE, -12);
  m.props[PR_SUBJECT] = fake::Text(PR_SUBJECT, "\xCE\xF2\xF7\xB8\xF2");
  m.props[PR_CLIENT_SUBMIT_TIME] = fake::Time(PR_CLIENT_SUBMIT_TIME, fake::FileTimeOf(kMorning));
  m.props[PR_CREATION_TIME] = fake::Time(PR_CREATION_TIME, fake::FileTimeOf(kMidnight));
  // This raw value is not read as a time, so its text is empty.
  m.props[PR_MESSAGE_DELIVERY_TIME] = fake::Time(PR_MESSAGE_DELIVERY_TIME, 0x8000000000000000ull);
  // The tag keeps PR_BODY's property id but has the binary type, which has no text form.
  m.props[PR_BODY] = fake::Text((PR_BODY & 0xFFFF0000u) | PT_BINARY, "bin");
  fake::FakeMessage o(&m);
  struct Case {
    uint32_t tag;
    const char* text;
  } cases[] = {
      {PR_MESSAGE_SIZE, "-12"},
      {PR_SUBJECT, "\xCE\xF2\xF7\xB8\xF2"},
      {PR_CLIENT_SUBMIT_TIME, "2004.03.07 9:05:03"},
      {PR_CREATION_TIME, "2004.03.07"},  // midnight: the date alone
      {PR_MESSAGE_DELIVERY_TIME, ""},    // not a time
      {PR_BODY, "<Type not supported>"},
      {PR_DISPLAY_CC, "<PROP is not exists>"},
  };
  for (const auto& c : cases) EXPECT_EQ(QXMapi::PropertyText(&o, c.tag), c.text) << std::hex << c.tag;
  QXDateTime v = 0;
  ASSERT_TRUE(MapiTimeFromText("2004.03.07 9:05:03", v));
  // The fraction 0.3785069444 is 32703 s out of 86400, that is 9:05:03 into the day.
  EXPECT_NEAR(v, 38053.3785069444, 1e-9);
  EXPECT_FALSE(MapiTimeFromText("<PROP is not exists>", v));
}

TEST_F(MailStoreTest, ReadMessageWithAttachments) {
  fake::MailStore provider;
  fake::Installed installed(&provider);
  fake::Store& st = provider.AddStore("Personal");
  fake::Message& m = st.messages[Id("M1")];
  m.props[PR_SENT_REPRESENTING_NAME] = fake::Text(PR_SENT_REPRESENTING_NAME, "Ivan Petrov");
  m.props[PR_DISPLAY_TO] = fake::Text(PR_DISPLAY_TO, "Anna; Boris");
  m.props[PR_SUBJECT] = fake::Text(PR_SUBJECT, "Numbers");
  m.props[PR_MESSAGE_SIZE] = fake::Long(PR_MESSAGE_SIZE, 2048);
  m.props[PR_MESSAGE_CLASS] = fake::Text(PR_MESSAGE_CLASS, "IPM.Note");
  m.props[PR_CLIENT_SUBMIT_TIME] = fake::Time(PR_CLIENT_SUBMIT_TIME, fake::FileTimeOf(kMorning));
  // The mixed line ends come back as CRLF throughout, and a final CRLF is added.
  m.streams[PR_BODY] = "line one\nline two\r\nline three";  // no PR_BODY value: read as a stream
  m.streams[PR_BODY_HTML] = "<p>never read</p>";
  m.attachments.push_back(ByValue(0, "report.doc", "REPORT~1.DOC", 1234));
  m.attachments.push_back(ByValue(1, "", "short.txt", 5));
  fake::Attachment ref;
  ref.props[PR_ATTACH_NUM] = fake::Long(PR_ATTACH_NUM, 2);
  ref.props[PR_ATTACH_METHOD] = fake::Long(PR_ATTACH_METHOD, 2);
  ref.props[PR_ATTACH_PATHNAME] = fake::Text(PR_ATTACH_PATHNAME, "\\\\server\\share\\plan.xls");
  m.attachments.push_back(ref);
  fake::Attachment other;
  other.props[PR_ATTACH_NUM] = fake::Long(PR_ATTACH_NUM, 3);
  other.props[PR_ATTACH_METHOD] = fake::Long(PR_ATTACH_METHOD, 7);
  m.attachments.push_back(other);
  // An attachment left out of the attachment table is not read, so five are pushed and four are
  // counted.
  fake::Attachment unlisted = ByValue(4, "hidden.txt", "", 1);
  unlisted.in_table = false;
  m.attachments.push_back(unlisted);

  QXMapiStores stores;
  ASSERT_EQ(stores.Count(), 1);
  const QXMapiEntry entry(Id("M1").size(), Id("M1").data());
  auto msg = stores.Items(0)->ReadMessage(QXMapiEntry(entry.Text));
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->Text, entry.Text);
  EXPECT_EQ(msg->From, "Ivan Petrov");
  EXPECT_EQ(msg->CC, "<PROP is not exists>");
  EXPECT_EQ(msg->Size, "2048");
  EXPECT_EQ(msg->Received, "2004.03.07 9:05:03");
  EXPECT_EQ(msg->Body, "line one\r\nline two\r\nline three\r\n");
  EXPECT_EQ(msg->HtmlBody, "");  // a plain body was found
  ASSERT_EQ(msg->Attachments.Count(), 4);
  struct Att {
    int id;
    const char* name;
    int size;
    int kind;
  } atts[] = {{0, "report.doc", 1234, 1}, {1, "short.txt", 5, 1}, {2, "\\\\server\\share\\plan.xls", 0, 0}, {3, "", 0, 2}};
  for (int i = 0; i < 4; ++i) {
    const QXMapiAttachment* a = msg->Attachments.Items(i);
    EXPECT_EQ(a->ID, atts[i].id);
    EXPECT_EQ(a->Name, atts[i].name);
    EXPECT_EQ(a->Size, atts[i].size);
    EXPECT_EQ(a->Flags, atts[i].kind);
  }
  // Missing properties appear as the placeholder text, and the field labels are compared exactly
  // as the dump writes them.
  EXPECT_EQ(msg->AsText(),
            "From: Ivan Petrov\r\n"
            "To  : Anna; Boris\r\n"
            "CC  : <PROP is not exists>\r\n"
            "BCC : <PROP is not exists>\r\n"
            "Recived   : 2004.03.07 9:05:03\r\n"
            "Created   : <PROP is not exists>\r\n"
            "Delivered : <PROP is not exists>\r\n"
            "Size : 2048\r\n"
            "Subj : Numbers\r\n"
            "Class: IPM.Note\r\n"
            "\n---- Body ------------------\r\n"
            "line one\r\nline two\r\nline three\r\n\r\n"
            "---- Attachments -----\r\n"
            "ATTACH_BY_VALUE   FileName : report.doc\r\n"
            "ATTACH_BY_VALUE   FileName : short.txt\r\n"
            "ATTACH_BY_REF   FileName : \\\\server\\share\\plan.xls\r\n"
            "Attach type unknown\r\n");

  // Saving: by number, replacing what is there.
  const std::string path = env_.WriteFile("out/report.doc", "old contents");
  // The data is changed after ReadMessage, so the saved bytes come from the store at save time;
  // the embedded NUL shows that all 8 bytes are written.
  m.attachments[0].data = std::string("DOC\0DATA", 8);
  EXPECT_TRUE(stores.Items(0)->SaveAttachment(entry, 0, path));
  EXPECT_EQ(fwtest::TestEnv::ReadFile(path), std::string("DOC\0DATA", 8));
  // Attachment number 9 does not exist, and the entry on the next line is not in the store; both
  // saves fail.
  EXPECT_FALSE(stores.Items(0)->SaveAttachment(entry, 9, env_.Path("out/none")));
  EXPECT_FALSE(stores.Items(0)->SaveAttachment(QXMapiEntry("0_5858585800000000"), 0, env_.Path("out/none")));
}

TEST_F(MailStoreTest, ReadMessageFallbacksAndEarlyEnd) {
  fake::MailStore provider;
  fake::Installed installed(&provider);
  fake::Store& st = provider.AddStore("Personal");
  // Received from the delivery time, then the creation time, then now.
  st.messages[Id("D")].props[PR_MESSAGE_DELIVERY_TIME] = fake::Time(PR_MESSAGE_DELIVERY_TIME, fake::FileTimeOf(kNextDay));
  // D has both times, and the delivery time wins over the creation time.
  st.messages[Id("D")].props[PR_CREATION_TIME] = fake::Time(PR_CREATION_TIME, fake::FileTimeOf(kThirdDay));
  st.messages[Id("C")].props[PR_CREATION_TIME] = fake::Time(PR_CREATION_TIME, fake::FileTimeOf(kThirdDay));
  // N has no time at all, so Received falls back to the current time, checked within 1.0 of
  // NowDateTime.
  st.messages[Id("N")];
  // An HTML body only; an attachment without a size ends the reading: the
  // attachment before it stays, the HTML body is not read.
  fake::Message& h = st.messages[Id("H")];
  h.streams[PR_BODY_HTML] = "<html><title>T</title>x</html>";
  fake::Message& e = st.messages[Id("E")];
  e.streams[PR_BODY_HTML] = "<p>html</p>";
  e.attachments.push_back(ByValue(0, "a.txt", "", 1));
  // This attachment has no size, so the walk stops here: a.txt is kept, c.txt is dropped and the
  // HTML body is never read.
  e.attachments.push_back(ByValue(1, "b.txt", "", -1));
  e.attachments.push_back(ByValue(2, "c.txt", "", 1));
  // An entry whose type is a folder is not read as a message.
  st.messages[Id("F")].type = MAPI_FOLDER;

  QXMapiStores stores;
  QXMapi* s = stores.Items(0);
  // Each entry is built from the raw identifier bytes, as the store would hand them out.
  auto read = [&](const std::string& tail) {
    const std::string id = Id(tail);
    return s->ReadMessage(QXMapiEntry(id.size(), id.data()));
  };
  EXPECT_EQ(read("D")->Received, "2004.03.08 10:00:00");
  EXPECT_EQ(read("C")->Received, "2004.03.09 11:30:00");
  const auto n = read("N");
  QXDateTime when = 0;
  ASSERT_TRUE(MapiTimeFromText(n->Received, when)) << n->Received;
  EXPECT_NEAR(when, NowDateTime(), 1.0);
  // The test expects this note in the dump of a message that has neither a plain nor an HTML body.
  EXPECT_EQ(n->AsText().find("[Text attached as HTML and can't shown there]\r\n") != std::string::npos, true);

  const auto html = read("H");
  EXPECT_EQ(html->Body, "");
  // With no plain body, the HTML stream is read, gets a trailing CRLF and is shown under the Body
  // heading of the dump.
  EXPECT_EQ(html->HtmlBody, "<html><title>T</title>x</html>\r\n");
  EXPECT_NE(html->AsText().find("---- Body ------------------\r\n<html><title>T</title>x</html>\r\n"),
            std::string::npos);

  const auto early = read("E");
  ASSERT_EQ(early->Attachments.Count(), 1);
  EXPECT_EQ(early->Attachments.Items(0)->Name, "a.txt");
  EXPECT_EQ(early->HtmlBody, "");

  EXPECT_EQ(read("F"), nullptr);        // not a message
  EXPECT_EQ(read("missing"), nullptr);  // not in the store
}

TEST_F(MailStoreTest, ItemPaths) {
  struct Case {
    const char* path;
    const char* store;
    const char* folder;
    const char* entry;
    const char* rest;
  } cases[] = {
      {"Microsoft Outlook\\Personal\\Inbox\\Sub\\0_4142.EML", "Personal", "Inbox\\Sub", "0_4142",
       "\\Inbox\\Sub\\0_4142.EML"},
      {"Microsoft Outlook\\Personal [1]\\0_4142", "Personal [1]", "", "0_4142", "\\0_4142"},
      {"Microsoft Outlook\\Personal\\Inbox\\1_AB.CD.EMA", "Personal", "Inbox", "1_AB.CD", "\\Inbox\\1_AB.CD.EMA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(IsMailStoreItem(c.path));
    const QXMapiItemPath p = SplitMailStoreItem(c.path);
    EXPECT_EQ(p.Store, c.store);
    EXPECT_EQ(p.Folder, c.folder);
    EXPECT_EQ(p.EntryText, c.entry);
    EXPECT_EQ(p.Rest, c.rest);
  }
  // A path that merely contains the root's name further in, with forward slashes, is not a store
  // item.
  EXPECT_FALSE(IsMailStoreItem("/home/u/Microsoft Outlook/m.eml"));
}
