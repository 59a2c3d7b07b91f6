// The rollback journal and the zone locks on their own: the journal file's
// layout, a rollback that puts pages, lengths, made and kept files back, a
// torn or stale tail that is ignored, the recovery of a zone from its
// master and module journals, and the writer's and readers' locks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "core/Fixedint.h"
#include "core/Qxjournal.h"
#include "core/Qxzonelock.h"
#include "core/Qxzonestatus.h"
#include "platform/fileio.h"
#include "platform/seam.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const std::string& path) { return fwtest::TestEnv::ReadFile(path); }

void Write(const std::string& path, const std::string& data) {
  ASSERT_EQ(plat::fileio::WriteFileAtomic(path, data), plat::fileio::IoStatus::Ok);
}

// Overwrites bytes of a file in place, as a store does (after BeforeWrite).
void Patch(const std::string& path, uint64_t offset, const std::string& data) {
  plat::RandomFile f;
  ASSERT_EQ(f.Open(path, plat::RandomFile::Mode::ReadWrite), plat::fileio::IoStatus::Ok);
  ASSERT_TRUE(f.WriteAt(offset, data.data(), data.size()));
}

std::string Pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

// A folder with a data file of three and a half pages, a whole file and
// nothing else; the transaction changes all of them.
struct Zone {
  explicit Zone(const fwtest::TestEnv& env) : folder(env.MakeDir("zone")) {
    Write(folder + "/data", Pattern(3 * kJournalPage + 100, 'a'));
    Write(folder + "/whole", "old whole file");
    before_data = Read(folder + "/data");
  }
  // Changes under the journal j: page 1 and the last page overwritten, 9000
  // bytes appended, a file made, the whole file replaced, a new whole file.
  void Change(QXJournal& j) {
    const int slot = j.Slot("data");
    ASSERT_TRUE(j.BeforeWrite(slot, kJournalPage + 10, 20));
    Patch(folder + "/data", kJournalPage + 10, std::string(20, 'X'));
    ASSERT_TRUE(j.BeforeWrite(slot, 3 * kJournalPage + 50, 9050));
    Patch(folder + "/data", 3 * kJournalPage + 50, std::string(9050, 'Y'));
    ASSERT_TRUE(j.BeforeCreate("made"));
    Write(folder + "/made", "made in the transaction");
    ASSERT_TRUE(j.Keep("whole"));
    Write(folder + "/whole", "new whole file");
    ASSERT_TRUE(j.Keep("fresh"));
    Write(folder + "/fresh", "a whole file that was not there");
  }
  void ExpectAsBefore() const {
    EXPECT_EQ(Read(folder + "/data"), before_data);
    EXPECT_EQ(Read(folder + "/whole"), "old whole file");
    EXPECT_FALSE(fs::exists(folder + "/made"));
    EXPECT_FALSE(fs::exists(folder + "/fresh"));
    for (const auto& e : fs::directory_iterator(folder))
      EXPECT_FALSE(IsKeptName(e.path().filename().string())) << e.path();
  }
  std::string folder;
  std::string before_data;
};

}  // namespace

