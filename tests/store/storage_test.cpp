// The record store through its data-source interface, as the kernel drives
// it: pinned index and chunk bytes, every command of the store, faults that
// must not lose or mix documents, several connections on one zone, and runs
// killed at random moments.
#include <gtest/gtest.h>

#include <cstring>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "core/Qxapp.h"
#include "core/Qxdefaults.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "core/Storage.h"
#include "core/Storeview.h"
#include "platform/fileio.h"
#include "platform/seam.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Texts.h"

namespace {

using fwtest::Bytes;

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = AppPath;
    AppPath = env_.ProgramDir();
    area_ = std::make_unique<QXSubjectArea>(std::string(kDefaultSubjectArea));
    ASSERT_GT(area_->Recs.Count(), 0) << "the default subject area is missing";
    zone_ = env_.MakeDir("zone");
    ini_ = zone_ + "/database.ini";
    saved_limit_ = QXStorage::MaxChunkSize;
  }
  void TearDown() override {
    AppPath = saved_path_;
    QXStorage::MaxChunkSize = saved_limit_;
  }

  int Connect(QXStorage& s) const { return s.Connect(("Vendor=Fernwhistle\nName=Fernwhistle\nAlias=" + ini_).c_str()); }

  void Prepare(QXDataSet& set, int command) const {
    set.Command = command;
    set.SourceName = "Storage";
    set.Table = "tbStorage";
    set.SubjectArea = area_.get();
  }

  // "INSERT Storage.tbStorage RData VALUES( DD:... )"
  int InsertDD(QXStorage& s, const std::string& chain, int* id = nullptr) const {
    QXDataSet set("zone");
    Prepare(set, CMD_INSERT);
    set.Params->AddField("DD", chain);
    area_->MapFieldsByName(set.Params);
    const int r = s.Execute(&set);
    if (id) *id = set.Result;
    return r;
  }

  // "INSERT Storage.tbStorage IDD,DATASET VALUES( id,... )"
  int AddRecords(QXStorage& s, const std::string& id, QXRecBlock& records) const {
    QXDataSet set("zone");
    Prepare(set, CMD_INSERT);
    set.Params->AddField("IDD", id);
    area_->MapFieldsByName(&records);
    set.RData = &records;
    const int r = s.Execute(&set);
    set.RData = nullptr;
    return r;
  }

  // Runs a SELECT; where holds name=value conditions.
  std::unique_ptr<QXDataSet> Select(QXStorage& s, const std::string& fields,
                                    std::initializer_list<std::pair<const char*, std::string>> where,
                                    int* status = nullptr) const {
    auto set = std::make_unique<QXDataSet>("zone");
    Prepare(*set, CMD_SELECT);
    std::string list = fields;
    while (!list.empty()) set->Params->AddField(CutToken(list, ","), "");
    for (const auto& [name, value] : where) set->Where->AddField(name, value);
    area_->MapFieldsByName(set->Where);
    const int r = s.Execute(set.get());
    if (status) *status = r;
    return set;
  }

  // The whole document in form B.
  std::string Document(QXStorage& s, uint32_t id) const {
    auto set = Select(s, "RData", {{"IDD", std::to_string(id)}});
    std::string text = set->RData ? set->RData->ToValueText() : "(none)";
    s.ReleaseData(set.get());
    return text;
  }

  std::vector<uint32_t> ActiveIds(QXStorage& s) const {
    auto set = Select(s, "IDD", {{"Flags", "DF_ACTIVE"}});
    std::vector<uint32_t> ids;
    for (int i = 0; set->IDs && i < set->IDs->Count(); ++i) ids.push_back(set->IDs->GetID(i));
    s.ReleaseData(set.get());
    return ids;
  }

  std::string Read(const std::string& name) const { return fwtest::TestEnv::ReadFile(zone_ + "/" + name); }

  fwtest::TestEnv env_;
  fwtest::RecordingUi ui_;
  std::unique_ptr<QXSubjectArea> area_;
  std::string zone_, ini_, saved_path_;
  uint32_t saved_limit_ = 0;
};

}  // namespace

TEST_F(StorageTest, FreshFolderGetsAnEmptyStore) {
  QXStorage s;
  EXPECT_EQ(s.GetFlags(), 0x410);
  ASSERT_EQ(Connect(s), 1);
  EXPECT_EQ(Read("index").size(), 256u);
  EXPECT_EQ(Read("index").substr(0, 6), Bytes({'H', 'Z', 0, 0, 0, 0}));
  EXPECT_EQ(IniReadString(ini_, "Storage", "Alias"), "Storage");
  EXPECT_EQ(IniReadString(ini_, "Storage", "Default"), zone_);
  EXPECT_EQ(s.Count(), 0u);
  auto count = Select(s, "Count", {});
  EXPECT_EQ(count->Result, 0);
  EXPECT_TRUE(count->Eof());
}

TEST_F(StorageTest, FirstDocumentAndDeletionBytesArePinned) {
  QXStorage s;
  ASSERT_EQ(Connect(s), 1);
  int id = 0;
  ASSERT_EQ(InsertDD(s, "x", &id), 1);
  EXPECT_EQ(id, 1);
  const std::string index = Read("index");
  ASSERT_EQ(index.size(), 264u);
  // DF_ACTIVE (0x4000) and the entry's check 0x0F8E in the flags' low bits.
  EXPECT_EQ(index.substr(256), Bytes({0x8E, 0x4F, 0, 0, 0x00, 0x01, 0, 0}));
  EXPECT_EQ(Read("Stor_0.CNK").size(), 256u + 22 + 2);
  const QXStorageEntry e = DecodeIndexEntry(&index[256]);
  EXPECT_EQ(e.Flags, DF_ACTIVE);
  EXPECT_EQ(e.Offset, 256u);
  char raw[8];
  EncodeIndexEntry(e, raw);
  EXPECT_EQ(std::string(raw, 8), index.substr(256));

  QXDataSet del("zone");
  Prepare(del, CMD_DELETE);
  del.Where->AddField("IDD", "1");
  ASSERT_EQ(s.Execute(&del), 1);
  std::string after = Read("index");
  EXPECT_EQ(after.substr(256, 2), Bytes({0x80, 0x9C}));  // DF_DELETED, its check 0x1C80
  after.replace(256, 2, index.substr(256, 2));
  EXPECT_EQ(after, index);
  EXPECT_TRUE(ActiveIds(s).empty());
  EXPECT_EQ(Document(s, 1), "DD:x\r\n");  // its records stay readable
  EXPECT_EQ(Select(s, "Count", {})->Result, 1);
}

