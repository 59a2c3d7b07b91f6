// The mail-store place source QXOutlookMapi called directly over an
// in-memory store: folders and the receive folder of the mail layer, the
// tree of places, both rows of every message, items handed out by their
// paths, stores that cannot be read, and the viewer command of a message.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "DataSources/QXEMail/sources/QXOutlookMapiImpl.h"
#include "core/Qxapp.h"
#include "core/Qxdefaults.h"
#include "search/Qxdsconfig.h"
#include "platform/cp1251.h"
#include "platform/desktop.h"
#include "platform/path.h"
#include "DataSources/QXEMail/mapi/FakeMailStore.h"
#include "tests/support/TestEnv.h"

using namespace mapi;

namespace {

// One row of a tbDescs answer, holding its four text columns in the order List reads them. The
// defaulted == lets whole vectors of rows be compared, and the << below lets gtest print each row
// of a mismatch.
struct DescRow {
  std::string desc, type, data1, data2;
  bool operator==(const DescRow&) const = default;
};
std::ostream& operator<<(std::ostream& os, const DescRow& r) {
  return os << "{" << r.desc << " | " << r.type << " | " << r.data1 << " | " << r.data2 << "}";
}

using MapiSourcePtr = fwtest::ReleasedPtr<TQXOutlookMapiImpl>;

using fake::Id;
// Turns the raw entry bytes into the text form that appears in item paths, by building a
// QXMapiEntry from their length and data. Expected paths are built with this rather than written
// out.
std::string Text(const std::string& id) { return QXMapiEntry(id.size(), id.data()).Text; }

// The place of the Personal store's top folder: the provider's name, then the store's name, then
// the display name that the fake gives the store's root folder (checked in the first test).
constexpr const char* kTop = "Microsoft Outlook\\Personal\\Top of Personal Folders";

// Declaration order matters here: installed_ takes the address of provider_, so provider_ must be
// built first, and env_ comes before both.
class PlaceSourceTest : public ::testing::Test {
 protected:
  // Two folders named "Inbox" force the second to take its unique form, and "a/b:c" tests
  // separators in a folder name. M1 has a subject, size and time, while M2 and M3 have none. The
  // first Inbox is made the receive folder.
  void SetUp() override {
    store_ = &provider_.AddStore("Personal");
    fake::Folder& inbox = store_->root.AddFolder("Inbox", Id("F-INBOX"));
    inbox.AddFolder("Old", Id("F-OLD"));
    inbox.messages = {Id("M1"), Id("M2")};
    store_->root.AddFolder("Inbox", Id("F-INBOX2")).messages = {Id("M3")};
    store_->root.AddFolder("a/b:c", Id("F-ODD"));
    fake::Message& m1 = store_->messages[Id("M1")];
    m1.props[PR_SUBJECT] = fake::Text(PR_SUBJECT, "Report");
    m1.props[PR_MESSAGE_SIZE] = fake::Long(PR_MESSAGE_SIZE, 1234);
    m1.props[PR_LAST_MODIFICATION_TIME] = fake::Time(PR_LAST_MODIFICATION_TIME, fake::FileTimeOf(1078650303));
    // operator[] is enough to create the message, with no properties at all.
    store_->messages[Id("M2")];  // no size, no time
    store_->messages[Id("M3")];
    store_->receive = Id("F-INBOX");
  }

