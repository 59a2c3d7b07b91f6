// The data module's command table: every kind, its values bound, reaches the
// source as the data set its text describes, whatever the values hold.
#include <gtest/gtest.h>

#include <memory>

#include "core/Qxapp.h"
#include "core/Qxdefaults.h"
#include "search/Qxdatamodule.h"
#include "search/Qxholders.h"
#include "tests/datamodule/FakeSources.h"
#include "tests/support/TestEnv.h"

namespace {

using fwtest::Fakes;

// A value made of everything that would change a command if it were part of
// its text.
const std::string kNasty = "a \"b\" | c, d AND e=1 WHERE f FROM g\r\nh";

class CommandTable : public ::testing::Test {
 protected:
  void SetUp() override {
    fwtest::RegisterFakeSources();
    AppDBPath = env_.MakeDir("zones");
    dm_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
    ASSERT_TRUE(dm_->CreateBase("Z", "", "t", "QXDataServer46", std::string(kDefaultSubjectArea)));
    kernel_ = TheKernel->Connect("Kernel");
    zone_ = TheKernel->Connect("Z");
    ASSERT_EQ(TheKernel->GetConnectionStatus(zone_), 1);
    Fakes() = fwtest::FakeLog();
  }
  void TearDown() override {
    TheKernel->Disconnect(zone_);
    TheKernel->Disconnect(kernel_);
    dm_.reset();
    AppDBPath.clear();
  }
  fwtest::TestEnv env_;
  std::unique_ptr<QXDataModule> dm_;
  int kernel_ = 0, zone_ = 0;
};

}  // namespace