// Every one changed byte of an index entry that carries its check is told,
// or leaves the document's flags, chunk and offset as they were (a check
// changed to none); an entry an earlier version wrote (no check) is read as
// it stands. The check is a CRC, so what holds for these entries holds for
// every entry.
TEST(StorageEntryCheck, EveryChangedByteIsToldOrChangesNothing) {
  const QXStorageEntry entries[] = {{DF_ACTIVE, 0, 256}, {DF_DELETED, 3, 0x12345678}, {DF_ACTIVE, 0xFFFF, 0xFFFFFFFF},
                                    {0, 0, 0}, {DF_ACTIVE, 1, 0x100}};
  int told = 0;
  for (const QXStorageEntry& e : entries) {
    char raw[kIndexEntrySize];
    EncodeIndexEntry(e, raw);
    ASSERT_TRUE(IndexEntryHolds(raw));
    const QXStorageEntry back = DecodeIndexEntry(raw);
    ASSERT_EQ(back.Flags, e.Flags);
    ASSERT_EQ(back.Chunk, e.Chunk);
    ASSERT_EQ(back.Offset, e.Offset);
    for (size_t at = 0; at < kIndexEntrySize; ++at)
      for (int x = 1; x < 256; ++x) {
        char changed[kIndexEntrySize];
        std::memcpy(changed, raw, sizeof changed);
        changed[at] = static_cast<char>(changed[at] ^ x);
        if (!IndexEntryHolds(changed)) {
          ++told;
          continue;
        }
        const QXStorageEntry d = DecodeIndexEntry(changed);
        ASSERT_TRUE(d.Flags == e.Flags && d.Chunk == e.Chunk && d.Offset == e.Offset) << "byte " << at << " ^ " << x;
      }
  }
  EXPECT_GT(told, 5 * 8 * 250);
  // Many at once (as a search walks them): the first that fails is named.
  std::string run(5 * kIndexEntrySize, '\0');
  for (size_t i = 0; i < 5; ++i) EncodeIndexEntry(entries[i], &run[i * kIndexEntrySize]);
  EXPECT_EQ(IndexEntriesHold(run.data(), 5), 5u);
  run[3 * kIndexEntrySize + 5] ^= 0x02;
  EXPECT_EQ(IndexEntriesHold(run.data(), 5), 3u);
  run[1 * kIndexEntrySize + 1] ^= 0x40;
  EXPECT_EQ(IndexEntriesHold(run.data(), 5), 1u);
  // Without a check (an earlier version's entry): read as it stands.
  const char old[kIndexEntrySize] = {0x00, 0x40, 0, 0, 0x00, 0x01, 0, 0};
  EXPECT_TRUE(IndexEntryHolds(old));
  EXPECT_EQ(DecodeIndexEntry(old).Flags, DF_ACTIVE);
}

// A store written outside a transaction gives its entries their checks and
// its index header their stamp at its close; one that only reads writes
// nothing, also where the entries carry no check (an earlier version's) or
// the stamp is garbled (damage for the checks, never mended by a reader).
TEST_F(StorageTest, AStoreThatOnlyReadsWritesNothing) {
  {
    QXStorage s;
    ASSERT_EQ(Connect(s), 1);
    for (const char* c : {"a", "b", "c"}) ASSERT_EQ(InsertDD(s, c), 1);
  }
  std::string index = Read("index");
  ASSERT_EQ(index.size(), 256u + 3 * 8);
  uint32_t entries = 0;
  ASSERT_EQ(DecodeStoreStamp(index.data(), entries), StoreStamp::Valid);
  EXPECT_EQ(entries, 3u);
  // An earlier version's: entries without checks, no stamp.
  std::string earlier = index;
  for (size_t at = 256; at < earlier.size(); at += 8) EncodeFixed16(&earlier[at], DecodeFixed16(&earlier[at]) & kEntryDocumentFlags);
  std::fill(earlier.begin() + kStoreStampOffset, earlier.begin() + kStoreStampOffset + kStoreStampSize, '\0');
  std::string garbled = index;
  garbled[kStoreStampOffset + 9] ^= 0x01;
  for (const std::string& bytes : {earlier, garbled}) {
    ASSERT_EQ(plat::fileio::WriteFileAtomic(zone_ + "/index", bytes), plat::fileio::IoStatus::Ok);
    {
      QXStorage s;
      ASSERT_EQ(Connect(s), 1);
      EXPECT_EQ(ActiveIds(s), (std::vector<uint32_t>{1, 2, 3}));
      EXPECT_EQ(Document(s, 2), "DD:b\r\n");
    }
    EXPECT_EQ(Read("index"), bytes);
  }
  // A writer's close gives the earlier version's entries their checks.
  ASSERT_EQ(plat::fileio::WriteFileAtomic(zone_ + "/index", earlier), plat::fileio::IoStatus::Ok);
  {
    QXStorage s;
    ASSERT_EQ(Connect(s), 1);
    ASSERT_EQ(InsertDD(s, "d"), 1);
  }
  index = Read("index");
  ASSERT_EQ(DecodeStoreStamp(index.data(), entries), StoreStamp::Valid);
  EXPECT_EQ(entries, 4u);
  for (size_t at = 256; at < index.size(); at += 8) EXPECT_NE(DecodeFixed16(&index[at]) & kEntryCheckBits, 0) << at;
}

TEST_F(StorageTest, InfoAndRefusedCommands) {
  QXStorage s;
  QXDataSet info("");
  info.Command = CMD_INFO;
  ASSERT_EQ(s.Execute(&info), 1);  // answered before Connect
  EXPECT_TRUE(info.Flags & DS_COMPLETE);
  EXPECT_TRUE(info.Flags & DS_PERSISTENT);
  std::string tables;
  for (info.Row = 0; info.Row < info.RowCount(); ++info.Row)
    tables += info.FieldText("Name") + ":" + std::to_string(info.FieldByName("Name")->Flags) + " ";
  // The store's documents, and its transactions (UPDATE only).
  EXPECT_EQ(tables, "tbStorage:30 tbJournal:8 ");
  s.ReleaseData(&info);

  QXDataSet table("tbStorage");
  table.Command = CMD_INFO;
  ASSERT_EQ(s.Execute(&table), 1);
  std::string names;
  for (table.Row = 0; table.Row < table.RowCount(); ++table.Row)
    names += table.FieldText("Name") + ":" + std::to_string(table.FieldByName("Name")->Flags) + " ";
  EXPECT_EQ(names, "IDD:65536 RID:65536 IID:65536 Flags:65536 Name:131072 Value:131072 Buffer:262144 RData:524288 ");
  s.ReleaseData(&table);

  QXDataSet other("tbRecStorage");
  other.Command = CMD_INFO;
  ASSERT_EQ(s.Execute(&other), 1);
  EXPECT_EQ(other.RData, nullptr);

  int status = 0;
  Select(s, "Count", {}, &status);
  EXPECT_EQ(status, QR_NOT_OPEN);
  EXPECT_EQ(InsertDD(s, "x"), QR_NOT_OPEN);

  ASSERT_EQ(Connect(s), 1);
  QXDataSet del("zone");
  Prepare(del, CMD_DELETE);
  EXPECT_EQ(s.Execute(&del), QR_NEEDS_IDD);
  QXDataSet nothing("zone");
  Prepare(nothing, CMD_INSERT);
  EXPECT_EQ(s.Execute(&nothing), QR_WORD_NOT_FOUND);
  QXDataSet update("zone");
  Prepare(update, CMD_UPDATE);
  EXPECT_EQ(s.Execute(&update), 0);
  EXPECT_EQ(s.Close(), 1);
  EXPECT_EQ(Select(s, "Count", {}, &status)->Result, 0);
  EXPECT_EQ(status, QR_NOT_OPEN);
}