  // A select on tbDescs asking for every field of the place Name. Type is either a list ending in
  // "|" of the item types wanted, or a single word such as ROOT, DIRECTORY or DESCREPTOR.
  std::unique_ptr<QXDataSet> Request(const std::string& name, const std::string& type) {
    auto set = std::make_unique<QXDataSet>("Kernel");
    set->Command = CMD_SELECT;
    set->Table = "tbDescs";
    set->Params->AddField("*", "");
    set->Where->AddField("Name", name);
    set->Where->AddField("Type", type);
    return set;
  }
  // Rows are copied by stepping set->Row from 0 to RowCount before ReleaseData hands the answer
  // back. The cancel flag is set on the set before Execute. The result is Execute's status: 1 for
  // a listing, 0 for a failure.
  int List(const std::string& name, const std::string& type, std::vector<DescRow>& rows,
           const std::atomic<bool>* cancel = nullptr) {
    auto set = Request(name, type);
    set->Cancel = cancel;
    const int status = source_->Execute(set.get());
    rows.clear();
    for (set->Row = 0; set->Row < set->RowCount(); ++set->Row)
      rows.push_back({set->FieldText("Desc"), set->FieldText("Type"), set->FieldText("Data1"), set->FieldText("Data2")});
    source_->ReleaseData(set.get());
    return status;
  }
  // Why the last failed listing of place failed, as tbDDExtraInfo answers
  // it; empty when it did not fail.
  std::string ListingError(const std::string& place) {
    auto set = std::make_unique<QXDataSet>("Kernel");
    set->Command = CMD_SELECT;
    set->Table = TQXOutlookMapiImpl::kExtraInfoTable;
    set->Params->AddField("Error", "");
    // The key is the source's name, the place and a closing "|". The answer is 1 whether or not an
    // error is stored.
    set->Where->AddField("Desc", "QXOutlookMapi|" + place + "|");
    EXPECT_EQ(source_->Execute(set.get()), 1);
    const std::string error = set->FieldText("Error");
    source_->ReleaseData(set.get());
    return error;
  }
  // Defaults to both message types and expects the listing to succeed.
  std::vector<DescRow> List(const std::string& name, const std::string& type = ".MAPIMSG|.EMA|") {
    std::vector<DescRow> rows;
    EXPECT_EQ(List(name, type, rows), 1) << name;
    return rows;
  }

  fwtest::TestEnv env_;
  fake::MailStore provider_;
  fake::Installed installed_{&provider_};
  fake::Store* store_ = nullptr;
  MapiSourcePtr source_{new TQXOutlookMapiImpl()};
};

// The row expected for a folder: type DIRECTORY, Data1 "3" and an empty Data2.
DescRow Dir(const std::string& path) { return {path, "DIRECTORY", "3", ""}; }

}  // namespace

TEST_F(PlaceSourceTest, FoldersAndTheReceiveFolderOfTheMailLayer) {
  provider_.AddStore("Mail\\2004/old");
  fake::Store& bare = provider_.AddStore("Bare");
  bare.receive = Id("NOT-A-FOLDER");
  QXMapiStores stores;
  // Stores are counted in the order they were added: Personal at 0, "Mail\2004/old" at 1 and Bare
  // at 2.
  ASSERT_EQ(stores.Count(), 3);
  // Separators in a store's name become blanks: paths and the viewer's
  // argument stay cuttable.
  EXPECT_EQ(stores.Items(1)->Name, "Mail 2004 old");
  // The path is the store's name, a backslash and the folder path. Bare names a folder that cannot
  // be opened, so it keeps only its name and the backslash.
  EXPECT_EQ(stores.Items(0)->ReceiveFolderPath(), "Personal\\Inbox");
  EXPECT_EQ(stores.Items(1)->ReceiveFolderPath(), "");  // none named
  EXPECT_EQ(stores.Items(2)->ReceiveFolderPath(), "Bare\\");  // named, cannot be opened

  QXMapi* s = stores.Items(0);
  ASSERT_NE(s->Root, nullptr);
  std::unique_ptr<Folder> top = s->Store->OpenFolder(s->Root->Identifier);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(QXMapi::PropertyText(top.get(), PR_DISPLAY_NAME), "Top of Personal Folders");
  std::vector<mapi::Row> rows;
  ASSERT_TRUE(top->HierarchyTable(rows));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0].Bytes, Id("F-INBOX"));
  std::unique_ptr<Folder> inbox = s->Store->OpenFolder(rows[0][0].Bytes);
  ASSERT_TRUE(inbox->ContentsTable(rows));
  ASSERT_EQ(rows.size(), 2u);
  // A contents row carries only the properties the message has: M1 has entry, subject, size and
  // time, while M2 has its entry alone.
  EXPECT_EQ(rows[0].size(), 4u);  // entry, subject, size, time
  EXPECT_EQ(rows[1].size(), 1u);  // entry only
  uint32_t type = 0;
  // Opening a folder's id as an entry yields no object, yet still reports MAPI_FOLDER as its type.
  EXPECT_EQ(s->Store->OpenEntry(Id("F-INBOX"), type), nullptr);
  EXPECT_EQ(type, MAPI_FOLDER);
}