TEST_F(CommandTable, KindsParseIntoTheirDataSets) {
  struct Case {
    int kind;
    bool on_zone;
    std::string a1, a2, a3;
    const char* source;  // the source object that ran it
    const char* table;
    int command;
    QXStrings params, where;
  } cases[] = {
      {kKindListPlaces, false, "QXFake", ".DOC|.TXT|", kNasty, "QXFake", "", CMD_SELECT,
       {"Desc=", "Type=", "Data1=", "Data2="}, {"Type=.DOC|.TXT|", "Name=" + kNasty}},
      {kKindGetDocument, false, "QXFake", kNasty, "", "QXFake", "tbDoc", CMD_SELECT, {"RData="}, {"Desc=" + kNasty}},
      // A copy a container gave out, and what the zone calls it.
      {kKindGetPart, false, "QXFake", "/tmp/copy/p.txt", kNasty, "QXFake", "tbDoc", CMD_SELECT, {"RData="},
       {"Desc=/tmp/copy/p.txt", "Shown=" + kNasty}},
      {kKindListDescs, false, "QXFake", "DESCREPTOR", kNasty, "QXFake", "tbDescs", CMD_SELECT,
       {"Name=", "Desc=", "Type=", "Data1=", "Data2="}, {"Type=DESCREPTOR", "Name=" + kNasty}},
      {kKindListDescs, false, "QXFake", "X AND Name=/etc|", "/p", "QXFake", "tbDescs", CMD_SELECT,
       {"Name=", "Desc=", "Type=", "Data1=", "Data2="}, {"Type=X AND Name=/etc|", "Name=/p"}},
      {kKindExtraInfo, false, "NAME, SIZE", "QXFake", kNasty, "QXFake", "tbDDExtraInfo", CMD_SELECT,
       {"NAME=", "SIZE="}, {"Desc=" + kNasty}},
      {kKindFindWord, true, "TXT:hello", "", "", "QXDataServer46", "", CMD_SELECT, {"IDD="}, {"TXT=hello"}},
      // A word is given in its record text form, which carries a line break.
      {kKindFindWord, true, QXRecString("KEY", kNasty).ToValueLine(), "", "", "QXDataServer46", "", CMD_SELECT,
       {"IDD="}, {"KEY=" + kNasty}},
      {kKindDocumentChain, true, "12", "", "", "Storage", "tbStorage", CMD_SELECT, {"RData="},
       {"IDD=12", "Name=DD"}},
      {kKindDocumentRecord, true, "12", "", "", "Storage", "tbStorage", CMD_SELECT, {"RData="}, {"IDD=12"}},
      {kKindDocumentField, true, "12 AND Flags=DF_ACTIVE", "NAME\" AND IDD=1", "", "Storage", "tbStorage",
       CMD_SELECT, {"RData="}, {"IDD=12 AND Flags=DF_ACTIVE", "Name=NAME\" AND IDD=1"}},
      {kKindStoreCount, true, "", "", "", "Storage", "tbStorage", CMD_SELECT, {"Count="}, {}},
      {kKindActiveIds, true, "", "", "", "Storage", "tbStorage", CMD_SELECT, {"IDD="}, {"Flags=DF_ACTIVE"}},
      {kKindFieldValues, true, kNasty, "", "", "Storage", "tbStorage", CMD_SELECT, {"IDD=", "RData="},
       {"Name=" + kNasty}},
      {kKindDeleteDocument, true, "7", "", "", "Storage", "tbStorage", CMD_DELETE, {}, {"IDD=7"}},
      {kKindIsActive, true, "9", "", "", "Storage", "tbStorage", CMD_SELECT, {"IDD="}, {"IDD=9", "Flags=DF_ACTIVE"}},
      // The steps of a transaction reach each journaled source; the
      // transaction number is a bound value.
      {kKindJournalBegin, true, "Storage", "00000000000000ab", "", "Storage", "tbJournal", CMD_UPDATE,
       {"Journal="}, {"Action=BEGIN", "Tx=00000000000000ab"}},
      {kKindJournalPrepare, true, "Server", kNasty, "", "QXDataServer46", "tbJournal", CMD_UPDATE, {"Journal="},
       {"Action=PREPARE", "Tx=" + kNasty}},
      {kKindJournalFinish, true, "Storage", "1", "", "Storage", "tbJournal", CMD_UPDATE, {"Journal="},
       {"Action=FINISH", "Tx=1"}},
      {kKindJournalRollback, true, "Server", "2", "", "QXDataServer46", "tbJournal", CMD_UPDATE, {"Journal="},
       {"Action=ROLLBACK", "Tx=2"}},
      {kKindJournalAbandon, true, "Storage", "3", "", "Storage", "tbJournal", CMD_UPDATE, {"Journal="},
       {"Action=ABANDON", "Tx=3"}},
      // The writer's lock held and let go, told to the word index.
      {kKindWriterHeld, true, "Server", "", "", "QXDataServer46", "tbJournal", CMD_UPDATE, {"Journal="},
       {"Action=WRITER"}},
      {kKindWriterReleased, true, "Server", "", "", "QXDataServer46", "tbJournal", CMD_UPDATE, {"Journal="},
       {"Action=RELEASE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " a1 " + c.a1);
    Fakes().last = fwtest::SeenSet();
    const QXKernelAnswer a = dm_->KernelCommand(c.kind, c.on_zone ? zone_ : kernel_, c.a1, c.a2, c.a3);
    const QXSetHolder set(*dm_, a.Set);
    EXPECT_EQ(a.Status, 1);
    EXPECT_EQ(Fakes().last.source, c.source);
    EXPECT_EQ(Fakes().last.table, c.table);
    EXPECT_EQ(Fakes().last.command, c.command);
    EXPECT_EQ(Fakes().last.params, c.params);
    EXPECT_EQ(Fakes().last.where, c.where);
    if (c.command == CMD_SELECT) {
      ASSERT_NE(a.Set, nullptr);
      EXPECT_EQ(a.Set->FieldText("Desc"), "answer");
    } else {
      EXPECT_EQ(a.Set, nullptr);  // a status kind answers no set
    }
  }
}

TEST_F(CommandTable, ZoneKindsAnswerTheStatus) {
  // Kind 6 takes three values; the zone gets the word index server and the
  // installation's subject area.
  QXKernelAnswer a = dm_->KernelCommand(kKindCreateBase, kernel_, "MONTHLY ON WHERE", env_.Path("zones"), kNasty);
  EXPECT_EQ(a.Status, 1);
  EXPECT_EQ(a.Set, nullptr);
  QXDataBase* z = TheKernel->FindDataBase("MONTHLY ON WHERE");
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->Title, kNasty);
  EXPECT_EQ(z->ServerName, "QXDataServer46");
  EXPECT_EQ(z->SubjectAreaName, std::string(kDefaultSubjectArea));
  EXPECT_EQ(z->Folder, env_.Path("zones") + "/MONTHLY ON WHERE");

  a = dm_->KernelCommand(kKindDropBase, kernel_, "MONTHLY ON WHERE");
  EXPECT_EQ(a.Status, 1);
  EXPECT_EQ(TheKernel->FindDataBase("MONTHLY ON WHERE"), nullptr);
  EXPECT_EQ(dm_->KernelCommand(kKindDropBase, kernel_, "MONTHLY ON WHERE").Status, 0);
  // A name that is a path goes nowhere.
  EXPECT_EQ(dm_->KernelCommand(kKindCreateBase, kernel_, "..", env_.Path("zones"), "t").Status, 0);
  EXPECT_EQ(dm_->KernelCommand(kKindDropBase, kernel_, "Z AND X").Status, 0);
  EXPECT_NE(TheKernel->FindDataBase("Z"), nullptr);
}

TEST_F(CommandTable, KindsOutsideTheTableAndNoConnectionRunNothing) {
  const int handles = TheKernel->HandleCounter;
  for (int kind : {0, 1, 12, 17, 40, 140, -1}) {
    const QXKernelAnswer a = dm_->KernelCommand(kind, zone_, "1", "2", "3");
    EXPECT_EQ(a.Set, nullptr) << kind;
    EXPECT_EQ(a.Status, 0) << kind;
  }
  EXPECT_EQ(dm_->KernelCommand(kKindDocumentRecord, 0, "1").Set, nullptr);
  EXPECT_EQ(dm_->KernelCommand(kKindExtraInfo, kernel_, "", "QXFake", "/p").Set, nullptr);  // no field
  EXPECT_EQ(Fakes().calls, 0);
  EXPECT_EQ(TheKernel->HandleCounter, handles);  // not even a result number was used
}

TEST_F(CommandTable, SourceInfoAndFreeResultsLastFirst) {
  QXKernelAnswer info = dm_->KernelCommand(kKindSourceInfo, kernel_, "DataBases");
  ASSERT_NE(info.Set, nullptr);
  EXPECT_EQ(info.Set->FieldText("Name"), "Z");
  dm_->FreeResult(info.Set);
  dm_->FreeResult(nullptr);

  QXDataSetList sets;
  for (const char* id : {"1", "2", "3"}) sets.push_back(dm_->KernelCommand(kKindDocumentRecord, zone_, id).Set);
  std::vector<int> ids;
  for (const QXDataSet* s : sets) {
    ASSERT_NE(s, nullptr);
    ids.push_back(s->ID);
  }
  Fakes().released.clear();
  dm_->FreeResults(sets);
  EXPECT_EQ(Fakes().released, (std::vector<int>{ids[2], ids[1], ids[0]}));
  EXPECT_EQ(sets.size(), 3u);  // the list itself is left as it is
}

TEST_F(CommandTable, HoldersFreeWhatTheyHoldOnceAndNothingTheyGaveUp) {
  auto answer = [&](const char* id) { return dm_->KernelCommand(kKindDocumentRecord, zone_, id).Set; };
  Fakes().released.clear();
  std::vector<int> freed;  // what the holders should have freed, in order
  {
    QXSetHolder held(*dm_, answer("1"));
    ASSERT_TRUE(held);
    freed.push_back(held->ID);
    held.reset(answer("2"));  // the first is freed when the second comes
    EXPECT_EQ(Fakes().released, freed);
    QXSetHolder moved(std::move(held));
    EXPECT_FALSE(held);
    QXDataSet* kept = moved.release();
    EXPECT_FALSE(moved);
    held = QXSetHolder(*dm_, kept);  // given up, then held again: still open
    EXPECT_EQ(Fakes().released, freed);
    freed.push_back(kept->ID);
  }
  EXPECT_EQ(Fakes().released, freed);

  // The list a window keeps: freed last first, through the data module there
  // is at that moment, and emptied.
  TheDataModule = dm_.get();
  QXSetListHolder list;
  for (const char* id : {"3", "4"}) list.list().push_back(answer(id));
  const std::vector<int> ids{list.list()[0]->ID, list.list()[1]->ID};
  list.reset();
  EXPECT_TRUE(list.empty());
  freed.insert(freed.end(), {ids[1], ids[0]});
  EXPECT_EQ(Fakes().released, freed);
  list.list().push_back(answer("5"));
  TheDataModule = nullptr;  // gone: nothing to free through
  list.reset();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(Fakes().released, freed);

  // A connection closes when its holder goes, unless it was given up.
  int open = 0;
  {
    QXConnectionHolder conn(*TheKernel, TheKernel->Connect("Z"));
    ASSERT_TRUE(conn);
    open = conn.get();
    QXConnectionHolder kept(*TheKernel, TheKernel->Connect("Z"));
    const int given = kept.release();
    conn.reset(given);  // the first closes, the given-up one is held now
    EXPECT_EQ(TheKernel->Connections.FindByID(open), nullptr);
    open = given;
    EXPECT_NE(TheKernel->Connections.FindByID(open), nullptr);
  }
  EXPECT_EQ(TheKernel->Connections.FindByID(open), nullptr);
}
