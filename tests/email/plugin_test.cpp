// QXEMail4 loaded by ProgID through the data-source host: registration,
// discovery, a conversion, a listing and an extraction whose file is gone
// once the answer is released, and mail-store items without a provider.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxdatasource.h"
#include "core/Qxdefaults.h"
#include "core/Qxreg.h"
#include "core/Qxfiles.h"
#include "platform/path.h"
#include "platform/scratch.h"
#include "platform/registry.h"
#include "search/Qxdsconfig.h"
#include "tests/support/DataSets.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using fwtest::SelectSet;

// Extraction folders in the per-process folders of large temporary data
// (the plug-in has its own copy of that code, and so its own folder).
size_t ExtractionFolders() {
  size_t n = 0;
  std::error_code ec;
  for (const auto& p : fs::directory_iterator(plat::scratch::Root(), ec))
    for (const auto& e : fs::directory_iterator(p.path(), ec))
      if (e.path().filename().string().starts_with("QXMime_")) ++n;
  return n;
}

class EmailPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  fwtest::TestEnv env_;
};

}  // namespace

TEST_F(EmailPluginTest, RegisteredWithItsTableBesideIt) {
  struct Case {
    const char* progid;
    const char* clsid;
  } cases[] = {{"QXEMail", "{105B6B3D-B8A0-4E46-A473-F272D2E44D22}"},
               {"QXMime", "{D677B368-FBC3-4220-9E24-E82933F97AC2}"}};
  for (const auto& c : cases) {
    plat::com::GUID g;
    ASSERT_EQ(plat::com::CLSIDFromProgID(c.progid, g), plat::com::S_OK) << c.progid;
    EXPECT_EQ(plat::com::GuidToString(g), c.clsid);
    EXPECT_EQ(GetInprocServerFile(c.progid), fs::canonical(plat::path::Join(plat::path::PluginDir(), "QXEMail4.so")).string());
  }
  EXPECT_TRUE(fs::exists(plat::path::Join(plat::path::PluginDir(), "mime.types")));
}

TEST_F(EmailPluginTest, HostDiscoversBothSources) {
  struct Case {
    const char* progid;
    const char* table;
    int flags;
  } cases[] = {{"QXEMail", "tbDoc", DS_PERSISTENT},
               {"QXMime", "tbDescs", DS_COMPLEX | DS_PERSISTENT},
               {"QXMime", "tbDDExtraInfo", DS_COMPLEX | DS_PERSISTENT}};
  for (const auto& c : cases) {
    QXDataSource src(c.progid, "Kernel");
    ASSERT_EQ(src.Status, 1) << c.progid;
    ASSERT_TRUE(src.Discovered);
    EXPECT_EQ(src.Flags, c.flags | DS_COMPLETE) << c.progid;
    EXPECT_NE(src.FindTable(c.table), nullptr);
    EXPECT_NE(src.PersistentConnection, nullptr);
  }
}

TEST_F(EmailPluginTest, ConvertsThroughTheHost) {
  QXDataSource src("QXEMail", "Kernel");
  auto set = SelectSet("tbDoc", {"RData"}, {{"Desc", fwtest::Fixture("email/plain.eml")}});
  ASSERT_EQ(src.Execute(set.get()), 1);
  EXPECT_EQ(set->FieldText("FROM"), "Ivan Petrov <ivan@example.com>");
  EXPECT_EQ(set->FieldText("TO"), "anna@example.com boris@example.com ");
  EXPECT_EQ(set->FieldText("SUBJ"), "Quarterly report");
  EXPECT_EQ(set->FieldText("DATE"), "2004.03.07");
  EXPECT_EQ(set->FieldText("SCHEMA"), "FOLDER/L|SUBJ/B|FROM|TO|DATE");

  // A mail-store item: no provider, so an empty answer, cleanly.
  set = SelectSet("tbDoc", {"RData"}, {{"Desc", "Microsoft Outlook\\Personal\\Inbox\\0_4142434400000000.EML"}});
  ASSERT_EQ(src.Execute(set.get()), 1);
  ASSERT_NE(set->RData, nullptr);
  EXPECT_EQ(set->RData->Count(), 0);
}