// A trailing backslash on a place lists the same rows as none. The ROOT row leaves Data1 empty,
// unlike Dir.
TEST_F(PlaceSourceTest, ListsTheTreeAndEveryMessageTwice) {
  std::vector<DescRow> rows;
  ASSERT_EQ(List("", "ROOT", rows), 1);
  EXPECT_EQ(rows, (std::vector<DescRow>{{"Microsoft Outlook", "DIRECTORY", "", ""}}));

  for (const char* every : {"Microsoft Outlook", "Microsoft Outlook\\"})
    EXPECT_EQ(List(every), (std::vector<DescRow>{Dir("Microsoft Outlook\\Personal")}));
  for (const char* store : {"Microsoft Outlook\\Personal", "Microsoft Outlook\\Personal\\"})
    EXPECT_EQ(List(store), (std::vector<DescRow>{Dir(kTop)}));
  const std::string top = kTop;
  // Folders come in hierarchy order; the second "Inbox" becomes "Inbox (2)" and "a/b:c" becomes "a
  // b c".
  EXPECT_EQ(List(top), (std::vector<DescRow>{Dir(top + "\\Inbox"), Dir(top + "\\Inbox (2)"), Dir(top + "\\a b c")}));

  const std::string m1 = top + "\\Inbox\\" + Text(Id("M1"));
  const std::string m2 = top + "\\Inbox\\" + Text(Id("M2"));
  // Subfolders come before messages, and each message is listed as .MAPIMSG and then .EMA. Data1
  // is the size, "0" when there is none. Data2 is empty when there is no time.
  EXPECT_EQ(List(top + "\\Inbox"), (std::vector<DescRow>{Dir(top + "\\Inbox\\Old"),
                                                     {m1 + ".MAPIMSG", ".MAPIMSG", "1234", "2F65B76BF"},
                                                     {m1 + ".EMA", ".EMA", "1234", "2F65B76BF"},
                                                     {m2 + ".MAPIMSG", ".MAPIMSG", "0", ""},
                                                     {m2 + ".EMA", ".EMA", "0", ""}}));
  // The type list picks the rows; folders alone for the tree.
  EXPECT_EQ(List(top + "\\Inbox", ".EMA|").size(), 3u);
  EXPECT_EQ(List(top + "\\Inbox", "DIRECTORY"), (std::vector<DescRow>{Dir(top + "\\Inbox\\Old")}));
  // A name shared by two folders reaches the second by its unique form.
  EXPECT_EQ(List(top + "\\Inbox (2)", ".EMA|"),
            (std::vector<DescRow>{{top + "\\Inbox (2)\\" + Text(Id("M3")) + ".EMA", ".EMA", "0", ""}}));
  // A folder that is not there lists nothing, but is no failure.
  EXPECT_TRUE(List(top + "\\Gone").empty());
  EXPECT_TRUE(List("Microsoft Outlook\\Personal\\Other top").empty());
  // Only the whole provider name matches; a longer name is just an unknown place.
  EXPECT_TRUE(List("Microsoft Outlooks").empty());
}