TEST(Journal, FileLayout) {
  fwtest::TestEnv env;
  Zone z(env);
  QXJournal j(z.folder, kStoreJournal);
  ASSERT_TRUE(j.Begin(kMasterJournal, 0x0102030405060708ull));
  const int slot = j.Slot("data");
  ASSERT_TRUE(j.BeforeWrite(slot, kJournalPage + 1, 2));
  const std::string raw = Read(z.folder + "/" + kStoreJournal);
  // Header: magic, salt, transaction, page size, master name.
  ASSERT_GE(raw.size(), kJournalHeaderSize + 2 * kJournalRecordSize + 4 + kJournalPage);
  EXPECT_EQ(raw.substr(0, 8), "FWJRNL01");
  EXPECT_EQ(DecodeFixed64(raw.data() + 16), 0x0102030405060708ull);
  EXPECT_EQ(DecodeFixed32(raw.data() + 24), kJournalPage);
  EXPECT_EQ(DecodeFixed16(raw.data() + 28), 10);
  EXPECT_EQ(raw.substr(32, 10), "master.jnl");
  // First record: the file and its length; second: the page's old bytes.
  const char* r = raw.data() + kJournalHeaderSize;
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(DecodeFixed16(r + 2), 0);
  EXPECT_EQ(DecodeFixed32(r + 4), 4u);
  EXPECT_EQ(DecodeFixed64(r + 8), 3 * kJournalPage + 100);
  EXPECT_EQ(std::string(r + kJournalRecordSize, 4), "data");
  r += kJournalRecordSize + 4;
  EXPECT_EQ(r[0], 2);
  EXPECT_EQ(DecodeFixed32(r + 4), kJournalPage);
  EXPECT_EQ(DecodeFixed64(r + 8), kJournalPage);
  EXPECT_EQ(std::string(r + kJournalRecordSize, kJournalPage), z.before_data.substr(kJournalPage, kJournalPage));

  const QXJournalContents c = ReadJournal(z.folder + "/" + kStoreJournal);
  ASSERT_TRUE(c.Valid);
  EXPECT_EQ(c.Master, kMasterJournal);
  EXPECT_EQ(c.Tx, 0x0102030405060708ull);
  ASSERT_EQ(c.Files.size(), 1u);
  EXPECT_EQ(c.Files[0].Name, "data");
  ASSERT_EQ(c.Pages.size(), 1u);
  EXPECT_EQ(c.Pages[0].Offset, kJournalPage);
  // A page is journaled once per transaction.
  ASSERT_TRUE(j.BeforeWrite(slot, kJournalPage + 100, 2));
  EXPECT_EQ(ReadJournal(z.folder + "/" + kStoreJournal).Pages.size(), 1u);
  EXPECT_TRUE(j.Finish());
  EXPECT_FALSE(fs::exists(z.folder + "/" + kStoreJournal));
  EXPECT_EQ(TransactionText(0x0102030405060708ull), "0102030405060708");
  uint64_t tx = 0;
  EXPECT_TRUE(ParseTransactionText("0102030405060708", tx));
  EXPECT_EQ(tx, 0x0102030405060708ull);
  EXPECT_FALSE(ParseTransactionText("01-2", tx));
}

TEST(Journal, RollbackPutsEverythingBack) {
  fwtest::TestEnv env;
  Zone z(env);
  QXJournal j(z.folder, kStoreJournal);
  ASSERT_TRUE(j.Begin(kMasterJournal, 7));
  z.Change(j);
  ASSERT_NE(Read(z.folder + "/data"), z.before_data);
  ASSERT_TRUE(j.Rollback());
  z.ExpectAsBefore();
  EXPECT_FALSE(fs::exists(z.folder + "/" + kStoreJournal));

  // A commit keeps the changes and drops the journal and the kept files.
  ASSERT_TRUE(j.Begin(kMasterJournal, 8));
  z.Change(j);
  const std::string changed = Read(z.folder + "/data");
  ASSERT_TRUE(j.SyncFiles());
  ASSERT_TRUE(j.Finish());
  EXPECT_EQ(Read(z.folder + "/data"), changed);
  EXPECT_EQ(Read(z.folder + "/whole"), "new whole file");
  for (const auto& e : fs::directory_iterator(z.folder)) EXPECT_FALSE(IsKeptName(e.path().filename().string()));
}