TEST_F(StorageTest, RecordsComeBackByteForByte) {
  QXStorage s;
  ASSERT_EQ(Connect(s), 1);
  int id = 0;
  ASSERT_EQ(InsertDD(s, "file|/tmp/a b|", &id), 1);
  std::string high;
  for (int c = 0x80; c <= 0xFF; ++c) high.push_back(static_cast<char>(c));
  const std::string binary("\0\x01\xff\0zip", 7);
  QXRecBlock records("RData");
  records.AddField("TXT", "line one\r\nline two\r\n" + high);
  records.AddField("KEY", "not stored");  // no RF_STORE
  records.AddField("NAME", "");
  auto* blob = records.AddField("SCHEMA", "");
  blob->SetData(binary.data(), static_cast<int32_t>(binary.size()));
  ASSERT_EQ(AddRecords(s, std::to_string(id), records), 1);

  auto set = Select(s, "RData", {{"IDD", std::to_string(id)}});
  ASSERT_NE(set->RData, nullptr);
  ASSERT_EQ(set->RData->Count(), 4);
  EXPECT_EQ(set->RData->ToValueText(),
            "DD:file|/tmp/a b|\r\nTXT:[[line one\r\nline two\r\n" + high + "]]\r\nNAME:\r\nSCHEMA:\r\n");
  const QXRecString* back = set->RData->Items(3);
  ASSERT_TRUE(back->HasData());
  EXPECT_EQ(std::string(back->Data.get(), static_cast<size_t>(back->DataLength)), binary);
  EXPECT_EQ(back->Flags & 0xFFF, RF_STORE | 0x200);
  s.ReleaseData(set.get());
  EXPECT_EQ(set->RData, nullptr);

  // One record by its definition's name.
  auto name = Select(s, "RData", {{"IDD", std::to_string(id)}, {"Name", "TXT"}});
  ASSERT_EQ(name->RData->Count(), 1);
  EXPECT_EQ(name->RData->Items(0)->Name, "TXT");
  s.ReleaseData(name.get());

  // A new document's records survive closing and opening again.
  const std::string before = Document(s, id);
  ASSERT_EQ(s.Close(), 1);
  QXStorage again;
  ASSERT_EQ(Connect(again), 1);
  EXPECT_EQ(Document(again, id), before);
}

