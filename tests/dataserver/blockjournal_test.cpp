// A block file's cache under a journal: changed pages that must leave a
// small cache go out together after one journal sync instead of one sync
// each, and the file still ends as the changes made it (commit) or as it
// was (rollback).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "DataSources/QXComDS4/server/Qxblockfile.h"
#include "DataSources/QXComDS4/server/Qxserverformat.h"
#include "core/Qxjournal.h"
#include "platform/fileio.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr uint32_t kBlockRecord = 1024;
constexpr uint32_t kBlockRecords = 400;

std::string BlockBytes() {
  std::string s(qxserver::kHeaderSize + kBlockRecords * kBlockRecord, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 19);
  return s;
}

std::string ReadBlock(const std::string& path) { return fwtest::TestEnv::ReadFile(path); }

}  // namespace

TEST(BlockFileJournal, ChangedPagesLeaveASmallCacheWithOneSyncPerSpill) {
  struct Case {
    const char* what;
    uint64_t budget;  // cache bytes
    int changes;
    bool commit;
    uint64_t most_syncs;  // of the journal, for the 100 pages of the file
  };
  const Case cases[] = {
      {"cache of four pages, rolled back", 4 * 4096, 600, false, 50},
      {"cache of four pages, committed", 4 * 4096, 600, true, 50},
      {"cache of 32 pages, committed", 32 * 4096, 600, true, 8},
      {"cache that holds the file, committed", 1 << 20, 600, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fwtest::TestEnv env;
    const std::string folder = env.MakeDir("zone");
    const std::string path = folder + "/BLK0.IND";
    const std::string before = BlockBytes();
    ASSERT_EQ(plat::fileio::WriteFileAtomic(path, before), plat::fileio::IoStatus::Ok);

    QXJournal journal(folder, kServerJournal);
    ASSERT_TRUE(journal.Begin(kMasterJournal, 41));
    QXBlockFile b;
    ASSERT_EQ(b.Open(path, plat::RandomFile::Mode::ReadWrite, kBlockRecord), plat::fileio::IoStatus::Ok);
    b.SetJournal(&journal, journal.Slot("BLK0.IND"));
    ASSERT_TRUE(b.StartCache(c.budget));

    // Records changed all over the file, and some appended past its end.
    std::string model = before;
    std::mt19937 rng(7);
    std::set<uint64_t> pages;
    for (int i = 0; i < c.changes; ++i) {
      char* data = nullptr;
      if (i % 10 == 9) {
        data = b.Append();
      } else {
        const uint32_t records = static_cast<uint32_t>((b.End() - qxserver::kHeaderSize) / kBlockRecord);
        const uint32_t offset = qxserver::kHeaderSize + static_cast<uint32_t>(rng() % records) * kBlockRecord;
        data = b.Read(offset) ? b.Data() : nullptr;
      }
      ASSERT_NE(data, nullptr) << i;
      const uint32_t at = b.Offset();
      const std::string mark = "change " + std::to_string(i);
      std::memcpy(data + 16, mark.data(), mark.size());
      ASSERT_TRUE(b.Write());
      if (model.size() < at + kBlockRecord) model.resize(at + kBlockRecord, '\0');
      model.replace(at + 16, mark.size(), mark);
      if (at + kBlockRecord <= before.size()) pages.insert(at / kJournalPage);
    }
    ASSERT_TRUE(b.Flush());
    // One sync before the first spill's writes and one per later spill at
    // most; never one per page that left the cache.
    EXPECT_LE(journal.Syncs(), b.Spills() + 1);
    EXPECT_LE(journal.Syncs(), c.most_syncs) << pages.size() << " pages changed";
    // A small cache did spill (so the bound above was put to the test); one
    // that holds the file never has to.
    if (c.budget < 100 * 4096) EXPECT_GT(b.Spills(), 0u);
    else EXPECT_EQ(b.Spills(), 0u);

    b.Close();
    if (c.commit) {
      ASSERT_TRUE(journal.SyncFiles());
      ASSERT_TRUE(journal.Finish());
      EXPECT_TRUE(ReadBlock(path) == model);
    } else {
      ASSERT_TRUE(journal.Rollback());
      EXPECT_TRUE(ReadBlock(path) == before);
    }
  }
}
