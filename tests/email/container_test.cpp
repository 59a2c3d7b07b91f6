// The container source QXMime called directly: part names, the type filter,
// extraction into private folders and their release, names that would
// reach outside, and attachments of mail-store items from an in-memory store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "charset/MimeDecoders.h"
#include "DataSources/QXEMail/sources/QXMimeImpl.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/scratch.h"
#include "DataSources/QXEMail/mapi/FakeMailStore.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

struct Row {
  std::string name, desc, type, data1;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.name << " | " << r.desc << " | " << r.type << " | " << r.data1 << "}";
}

using MimeSourcePtr = fwtest::ReleasedPtr<TQXMimeImpl>;

MimeSourcePtr MakeSource() {
  mail::TMimeTypes types;
  EXPECT_TRUE(types.Load(fwtest::SourceDir() + "/DataSources/QXEMail/mime.types"));
  return MimeSourcePtr(new TQXMimeImpl(std::move(types)));
}

std::unique_ptr<QXDataSet> Request(const std::string& name, const std::string& type,
                                   const std::vector<std::string>& fields = {"*"}) {
  auto set = std::make_unique<QXDataSet>("Kernel");
  set->Command = CMD_SELECT;
  set->Table = "tbDescs";
  for (const auto& f : fields) set->Params->AddField(f, "");
  set->Where->AddField("Name", name);
  set->Where->AddField("Type", type);
  return set;
}

std::vector<Row> Rows(QXDataSet& set) {
  std::vector<Row> rows;
  for (set.Row = 0; set.Row < set.RowCount(); ++set.Row)
    rows.push_back({set.FieldText("Name"), set.FieldText("Desc"), set.FieldText("Type"), set.FieldText("Data1")});
  return rows;
}

const char kAllTypes[] = ".TXT|.HTML|.HTM|.RTF|.DOC|.PDF|.EML|.BIN|";

class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override { EXPECT_EQ(TQXMimeImpl::LiveExtractions(), 0u); }

  // The reason a listing that must fail gives in tbDDExtraInfo ("Error").
  std::string ListingError(const std::string& message) {
    auto set = Request(message, kAllTypes);
    EXPECT_EQ(source_->Execute(set.get()), 0) << message;
    source_->ReleaseData(set.get());
    auto info = std::make_unique<QXDataSet>("Kernel");
    info->Command = CMD_SELECT;
    info->Table = TQXMimeImpl::kExtraInfoTable;
    info->Params->AddField("Error", "");
    info->Where->AddField("Desc", "QXMime|" + message + "|");
    EXPECT_EQ(source_->Execute(info.get()), 1);
    const std::string error = info->FieldText("Error");
    source_->ReleaseData(info.get());
    return error;
  }

  std::vector<Row> List(const std::string& message, const std::string& types = kAllTypes) {
    auto set = Request(message, types);
    EXPECT_EQ(source_->Execute(set.get()), 1);
    EXPECT_TRUE(source_->GetFlags() & DS_COMPLETE);
    auto rows = Rows(*set);
    source_->ReleaseData(set.get());
    return rows;
  }

  // Folders of extractions below the folder of large temporary data.
  static std::vector<std::string> ExtractionFolders() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(plat::scratch::Folder()))
      if (e.path().filename().string().starts_with(TQXMimeImpl::kFolderPrefix)) out.push_back(e.path().string());
    return out;
  }

  fwtest::TestEnv env_;
  MimeSourcePtr source_ = MakeSource();
};

std::string Fx(const std::string& file) { return fwtest::Fixture("email/" + file); }

}  // namespace