TEST_F(StorageTest, IdZeroIsNeverADocument) {
  QXStorage s;
  ASSERT_EQ(Connect(s), 1);
  ASSERT_EQ(InsertDD(s, "a"), 1);
  ASSERT_EQ(InsertDD(s, "b"), 1);
  for (const char* id : {"0", "-1", "abc", "3", "99999999"}) {
    auto whole = Select(s, "RData", {{"IDD", id}});
    ASSERT_NE(whole->RData, nullptr) << id;
    EXPECT_EQ(whole->RData->Count(), 0) << id;
    EXPECT_TRUE(whole->Eof()) << id;
    s.ReleaseData(whole.get());
    auto ids = Select(s, "IDD", {{"IDD", id}, {"Flags", "DF_ACTIVE"}});
    ASSERT_NE(ids->IDs, nullptr) << id;
    EXPECT_EQ(ids->IDs->Count(), 0) << id;
    s.ReleaseData(ids.get());
    auto named = Select(s, "IDD,RData", {{"IDD", id}, {"Name", "DD"}});
    EXPECT_EQ(named->RData ? named->RData->Count() : 0, 0) << id;
    s.ReleaseData(named.get());
  }
  for (const char* id : {"0", "-4", "x"}) {
    QXDataSet del("zone");
    Prepare(del, CMD_DELETE);
    del.Where->AddField("IDD", id);
    EXPECT_EQ(s.Execute(&del), QR_NEEDS_IDD) << id;
    QXRecBlock records("RData");
    records.AddField("TXT", "t");
    EXPECT_EQ(AddRecords(s, id, records), QR_NEEDS_IDD) << id;
  }
  QXDataSet del("zone");
  Prepare(del, CMD_DELETE);
  del.Where->AddField("IDD", "3");
  EXPECT_EQ(s.Execute(&del), 0);  // above Count: nothing deleted
  EXPECT_EQ(ActiveIds(s), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(s.Count(), 2u);
}

TEST_F(StorageTest, FailedOpenLeavesTheStoreAlone) {
  {
    QXStorage s;
    ASSERT_EQ(Connect(s), 1);
    ASSERT_EQ(InsertDD(s, "keep me"), 1);
  }
  const std::string chunk = Read("Stor_0.CNK");
  std::string index = Read("index");
  index[0] = 'X';
  env_.WriteFile("zone/index", index);
  QXStorage s;
  EXPECT_EQ(Connect(s), kStoreErrMagic);
  ASSERT_FALSE(ui_.boxes.empty());
  EXPECT_EQ(ui_.boxes.back().text, "STORAGE_ERR_MAGIC");
  EXPECT_EQ(Read("index"), index);
  EXPECT_EQ(Read("Stor_0.CNK"), chunk);
  EXPECT_EQ(InsertDD(s, "y"), QR_NOT_OPEN);

  // A missing index beside chunk files is a failure too, not a new store.
  std::filesystem::remove(zone_ + "/index");
  QXStorage t;
  EXPECT_EQ(Connect(t), kStatusFileError);
  EXPECT_FALSE(plat::fileio::FileExists(zone_ + "/index"));
  EXPECT_EQ(Read("Stor_0.CNK"), chunk);

  // Without an Alias there is nothing to open.
  QXStorage u;
  EXPECT_EQ(u.Connect("Vendor=x"), 0);
}

TEST_F(StorageTest, FailedInsertIsNotSuccess) {
  {
    QXStorage s;
    ASSERT_EQ(Connect(s), 1);
  }
  // The only listed chunk is not a chunk file: nothing can be appended.
  env_.WriteFile("zone/Stor_0.CNK", std::string(400, 'x'));
  ASSERT_EQ(IniWriteList(ini_, "StorageChunks", QXStrings{zone_ + "/Stor_0.CNK"}), 1);
  QXStorage s;
  ASSERT_EQ(Connect(s), 1);
  int id = -1;
  const int r = InsertDD(s, "x", &id);
  EXPECT_NE(r, 1);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(s.Count(), 0u);
  EXPECT_EQ(Read("Stor_0.CNK"), std::string(400, 'x'));
}

TEST_F(StorageTest, RecordsRollOverIntoTheNextChunk) {
  QXStorage::MaxChunkSize = 700;
  QXStorage s;
  ASSERT_EQ(Connect(s), 1);
  int id = 0;
  ASSERT_EQ(InsertDD(s, "first", &id), 1);
  QXRecBlock records("RData");
  for (int i = 0; i < 6; ++i) records.AddField("TXT", std::string(60, static_cast<char>('a' + i)));
  ASSERT_EQ(AddRecords(s, std::to_string(id), records), 1);
  // The new chunk is listed at once, before the store is closed.
  QXStrings listed;
  IniReadList(ini_, "StorageChunks", listed);
  ASSERT_GE(listed.size(), 2u);
  EXPECT_EQ(listed[1], zone_ + "/Stor_1.CNK");
  EXPECT_EQ(Read("Stor_0.CNK").substr(10, 2), Bytes({1, 0}));  // full
  EXPECT_LE(Read("Stor_0.CNK").size(), 700u);

  std::string want = "DD:first\r\n";
  for (int i = 0; i < 6; ++i) want += "TXT:" + std::string(60, static_cast<char>('a' + i)) + "\r\n";
  EXPECT_EQ(Document(s, static_cast<uint32_t>(id)), want);
  int second = 0;
  ASSERT_EQ(InsertDD(s, "second", &second), 1);
  QXRecBlock more("RData");
  more.AddField("NAME", "n");
  ASSERT_EQ(AddRecords(s, std::to_string(id), more), 1);
  EXPECT_EQ(Document(s, static_cast<uint32_t>(id)), want + "NAME:n\r\n");
  EXPECT_EQ(Document(s, static_cast<uint32_t>(second)), "DD:second\r\n");
}

TEST_F(StorageTest, LoopsAcrossChunksEndWithAnError) {
  QXStorage::MaxChunkSize = 700;
  QXStorage s;
  ASSERT_EQ(Connect(s), 1);
  int id = 0;
  ASSERT_EQ(InsertDD(s, std::string(100, 'd'), &id), 1);
  QXRecBlock records("RData");
  records.AddField("TXT", std::string(100, 't'));
  ASSERT_EQ(AddRecords(s, std::to_string(id), records), 1);
  ASSERT_EQ(s.Close(), 1);
  // Document 1: DD in chunk 0 at 256, TXT in chunk 1 at 256. Send the TXT
  // record's link back to the DD record.
  std::string c1 = Read("Stor_1.CNK");
  ASSERT_GE(c1.size(), 256u + 22);
  EncodeFixed16(&c1[256 + 4], 0);
  EncodeFixed32(&c1[256 + 6], 256);
  SealRecord(&c1[256], std::string_view(c1).substr(256 + kRecordHeaderSize));  // a record whole, in a loop
  env_.WriteFile("zone/Stor_1.CNK", c1);
  QXStorage t;
  ASSERT_EQ(Connect(t), 1);
  auto set = Select(t, "RData", {{"IDD", "1"}});
  ASSERT_NE(set->RData, nullptr);
  EXPECT_EQ(set->RData->Count(), 2);  // each record once, then the walk stops
  t.ReleaseData(set.get());
  QXRecBlock more("RData");
  more.AddField("NAME", "n");
  EXPECT_NE(AddRecords(t, "1", more), 1);  // no end to append at
  EXPECT_NE(Read("database.log").find("loops"), std::string::npos);
}

// The view reads each field as the store's selection by name gives it,
// across chunks, and refuses what is not there or is damaged.
TEST_F(StorageTest, TheViewGivesEachFieldAsTheStoreSelectsIt) {
  QXStorage::MaxChunkSize = 700;
  QXStorage s;
  ASSERT_EQ(Connect(s), 1);
  for (int d = 0; d < 6; ++d) {
    int id = 0;
    ASSERT_EQ(InsertDD(s, "doc" + std::to_string(d), &id), 1);
    QXRecBlock records("RData");
    records.AddField("NAME", std::string(static_cast<size_t>(d) * 40, 'n'));  // empty for the first
    if (d % 2 == 0) records.AddField("TXT", std::string(150 + static_cast<size_t>(d), static_cast<char>('a' + d)));
    records.AddField("TXT", "second text");  // the first TXT record is the field
    ASSERT_EQ(AddRecords(s, std::to_string(id), records), 1);
  }
  QXStoreView view(zone_);
  ASSERT_TRUE(view.IsOpen());
  EXPECT_EQ(view.Count(), 6u);
  QXStoreView unmapped(zone_, false);  // every read a call
  ASSERT_TRUE(unmapped.IsOpen());
  std::string_view text;
  plat::LargeMemory buffer;
  for (uint32_t id = 1; id <= 6; ++id) {
    for (const char* field : {"DD", "NAME", "TXT", "SIZE"}) {
      const QXRecString* def = area_->Recs.Find(field);
      ASSERT_NE(def, nullptr) << field;
      auto set = Select(s, "RData", {{"IDD", std::to_string(id)}, {"Name", field}});
      const QXRecString* f = set->RData ? set->RData->Find(field) : nullptr;
      const bool there = view.FieldText(id, def->RID, def->IID, static_cast<uint32_t>(def->Flags), buffer, text);
      EXPECT_EQ(there, f != nullptr) << id << " " << field;
      if (f) {
        EXPECT_EQ(std::string(text), f->Value) << id << " " << field;
        // In pieces: the first finds where the text lies, the rest read on
        // there; a piece from the end on is empty.
        for (const uint64_t piece : {1, 7, 64, 5000}) {
          std::string joined;
          uint64_t total = 0;
          QXStoreView::TextPlace place;
          std::string_view part;
          ASSERT_TRUE(view.FieldText(id, def->RID, def->IID, static_cast<uint32_t>(def->Flags), 0, piece, buffer, part,
                                     total, &place));
          EXPECT_EQ(total, f->Value.size()) << id << " " << field;
          joined += part;
          while (joined.size() < total) {
            ASSERT_TRUE(view.ReadText(place, joined.size(), piece, buffer, part));
            ASSERT_FALSE(part.empty());
            joined += part;
          }
          EXPECT_EQ(joined, f->Value) << id << " " << field << " in pieces of " << piece;
          // An empty text has no place to read on from.
          EXPECT_EQ(view.ReadText(place, total, piece, buffer, part), total > 0);
          EXPECT_TRUE(part.empty());
          EXPECT_TRUE(view.FieldText(id, def->RID, def->IID, static_cast<uint32_t>(def->Flags), total + 3, piece, buffer,
                                     part, total));
          EXPECT_TRUE(part.empty());
          EXPECT_EQ(total, f->Value.size());
        }
        // None asked: only where the text lies, into a buffer never grown.
        plat::LargeMemory fresh;
        QXStoreView::TextPlace at;
        std::string_view none;
        uint64_t length = 0;
        ASSERT_TRUE(view.FieldText(id, def->RID, def->IID, static_cast<uint32_t>(def->Flags), 0, 0, fresh, none, length,
                                   &at));
        EXPECT_TRUE(none.empty());
        EXPECT_EQ(length, f->Value.size());
        EXPECT_EQ(at.chunk != nullptr, length > 0);
        EXPECT_EQ(view.ChunkNumber(at) >= 0, length > 0);
        EXPECT_TRUE(view.ReadText(at, 0, 0, fresh, none) || length == 0);
        EXPECT_TRUE(none.empty());
        // The view that maps nothing gives the same text.
        plat::LargeMemory other;
        std::string_view by_call;
        EXPECT_TRUE(unmapped.FieldText(id, def->RID, def->IID, static_cast<uint32_t>(def->Flags), other, by_call));
        EXPECT_EQ(std::string(by_call), f->Value) << id << " " << field;
      }
      s.ReleaseData(set.get());
    }
  }
  EXPECT_FALSE(view.FieldText(0, 0, 0, 0, buffer, text));
  EXPECT_FALSE(view.FieldText(7, 0, 0, 0, buffer, text));
  ASSERT_EQ(s.Close(), 1);

  // A record linked back to itself ends the walk; an entry that points
  // past its chunk is refused.
  const QXRecString* txt = area_->Recs.Find("TXT");
  std::string index = Read("index");
  const QXStorageEntry e = DecodeIndexEntry(&index[kStoreHeaderSize]);  // document 1: DD first
  const std::string name = "Stor_" + std::to_string(e.Chunk) + ".CNK";
  std::string chunk = Read(name);
  ASSERT_GE(chunk.size(), e.Offset + 22u);
  EncodeFixed16(&chunk[e.Offset + 4], e.Chunk);
  EncodeFixed32(&chunk[e.Offset + 6], e.Offset);
  const QXChunkRecordHeader first = DecodeRecordHeader(&chunk[e.Offset]);
  const std::string changed = chunk;
  SealRecord(&chunk[e.Offset], std::string_view(chunk).substr(e.Offset + kRecordHeaderSize,
                                                              first.TextLength + first.BinaryLength));
  env_.WriteFile("zone/" + name, chunk);
  QXStoreView looped(zone_);
  ASSERT_TRUE(looped.IsOpen());
  EXPECT_TRUE(looped.FieldText(1, 0, 0, 0, buffer, text));  // the first record is there
  EXPECT_EQ(looped.Check(), 0);
  EXPECT_FALSE(looped.FieldText(1, txt->RID, txt->IID, 0, buffer, text));
  EXPECT_EQ(looped.Check(), kStatusZoneDamaged);
  // Its link changed without its check: refused at once.
  env_.WriteFile("zone/" + name, changed);
  QXStoreView unchecked(zone_);
  EXPECT_FALSE(unchecked.FieldText(1, 0, 0, 0, buffer, text));
  EXPECT_EQ(unchecked.Check(), kStatusZoneDamaged);
  EncodeFixed32(&index[kStoreHeaderSize + 4], static_cast<uint32_t>(chunk.size()) + 100);
  env_.WriteFile("zone/index", index);
  QXStoreView beyond(zone_);
  EXPECT_FALSE(beyond.FieldText(1, 0, 0, 0, buffer, text));
  EXPECT_EQ(beyond.Check(), kStatusZoneDamaged);
}

// A text's place, once found through its document's chain, is confirmed
// from the record there alone, and stays the field's text while the
// document gains records and loses them (a chain only grows at its end, a
// deleted record keeps its place); any other place, length or field is
// refused, as is a record whose bytes changed.
TEST_F(StorageTest, ATextsPlaceIsConfirmedByItsRecordAlone) {
  QXStorage s;
  ASSERT_EQ(Connect(s), 1);
  const QXRecString* txt = area_->Recs.Find("TXT");
  const QXRecString* name = area_->Recs.Find("NAME");
  ASSERT_NE(txt, nullptr);
  ASSERT_NE(name, nullptr);
  const auto tflags = static_cast<uint32_t>(txt->Flags);
  // Short texts lie with their header under the record's check, long ones
  // (past 4 KiB) do not.
  const std::vector<size_t> lengths = {1, 150, 4000, 4100, 20000};
  for (size_t d = 0; d < lengths.size(); ++d) {
    int id = 0;
    ASSERT_EQ(InsertDD(s, "doc" + std::to_string(d), &id), 1);
    QXRecBlock records("RData");
    records.AddField("NAME", "name" + std::to_string(d));
    records.AddField("TXT", std::string(lengths[d], static_cast<char>('a' + d)));
    ASSERT_EQ(AddRecords(s, std::to_string(id), records), 1);
  }
  plat::LargeMemory buffer;
  const auto place_of = [&](const QXStoreView& view, uint32_t id) {
    QXStoreView::TextPlace place;
    std::string_view none;
    uint64_t total = 0;
    EXPECT_TRUE(view.FieldText(id, txt->RID, txt->IID, tflags, 0, 0, buffer, none, total, &place)) << id;
    return place;
  };
  std::vector<QXStoreView::TextPlace> first;
  std::vector<int> chunk_of;
  {
    QXStoreView view(zone_);
    for (uint32_t id = 1; id <= lengths.size(); ++id) {
      first.push_back(place_of(view, id));
      chunk_of.push_back(view.ChunkNumber(first.back()));
    }
  }
  // Later records of the field, and the first one deleted: the first stays
  // the one the store selects.
  for (uint32_t id = 1; id <= lengths.size(); ++id) {
    QXRecBlock more("RData");
    more.AddField("TXT", "a later text");
    ASSERT_EQ(AddRecords(s, std::to_string(id), more), 1);
  }
  QXDataSet del("zone");
  Prepare(del, CMD_DELETE);
  del.Table = "tbRecStorage";
  del.Where->AddField("IDD", "2");
  del.Where->AddField("Name", "TXT");
  ASSERT_EQ(s.Execute(&del), 1);
  ASSERT_EQ(s.Close(), 1);

  for (const bool map : {true, false}) {
    QXStoreView view(zone_, map);
    for (uint32_t id = 1; id <= lengths.size(); ++id) {
      const QXStoreView::TextPlace& was = first[id - 1];
      const int chunk = chunk_of[id - 1];
      const QXStoreView::TextPlace now = place_of(view, id);
      EXPECT_EQ(view.ChunkNumber(now), chunk) << id;
      EXPECT_EQ(now.at, was.at) << id;
      QXStoreView::TextPlace place;
      ASSERT_TRUE(view.RecordText(chunk, was.at, was.length, txt->RID, txt->IID, tflags, place)) << id << map;
      EXPECT_EQ(place.at, was.at);
      EXPECT_EQ(place.length, lengths[id - 1]);
      std::string_view text;
      ASSERT_TRUE(view.ReadText(place, 0, UINT64_MAX, buffer, text));
      EXPECT_EQ(std::string(text), std::string(lengths[id - 1], static_cast<char>('a' + id - 1)));
      struct Case {
        const char* what;
        int chunk;
        uint64_t at, length;
        int rid;
      };
      for (const Case& c : std::vector<Case>{{"a byte on", chunk, was.at + 1, was.length, txt->RID},
                                             {"a byte back", chunk, was.at - 1, was.length, txt->RID},
                                             {"longer", chunk, was.at, was.length + 1, txt->RID},
                                             {"shorter", chunk, was.at, was.length - 1, txt->RID},
                                             {"another field", chunk, was.at, was.length, name->RID},
                                             {"another chunk", chunk + 1, was.at, was.length, txt->RID},
                                             {"no chunk", -1, was.at, was.length, txt->RID},
                                             {"in the header", chunk, 3, was.length, txt->RID},
                                             {"past the end", chunk, uint64_t{1} << 40, was.length, txt->RID}}) {
        EXPECT_FALSE(view.RecordText(c.chunk, c.at, c.length, c.rid, txt->IID, tflags, place)) << id << " " << c.what;
        EXPECT_EQ(place.chunk, nullptr);
      }
    }
    EXPECT_EQ(view.Check(), 0);
  }
  // A changed byte of a header fails its check; so does one of a short
  // text, which the check covers.
  for (const uint32_t id : {2u, 5u}) {
    const QXStoreView::TextPlace& was = first[id - 1];
    const std::string file = "Stor_" + std::to_string(chunk_of[id - 1]) + ".CNK";
    const std::string chunk = Read(file);
    for (const uint64_t byte : {was.at - kRecordHeaderSize + 4, was.at + 2}) {
      std::string changed = chunk;
      changed[byte] = static_cast<char>(changed[byte] ^ 0x01);
      env_.WriteFile("zone/" + file, changed);
      QXStoreView view(zone_);
      QXStoreView::TextPlace place;
      EXPECT_EQ(view.RecordText(chunk_of[id - 1], was.at, was.length, txt->RID, txt->IID, tflags, place),
                id == 5 && byte == was.at + 2)
          << id << " " << byte;
    }
    env_.WriteFile("zone/" + file, chunk);
  }
}

// A chunk file cut while a view reads it in place (a backup restore or a
// sync tool, under a resident search): the reads past its new end give no
// signal, and the view says the store is damaged; so does one made
// afterwards, whose entries point past the chunk's end.
TEST_F(StorageTest, AChunkCutUnderTheViewEndsInDamageNotASignal) {
  QXStorage s;
  ASSERT_EQ(Connect(s), 1);
  const std::string text(20000, 'w');
  for (int d = 0; d < 40; ++d) {
    int id = 0;
    ASSERT_EQ(InsertDD(s, "doc" + std::to_string(d), &id), 1);
    QXRecBlock records("RData");
    records.AddField("TXT", text);
    ASSERT_EQ(AddRecords(s, std::to_string(id), records), 1);
  }
  ASSERT_EQ(s.Close(), 1);
  const QXRecString* txt = area_->Recs.Find("TXT");
  const auto flags = static_cast<uint32_t>(txt->Flags);
  QXStoreView view(zone_);
  ASSERT_TRUE(view.IsOpen());
  plat::LargeMemory buffer;
  std::string_view got;
  // Read often enough that the windows are read in place.
  for (int round = 0; round < 4; ++round)
    for (uint32_t id = 1; id <= 40; ++id) ASSERT_TRUE(view.FieldText(id, txt->RID, txt->IID, flags, buffer, got));
  EXPECT_EQ(view.Check(), 0);
  const std::string chunk = zone_ + "/Stor_0.CNK";
  ASSERT_EQ(truncate(chunk.c_str(), 300000), 0);
  size_t zeros = 0;
  for (uint32_t id = 1; id <= 40; ++id) {
    if (!view.FieldText(id, txt->RID, txt->IID, flags, buffer, got)) continue;
    for (char c : got) zeros += c == '\0';
  }
  EXPECT_EQ(view.Check(), kStatusZoneDamaged) << zeros << " zero bytes read";
  QXStoreView after(zone_);
  ASSERT_TRUE(after.IsOpen());
  for (uint32_t id = 1; id <= 40; ++id) after.FieldText(id, txt->RID, txt->IID, flags, buffer, got);
  EXPECT_EQ(after.Check(), kStatusZoneDamaged);
}

// A long text is checked block by block wherever it is read: whole by the
// store's selection, whole or in pieces by the view, in place or by call. A
// byte changed past its first 4 KiB (in the text or in the checks behind
// it) fails every reading that reaches its block, and no reading that stops
// before it.
TEST_F(StorageTest, ALongTextIsCheckedWhereverItIsRead) {
  std::string text;
  for (int i = 0; text.size() < 50000; ++i) text += "w" + std::to_string(i) + (i % 9 ? " " : "\n");
  int id = 0;
  {
    QXStorage s;
    ASSERT_EQ(Connect(s), 1);
    ASSERT_EQ(InsertDD(s, "doc", &id), 1);
    QXRecBlock records("RData");
    records.AddField("TXT", text);
    ASSERT_EQ(AddRecords(s, std::to_string(id), records), 1);
  }
  const QXRecString* txt = area_->Recs.Find("TXT");
  const auto flags = static_cast<uint32_t>(txt->Flags);
  plat::LargeMemory buffer;
  std::string_view got;
  uint64_t total = 0;
  QXStoreView::TextPlace place;
  {
    QXStoreView view(zone_);
    ASSERT_TRUE(view.FieldText(id, txt->RID, txt->IID, flags, 0, 0, buffer, got, total, &place));
    ASSERT_TRUE(place.blocks);
    ASSERT_EQ(place.body, text.size() + 1);
  }
  const uint64_t text_at = place.at;
  const std::string good = Read("Stor_0.CNK");
  const std::string path = zone_ + "/Stor_0.CNK";
  const auto poke = [&](uint64_t at, char value) {
    plat::RandomFile f;
    ASSERT_EQ(f.Open(path, plat::RandomFile::Mode::ReadWrite), plat::fileio::IoStatus::Ok);
    ASSERT_TRUE(f.WriteAt(at, &value, 1));
  };
  // Bytes of the body (a text's first 4 KiB are its header's as well), and
  // of the checks behind it: the block each one fails.
  const uint64_t body = text.size() + 1;
  const struct {
    uint64_t at;  // from the text's start
    uint64_t block;
  } changes[] = {{4100, 1}, {9000, 2}, {30000, 7}, {text.size() - 1, (text.size() - 1) / 4096},
                 {body + 4 * 5 + 2, 5}, {body + 4 * (body / 4096), body / 4096}};
  for (const auto& c : changes) {
    SCOPED_TRACE("byte " + std::to_string(c.at));
    // A view that has read the whole text often enough to read it in place.
    QXStoreView warm(zone_);
    for (int round = 0; round < 4; ++round) {
      ASSERT_TRUE(warm.FieldText(id, txt->RID, txt->IID, flags, buffer, got));
      ASSERT_EQ(got, text);
    }
    poke(text_at + c.at, static_cast<char>(good[text_at + c.at] ^ 0x08));
    {
      QXStorage s;
      ASSERT_EQ(Connect(s), 1);
      int status = 0;
      auto set = Select(s, "RData", {{"IDD", std::to_string(id)}}, &status);
      EXPECT_EQ(status, kStatusZoneDamaged);
      s.ReleaseData(set.get());
    }
    EXPECT_FALSE(warm.FieldText(id, txt->RID, txt->IID, flags, buffer, got));
    EXPECT_EQ(warm.Check(), kStatusZoneDamaged);
    for (const bool map : {true, false}) {
      SCOPED_TRACE(map ? "mapped" : "by call");
      // Up to the block before: read, and the same as before.
      QXStoreView before(zone_, map);
      ASSERT_TRUE(before.FieldText(id, txt->RID, txt->IID, flags, 0, c.block * 4096, buffer, got, total, &place));
      EXPECT_EQ(got, std::string_view(text).substr(0, c.block * 4096));
      uint64_t from = 0;
      for (std::string_view piece; from < c.block * 4096; from += piece.size()) {
        ASSERT_TRUE(before.ReadText(place, from, std::min<uint64_t>(1000, c.block * 4096 - from), buffer, piece));
        ASSERT_FALSE(piece.empty());
        EXPECT_EQ(piece, std::string_view(text).substr(from, piece.size()));
      }
      EXPECT_EQ(before.Check(), 0);
      // A piece in the block: refused.
      EXPECT_FALSE(before.ReadText(place, c.block * 4096 + 7, 3, buffer, got));
      EXPECT_EQ(before.Check(), kStatusZoneDamaged);
      QXStoreView whole(zone_, map);
      EXPECT_FALSE(whole.FieldText(id, txt->RID, txt->IID, flags, buffer, got));
      EXPECT_EQ(whole.Check(), kStatusZoneDamaged);
    }
    poke(text_at + c.at, good[text_at + c.at]);
    ASSERT_EQ(Read("Stor_0.CNK"), good);
  }
}

// A page of the index or of a chunk that the disk lost (zeros) is damage to
// every reader that meets it (the store's walks and reads, the view, the
// update's check): an entry or a record that the index header's stamps say
// was written with its check is never read as "no document" or as the end
// of a chain, nor is an entry there without its check. An index an
// earlier version wrote (no stamps, its entries without checks) is read as
// it stands, and tells its all-zero entries from its own.
TEST_F(StorageTest, ZeroedPagesOfTheIndexAndTheRecordsAreDamage) {
  constexpr uint32_t kDocs = 700;  // the entries fill the index's first page and part of its second
  {
    QXStorage s;
    ASSERT_EQ(Connect(s), 1);
    for (uint32_t d = 1; d <= kDocs; ++d) ASSERT_EQ(InsertDD(s, "doc" + std::to_string(d)), 1);
  }
  const std::string index = Read("index"), chunk = Read("Stor_0.CNK");
  ASSERT_EQ(index.size(), kStoreHeaderSize + kDocs * kIndexEntrySize);
  const auto zero_page = [](std::string bytes, size_t page) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(page * 4096),
              bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), (page + 1) * 4096)), '\0');
    return bytes;
  };
  // What the readers say of document id: the store's list of active ids,
  // its selection of the document, the view's reading, the update's check.
  const auto look = [&](uint32_t id, std::vector<int>& said) {
    said.clear();
    QXStorage s;
    ASSERT_EQ(Connect(s), 1);
    int status = 0;
    auto ids = Select(s, "IDD", {{"Flags", "DF_ACTIVE"}}, &status);
    said.push_back(status == 1 && ids->IDs ? ids->IDs->Count() : -status);
    s.ReleaseData(ids.get());
    auto doc = Select(s, "RData", {{"IDD", std::to_string(id)}}, &status);
    said.push_back(status == 1 && doc->RData ? doc->RData->Count() : -status);
    s.ReleaseData(doc.get());
    QXStoreView view(zone_);
    plat::LargeMemory buffer;
    std::string_view text;
    said.push_back(view.FieldText(id, 0, 0, 0, buffer, text) ? 1 : -view.Check());
    std::string why;
    said.push_back(-StoreCheck(zone_, true, why));
  };
  std::vector<int> said;
  // An earlier version's index: entries without checks, no stamps.
  std::string earlier = index;
  for (size_t at = kStoreHeaderSize; at < earlier.size(); at += kIndexEntrySize)
    EncodeFixed16(&earlier[at], DecodeFixed16(&earlier[at]) & kEntryDocumentFlags);
  std::fill(earlier.begin() + kStoreStampOffset, earlier.begin() + kRecordStampOffset + kRecordStampSize, '\0');
  for (const std::string* bytes : std::vector<const std::string*>{&index, &earlier}) {
    SCOPED_TRACE(bytes == &index ? "stamped" : "an earlier version's");
    env_.WriteFile("zone/index", *bytes);
    look(600, said);
    EXPECT_EQ(said, (std::vector<int>{static_cast<int>(kDocs), 1, 1, -QR_OK}));
    // Entries 481 to 700 zeroed.
    env_.WriteFile("zone/index", zero_page(*bytes, 1));
    look(600, said);
    EXPECT_EQ(said, (std::vector<int>(4, -kStatusZoneDamaged)));
  }
  // An entry of those the stamp names with its check cleared (its flags
  // as an earlier version writes them): no earlier version wrote it.
  std::string cleared = index;
  EncodeFixed16(&cleared[kStoreHeaderSize + 9 * kIndexEntrySize], DF_ACTIVE);
  env_.WriteFile("zone/index", cleared);
  look(10, said);
  EXPECT_EQ(said, (std::vector<int>(4, -kStatusZoneDamaged)));
  env_.WriteFile("zone/index", index);
  // A page of records zeroed: the documents whose records lay there.
  uint32_t lost = 0;
  for (uint32_t id = kDocs; id >= 1 && !lost; --id) {
    const uint32_t at = DecodeIndexEntry(&index[kStoreHeaderSize + (id - 1) * kIndexEntrySize]).Offset;
    if (at >= 2 * 4096 && at + kRecordHeaderSize <= 3 * 4096) lost = id;
  }
  ASSERT_GT(lost, 0u);
  env_.WriteFile("zone/Stor_0.CNK", zero_page(chunk, 2));
  look(lost, said);
  // The ids are the entries' (read whole); the update reads no record.
  EXPECT_EQ(said, (std::vector<int>{static_cast<int>(kDocs), -kStatusZoneDamaged, -kStatusZoneDamaged, -QR_OK}));
}