TEST(Journal, TornAndStaleTailsAreIgnored) {
  fwtest::TestEnv env;
  Zone z(env);
  const std::string path = z.folder + "/" + kStoreJournal;
  {
    QXJournal j(z.folder, kStoreJournal);
    ASSERT_TRUE(j.Begin(kMasterJournal, 9));
    const int slot = j.Slot("data");
    ASSERT_TRUE(j.BeforeWrite(slot, 0, 1));
    Patch(z.folder + "/data", 0, "Z");
    ASSERT_TRUE(j.BeforeWrite(slot, 2 * kJournalPage, 1));
    Patch(z.folder + "/data", 2 * kJournalPage, "Z");
    j.Abandon();  // the journal stays, as after a crash
  }
  const std::string whole = Read(path);
  ASSERT_EQ(ReadJournal(path).Pages.size(), 2u);
  struct Case {
    const char* what;
    std::string journal;
    size_t pages;
  } cases[] = {
      {"torn in the last page's bytes", whole.substr(0, whole.size() - 100), 1},
      {"torn in the last record's fields", whole.substr(0, whole.size() - kJournalPage - 10), 1},
      {"last page's bytes changed", whole.substr(0, whole.size() - 1) + char(whole.back() ^ 1), 1},
      {"a header that is not whole", whole.substr(0, 40), 0},
  };
  for (const auto& c : cases) {
    Write(path, c.journal);
    const QXJournalContents r = ReadJournal(path);
    EXPECT_EQ(r.Pages.size(), c.pages) << c.what;
  }
  // A journal cut after its first page puts that page back only.
  Write(path, cases[0].journal);
  ASSERT_EQ(RollbackJournalFile(z.folder, kStoreJournal), 0);
  const std::string data = Read(z.folder + "/data");
  EXPECT_EQ(data[0], z.before_data[0]);
  EXPECT_EQ(data[2 * kJournalPage], 'Z');
  EXPECT_FALSE(fs::exists(path));
}

