// Compaction: an update leaves the records, postings and phrase filters of
// the documents it deletes and of the old copies of those it stores again in
// the zone's files for good (ids are never handed out twice, and the word
// index's posting lists only grow). A zone that would hold more of them than
// of live data after an update is written anew instead, by the rebuild the
// zone has for damage (RebuildZone: its own walk and a first index run beside
// the zone, swapped in at the end in one transaction of the master journal),
// so its files stay within about twice what its live documents take.
//
// The measure is the record store's: a document's records lie in one
// stretch of the chunk files, so the index file and the chunks' lengths tell
// the live and dead bytes without reading a record (StoreSpace); the word
// index and the phrase filters grow with the same documents.
//
// A compaction never loses a document an update would keep: it is put off
// (the update runs as usual) while a stored document lies below a place the
// walk could not read (an update keeps those), while a network place is
// missing, and when the new build lacks a document the update's walk found
// unchanged (one that could not be read again), or its walk could not read
// a place the update's could.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Qxdblog.h"
#include "core/Qxfiles.h"
#include "core/Storage.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "search/Qxdatamodule.h"
#include "search/Qxholders.h"
#include "search/Qxzonewriter.h"

namespace {

// The bytes of a zone's own files (not those of a folder built beside).
uint64_t ZoneFilesBytes(const std::string& folder) {
  uint64_t total = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (!it->is_regular_file(e)) continue;
    const uintmax_t n = it->file_size(e);
    if (!e) total += n;
  }
  return total;
}

// The stored chain of each active document of the zone on connection conn,
// by id, from one pass over the store; false when the store could not give
// them.
bool ActiveChains(QXDataModule& dm, int conn, std::vector<std::pair<uint32_t, std::string>>& out) {
  out.clear();
  const QXKernelAnswer active_answer = dm.KernelCommand(kKindActiveIds, conn);
  QXSetHolder active(dm, active_answer.Set);
  const QXKernelAnswer chains_answer = dm.KernelCommand(kKindFieldValues, conn, "DD");
  QXSetHolder chains(dm, chains_answer.Set);
  if (!active || active_answer.Status != 1) return false;
  std::vector<bool> is_active;
  size_t count = 0;
  for (QXDataSet* s = active.get(); !s->Eof(); s->Next()) {
    const uint32_t id = s->GetID(s->Row);
    if (id >= is_active.size()) is_active.resize(std::max<size_t>(id + 1, is_active.size() * 2), false);
    is_active[id] = true;
    ++count;
  }
  if (count == 0) return true;
  const QXDataSet* c = chains.get();
  if (!c || chains_answer.Status != 1 || !c->IDs || !c->RData || c->IDs->Count() != c->RData->Count()) return false;
  for (int i = 0; i < c->IDs->Count(); ++i) {
    const uint32_t id = c->IDs->GetID(i);
    const QXRecString* r = c->RData->Items(i);
    if (!r || r->Name != "DD") return false;
    if (id < is_active.size() && is_active[id]) out.emplace_back(id, r->Value);
  }
  // Every active document has its chain.
  return out.size() == count;
}

}  // namespace