TEST_F(StorageTest, ConnectionsOnOneZoneShareItsChunkList) {
  QXStorage::MaxChunkSize = 600;
  QXStorage a, b;
  ASSERT_EQ(Connect(a), 1);
  ASSERT_EQ(Connect(b), 1);
  std::map<int, std::string> docs;
  for (int i = 0; i < 12; ++i) {
    QXStorage& s = i % 2 ? b : a;
    const std::string dd = "doc" + std::to_string(i) + std::string(40, '.');
    int id = 0;
    ASSERT_EQ(InsertDD(s, dd, &id), 1);
    EXPECT_EQ(id, i + 1);
    docs[id] = "DD:" + dd + "\r\n";
  }
  ASSERT_EQ(a.Close(), 1);
  ASSERT_EQ(Connect(a), 1);  // a reconnect while b keeps the zone open
  int id = 0;
  ASSERT_EQ(InsertDD(a, "last", &id), 1);
  docs[id] = "DD:last\r\n";
  ASSERT_EQ(b.Close(), 1);
  ASSERT_EQ(a.Close(), 1);
  QXStrings listed;
  IniReadList(ini_, "StorageChunks", listed);
  EXPECT_GE(listed.size(), 3u);
  QXStorage c;
  ASSERT_EQ(Connect(c), 1);
  for (const auto& [doc, text] : docs) EXPECT_EQ(Document(c, static_cast<uint32_t>(doc)), text) << doc;
}