TEST(Journal, RecoveryFollowsTheMaster) {
  fwtest::TestEnv env;
  struct Case {
    const char* what;
    bool master;         // the master is still there
    bool same_tx;        // and names the module journal's transaction
    bool rolled_back;    // so the changes are undone
  } cases[] = {
      {"unfinished transaction", true, true, true},
      {"committed: the master is gone", false, false, false},
      {"another transaction's master", true, false, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = env.MakeDir("r" + std::to_string(round++));
    Write(folder + "/data", Pattern(2 * kJournalPage, 'k'));
    Write(folder + "/database.ini", "[DataBase]\r\nName=Z\r\n");
    const std::string before = Read(folder + "/data");
    QXJournal master(folder, kMasterJournal), module(folder, kStoreJournal);
    ASSERT_TRUE(master.Begin(std::string(), 100));
    ASSERT_TRUE(master.AddModule(kStoreJournal));
    ASSERT_TRUE(master.Keep("database.ini"));
    ASSERT_TRUE(master.Sync());
    ASSERT_TRUE(module.Begin(kMasterJournal, c.same_tx ? 100 : 101));
    ASSERT_TRUE(module.BeforeWrite(module.Slot("data"), 10, 5));
    Patch(folder + "/data", 10, "CHANG");
    Write(folder + "/database.ini", "[DataBase]\r\nName=Z\r\nDocsCount=5\r\n");
    ASSERT_TRUE(module.Sync());
    if (c.master) master.Abandon();
    else ASSERT_TRUE(master.Finish());
    module.Abandon();
    const std::string after = Read(folder + "/data");
    ASSERT_TRUE(ZoneHasJournals(folder));

    EXPECT_EQ(RecoverZone(folder), 1);
    EXPECT_FALSE(ZoneHasJournals(folder));
    EXPECT_EQ(Read(folder + "/data"), c.rolled_back ? before : after);
    // The master keeps database.ini: it goes back with the master's own
    // rollback, which comes once the modules are done.
    const bool ini_back = c.master;
    EXPECT_EQ(Read(folder + "/database.ini").find("DocsCount") == std::string::npos, ini_back);
    for (const auto& e : fs::directory_iterator(folder)) EXPECT_FALSE(IsKeptName(e.path().filename().string()));
  }
}

// The store journal's witness in the header of "index": after every sync
// of the journal it says how far the journal reached the disk, and the
// commit clears it. A journal found shorter than its witness (cut, zeroed,
// lost) is not rolled back in part: it goes, the witness stays (the zone's
// check then calls the store damaged); a whole one rolls back as before,
// witness and all. A journal the disk cannot read leaves every journal.
TEST(Journal, TheWitnessTellsAJournalThatCannotRollBackWhole) {
  fwtest::TestEnv env;
  const auto witness = [](const std::string& folder, QXJournalWitness& w) {
    const std::string h = Read(folder + "/index");
    return DecodeJournalWitness(h.data(), h.size(), w);
  };
  // Pinned: "JWIT", 0, the transaction, the journal's length on the disk.
  {
    const std::string folder = env.MakeDir("pinned");
    Write(folder + "/index", std::string(256, '\0'));
    QXJournal j(folder, kStoreJournal);
    j.SetWitness("index");
    ASSERT_TRUE(j.Begin(kMasterJournal, 0x1122334455667788ull));
    ASSERT_TRUE(j.BeforeWrite(j.Slot("index"), 256, 8));
    Patch(folder + "/index", 256, "ENTRY000");
    const std::string h = Read(folder + "/index");
    const uint64_t synced = fs::file_size(folder + "/" + kStoreJournal);
    std::string want = "JWIT" + std::string(4, '\0');
    char n[8];
    EncodeFixed64(n, 0x1122334455667788ull);
    want.append(n, 8);
    EncodeFixed64(n, synced);
    want.append(n, 8);
    EXPECT_EQ(h.substr(kJournalWitnessOffset, kJournalWitnessSize), want);
    ASSERT_TRUE(j.ClearWitness());
    ASSERT_TRUE(j.SyncFiles());
    QXJournalWitness w;
    EXPECT_FALSE(witness(folder, w));
    EXPECT_EQ(Read(folder + "/index").substr(kJournalWitnessOffset, kJournalWitnessSize),
              std::string(kJournalWitnessSize, '\0'));
    ASSERT_TRUE(j.Finish());
  }
  struct Case {
    const char* what;
    void (*harm)(const std::string& journal);
    bool rolled_back;
  } cases[] = {
      {"whole", [](const std::string&) {}, true},
      {"cut in half", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) / 2); }, false},
      {"cut to 0", [](const std::string& p) { fs::resize_file(p, 0); }, false},
      {"lost", [](const std::string& p) { fs::remove(p); }, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = env.MakeDir("w" + std::to_string(round++));
    Write(folder + "/index", std::string(256, '\0') + Pattern(2 * kJournalPage, 'i'));
    Write(folder + "/database.ini", "[DataBase]\r\nName=Z\r\n");
    const std::string before = Read(folder + "/index");
    QXJournal master(folder, kMasterJournal), module(folder, kStoreJournal);
    module.SetWitness("index");
    ASSERT_TRUE(master.Begin(std::string(), 200));
    ASSERT_TRUE(master.AddModule(kStoreJournal));
    ASSERT_TRUE(master.Sync());
    ASSERT_TRUE(module.Begin(kMasterJournal, 200));
    // Two pages, each after a sync of its own: the witness follows.
    ASSERT_TRUE(module.BeforeWrite(module.Slot("index"), 300, 5));
    Patch(folder + "/index", 300, "FIRST");
    ASSERT_TRUE(module.BeforeWrite(module.Slot("index"), kJournalPage + 300, 6));
    Patch(folder + "/index", kJournalPage + 300, "SECOND");
    QXJournalWitness w;
    ASSERT_TRUE(witness(folder, w));
    EXPECT_EQ(w.Tx, 200u);
    EXPECT_EQ(w.Length, fs::file_size(folder + "/" + kStoreJournal));
    master.Abandon();
    module.Abandon();
    c.harm(folder + "/" + kStoreJournal);
    EXPECT_EQ(RecoverZone(folder), 1);
    EXPECT_FALSE(ZoneHasJournals(folder));
    if (c.rolled_back) {
      EXPECT_EQ(Read(folder + "/index"), before);
    } else {
      // Not in part: the changes stay, and the witness says so.
      EXPECT_NE(Read(folder + "/index").find("SECOND"), std::string::npos);
      EXPECT_TRUE(witness(folder, w));
    }
  }
  // EIO on reading one journal: nothing is rolled back, every journal
  // stays, and the failure is a read's.
  const std::string folder = env.MakeDir("eio");
  Write(folder + "/index", std::string(256, '\0') + Pattern(kJournalPage, 'e'));
  Write(folder + "/data", Pattern(kJournalPage, 'd'));
  const std::string before_data = Read(folder + "/data");
  QXJournal master(folder, kMasterJournal), store(folder, kStoreJournal), server(folder, kServerJournal);
  store.SetWitness("index");
  ASSERT_TRUE(master.Begin(std::string(), 300));
  ASSERT_TRUE(master.AddModule(kStoreJournal));
  ASSERT_TRUE(master.AddModule(kServerJournal));
  ASSERT_TRUE(master.Sync());
  ASSERT_TRUE(store.Begin(kMasterJournal, 300));
  ASSERT_TRUE(server.Begin(kMasterJournal, 300));
  ASSERT_TRUE(store.BeforeWrite(store.Slot("index"), 300, 5));
  Patch(folder + "/index", 300, "STORE");
  ASSERT_TRUE(server.BeforeWrite(server.Slot("data"), 10, 6));
  Patch(folder + "/data", 10, "SERVER");
  master.Abandon();
  store.Abandon();
  server.Abandon();
  setenv("FW_FAULT", "readeio@store.jnl", 1);
  plat::seam::Reload();
  EXPECT_EQ(RecoverZone(folder), kStatusReadFailed);
  unsetenv("FW_FAULT");
  plat::seam::Reload();
  EXPECT_TRUE(fs::exists(folder + "/" + kStoreJournal));
  EXPECT_TRUE(fs::exists(folder + "/" + kServerJournal));
  EXPECT_TRUE(fs::exists(folder + "/" + kMasterJournal));
  EXPECT_NE(Read(folder + "/data"), before_data);  // the server's journal too waits
  EXPECT_EQ(RecoverZone(folder), 1);
  EXPECT_EQ(Read(folder + "/data"), before_data);
}