bool QXDataModule::CompactInsteadOfUpdate(const std::string& name, QXRecBlock* include, QXRecBlock* exclude,
                                          QXDataSources* config) {
  LastCompaction = Compaction();
  if (!CompactZones || StopRequested.load() || LastFailure.Status || walk_failure_) return false;
  QXDataBase* zone = Zones->Find(name);
  if (!zone || (zone->Flags & kZoneExternal)) return false;
  // What a rebuild that was ended half-way left beside the zone goes (no
  // rebuild runs: this process holds the zone's writer's lock).
  if (const std::string left = plat::path::Join(zone->Folder, kRebuildFolder);
      plat::fileio::DirExists(left) && RemoveZoneFiles(left))
    rmdir(left.c_str());
  // The update deletes the active documents its walk did not find
  // unchanged (their new copies come in their stead): their records join
  // the dead ones. The live ones are taken as they are (a changed document
  // comes back about as large; what is new is not known before it is
  // converted).
  QXStoreSpace space;
  uint64_t leaving = 0;
  if (StoreSpace(zone->Folder, space, [&](uint32_t id, uint64_t bytes) {
        if (!WasSeen(id)) leaving += bytes;
      }) != QR_OK)
    return false;
  LastCompaction.Live = space.Live;
  LastCompaction.Dead = space.Dead + leaving;
  if (LastCompaction.Dead <= LastCompaction.Live) return false;
  LastCompaction.Due = true;

  QXDBLog log(kernel_.get(), name);
  log.Started("Compact");
  log.Write("The zone's records: " + SizeToMbText(LastCompaction.Live) + " of current documents, " +
            SizeToMbText(LastCompaction.Dead) +
            " of deleted and replaced ones (with this update's): the zone is written anew.");
  const auto put_off = [&](const std::string& why) {
    LastCompaction.Why = why;
    log.Write("[Warning] The zone was not compacted: " + why + "; it is updated as it is.");
    log.Ended("Compact");
    return false;
  };
  if (NetMissing) return put_off("a network place is not available");
  // The documents an update keeps: those its walk found unchanged, and
  // those below a place it could not read, which a build anew would lose.
  std::unordered_set<std::string> unchanged, unseen;
  {
    QXConnectionHolder conn(*kernel_, kernel_->Connect(name));
    std::vector<std::pair<uint32_t, std::string>> chains;
    if (!conn || !ActiveChains(*this, conn.get(), chains)) return put_off("its stored documents could not be listed");
    for (const auto& [id, chain] : chains) {
      if (WasSeen(id)) unchanged.insert(chain);
      else if (BelowUnreachablePlace(chain)) return put_off("a place holding some of its documents could not be read");
      else unseen.insert(chain);
    }
  }
  LastCompaction.Before = ZoneFilesBytes(zone->Folder);

  // The rebuild's events reach the windows as the zone's own; its run's
  // end is told once the new zone is in place.
  const QXDataModuleCallback progress = OnProgress, notify = OnNotify;
  const auto renamed = [&name](const QXDataModuleCallback& to) -> QXDataModuleCallback {
    if (!to) return to;
    return [to, name](int code, QXDbStat* stat) {
      if (code == kEventRunEnd) return;
      if (!stat) return to(code, stat);
      QXDbStat shown = *stat;
      shown.Name = name;
      to(code, &shown);
    };
  };
  OnProgress = renamed(progress);
  OnNotify = renamed(notify);
  compacting_ = true;
  const int kept = static_cast<int>(unchanged.size());
  compact_unchanged_ = std::move(unchanged);
  compact_unseen_ = std::move(unseen);
  compact_counts_ = RunCounts();
  compact_places_ = UnreachablePlaces;
  compact_refused_.clear();
  // In place once swapped in, also when a write after the swap's commit
  // point failed (LastFailure says so, as committed).
  const bool built = RebuildZone(name) || rebuild_swapped_;
  compacting_ = false;
  compact_unchanged_.clear();
  compact_unseen_.clear();
  compact_places_.clear();
  OnProgress = progress;
  OnNotify = notify;

  if (built) {
    // Counted as the update would have: what it added, changed and
    // deleted, and what it found unchanged.
    LastRun.Added = compact_counts_.Added;
    LastRun.Changed = compact_counts_.Changed;
    LastRun.Deleted = compact_counts_.Deleted;
    Stat->DocsCount = kept;
    LastCompaction.Done = true;
    LastCompaction.After = ZoneFilesBytes(zone->Folder);
    QXDBLog done(kernel_.get(), name);
    done.Write("The zone was compacted: its files took " + SizeToMbText(LastCompaction.Before) + ", now " +
               SizeToMbText(LastCompaction.After) + " (" + std::to_string(kept + LastRun.Added + LastRun.Changed) + " documents).");
    done.Ended("Compact");
  } else if (StopRequested.load() && !LastFailure.Status) {
    // Stopped: the zone is as it was, nothing of the update done.
    LastRun = RunCounts();
    QXDBLog stopped(kernel_.get(), name);
    stopped.Write("The compaction was stopped: the zone is as it was.");
    stopped.Ended("Compact");
  }
  if (built || StopRequested.load()) {
    Stat->Name = name;
    FireEvent(kEventRunEnd, Stat.get());
    return true;
  }
  // Put off: the update runs as usual, from a walk of its own again (the
  // rebuild's walk took the place of the one before).
  std::string why = compact_refused_;
  // The build beside was undone; the update is yet to come.
  if (why.empty() && LastFailure.Status)
    why = DescribeZoneFailure(LastFailure.Status, name, LastFailure.Detail, QXUndo::None);
  if (why.empty()) why = "it could not be built anew";
  LastFailure = Failure();
  // The failed calls of the build put off are not the update's: a failure
  // of the update names its own file.
  MarkFileFailures();
  RebuildDropped.clear();
  QXDBLog again(kernel_.get(), name);
  again.Write("[Warning] The zone was not compacted: " + why + "; it is updated as it is.");
  again.Ended("Compact");
  LastCompaction.Why = why;
  Preview(kModeUpdate, name, include, exclude, config);
  return false;
}

bool QXDataModule::CompactionWalkWhole() {
  if (NetMissing) {
    compact_refused_ = "a network place is not available";
    return false;
  }
  // Only the places the update's walk could not read either (they hold
  // none of the stored documents).
  for (const auto& place : UnreachablePlaces) {
    if (std::find(compact_places_.begin(), compact_places_.end(), place) != compact_places_.end()) continue;
    compact_refused_ = "place " + place.second + " could not be read";
    return false;
  }
  return true;
}

bool QXDataModule::CompactionBuiltWhole(const std::string& building) {
  QXConnectionHolder conn(*kernel_, kernel_->Connect(building));
  std::vector<std::pair<uint32_t, std::string>> chains;
  if (!conn || !ActiveChains(*this, conn.get(), chains)) {
    compact_refused_ = "the documents built anew could not be listed";
    return false;
  }
  std::unordered_set<std::string> built;
  for (auto& [id, chain] : chains) built.insert(std::move(chain));
  size_t missing = 0;
  for (const std::string& chain : compact_unchanged_) missing += built.count(chain) ? 0 : 1;
  // So are the changed ones the build listed but could not read: the
  // update keeps their stored copies, a build anew would lose them.
  for (const std::string& line : PreviewList) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const std::string chain = line.substr(comma + 1);
    if (compact_unseen_.count(chain) && !built.count(chain)) ++missing;
  }
  if (missing) {
    compact_refused_ = std::to_string(missing) + " of its documents could not be read again";
    return false;
  }
  compact_counts_ = RunCounts();
  for (const std::string& chain : built) {
    if (compact_unchanged_.count(chain)) continue;
    if (compact_unseen_.count(chain)) ++compact_counts_.Changed;
    else ++compact_counts_.Added;
  }
  for (const std::string& chain : compact_unseen_) compact_counts_.Deleted += built.count(chain) ? 0 : 1;
  return true;
}