TEST_F(EmailPluginTest, ListsExtractsAndReleasesThroughTheHost) {
  QXDataSource src("QXMime", "Kernel");
  const std::string message = fwtest::Fixture("email/attachments.eml");
  auto list = SelectSet("tbDescs", {"*"}, {{"Name", message}, {"Type", ".TXT|.DOC|"}});
  ASSERT_EQ(src.Execute(list.get()), 1);
  std::vector<std::string> items;
  for (; !list->Eof(); list->Next()) items.push_back(list->FieldText("Desc"));
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items[0], message + "//Files.TXT");
  EXPECT_EQ(items[2], message + "//letter.doc");
  list.reset();

  // Extraction answers run on a worker with a copy of the set; the file is
  // the caller's until the set is released.
  for (const std::string& item : {message + "//evil.txt", message + "//letter.doc"}) {
    auto x = SelectSet("tbDescs", {"*"}, {{"Name", item}, {"Type", "DESCREPTOR"}});
    ASSERT_EQ(src.Execute(x.get()), 1);
    const std::string path = x->FieldText("Desc");
    ASSERT_FALSE(path.empty()) << item;
    EXPECT_TRUE(plat::path::IsInside(path, plat::scratch::Root()));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(ExtractionFolders(), 1u);
    x.reset();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(ExtractionFolders(), 0u);
  }

  // A mail-store item without a mail store: a failed listing (an update
  // keeps what it stored of the message), and the host can ask why.
  const std::string item = "Microsoft Outlook\\Personal\\Inbox\\0_41424344.EMA";
  auto store = SelectSet("tbDescs", {"*"}, {{"Name", item}, {"Type", ".DOC|"}});
  EXPECT_NE(src.Execute(store.get()), 1);
  auto why = SelectSet("tbDDExtraInfo", {"Error"}, {{"Desc", "QXMime|" + item + "|"}});
  ASSERT_EQ(src.Execute(why.get()), 1);
  EXPECT_EQ(why->FieldText("Error"), "no mail store is available (the mail profile names no file)");
}

// The installation's data-source lists: a message file found in a folder is
// a container walked by QXMime, and each part it lists, asked for with the
// container's Inside types, goes to the converter of its type.
TEST_F(EmailPluginTest, InstallationRoutesMessageFilesThroughTheContainer) {
  AppVendor = std::string(kDefaultVendor);
  AppName = std::string(kDefaultProductName);
  AppVersion = std::string(kDefaultVersion);
  SetAppRootKey("HKCU");
  QXDataSources ds("");
  EXPECT_EQ(ds.GetSourceKind("QXMime"), 1);
  EXPECT_EQ(ds.GetSourceKind("QXEMail"), 0);
  // A message file is a document of the converter and a container type,
  // whose other parts the container source lists.
  const QXObject* eml = ds.FindSourceForType(".EML");
  ASSERT_NE(eml, nullptr);
  EXPECT_EQ(eml->Name, "QXEMail");
  EXPECT_EQ(eml->Flags & 1, 1);
  EXPECT_NE(ds.GetTypes("QXMime")->FindByValue(".EML"), nullptr);
  ASSERT_NE(ds.GetDefaultTypes("QXFiles"), nullptr);
  EXPECT_NE(ds.GetDefaultTypes("QXFiles")->FindByValue(".EML"), nullptr);

  QXDataSource src("QXMime", "Kernel");
  const std::string message = fwtest::Fixture("email/attachments.eml");
  auto list = SelectSet("tbDescs", {"*"}, {{"Name", message}, {"Type", ds.GetInsideTypesText("QXMime")}});
  ASSERT_EQ(src.Execute(list.get()), 1);
  std::vector<std::string> routes;
  std::string doc_item;
  for (; !list->Eof(); list->Next()) {
    const QXObject* to = ds.FindSourceForType(list->FieldText("Type"));
    ASSERT_NE(to, nullptr) << list->FieldText("Desc");
    routes.push_back(list->FieldText("Type") + ">" + to->Name);
    if (to->Name == "QXMSWord") doc_item = list->FieldText("Desc");
  }
  EXPECT_EQ(routes, (std::vector<std::string>{".TXT>QXText", ".TXT>QXText", ".HTML>QXHtml", ".RTF>QXRTF",
                                              ".DOC>QXMSWord", ".TXT>QXText", ".TXT>QXText", ".TXT>QXText",
                                              ".TXT>QXText"}));
  // The part goes to its converter as an extracted file of its own name.
  auto x = SelectSet("tbDescs", {"*"}, {{"Name", doc_item}, {"Type", "DESCREPTOR"}});
  ASSERT_EQ(src.Execute(x.get()), 1);
  EXPECT_EQ(plat::path::FileName(x->FieldText("Desc")), "letter.doc");
  EXPECT_EQ(ds.FindSourceForType(x->FieldText("Type"))->Name, "QXMSWord");
}