TEST(ZoneLocks, OneWriterReadersWaitForItsCommitAndHotJournalsAreUndone) {
  fwtest::TestEnv env;
  const std::string folder = env.MakeDir("zone");
  QXZoneWriterLock writer(folder);
  ASSERT_EQ(writer.Acquire(), 1);
  // A second writer, in this process or another, is refused at once.
  QXZoneWriterLock second(folder);
  EXPECT_EQ(second.Acquire(), kStatusZoneLocked);
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    QXZoneWriterLock other(folder);
    _exit(other.Acquire() == kStatusZoneLocked ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);

  // Readers share the lock between transactions, wait in vain during one.
  {
    QXZoneReadLock a(folder), b(folder);
    EXPECT_EQ(a.Acquire(100), 1);
    EXPECT_EQ(b.Acquire(100), 1);
    EXPECT_EQ(writer.LockReaders(100), kStatusZoneBusy);
  }
  ASSERT_EQ(writer.LockReaders(100), 1);
  QXZoneReadLock reader(folder);
  EXPECT_EQ(reader.Acquire(100), kStatusZoneBusy);
  writer.UnlockReaders();
  EXPECT_EQ(reader.Acquire(100), 1);
  // A writer waiting for a search to end keeps new searches out meanwhile,
  // so that searches one after another cannot keep it out.
  {
    std::thread w([&] { EXPECT_EQ(writer.LockReaders(2000), 1); });
    // Until the writer waits: it holds the pending lock (another open of
    // the file cannot share it then).
    plat::fileio::LockFile probe;
    ASSERT_EQ(probe.Open(folder + "/pending.lock"), plat::fileio::IoStatus::Ok);
    bool waiting = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !waiting && std::chrono::steady_clock::now() < until;) {
      waiting = !probe.TryLock(false);
      probe.Unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(waiting);
    QXZoneReadLock late(folder);
    EXPECT_EQ(late.Acquire(100), kStatusZoneBusy);
    reader.Release();
    w.join();
    writer.UnlockReaders();
  }
  reader.Release();

  // A journal left with no writer is rolled back by the next reader.
  Write(folder + "/data", Pattern(kJournalPage, 'q'));
  const std::string before = Read(folder + "/data");
  {
    QXJournal master(folder, kMasterJournal), module(folder, kStoreJournal);
    ASSERT_TRUE(master.Begin(std::string(), 5));
    ASSERT_TRUE(master.AddModule(kStoreJournal));
    ASSERT_TRUE(master.Sync());
    ASSERT_TRUE(module.Begin(kMasterJournal, 5));
    ASSERT_TRUE(module.BeforeWrite(module.Slot("data"), 0, 3));
    Patch(folder + "/data", 0, "BAD");
    master.Abandon();
    module.Abandon();
  }
  // While the writer's lock is held, the journal is its writer's: the
  // reader does not touch it and is told the zone is busy.
  EXPECT_EQ(reader.Acquire(100), kStatusZoneBusy);
  EXPECT_TRUE(ZoneHasJournals(folder));
  writer.Release();
  EXPECT_EQ(reader.Acquire(1000), 1);
  EXPECT_FALSE(ZoneHasJournals(folder));
  EXPECT_EQ(Read(folder + "/data"), before);
}