TEST_F(StorageTest, InsertsStopBeforeIdsPassTwentyFourBits) {
  {
    QXStorage s;
    ASSERT_EQ(Connect(s), 1);
  }
  // A sparse index whose next id is the last that a result list can carry.
  std::filesystem::resize_file(zone_ + "/index", 256 + 8ull * (kMaxDocId - 1));
  QXStorage s;
  ASSERT_EQ(Connect(s), 1);
  int id = 0;
  ASSERT_EQ(InsertDD(s, "last", &id), 1);
  EXPECT_EQ(static_cast<uint32_t>(id), kMaxDocId);
  EXPECT_EQ(Document(s, kMaxDocId), "DD:last\r\n");
  EXPECT_EQ(InsertDD(s, "one too many", &id), kStoreErrIdsExhausted);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(s.Count(), kMaxDocId);
}

TEST_F(StorageTest, SortKeysFollowInsertedRecords) {
  QXStorage s;
  ASSERT_EQ(Connect(s), 1);
  const char* names[] = {"b.txt", "c.txt", "a.txt"};
  for (const char* n : names) {
    int id = 0;
    ASSERT_EQ(InsertDD(s, n, &id), 1);
    QXRecBlock records("RData");
    records.AddField("NAME", n);
    records.AddField("SIZE", std::to_string(id * 100));
    ASSERT_EQ(AddRecords(s, std::to_string(id), records), 1);
  }
  ASSERT_EQ(s.Close(), 1);
  EXPECT_EQ(Read("NAME.srec"), "a.txt\r\nb.txt\r\nc.txt\r\n");
  EXPECT_EQ(Read("SIZE.srec"), "0000000100\r\n0000000200\r\n0000000300\r\n");
  EXPECT_FALSE(plat::fileio::FileExists(zone_ + "/TXT.srec"));
  QXStorageIndexAdapter reader(zone_);
  TIDList ids;
  for (uint32_t id : {1u, 2u, 3u}) ids.Add(id);
  ASSERT_EQ(reader.SortIds(ids, "NAME"), 1);
  EXPECT_EQ(ids.Entries(), (std::vector<uint32_t>{3, 1, 2}));
}