TEST_F(ContainerTest, ListsPartsUnderTheirNames) {
  const std::string cyrillic_utf8 = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt";
  struct Case {
    const char* file;
    std::vector<std::pair<std::string, std::string>> parts;  // name after "//", Type
  } cases[] = {
      {"report.eml", {{"Report.TXT", ".TXT"}, {"Report.HTML", ".HTML"}}},
      // Two unnamed text parts under one subject keep apart.
      {"twotext.eml", {{"Report.TXT", ".TXT"}, {"Report (2).TXT", ".TXT"}}},
      // No subject: the brackets of the numbered name become blanks.
      {"nosubject.eml", {{"Text content  part0 .TXT", ".TXT"}}},
      {"plain.eml", {{"Quarterly report.TXT", ".TXT"}}},
      {"attachments.eml",
       {{"Files.TXT", ".TXT"},
        {"notes.txt", ".TXT"},
        {"page.html", ".HTML"},
        {"letter.rtf", ".RTF"},
        {"letter.doc", ".DOC"},
        {"scan.PDF", ".PDF"},  // no extension: from the part's type
        {"evil.txt", ".TXT"},
        {"y .txt", ".TXT"},
        {cyrillic_utf8, ".TXT"},
        {std::string(296, 'a') + ".txt", ".TXT"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Fx(c.file);
    const std::vector<Row> rows = List(path);
    ASSERT_EQ(rows.size(), c.parts.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].name, path);
      EXPECT_EQ(rows[i].desc, path + "//" + c.parts[i].first);
      EXPECT_EQ(rows[i].type, c.parts[i].second);
      EXPECT_GT(std::stoi(rows[i].data1), 0);
    }
  }
  EXPECT_EQ(List(Fx("attachments.eml"))[3].data1, "15");  // the decoded size
}

TEST_F(ContainerTest, TypeListAndMessageTwins) {
  // Only the extensions asked for, each followed by "|".
  EXPECT_EQ(List(Fx("report.eml"), ".HTML|").size(), 1u);
  EXPECT_EQ(List(Fx("report.eml"), ".HTML").size(), 0u);
  EXPECT_EQ(List(Fx("attachments.eml"), ".DOC|.PDF|").size(), 2u);
  EXPECT_EQ(List(Fx("attachments.eml"), "").size(), 0u);

  // A message named .EMA (in any case) is the twin of a converted one, and
  // "<message>//" asks for the parts beside the converted message: the body
  // parts, which its record holds, are not listed; its attachments are.
  EXPECT_TRUE(List(Fx("report.eml") + "//").empty());
  std::string data = fwtest::TestEnv::ReadFile(Fx("attachments.eml"));
  const std::vector<Row> all = List(Fx("attachments.eml"));
  ASSERT_EQ(all.size(), 10u);
  for (const std::string& name : {env_.WriteFile("m.EMA", data), env_.WriteFile("n.ema", data),
                                   env_.WriteFile("o.eml", data) + "//"}) {
    const std::string message = name.ends_with("//") ? name.substr(0, name.size() - 2) : name;
    const std::vector<Row> rows = List(name);
    ASSERT_EQ(rows.size(), 9u) << name;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].name, message);
      EXPECT_EQ(rows[i].desc, message + all[i + 1].desc.substr(all[i + 1].desc.find("//")));
    }
  }
  // Nothing to list: an empty name succeeds without rows; a missing
  // message fails.
  EXPECT_TRUE(List("").empty());
  auto set = Request(env_.Path("missing.eml"), kAllTypes);
  EXPECT_EQ(source_->Execute(set.get()), 0);
  EXPECT_EQ(set->RData, nullptr);
}