// A run killed inside an atomic write (its temporary file written, not yet
// renamed over the file) leaves ".<name>.XXXXXX" in the zone folder; the
// next writer removes those of the zone's own files, and nothing else: not
// a file of another name, another form or another kind, nor one being
// written under its file's lock (a search writing its damage report).
TEST(ZoneLocks, TheNextWriterRemovesWhatInterruptedAtomicWritesLeft) {
  fwtest::TestEnv env;
  const std::string folder = env.MakeDir("zone");
  Write(folder + "/database.ini", "[DataBase]\nName=Z\n");
  // Killed at the rename, after the write of the temporary file (syncs do
  // not count for exit@N).
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("FW_FAULT", "exit@2", 1);
    plat::seam::Reload();
    plat::fileio::WriteFileAtomic(folder + "/database.ini", "[DataBase]\nName=New\n");
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == plat::seam::kExitCode) << st;
  const auto names = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  };
  std::string killed;
  for (const std::string& n : names())
    if (n.rfind(".database.ini.", 0) == 0) killed = n;
  ASSERT_FALSE(killed.empty()) << "the killed write left no temporary file";
  const std::vector<std::string> left = {".Stor_0.CNK.lRtMLJ", ".NAME.sidx.new.zM8sKQ", ".database.ini.prev.Ogfb6w",
                                         ".index.a1B2c3", "Block_0.VFY.update"};
  const std::vector<std::string> others = {".notes.txt.Ab12Cd", "database.ini.Ab12Cd", ".database.ini.Ab12",
                                           ".database.ini.Ab12C-", "Stor_0.CNK", "notes.txt", "Block_0.VFY"};
  for (const std::string& n : left) Write(folder + "/" + n, "half");
  for (const std::string& n : others) Write(folder + "/" + n, "kept");
  fs::create_directory(folder + "/.index.Qw12Er");
  // A damage report being written by a search, under its lock.
  Write(folder + "/.QXDataServerErrors.log.Zz99Yy", "GetChunk");
  auto report_lock = std::make_unique<plat::fileio::FileLock>(folder + "/QXDataServerErrors.log");
  ASSERT_EQ(report_lock->status(), plat::fileio::IoStatus::Ok);

  {
    QXZoneWriterLock writer(folder);
    ASSERT_EQ(writer.Acquire(), 1);
  }
  const std::set<std::string> now = names();
  EXPECT_FALSE(now.count(killed));
  for (const std::string& n : left) EXPECT_FALSE(now.count(n)) << n;
  for (const std::string& n : others) EXPECT_TRUE(now.count(n)) << n;
  EXPECT_TRUE(fs::is_directory(folder + "/.index.Qw12Er"));
  EXPECT_TRUE(now.count(".QXDataServerErrors.log.Zz99Yy"));
  EXPECT_EQ(Read(folder + "/database.ini"), "[DataBase]\nName=Z\n");
  // Once its writer is done with it (here: gone), the next writer removes it.
  report_lock.reset();
  {
    QXZoneWriterLock writer(folder);
    ASSERT_EQ(writer.Acquire(), 1);
  }
  EXPECT_FALSE(names().count(".QXDataServerErrors.log.Zz99Yy"));
}