// Runs inserts in a child process and kills it at a random moment, again and
// again; afterwards the zone must open, and every document must hold only its
// own records.
TEST_F(StorageTest, KilledRunsNeverMixDocuments) {
  std::mt19937 rng(12345);
  int killed_mid_run = 0;
  for (int round = 0; round < 6; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      QXStorage::MaxChunkSize = 2048;  // many new chunks, to hit their creation too
      QXStorage s;
      if (Connect(s) != 1) _exit(3);
      s.SortIndexes->SaveInterval = std::chrono::milliseconds(0);  // kills land in saves too
      for (int k = 0;; ++k) {
        const std::string token = std::to_string(round) + "-" + std::to_string(k);
        int id = 0;
        if (InsertDD(s, "dd " + token, &id) != 1) _exit(4);
        QXRecBlock records("RData");
        records.AddField("TXT", "txt " + token);
        records.AddField("NAME", "name " + token);
        if (AddRecords(s, std::to_string(id), records) != 1) _exit(5);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 80));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++killed_mid_run;

    QXStorage s;
    ASSERT_EQ(Connect(s), 1) << "round " << round;
    const uint32_t count = s.Count();
    for (uint32_t id = 1; id <= count; ++id) {
      auto set = Select(s, "RData", {{"IDD", std::to_string(id)}});
      ASSERT_NE(set->RData, nullptr);
      ASSERT_GE(set->RData->Count(), 1) << "document " << id;
      const std::string dd = set->RData->Items(0)->Value;
      ASSERT_EQ(set->RData->Items(0)->Name, "DD") << "document " << id;
      const std::string token = dd.substr(3);
      const int n = set->RData->Count();
      EXPECT_TRUE(n == 1 || n == 3) << "document " << id << " has " << n << " records";
      for (const QXRecString* f : *set->RData) {
        const std::string want = f->Name == "DD" ? "dd " : f->Name == "TXT" ? "txt " : "name ";
        EXPECT_EQ(f->Value, want + token) << "document " << id;
      }
      s.ReleaseData(set.get());
    }
    // The saved sort keys are whole and belong to their own documents.
    QXStorageIndex names("NAME", zone_);
    names.Load();
    for (const QXSortKey& key : names.Keys) {
      ASSERT_LE(key.Id, count);
      EXPECT_EQ("DD:dd " + key.Text.substr(5) + "\r\n", Document(s, key.Id).substr(0, key.Text.size() + 3))
          << "key " << key.Text << " of document " << key.Id;
    }
    ASSERT_EQ(InsertDD(s, "dd after-" + std::to_string(round)), 1);
  }
  EXPECT_GT(killed_mid_run, 0);
}