TEST_F(ContainerTest, ExtractsEachPartIntoAPrivateFolderUntilReleased) {
  struct Case {
    std::string file, part, type, content, file_name;
  } cases[] = {
      {"report.eml", "Report.TXT", ".TXT", "First plain part.\r\n\r\n", "Report.TXT"},
      {"twotext.eml", "Report (2).TXT", ".TXT", "Two.\r\n\r\n", "Report (2).TXT"},
      {"attachments.eml", "Files.TXT", ".TXT", "Body text.\r\n\r\n", "Files.TXT"},  // the first alternative
      {"attachments.eml", "letter.doc", ".DOC", "\xD0\xCF\x11\xE0 not really a document", "letter.doc"},
      {"attachments.eml", "scan.PDF", ".PDF", "%PDF-1.4 scan", "scan.PDF"},
      {"attachments.eml", "evil.txt", ".TXT", "outside?", "evil.txt"},
      {"attachments.eml", "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt", ".TXT", "cyrillic",
       "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt"},
      // A long name keeps its extension and fits a file name.
      {"attachments.eml", std::string(296, 'a') + ".txt", ".TXT", "long", std::string(251, 'a') + ".txt"},
  };
  // On the disk, in the cache folder: never in the runtime folder, a small
  // memory file system on a desktop.
  const std::string tmp = plat::scratch::Folder();
  EXPECT_TRUE(plat::path::IsInside(tmp, env_.Home() + "/.cache")) << tmp;
  EXPECT_FALSE(plat::path::IsInside(tmp, plat::path::RuntimeDir())) << tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    auto set = Request(Fx(c.file) + "//" + c.part, "DESCREPTOR");
    ASSERT_EQ(source_->Execute(set.get()), 1);
    ASSERT_EQ(set->RowCount(), 1);
    EXPECT_EQ(set->FieldByName("Name"), nullptr);
    const std::string path = set->FieldText("Desc");
    EXPECT_EQ(set->FieldText("Type"), c.type);
    // The part's own name, alone in a private folder of its own.
    EXPECT_EQ(plat::path::FileName(path), c.file_name);
    const std::string folder = plat::path::Parent(path);
    EXPECT_EQ(plat::path::Parent(folder), tmp);
    EXPECT_TRUE(plat::path::FileName(folder).starts_with("QXMime_"));
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(fwtest::TestEnv::ReadFile(path), c.content);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1078650303);  // the message's date
    EXPECT_EQ(ExtractionFolders().size(), 1u);

    EXPECT_EQ(source_->ReleaseData(set.get()), 1);
    EXPECT_EQ(set->RData, nullptr);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(folder));
  }
  EXPECT_TRUE(ExtractionFolders().empty());
}

TEST_F(ContainerTest, ExtractionThatFindsNothingOrCannotBeAnswered) {
  // An unknown part: success without Desc, nothing written.
  auto set = Request(Fx("report.eml") + "//Nothing.TXT", "DESCREPTOR");
  EXPECT_EQ(source_->Execute(set.get()), 1);
  EXPECT_EQ(set->FieldByName("Desc"), nullptr);
  source_->ReleaseData(set.get());
  // An answer that was not to carry Desc could never be released: no file
  // is left behind.
  set = Request(Fx("report.eml") + "//Report.TXT", "DESCREPTOR", {"Type"});
  EXPECT_EQ(source_->Execute(set.get()), 1);
  EXPECT_EQ(set->FieldText("Type"), ".TXT");
  source_->ReleaseData(set.get());
  EXPECT_TRUE(ExtractionFolders().empty());

  // Release deletes only what an extraction made: a Desc naming any other
  // file is left alone.
  const std::string other = env_.WriteFile("keep/me.txt", "stay");
  set = Request("", "");
  set->RData = new QXRecBlock();
  set->RData->AddField("Desc", other);
  source_->ReleaseData(set.get());
  EXPECT_EQ(fwtest::TestEnv::ReadFile(other), "stay");
}

TEST_F(ContainerTest, NameRules) {
  struct Clean {
    const char* in;
    const char* out;
  } cleans[] = {
      {"../../evil", ".. .. evil"}, {"a\\b/c:d*e?f<g>h\"i[j]k|l", "a b c d e f g h i j k l"},
      {"..", "_.."},                {".", "_."},
      {"tab\there", "tab here"},    {"\xCE\xF2\xF7\xB8\xF2.doc", "\xCE\xF2\xF7\xB8\xF2.doc"},
  };
  for (const auto& c : cleans) EXPECT_EQ(mail::CleanPartName(c.in), c.out) << c.in;

  struct Ext {
    const char* in;
    const char* out;
  } exts[] = {{"a.txt", ".TXT"}, {"a.b.Doc", ".DOC"}, {"noext", ""}, {"dir.d/file", ""}, {"a.", "."}};
  for (const auto& e : exts) EXPECT_EQ(mail::UpperExtension(e.in), e.out) << e.in;

  EXPECT_EQ(mail::ClampFileName("short.txt"), "short.txt");
  EXPECT_EQ(mail::ClampFileName(std::string(300, 'a') + ".txt"), std::string(251, 'a') + ".txt");
  // Two-byte characters are never cut in half.
  std::string cyr;
  for (int i = 0; i < 200; ++i) cyr += "\xD0\xB9";
  EXPECT_EQ(mail::ClampFileName(cyr + ".doc"), cyr.substr(0, 250) + ".doc");
  EXPECT_EQ(mail::ClampFileName(std::string(300, 'b')), std::string(255, 'b'));

  mail::TUniqueNames used;
  const char* names[] = {"a.txt", "a (2).txt", "a.txt", "a.txt", "b", "b"};
  std::vector<std::string> got;
  for (const char* n : names) got.push_back(used.Make(n));
  EXPECT_EQ(got, (std::vector<std::string>{"a.txt", "a (2).txt", "a (3).txt", "a (4).txt", "b", "b (2)"}));
}