TEST_F(PlaceSourceTest, StoresThatCannotBeReadFailSoTheirDocumentsStay) {
  std::vector<DescRow> rows;
  // An unknown store fails with 0 rather than an empty success.
  EXPECT_EQ(List("Microsoft Outlook\\Nobody\\Top of Personal Folders", ".EMA|", rows), 0);
  EXPECT_EQ(ListingError("Microsoft Outlook\\Nobody\\Top of Personal Folders"), "no store named \"Nobody\" is open");

  // A store that cannot be read whole: a failed listing, never a shorter one.
  fake::Folder& inbox = store_->root.folders[0];
  // Each case clears one flag on the fake and then sets it back. The first pass shows that the
  // failure stores an error; the second shows that a good listing clears it.
  struct Damage {
    const char* what;
    bool* flag;
    std::string place;
  } damages[] = {
      {"the top folder does not open", &store_->root.opens, std::string(kTop) + "\\Inbox"},
      {"the top folder's tables", &store_->root.tables_read, kTop},
      {"a folder does not open", &inbox.opens, std::string(kTop) + "\\Inbox"},
      {"a folder's tables", &inbox.tables_read, std::string(kTop) + "\\Inbox"},
      {"a subfolder does not open", &inbox.folders[0].opens, std::string(kTop) + "\\Inbox\\Old"},
      {"the store's top", &store_->root.opens, "Microsoft Outlook\\Personal"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    *d.flag = false;
    EXPECT_EQ(List(d.place, ".MAPIMSG|.EMA|", rows), 0);
    EXPECT_FALSE(ListingError(d.place).empty());
    *d.flag = true;
    EXPECT_EQ(List(d.place, ".MAPIMSG|.EMA|", rows), 1);
    EXPECT_TRUE(ListingError(d.place).empty());
  }

  // The stop flag is already raised when the call starts, so the listing fails with 0.
  std::atomic<bool> stop{true};
  EXPECT_EQ(List(std::string(kTop) + "\\Inbox", ".EMA|", rows, &stop), 0);
  EXPECT_EQ(store_->cancel, nullptr);  // the flag reached the store for that call only
  // An unavailable store fails the listing. Once it is available again, the same place lists
  // normally.
  store_->available = false;
  EXPECT_EQ(List(std::string(kTop) + "\\Inbox", ".EMA|", rows), 0);
  store_->available = true;
  EXPECT_EQ(List(std::string(kTop) + "\\Inbox", ".EMA|", rows), 1);
  // The three rows are the folder Old and the .EMA rows of M1 and M2.
  EXPECT_EQ(rows.size(), 3u);  // a folder and two messages
  // No store at all.
  provider_.init_result = plat::com::E_FAIL;
  // Disconnect makes the next Execute start the provider again, and the failed start makes even
  // the root listing fail.
  source_->Disconnect();
  EXPECT_EQ(List("Microsoft Outlook", ".EMA|", rows), 0);
}

// Execute answers 1 for every DESCREPTOR request. A known item gets Desc and Type; anything else
// gets no Desc field. The extension matches in any case (".ema" gives type .EMA), while Desc
// echoes the name as it was asked.
TEST_F(PlaceSourceTest, HandsOutMessagesByTheirPaths) {
  const std::string item = std::string(kTop) + "\\Inbox\\" + Text(Id("M1"));
  struct Case {
    std::string name;
    std::string type;  // empty: no answer
  } cases[] = {
      {item + ".MAPIMSG", ".MAPIMSG"},
      {item + ".EMA", ".EMA"},
      {item + ".ema", ".EMA"},
      {item + ".DOC", ""},
      {std::string(kTop) + "\\Inbox", ""},
      {std::string(kTop) + "\\Inbox\\x_41.EMA", ""},  // not an entry text
      {"/etc/passwd.EMA", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = Request(c.name, "DESCREPTOR");
    ASSERT_EQ(source_->Execute(set.get()), 1);
    if (c.type.empty()) {
      EXPECT_EQ(set->FieldByName("Desc"), nullptr);
    } else {
      EXPECT_EQ(set->FieldText("Desc"), c.name);
      EXPECT_EQ(set->FieldText("Type"), c.type);
    }
    source_->ReleaseData(set.get());
  }
}

// Store names with quotes, shell characters, a percent sign and non-ASCII letters must each come
// back whole as the viewer's second argument.
TEST_F(PlaceSourceTest, ExtraInfoStartsTheViewerWithStoreAndEntry) {
  struct Case {
    std::string store;
  } cases[] = {{"Personal"}, {"My \"mail\" $HOME %d `x`"}, {"Почта 100%"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.store);
    const std::string entry = Text(Id("M1"));
    // The item path carries the store name in Windows-1251, yet argv[1] is compared with the UTF-8
    // name.
    const std::string item = "Microsoft Outlook\\" + plat::Utf8ToCp1251(c.store) + "\\Top\\Inbox\\" + entry + ".MAPIMSG";
    auto set = std::make_unique<QXDataSet>("Kernel");
    set->Command = CMD_SELECT;
    set->Table = TQXOutlookMapiImpl::kExtraInfoTable;
    set->Params->AddField("*", "");
    set->Where->AddField("Desc", std::string("QXOutlookMapi|") + item);
    ASSERT_EQ(source_->Execute(set.get()), 1);
    const std::string command = set->FieldText("OpenCommand");
    source_->ReleaseData(set.get());
    // Exactly two arguments shows the quoting kept every blank and special character inside one
    // argument.
    const std::vector<std::string> argv = plat::desktop::SplitExec(command);
    ASSERT_EQ(argv.size(), 2u) << command;
    EXPECT_EQ(argv[0], plat::path::Join(plat::path::ProgramDir(), "Mailpane"));
    EXPECT_EQ(argv[1], c.store + "\\" + entry);
  }
  // Quoting alone.
  EXPECT_EQ(TQXOutlookMapiImpl::QuoteExecArgument("a b"), "\"a b\"");
  EXPECT_EQ(TQXOutlookMapiImpl::QuoteExecArgument("\"`$\\%"), "\"\\\"\\`\\$\\\\%%\"");
  // Another source's item, or a folder: no command.
  EXPECT_EQ(TQXOutlookMapiImpl::OpenCommand(std::string(kTop) + "\\Inbox"), "");
}

TEST_F(PlaceSourceTest, InstallationDataNamesTheSourceAndItsTwoTypes) {
  // The installation's configuration: a places and container source whose
  // defaults are its two item types, each claimed by the source that reads it.
  AppVendor = std::string(kDefaultVendor);
  AppName = std::string(kDefaultProductName);
  AppVersion = std::string(kDefaultVersion);
  QXDataSources settings{std::string()};
  const QXDatasourceConfig* c = settings.Find("QXOutlookMapi");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Flags, kDsContainer | kDsPlaces);
  std::vector<std::string> defaults;
  for (const QXObject* t : *settings.GetDefaultTypes("QXOutlookMapi")) defaults.push_back(t->Title);
  EXPECT_EQ(defaults, (std::vector<std::string>{".MAPIMSG", ".EMA"}));
  const QXObject* record = settings.FindSourceForType(".MAPIMSG");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Name, "QXEMail");
  // .MAPIMSG is read by QXEMail as a plain document, while .EMA is read by QXMime as a container.
  EXPECT_EQ(record->Flags & kTypeContainer, 0);
  const QXObject* parts = settings.FindSourceForType(".EMA");
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(parts->Name, "QXMime");
  EXPECT_EQ(parts->Flags & kTypeContainer, kTypeContainer);

  // The wizard's place file chooses the same two types.
  QXDataSources outlook{fwtest::SourceDir() + "/data/Outlook.ini"};
  std::vector<std::string> chosen;
  // Each entry is shown as name, flags and type; QXMime's flag 1 marks its type as a container.
  for (const QXObject* e : outlook.Selection) chosen.push_back(e->Name + "," + std::to_string(e->Flags) + "," + e->Title);
  EXPECT_EQ(chosen, (std::vector<std::string>{"QXEMail,0,.MAPIMSG", "QXMime,1,.EMA"}));
  // QXMime's inside types include .DOC.
  EXPECT_NE(outlook.GetInsideTypesText("QXMime").find(".DOC|"), std::string::npos);
}