TEST_F(StorageTest, AWriteThatFailsShowsNoBoxOfTheStoresOwn) {
  // A full disk or an I/O error under an insert: the insert fails, and only
  // the caller's words tell why (no "Error in QXStorage::Add" box before
  // them), also where a new chunk file could not be made.
  QXStorage::MaxChunkSize = 700;
  struct Case {
    const char* fault;
    int records;  // of 60 bytes: 6 fill the first chunk, so a new one is made
  };
  const Case cases[] = {{"enospc@1", 1}, {"eioall@1", 1}, {"enospc@1", 6}, {"eioall@1", 6}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + std::to_string(c.records));
    // A store of its own for each case.
    const std::string folder = env_.MakeDir("failing" + std::to_string(n++));
    QXStorage s;
    ASSERT_EQ(s.Connect(("Vendor=Fernwhistle\nName=Fernwhistle\nAlias=" + folder + "/database.ini").c_str()), 1);
    int id = 0;
    ASSERT_EQ(InsertDD(s, "first", &id), 1);
    QXRecBlock records("RData");
    for (int i = 0; i < c.records; ++i) records.AddField("TXT", std::string(60, static_cast<char>('a' + i)));
    setenv("FW_FAULT", c.fault, 1);
    plat::seam::Reload();
    const int r = AddRecords(s, std::to_string(id), records);
    unsetenv("FW_FAULT");
    plat::seam::Reload();
    EXPECT_NE(r, 1);
    EXPECT_TRUE(ui_.boxes.empty()) << ui_.boxes.front().text;
    ui_.boxes.clear();
  }
}