TEST_F(ContainerTest, ExtensionTable) {
  const std::string file = env_.WriteFile("mime.types",
                                          "# comment\n"
                                          "application/pdf  pdf ai\r\n"
                                          "application/pdf other\n"
                                          "text/tabbed\ttab\n"
                                          "text/spaced  \ttab  next\n"
                                          "image/none\n"
                                          "image/blank   \n");
  mail::TMimeTypes t;
  ASSERT_TRUE(t.Load(file));
  struct Case {
    const char* type;
    const char* ext;
  } cases[] = {
      {"APPLICATION/PDF", ".PDF"}, {"application/Pdf", ".PDF"}, {"text/tabbed", ""},  // a tab does not separate
      {"text/spaced", ".TAB"},     {"image/none", ""},          {"image/blank", ""},
      {"image/png", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(t.Lookup(c.type), c.ext) << c.type;
  EXPECT_FALSE(t.Load(env_.Path("none/mime.types")));

  // The shipped table in the plug-in's own format.
  mail::TMimeTypes shipped;
  ASSERT_TRUE(shipped.Load(fwtest::SourceDir() + "/DataSources/QXEMail/mime.types"));
  EXPECT_EQ(shipped.Lookup("application/msword"), ".DOC");
  EXPECT_EQ(shipped.Lookup("text/html"), ".HTML");
  EXPECT_EQ(shipped.Lookup("message/rfc822"), ".EML");

  // Without the table beside the library the source cannot be made.
  EXPECT_THROW(TQXMimeImpl::Create(), std::exception);
}

TEST_F(ContainerTest, MailStoreAttachments) {
  const std::string id = std::string(4, '\0') + "MSG1";
  const std::string item = "Microsoft Outlook\\Personal\\Inbox\\" + QXMapiEntry(id.size(), id.data()).Text + ".EMA";
  // No provider: the listing fails, so an update keeps what it stored of the
  // message, and the source says why.
  EXPECT_EQ(ListingError(item), "no mail store is available (the mail profile names no file)");

  fake::MailStore provider;
  fake::Installed installed(&provider);
  fake::Store& st = provider.AddStore("Personal");
  fake::Message& m = st.messages[id];
  m.props[mapi::PR_CLIENT_SUBMIT_TIME] = fake::Time(mapi::PR_CLIENT_SUBMIT_TIME, fake::FileTimeOf(1078650303));
  auto add = [&](int number, int method, const std::string& name, const std::string& data) {
    fake::Attachment a;
    a.props[mapi::PR_ATTACH_NUM] = fake::Long(mapi::PR_ATTACH_NUM, number);
    a.props[mapi::PR_ATTACH_METHOD] = fake::Long(mapi::PR_ATTACH_METHOD, method);
    a.props[mapi::PR_ATTACH_SIZE] = fake::Long(mapi::PR_ATTACH_SIZE, static_cast<int>(data.size()));
    a.props[mapi::PR_ATTACH_LONG_FILENAME] = fake::Text(mapi::PR_ATTACH_LONG_FILENAME, name);
    a.props[mapi::PR_ATTACH_LONG_PATHNAME] = fake::Text(mapi::PR_ATTACH_LONG_PATHNAME, name);
    a.data = data;
    m.attachments.push_back(a);
  };
  add(0, 1, "report.doc", "DOCDATA");
  add(1, 1, "../../evil", "EVIL");
  add(2, 2, "linked.doc", "");
  add(3, 1, "report.doc", "SECOND");

  const std::vector<Row> rows = List(item, ".DOC|.TXT|");
  const std::string rest = item.substr(item.find("\\Inbox"));
  const std::vector<Row> expected = {
      {rest, item + "//report.doc", ".DOC", "7"},
      {rest, item + "//linked.doc", ".DOC", "0"},
      {rest, item + "//report (2).doc", ".DOC", "6"},
  };
  EXPECT_EQ(rows, expected);

  struct Case {
    std::string part;
    std::string content;  // empty: not extracted
    std::string file_name;
  } cases[] = {
      {"report (2).doc", "SECOND", "report (2).doc"},
      {".. .. evil", "EVIL", ".. .. evil"},  // a name that would reach outside stays inside
      {"linked.doc", "", ""},                 // by reference: nothing to extract
      {"missing.doc", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    auto set = Request(item + "//" + c.part, "DESCREPTOR");
    ASSERT_EQ(source_->Execute(set.get()), 1);
    if (c.content.empty()) {
      EXPECT_EQ(set->FieldByName("Desc"), nullptr);
      source_->ReleaseData(set.get());
      continue;
    }
    const std::string path = set->FieldText("Desc");
    EXPECT_EQ(plat::path::FileName(path), c.file_name);
    EXPECT_EQ(plat::path::Parent(plat::path::Parent(path)), plat::scratch::Folder());
    EXPECT_EQ(fwtest::TestEnv::ReadFile(path), c.content);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1078650303);  // Received
    source_->ReleaseData(set.get());
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_TRUE(ExtractionFolders().empty());

  // A message the store cannot give out whole is a failed listing, never a
  // shorter one: its attachment table, one attachment, the message itself.
  m.attachments[1].opens = false;
  EXPECT_EQ(ListingError(item), "the message cannot be read");
  m.attachments[1].opens = true;
  m.table_reads = false;
  EXPECT_EQ(ListingError(item), "the message cannot be read");
  m.table_reads = true;
  EXPECT_EQ(List(item, ".DOC|.TXT|"), expected);
  st.available = false;
  EXPECT_FALSE(ListingError(item).empty());
  st.available = true;

  EXPECT_EQ(source_->Disconnect(), 1);
  EXPECT_FALSE(MapiBound());
}

// A message of 5,000 attachments is decoded once for its listing and the
// extraction of every part, not once per part: listing and extracting all
// of them stays a matter of seconds.
TEST_F(ContainerTest, ManyAttachmentsAreListedAndExtractedFromOneDecoding) {
  constexpr int kParts = 5000;
  std::string m = "Subject: Many\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n\r\nbody\r\n";
  for (int i = 0; i < kParts; ++i)
    m += "--b\r\nContent-Type: text/plain; name=\"p" + std::to_string(i) +
         ".txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + mime::EncodeBase64("part " + std::to_string(i)) + "\r\n";
  m += "--b--\r\n";
  const std::string path = env_.WriteFile("many.eml", m);
  const std::vector<Row> rows = List(path + "//");
  ASSERT_EQ(rows.size(), static_cast<size_t>(kParts));
  for (int i = 0; i < kParts; ++i) {
    const Row& row = rows[static_cast<size_t>(i)];
    ASSERT_EQ(row.desc, path + "//p" + std::to_string(i) + ".txt");
    auto set = Request(row.desc, "DESCREPTOR");
    ASSERT_EQ(source_->Execute(set.get()), 1);
    ASSERT_EQ(fwtest::TestEnv::ReadFile(set->FieldText("Desc")), "part " + std::to_string(i));
    source_->ReleaseData(set.get());
  }
  // A changed file is read again.
  env_.WriteFile("many.eml", "Subject: Few\r\n\r\nbody\r\n");
  EXPECT_EQ(List(path).size(), 1u);
}
