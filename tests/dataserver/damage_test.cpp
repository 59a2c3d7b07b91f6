// Damaged blocks: short, grown or zeroed files, bad offsets, links that go
// back or round, a block left by a crash; each gives an error status and a report in
// QXDataServerErrors.log, never a hang. Also the 2 GiB limit of a block
// file, re-created block files, and the debug log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "DataSources/QXComDS4/server/Qxserverformat.h"
#include "core/Qxfiles.h"
#include "platform/randomfile.h"
#include "tests/dataserver/ServerFixture.h"

using namespace dstest;
using namespace qxserver;

namespace {

class DataServerDamageTest : public DataServerTest {
 protected:
  // A small block: "ab", "abc" ... below a split node, long posting lists.
  void Build() {
    QXServerParams p;
    p.CircuitLen = 1;
    Conn c(ini_, sa_.get(), &p);
    for (uint32_t id = 1; id <= 40; ++id)
      ASSERT_EQ(c.Insert({id, {{"TXT", "ab abc abd zz" + std::to_string(id % 3)}}}), 1);
  }
  void Rewrite(const char* ext, const std::function<void(std::string&)>& edit) {
    std::string data = Bytes(Block(0, ext));
    edit(data);
    ASSERT_EQ(plat::fileio::WriteFileAtomic(Block(0, ext), data), plat::fileio::IoStatus::Ok);
  }
  // A node or chunk forged with its checks made anew: what the walk itself
  // refuses.
  void Forge(const char* ext, const std::function<void(std::string&)>& edit) {
    Rewrite(ext, edit);
    MakeChecksOf(zone_ + "/Block_0");
  }
  // The chunk offset of the chain at root node c, entry e.
  uint32_t Entry(const std::string& ind, unsigned char c, unsigned e) {
    return DecodeFixed32(ind.data() + RootNodeOffset(c) + 4 * e);
  }
};

void Put32(std::string& s, size_t at, uint32_t v) { EncodeFixed32(s.data() + at, v); }

TEST_F(DataServerDamageTest, DamagedFilesGiveAnErrorAndAReport) {
  Build();
  const std::string ind0 = Bytes(Block(0, "IND")), cnk0 = Bytes(Block(0, "CNK")), sum0 = Bytes(Block(0, "SUM"));
  // The node below root A, entry B (the split chain of AB...).
  const uint32_t node = static_cast<uint32_t>(-static_cast<int32_t>(Entry(ind0, 'A', 'B')));
  ASSERT_GE(node, kFirstChildNode);
  const uint32_t ab = DecodeFixed32(ind0.data() + node + 4 * 32);  // AB itself
  ASSERT_GT(ab, 63u);
  // forged: the checks made anew after the edit (a walk's own guard);
  // else the edit as a disk or another program leaves it.
  struct Case {
    const char* what;
    const char* ext;
    std::function<void(std::string&)> edit;
    const char* report;
    bool forged = false;
  } cases[] = {
      {"chunk file cut at a chunk", "CNK", [](std::string& s) { s.resize(s.size() - 40 * 20); },
       "file sizes differ from those of the last close"},
      {"a posting's byte changed", "CNK", [&](std::string& s) { s[ab + 20] ^= 0x01; }, "the chunk fails its check"},
      {"a node's link changed", "IND", [&](std::string& s) { s[node + 4 * 'C'] ^= 0x40; }, "the node fails its check"},
      {"a chunk's check changed", "SUM", [&](std::string& s) { s[SumOffset(ab, 40) + 3] ^= 0x80; },
       "the chunk fails its check"},
      {"checks file cut", "SUM", [](std::string& s) { s.resize(s.size() - 4); }, "the checks file does not fit"},
      {"checks file missing", "SUM", [](std::string& s) { s = "<remove>"; }, "the checks file is missing"},
      {"checks stamp garbled", "IND", [](std::string& s) { s[kStampOffset + 9] ^= 0x01; }, "the index header is garbled"},
      {"index file zeroed", "IND", [](std::string& s) { s.assign(s.size(), '\0'); },
       "a block file without its header"},
      {"chunk file zeroed", "CNK", [](std::string& s) { s.assign(s.size(), '\0'); },
       "a block file without its header"},
      {"lengths of the last close garbled", "IND", [](std::string& s) { s[kLengthsOffset + 5] ^= 0x10; },
       "the index header is garbled"},
      {"chunk file cut inside a chunk", "CNK", [](std::string& s) { s.resize(s.size() - 7); }, "bad file sizes"},
      {"index file cut", "IND", [](std::string& s) { s.resize(100000); }, "bad file sizes"},
      {"chain link back to itself", "CNK", [&](std::string& s) { Put32(s, ab + kHeadNext, ab); },
       "GetChunk : missing chunk offset", true},
      {"continuation link backwards", "CNK",
       [&](std::string& s) { Put32(s, ab + 36, 64); }, "GetChunk : missing chunk offset", true},
      {"misaligned chunk offset", "IND", [&](std::string& s) { Put32(s, node + 4 * 32, ab + 3); },
       "GetChunk : missing chunk offset", true},
      {"head word longer than its chunk", "CNK", [&](std::string& s) { EncodeFixed16(s.data() + ab + kHeadLength, 30); },
       "GetChunk : missing chunk offset", true},
      {"node linked to itself", "IND", [&](std::string& s) { Put32(s, node + 4 * 'C', static_cast<uint32_t>(-int32_t(node))); },
       "GetIndexBlock", true},
      {"node linked to a root node", "IND",
       [&](std::string& s) { Put32(s, node + 4 * 'C', static_cast<uint32_t>(-int32_t(RootNodeOffset('A')))); },
       "GetIndexBlock", true},
      {"node offset past the file", "IND",
       [&](std::string& s) { Put32(s, RootNodeOffset('A') + 4 * 'B', static_cast<uint32_t>(-int32_t(s.size() + 1024))); },
       "GetIndexBlock", true},
      {"index mark of a writer that is gone", "IND", [](std::string& s) { EncodeDirtyMark(s.data(), true); },
       "not closed completely"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    ASSERT_EQ(plat::fileio::WriteFileAtomic(Block(0, "IND"), ind0), plat::fileio::IoStatus::Ok);
    ASSERT_EQ(plat::fileio::WriteFileAtomic(Block(0, "CNK"), cnk0), plat::fileio::IoStatus::Ok);
    ASSERT_EQ(plat::fileio::WriteFileAtomic(Block(0, "SUM"), sum0), plat::fileio::IoStatus::Ok);
    unlink(ErrorsLog().c_str());
    if (t.forged) {
      Forge(t.ext, t.edit);
    } else {
      Rewrite(t.ext, t.edit);
      if (Bytes(Block(0, t.ext)) == "<remove>") unlink(Block(0, t.ext).c_str());
    }
    {
      Conn c(ini_, sa_.get());
      int worst = 1;
      for (const char* q : {"ab", "abc*", "ab*", "a*", "abd"}) worst = std::max(worst, c.Select("TXT", q, nullptr));
      EXPECT_EQ(worst, kStatusDamaged);
      EXPECT_EQ(c.s->Status, kStatusDamaged);
    }
    const std::string log = Bytes(ErrorsLog());
    EXPECT_NE(log.find(t.report), std::string::npos) << log;
    EXPECT_NE(log.find("Block          : " + zone_ + "/Block_0\r\n"), std::string::npos) << log;
  }
  // A block of an earlier version has no lengths (nor checks stamp) in its
  // header: a chunk file cut at a chunk is found where a walk meets the cut.
  std::string old_ind = ind0;
  std::fill(old_ind.begin() + kStampOffset, old_ind.begin() + kDirtyMarkOffset, '\0');
  ASSERT_EQ(plat::fileio::WriteFileAtomic(Block(0, "IND"), old_ind), plat::fileio::IoStatus::Ok);
  ASSERT_EQ(plat::fileio::WriteFileAtomic(Block(0, "CNK"), cnk0.substr(0, cnk0.size() - 40 * 20)),
            plat::fileio::IoStatus::Ok);
  unlink(ErrorsLog().c_str());
  {
    Conn c(ini_, sa_.get());
    int worst = 1;
    for (const char* q : {"ab", "abc*", "ab*", "a*", "abd"}) worst = std::max(worst, c.Select("TXT", q, nullptr));
    EXPECT_EQ(worst, kStatusDamaged);
  }
  EXPECT_NE(Bytes(ErrorsLog()).find("GetChunk : missing chunk offset"), std::string::npos);
}

// A chunk file longer than the lengths of the last close was grown by a
// writer of an earlier version (which kept neither those lengths nor the
// checks): it is read as it stands, with the same answers and no report,
// and the next writer closes it with its checks made anew.
TEST_F(DataServerDamageTest, AFileGrownByAnEarlierVersionIsReadAsItStands) {
  Build();
  const char* const queries[] = {"ab", "abc*", "ab*", "a*", "abd", "zz1"};
  const auto answers = [&](Conn& c, const char* q, int expected_status) {
    std::vector<std::pair<uint32_t, uint32_t>> v;
    EXPECT_EQ(c.Select("TXT", q, &v), expected_status);
    std::sort(v.begin(), v.end());
    return v;
  };
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> before;
  {
    Conn c(ini_, sa_.get());
    for (const char* q : queries) before.push_back(answers(c, q, 1));
  }
  Rewrite("CNK", [](std::string& s) { s.append(40 * 3, '\0'); });
  {
    Conn c(ini_, sa_.get());
    for (size_t i = 0; i < std::size(queries); ++i) {
      SCOPED_TRACE(queries[i]);
      EXPECT_EQ(answers(c, queries[i], 1), before[i]);
    }
  }
  EXPECT_EQ(Bytes(ErrorsLog()), "<missing>");
  {
    Conn w(ini_, sa_.get());
    ASSERT_EQ(w.Insert({100, {{"TXT", "abd fresh"}}}), 1);
  }
  const std::string ind = Bytes(Block(0, "IND"));
  ChecksStamp stamp;
  ASSERT_EQ(DecodeChecksStamp(ind.data(), stamp), StampState::Valid);
  EXPECT_EQ(stamp.ChunkLength, Bytes(Block(0, "CNK")).size());
  EXPECT_EQ(Bytes(Block(0, "SUM")).size(), SumsLength(stamp.ChunkLength, 40));
  Conn c(ini_, sa_.get());
  EXPECT_EQ(c.Ids("TXT", "fresh"), std::vector<uint32_t>{100});
  EXPECT_EQ(Bytes(ErrorsLog()), "<missing>");
}

TEST_F(DataServerDamageTest, AfterDamageAnIndexingConnectionStoresNothingMore) {
  Build();
  // Every chain of root A points past the chunk file's end (the nodes'
  // checks made anew): the block opens (its sizes are whole) and the first
  // word that meets the damage stops the INSERT.
  Forge("IND", [&](std::string& s) {
    const uint32_t past = static_cast<uint32_t>(64 + 40 * 100000);
    for (unsigned e = 0; e < kNodeEntries; ++e)
      if (static_cast<int32_t>(Entry(s, 'A', e)) > 0) Put32(s, RootNodeOffset('A') + 4 * e, past);
    const uint32_t node = static_cast<uint32_t>(-static_cast<int32_t>(Entry(s, 'A', 'B')));
    for (unsigned e = 0; e < kNodeEntries; ++e)
      if (static_cast<int32_t>(DecodeFixed32(s.data() + node + 4 * e)) > 0) Put32(s, node + 4 * e, past);
  });
  Conn c(ini_, sa_.get());
  EXPECT_EQ(c.Insert({100, {{"TXT", "ab"}}}), kStatusDamaged);
  for (uint32_t id = 101; id < 105; ++id) EXPECT_EQ(c.Insert({id, {{"TXT", "fresh" + std::to_string(id)}}}), kStatusDamaged);
  EXPECT_EQ(c.Ids("TXT", "fresh101"), std::vector<uint32_t>{});
  c.Close();
  EXPECT_NE(Bytes(ErrorsLog()).find("GetChunk : missing chunk offset"), std::string::npos);
  // The block keeps its mark: the next connection reports it as well, and
  // says so to its INSERT.
  unlink(ErrorsLog().c_str());
  Conn d(ini_, sa_.get());
  EXPECT_EQ(d.Insert({200, {{"TXT", "x"}}}), kStatusDamaged);
  d.Close();
  EXPECT_NE(Bytes(ErrorsLog()).find("not closed completely"), std::string::npos);
}

TEST_F(DataServerDamageTest, ACrashWithUnsavedChangesLeavesADamagedBlock) {
  Build();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Indexes with its changes in the caches, then waits to be killed.
    Conn c(ini_, sa_.get());
    for (uint32_t id = 500; id < 600; ++id) c.Insert({id, {{"TXT", "crash words " + std::to_string(id)}}});
    const char b = 1;
    if (write(ready[1], &b, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char b = 0;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  {
    Conn c(ini_, sa_.get());
    EXPECT_EQ(c.Select("TXT", "ab", nullptr), kStatusDamaged);
    EXPECT_EQ(c.Insert({700, {{"TXT", "after"}}}), kStatusDamaged);
  }
  EXPECT_NE(Bytes(ErrorsLog()).find("OpenBlock : block was not closed completely"), std::string::npos);
}

TEST_F(DataServerDamageTest, ABlockFileStopsBelowTwoGigabytes) {
  fwtest::RecordingUi ui;
  {
    Conn c(ini_, sa_.get());
    ASSERT_EQ(c.Insert({1, {{"TXT", "first"}}}), 1);
  }
  // The chunk file grown (sparse) to the last whole chunk below 2 GiB, as
  // a writer leaves it (the lengths of its close in the index header).
  const uint64_t end = 64 + ((kFileLimit - 64) / 40) * 40;
  {
    plat::RandomFile f;
    ASSERT_EQ(f.Open(Block(0, "CNK"), plat::RandomFile::Mode::ReadWrite), plat::fileio::IoStatus::Ok);
    ASSERT_TRUE(f.Truncate(end));
  }
  {
    plat::RandomFile f;
    ASSERT_EQ(f.Open(Block(0, "SUM"), plat::RandomFile::Mode::ReadWrite), plat::fileio::IoStatus::Ok);
    ASSERT_TRUE(f.Truncate(SumsLength(end, 40)));
  }
  Rewrite("IND", [&](std::string& s) {
    EncodeBlockLengths(s.data(), static_cast<uint32_t>(s.size()), static_cast<uint32_t>(end));
    EncodeChecksStamp(s.data(), ChecksStamp{static_cast<uint32_t>(s.size()), static_cast<uint32_t>(end), 40});
  });
  QXServerParams p;
  p.MaxChunkCacheSize = 1 << 20;
  Conn c(ini_, sa_.get(), &p);
  EXPECT_EQ(c.Insert({2, {{"TXT", "second"}}}), kServerNoBlock);
  EXPECT_EQ(c.Insert({3, {{"TXT", "third"}}}), kServerNoBlock);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find("2 GiB"), std::string::npos);
  EXPECT_EQ(c.Ids("TXT", "first"), std::vector<uint32_t>{1});
  c.Close();
  plat::RandomFile f;
  ASSERT_EQ(f.Open(Block(0, "CNK"), plat::RandomFile::Mode::ReadOnly), plat::fileio::IoStatus::Ok);
  EXPECT_EQ(static_cast<uint64_t>(f.Size()), end);
  EXPECT_EQ(Bytes(ErrorsLog()), "<missing>");  // the block is whole, only full
}

TEST_F(DataServerDamageTest, ANewBlockReplacesWhatAnOldFileOfItsNameHeld) {
  env_.WriteFile("zone/Block_0.IND", std::string(1000000, 'x'));
  env_.WriteFile("zone/Block_0.CNK", std::string(5000, 'y'));
  {
    Conn c(ini_, sa_.get());
    ASSERT_EQ(c.Insert({1, {{"TXT", "w"}}}), 1);
  }
  EXPECT_EQ(Bytes(Block(0, "IND")).size(), 262208u);
  EXPECT_EQ(Bytes(Block(0, "CNK")).size(), 64u + 40);
  Conn c(ini_, sa_.get());
  EXPECT_EQ(c.Ids("TXT", "w"), std::vector<uint32_t>{1});
}

TEST_F(DataServerDamageTest, TheDebugLogIsOffByDefaultAndNeverHoldsWords) {
  const std::string log = QXDataServerImpl::DebugLogPath();
  {
    Conn c(ini_, sa_.get(), nullptr, -1, "Fernwhistle");
    ASSERT_EQ(c.Insert({1, {{"TXT", "confidential"}}}), 1);
  }
  EXPECT_EQ(Bytes(log), "<missing>");
  const std::string key = "SOFTWARE\\T\\P\\1\\DataSources\\QXDataServer46";
  ASSERT_EQ(RegWriteInt(kHKLM, key, "DebugFlag", 1), 1);
  ASSERT_EQ(RegWriteInt(kHKLM, key, "SizeWordDef", 32), 1);  // the sizes the block was made with
  ASSERT_EQ(RegWriteInt(kHKLM, key, "ChunkSize", 56), 1);
  {
    Conn c(ini_, sa_.get(), nullptr, -1, "T");
    ASSERT_TRUE(c.s->DebugOn());
    ASSERT_EQ(c.Insert({2, {{"TXT", "confidential"}}}), 1);
    EXPECT_EQ(c.Ids("TXT", "confidential").size(), 2u);
  }
  const std::string text = Bytes(log);
  EXPECT_NE(text.find("QXDataServer: AddWord : <12 bytes #"), std::string::npos) << text.substr(0, 400);
  EXPECT_EQ(text.find("CONFIDENTIAL"), std::string::npos);
  EXPECT_EQ(text.find("confidential"), std::string::npos);
  EXPECT_EQ(plat::path::Parent(log) + "/", GetTempFolder());  // the private folder, not the working folder
}

}  // namespace
