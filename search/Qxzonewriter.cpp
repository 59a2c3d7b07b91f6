#include "search/Qxzonewriter.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

#include "core/Qxdatasource.h"
#include "core/Qxkernel.h"
#include "core/Storage.h"
#include "core/Storeview.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/readfail.h"
#include "search/Qxcommands.h"
#include "search/Qxcontainerparts.h"
#include "search/Qxdatamodule.h"
#include "search/Qxphrasefilter.h"

namespace {

constexpr const char* kStorageSource = "Storage";
constexpr const char* kServerSource = "Server";

bool Exists(const std::string& path) { return plat::fileio::FileSize(path) >= 0; }

// The files of a zone's record store and word index that a rebuild
// replaces (database.ini apart), and the tallies of its containers' parts
// (Qxcontainerparts.h), which describe that store.
bool IsRebuiltFile(const std::string& name) {
  if (name == "index" || name == "QXDataServerErrors.log" || name == kStoreErrorsLog || name == QXContainerParts::kFileName ||
      name == phrasefilter::kDataFile || name == phrasefilter::kIndexFile)
    return true;
  auto numbered = [&](std::string_view prefix, std::string_view suffix) {
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      return false;
    for (size_t i = prefix.size(); i < name.size() - suffix.size(); ++i)
      if (name[i] < '0' || name[i] > '9') return false;
    return true;
  };
  auto ends = [&](std::string_view suffix) {
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return numbered("Stor_", ".CNK") || numbered("Block_", ".IND") || numbered("Block_", ".CNK") ||
         numbered("Block_", ".SUM") || numbered("Block_", ".VFY") || ends(".srec") ||
         ends(".sidx");
}

std::set<std::string> RebuiltFiles(const std::string& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string n = it->path().filename().string();
    if (IsRebuiltFile(n)) out.insert(n);
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// QXZoneWriter

QXZoneWriter::QXZoneWriter(QXDataModule& dm, const std::string& folder)
    : dm_(dm), folder_(folder), lock_(folder), master_(folder, kMasterJournal) {
  CommitDocs = dm.CommitDocs;
  CommitMs = dm.CommitMs;
  CommitBytes = dm.CommitBytes;
}

QXZoneWriter::~QXZoneWriter() {
  if (master_.Active()) Rollback(conn_);
  lock_.Release();
}

int QXZoneWriter::Acquire() {
  const int r = lock_.Acquire();
  if (r == QR_OK) store_at_start_ = QXStoreView(folder_, false).ChunksStamp();
  return r;
}

int QXZoneWriter::Modules(int kind, int zone_conn, int* first_failure) {
  const std::string tx = TransactionText(master_.Tx());
  int first = 0;
  const int store = dm_.KernelCommand(kind, zone_conn, kStorageSource, tx).Status;
  if (store != 1) first = store ? store : kStatusWriteFailed;
  if (server_journal_) {
    const int server = dm_.KernelCommand(kind, zone_conn, kServerSource, tx).Status;
    if (server != 1 && !first) first = server ? server : kStatusWriteFailed;
  }
  if (first_failure) *first_failure = first;
  return first ? 0 : 1;
}

int QXZoneWriter::ModuleWriteFailure(int zone_conn) {
  if (!master_.Active()) return 0;
  int failure = 0;
  Modules(kKindJournalPrepare, zone_conn, &failure);
  return IsWriteFailure(failure) ? failure : 0;
}

void QXZoneWriter::Broken() {
  // The disk's state is not known: nothing more is written, and whoever
  // opens the zone next decides from the journals left.
  broken_ = true;
  if (master_.Active()) {
    Modules(kKindJournalAbandon, conn_, nullptr);
    master_.Abandon();
  }
  ReloadStoreZone(folder_);
  lock_.UnlockReaders();
}

int QXZoneWriter::Begin(int zone_conn) {
  if (broken_) return kStatusWriteFailed;
  if (master_.Active()) return 1;
  const int r = lock_.LockReaders();
  if (r != QR_OK) return r;
  const uint64_t tx = NewJournalNumber();
  // The master first, on the disk before any module writes: it names the
  // modules' journals and keeps database.ini.
  if (!master_.Begin(std::string(), tx) || !master_.AddModule(kStoreJournal) || !master_.AddModule(kServerJournal) ||
      !master_.Keep("database.ini", false) || !master_.Sync()) {
    const int e = master_.Error();
    master_.Rollback();
    lock_.UnlockReaders();
    return StatusFromWriteError(e);
  }
  conn_ = zone_conn;
  docs_ = 0;
  bytes_ = 0;
  started_ = std::chrono::steady_clock::now();
  const std::string text = TransactionText(tx);
  const int store = dm_.KernelCommand(kKindJournalBegin, zone_conn, kStorageSource, text).Status;
  server_journal_ = true;
  int server = 1;
  if (store == 1) {
    server = dm_.KernelCommand(kKindJournalBegin, zone_conn, kServerSource, text).Status;
    // A zone without the word index server (or with one that keeps no
    // journal) has only the store to journal.
    if (server == QR_SOURCE_MISSING || server == QR_NOT_ALLOWED) {
      server_journal_ = false;
      server = 1;
    }
  }
  if (store != 1 || server != 1) {
    const int failure = store != 1 ? store : server;
    Rollback(zone_conn);
    return failure ? failure : kStatusWriteFailed;
  }
  return 1;
}

int QXZoneWriter::Step(int zone_conn, bool may_commit) {
  if (!master_.Active()) return 1;
  ++docs_;
  return may_commit ? Between(zone_conn) : 1;
}

int QXZoneWriter::BatchStored(int zone_conn, int64_t bytes) {
  if (!master_.Active()) return 1;
  bytes_ += bytes;
  return bytes_ >= CommitBytes ? Commit(zone_conn) : 1;
}

int QXZoneWriter::Between(int zone_conn) {
  if (!master_.Active()) return 1;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
  if (docs_ >= CommitDocs || (CommitMs > 0 && ms >= CommitMs)) return Commit(zone_conn);
  // A search that waits gets in at this commit rather than at the next due
  // one (a transaction lasts kEarlyCommitMs at least, so that searches one
  // after another still let the run get on: the searches that come
  // meanwhile share the commit).
  if (ms >= kEarlyCommitMs && lock_.ReadersWaiting()) return Commit(zone_conn);
  return 1;
}

int QXZoneWriter::ReplaceFile(const std::string& name, std::string_view data) {
  if (!master_.Active() || broken_) return kStatusWriteFailed;
  if (!master_.Keep(name, false) || !master_.Sync()) return StatusFromWriteError(master_.Error());
  errno = 0;
  if (plat::fileio::WriteFileAtomic(plat::path::Join(folder_, name), data, 0600) != plat::fileio::IoStatus::Ok)
    return StatusFromWriteError(errno ? errno : EIO);
  return 1;
}

int QXZoneWriter::Commit(int zone_conn) {
  if (!master_.Active()) return broken_ ? kStatusWriteFailed : 1;
  int failure = 0;
  if (!Modules(kKindJournalPrepare, zone_conn, &failure)) {
    Rollback(zone_conn);
    return failure;
  }
  // The files both modules made or renamed are in the folder for good.
  if (const int e = plat::fileio::SyncDir(folder_)) {
    Rollback(zone_conn);
    return StatusFromWriteError(e);
  }
  // The commit point.
  if (!master_.Finish()) {
    const int e = master_.Error();
    if (Exists(plat::path::Join(folder_, kMasterJournal))) {
      Rollback(zone_conn);  // still there: nothing is committed
    } else {
      Broken();
    }
    return StatusFromWriteError(e);
  }
  int finished = 0;
  Modules(kKindJournalFinish, zone_conn, &finished);
  lock_.UnlockReaders();
  docs_ = 0;
  bytes_ = 0;
  ++dm_.LastRun.Commits;
  if (finished) {
    // Committed, but a module's journal could not be removed (a device that
    // fails): it is stale now that its master is gone, and whoever opens the
    // zone next removes it. The run ends here with the words for it.
    if (!dm_.LastFailure.Status) {
      std::string left;
      for (const char* j : {kStoreJournal, kServerJournal})
        if (const std::string p = plat::path::Join(folder_, j); Exists(p)) left += (left.empty() ? "" : ", ") + p;
      dm_.NoteFailure(finished, std::string(), left.empty() ? std::string() : left + " could not be removed");
      dm_.LastFailure.AfterCommit = true;
    }
    return finished;
  }
  dm_.MarkFileFailures();
  return 1;
}

int QXZoneWriter::Rollback(int zone_conn) {
  if (!master_.Active()) return broken_ ? kStatusWriteFailed : 1;
  // The word index server runs on the calling thread, so no call given up
  // by the host can still be writing it while it is rolled back; a source
  // that ran on a worker could, and its journal is left for the next opener
  // instead (this process keeps the writer's lock until it ends).
  if (QXConnect* c = TheKernel ? TheKernel->Connections.FindByID(zone_conn) : nullptr) {
    if (c->DataBase && !c->DataBase->ServerName.empty() &&
        !QXDataSourceThread::RunsOnCallingThread(c->DataBase->ServerName)) {
      Broken();
      static std::vector<std::unique_ptr<QXZoneWriterLock>> kept;
      kept.push_back(std::make_unique<QXZoneWriterLock>(folder_));
      return kStatusWriteFailed;
    }
  }
  int failure = 0;
  Modules(kKindJournalRollback, zone_conn, &failure);
  // database.ini goes back once no module journal is left; while one is,
  // the master stays for whoever opens the zone next.
  const bool left = Exists(plat::path::Join(folder_, kStoreJournal)) || Exists(plat::path::Join(folder_, kServerJournal));
  int r = 1;
  if (left) {
    master_.Abandon();
    broken_ = true;
    r = failure ? failure : kStatusWriteFailed;
  } else if (!master_.Rollback()) {
    broken_ = true;
    r = StatusFromWriteError(master_.Error());
  }
  // The store opens its files again, database.ini as it was included.
  ReloadStoreZone(folder_);
  lock_.UnlockReaders();
  docs_ = 0;
  bytes_ = 0;
  return r;
}

int QXZoneWriter::SwapIn(const std::string& built, const std::string& ini, bool* committed) {
  if (committed) *committed = false;
  if (master_.Active() || broken_) return kStatusWriteFailed;
  int r = lock_.LockReaders();
  if (r != QR_OK) return r;
  const std::set<std::string> old_files = RebuiltFiles(folder_), new_files = RebuiltFiles(built);
  std::set<std::string> all = old_files;
  all.insert(new_files.begin(), new_files.end());
  all.insert("database.ini");
  bool ok = master_.Begin(std::string(), NewJournalNumber());
  // Every file that is replaced, removed or added is kept (or its absence
  // noted) before the first change.
  for (const std::string& n : all) ok = ok && master_.Keep(n, false);
  ok = ok && master_.Sync();
  int err = master_.Error();
  if (ok) {
    for (const std::string& n : new_files) {
      if ((err = plat::fileio::RenameFile(plat::path::Join(built, n), plat::path::Join(folder_, n))) != 0) break;
    }
    if (!err)
      for (const std::string& n : old_files)
        if (!new_files.count(n) && (err = plat::fileio::RemoveFile(plat::path::Join(folder_, n))) != 0) break;
    if (!err && plat::fileio::WriteFileAtomic(plat::path::Join(folder_, "database.ini"), ini, 0600) !=
                    plat::fileio::IoStatus::Ok)
      err = errno ? errno : EIO;
    if (!err) err = plat::fileio::SyncDir(folder_);
    ok = !err;
  }
  if (!ok) {
    master_.Rollback();
    lock_.UnlockReaders();
    ReloadStoreZone(folder_);
    return StatusFromWriteError(err ? err : master_.Error());
  }
  if (!master_.Finish()) {
    err = master_.Error();
    if (Exists(plat::path::Join(folder_, kMasterJournal))) {
      master_.Rollback();
    } else {
      // Past the commit point: the new zone is the zone.
      Broken();
      if (committed) *committed = true;
    }
    lock_.UnlockReaders();
    ReloadStoreZone(folder_);
    return StatusFromWriteError(err);
  }
  lock_.UnlockReaders();
  ReloadStoreZone(folder_);
  return 1;
}

// ---------------------------------------------------------------------------
// QXWriterLookups

QXWriterLookups::QXWriterLookups(QXDataModule& dm, int zone_conn) : dm_(dm) {
  // A zone whose server keeps no such state answers QR_NOT_ALLOWED: its
  // lookups go on as they are.
  if (zone_conn && dm_.WriterOfConnection(zone_conn) &&
      dm_.KernelCommand(kKindWriterHeld, zone_conn, kServerSource).Status == 1)
    conn_ = zone_conn;
}

void QXWriterLookups::End() {
  if (conn_) dm_.KernelCommand(kKindWriterReleased, conn_, kServerSource);
  conn_ = 0;
}

// ---------------------------------------------------------------------------
// QXWriterScope

QXWriterScope::QXWriterScope(QXDataModule& dm, const std::string& folder)
    : dm_(dm), folder_(plat::path::Normalize(folder)) {
  writer_ = dm_.WriterOf(folder_);
}

QXWriterScope::~QXWriterScope() {
  if (!own_) return;
  auto& list = dm_.Writers;
  list.erase(std::remove(list.begin(), list.end(), own_.get()), list.end());
  own_.reset();
}

int QXWriterScope::Acquire() {
  if (writer_) return 1;
  auto w = std::make_unique<QXZoneWriter>(dm_, folder_);
  const int r = w->Acquire();
  if (r != QR_OK) return r;
  own_ = std::move(w);
  writer_ = own_.get();
  dm_.Writers.push_back(writer_);
  return 1;
}

// ---------------------------------------------------------------------------

QXUndo ZoneUndoState(const std::string& folder) {
  if (Exists(plat::path::Join(folder, kMasterJournal))) return QXUndo::NotYet;
  if (Exists(plat::path::Join(folder, kStoreJournal)) || Exists(plat::path::Join(folder, kServerJournal)))
    return QXUndo::AtCommitPoint;
  return QXUndo::RolledBack;
}

std::string ReadFailureDetail(int status) {
  if (status != kStatusReadFailed) return std::string();
  std::string path;
  int err = 0;
  plat::readfail::Take(path, err);
  return path;
}

std::string DescribeZoneFailure(int status, const std::string& zone, const std::string& detail, QXUndo state) {
  const std::string z = "zone '" + zone + "'";
  const std::string what = detail.empty() ? std::string() : ": " + detail;
  // Whether the update that failed is undone: a rollback that needed the
  // failing device leaves the journals for the next run or search.
  const std::string undo =
      state == QXUndo::NotYet ? "; the update is not yet rolled back; the next run or search will"
      : state == QXUndo::AtCommitPoint
          ? "; its last commit failed at the end: the next run or search keeps or rolls back that transaction"
      : state == QXUndo::Committed ? "; the documents of the update were committed before"
      : state == QXUndo::None      ? ""
                                   : "; the update was rolled back to its last commit";
  switch (status) {
    case kStatusZoneLocked:
      return z + " is locked by another process (an update is under way); try again later";
    case kStatusZoneBusy:
      return z + " is being updated; try again in a moment";
    case kStatusZoneReadOnly:
      return z + " lies on a read-only file system: it can be searched, but not updated";
    case kStatusZoneInterrupted:
      return "an update of " + z + " was interrupted; open the zone once where its folder is writable";
    case kStatusDiskFull:
      return "the disk of " + z + " is full (no space left on the device)" + what + undo;
    case kStatusWriteFailed:
      return z + " could not be written (an input/output error)" + what + undo;
    case kStatusZoneOrphanFiles:
      if (!detail.empty())
        return "the folder of " + z + " holds a zone of its own (its " + detail +
               ", record store and word index); it is replaced only when asked to";
      return "the folder of " + z +
             " holds a record store and word index without database.ini; they are replaced only when asked to";
    case kStatusZoneDamaged:
      return z + " is damaged" + (detail.empty() ? std::string() : " (" + detail + ")") + "; the zone must be rebuilt";
    case kStatusDamaged:
      return "the word index of " + z + " is damaged" + (detail.empty() ? std::string() : " (" + detail + ")") +
             "; the zone must be rebuilt";
    case kStatusZoneOpenFailed:
      return z + " could not be opened" + what;
    case kStatusReadFailed:
      // detail: the file (ReadFailureDetail); nothing is rebuilt or emptied
      // for it.
      return (detail.empty() ? "a file of " + z : z + ": " + detail) + " cannot be read (input/output error)";
    case kStatusZoneCreateFailed:
      return z + " could not be made: its folder or its database.ini could not be written" + what;
    default:
      return z + ": the operation failed (status " + std::to_string(status) + ")" + what;
  }
}
