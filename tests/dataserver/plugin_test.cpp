// The server as QXComDS4 hands it out: registered under its ProgID and
// CLSID, created through the plug-in layer and driven through the host.
#include <gtest/gtest.h>

#include "core/Qxapp.h"
#include "core/Qxdatasource.h"
#include "platform/path.h"
#include "tests/dataserver/ServerFixture.h"

using namespace dstest;

namespace {

// Registers the plug-in with fwregsvr, then reads the registry both ways: from the ProgID to the
// CLSID, and from the CLSID back to the class name.
TEST(DataServerPlugin, RegisteredUnderItsProgId) {
  fwtest::TestEnv env;
  const std::string build = fwtest::BuildDir();
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({build + "/fwregsvr", plat::path::Join(plat::path::PluginDir(), "QXComDS4.so")}, &out,
                               "", &err),
            0)
      << err;
  // Each value read back is printed with a trailing newline, which the expected strings include.
  ASSERT_EQ(fwtest::RunProgram({build + "/fwtool", "reg", "get", "HKCR", "QXDataServer46\\CLSID", ""}, &out), 0);
  EXPECT_EQ(out, "{5BD54A40-9303-41A5-A1BE-04EF8A28F51A}\n");
  ASSERT_EQ(fwtest::RunProgram({build + "/fwtool", "reg", "get", "HKCR", "CLSID\\{5BD54A40-9303-41A5-A1BE-04EF8A28F51A}", ""},
                               &out),
            0);
  EXPECT_EQ(out, "QXDataServer\n");
}

// Drives the server as separate fwtool runs, one command per process, so each step reopens the
// zone from its files.
TEST(DataServerPlugin, FwtoolDrivesItThroughAZone) {
  fwtest::TestEnv env;
  const std::string fwtool = fwtest::BuildDir() + "/fwtool";
  std::string out;
  ASSERT_EQ(fwtest::RunProgram(
                {fwtest::BuildDir() + "/fwregsvr", plat::path::Join(plat::path::PluginDir(), "QXComDS4.so")}, &out),
            0);
  const std::string zones = env.MakeDir("zones");
  // Here the title and the subject area are written into the text, and only the zone name and the
  // directory are bound.
  ASSERT_EQ(fwtest::RunProgram({fwtool, "sql", "Kernel",
                                "CREATE BASE ? ON ? WHERE TITLE=t AND SERVER=QXDataServer46 AND SA=Documents", "Z",
                                zones},
                               &out),
            0)
      << out;
  for (const auto& [id, rec] : std::vector<std::pair<std::string, std::string>>{
           {"5", "TXT:hello wonderful world"}, {"6", "NAME:wonderful.txt"}, {"7", "KEY:2004.03.0712345"}})
    ASSERT_EQ(fwtest::RunProgram({fwtool, "sql", "Z", "INSERT Server  IDD,RData VALUES( ?,? )", id, rec}, &out), 0)
        << out;
  // Word 5 is in TXT and word 6 only in NAME, so a TXT prefix of wonder* finds 5 and not 6.
  ASSERT_EQ(fwtest::RunProgram({fwtool, "sql", "Z", "SELECT IDD FROM Server WHERE RData=?", "TXT:wonder*"}, &out), 0);
  EXPECT_NE(out.find("ID=5\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("ID=6"), std::string::npos) << out;
  ASSERT_EQ(fwtest::RunProgram({fwtool, "sql", "Z", "SELECT IDD FROM Server WHERE RData=?", "KEY:2004.03.0712345"}, &out),
            0);
  EXPECT_NE(out.find("ID=7\n"), std::string::npos) << out;
  // The index file has the same 262208 bytes as a newly created block's index in the server tests.
  EXPECT_EQ(Bytes(zones + "/Z/Block_0.IND").size(), 262208u);
}

// Creates the server through the host's data source by its ProgID after registering the plug-in,
// so parameters come through the plug-in layer.
TEST_F(DataServerTest, DrivenThroughTheHostFromThePlugin) {
  std::string out;
  ASSERT_EQ(fwtest::RunProgram(
                {fwtest::BuildDir() + "/fwregsvr", plat::path::Join(plat::path::PluginDir(), "QXComDS4.so")}, &out),
            0);
  // Vendor Fernwhistle makes the plug-in read the installation's parameters, which give the
  // 56-byte chunks checked at the end.
  AppParams = "Vendor=Fernwhistle\nName=Fernwhistle\nVersion=4.0\nUserRegKey=HKCU";
  {
    QXDataSource src("QXDataServer46", ini_);
    ASSERT_EQ(src.Status, 1);
    ASSERT_TRUE(src.PersistentConnection);
    EXPECT_EQ(src.Flags & DS_PERSISTENT, DS_PERSISTENT);
    ASSERT_NE(src.FindTable("tbIndex"), nullptr);
    QXDataSet ins("Z");
    ins.Command = CMD_INSERT;
    ins.SubjectArea = sa_.get();
    ins.Params->AddField("IDD", "9");
    QXRecString* f = ins.Params->AddField("TXT", "plug-in words");
    // Marks the field as indexed record data; without these ids the insert would have no word to
    // store.
    f->SetIds(2, 1, RF_INDEX | FIELD_RDATA);
    ASSERT_EQ(src.Execute(&ins), 1);
    // After the insert the flags are 0x1410 rather than 0x410, the index mode the server enters
    // once it opens its block.
    EXPECT_EQ(src.PersistentConnection->GetFlags(), 0x1410);

    QXDataSet sel("Z");
    sel.Command = CMD_SELECT;
    sel.SubjectArea = sa_.get();
    sel.Params->AddField("IDD", "");
    sel.Where->AddFieldFlags("TXT", "plug*", FIELD_RDATA)->SetIds(2, 1, FIELD_RDATA);
    ASSERT_EQ(src.Execute(&sel), 1);
    ASSERT_NE(sel.IDs, nullptr);
    EXPECT_EQ(sel.GetID(0), 9u);
  }
  // Cleared after the source's scope has ended so that later tests see no application parameters.
  AppParams.clear();
  // The plug-in read the installation's parameters: 56-byte chunks ("plug-in" is one word).
  EXPECT_EQ(Bytes(Block(0, "CNK")).size(), 64u + 2 * 56);
}

}  // namespace
