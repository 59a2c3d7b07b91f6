// QXDataModule: the one object through which the user interface drives the
// index engine. It owns the kernel, the settings' data-source configuration
// and the CPU throttle; it creates and drops zones, keeps their place lists
// and statistics, runs the fixed kernel commands of its command table,
// reports progress to two callbacks and carries the user's stop request into
// long data-source calls.
//
// Everything runs on the user-interface thread. Message processing inside a
// run (KernelIdle, the walks) may run handlers of the program; a zone
// operation asked for from such a handler while another one runs is
// refused, never nested.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Qxdatabase.h"
#include "core/Qxdblog.h"
#include "core/Qxidlist.h"
#include "core/Qxkernel.h"
#include "core/Qxlog.h"
#include "core/Qxtext.h"
#include "core/Qxzonelock.h"
#include "search/Qxcommands.h"
#include "search/Qxcontainerparts.h"
#include "search/Qxdsconfig.h"
#include "search/Qxspill.h"
#include "search/Qxtexts.h"
#include "search/Qxthrottle.h"

class QXListAhead;
class QXDataModule;
class QXZoneWriter;
class QXQueryProxy;
class QXQueryWord;
class QXSubjectArea;
class QXStoreView;
class QXCachePrefetch;
namespace phrasefilter {
class Reader;
}

// The kernel the data module made; every kernel call of the search side
// goes through it.
extern QXKernel* TheKernel;
// The one data module; the program sets it right after construction.
extern QXDataModule* TheDataModule;
// The user's stop request: set by stop buttons, by closing the program and
// by a run that met an exception; cleared before a run starts.
extern std::atomic<bool> StopRequested;
// Switched on by the command-line switches "/DEBUG_FAILED_FILES" and
// "/DEBUG_DESCLIST".
extern bool DebugFailedFiles;
extern bool DebugDescList;

// Events handed to OnProgress and OnNotify.
inline constexpr int kEventZoneCreated = 1;
inline constexpr int kEventZoneDropped = 2;
inline constexpr int kEventPreviewStart = 3;
inline constexpr int kEventPreviewEnd = 4;
inline constexpr int kEventPreviewProgress = 5;
inline constexpr int kEventRunStart = 6;
inline constexpr int kEventRunEnd = 7;
inline constexpr int kEventRunProgress = 8;

// Run modes.
inline constexpr int kModeIdle = 0;
inline constexpr int kModePreviewNew = 1;
inline constexpr int kModeCreate = 2;
inline constexpr int kModeUpdate = 3;
inline constexpr int kModeWizardUpdate = 6;

// Answers of CheckPathReachable: values of this test alone, never a status
// (they are compared by name only, never stored, printed or passed on).
enum QXReachAnswer : int { QR_PATH_OK, QR_NET_MISSING, QR_PATH_ERROR };

// (code, statistics): an event of the data module. The statistics belong to
// the caller and are valid during the call only.
using QXDataModuleCallback = std::function<void(int code, QXDbStat* stat)>;
// (position, text) -> 1 to go on; the results browser answers QR_CANCELLED.
using QXSearchProgress = std::function<int(int position, const std::string& text)>;
// The text a search's progress callback gets while the search waits for a
// zone that is being updated (every 10 ms, the position the milliseconds
// waited): the callback lets messages run and may stop the wait.
inline constexpr const char* kSearchWaitsForZone = "ZoneBusy";
// The readers' lock's wait that calls a search's progress callback (none
// without one).
QXZoneWait SearchZoneWait(const QXSearchProgress& callback);
using QXDataSetList = std::vector<QXDataSet*>;

// The folder new zones go to while the settings name none ("DBPath"):
// $XDG_DATA_HOME/fernwhistle/zones, for the program and fwtool alike.
std::string DefaultZonesFolder();

// The files of the data module's diagnostics, in the user's state folder
// (plat::path::StateDir()): the installation folder may be read-only.
std::string FailedFilesLogPath();
std::string DataModuleLogPath();
std::string DescListPath();
// One line in FailedFiles.log ("date time  text") while DebugFailedFiles is
// set; a file that cannot be opened loses the line.
void AppendFailedFile(const std::string& text);

// Whether a place can be reached (network places are tested): a
// QXReachAnswer.
int CheckPathReachable(const std::string& path);
// The documents folder's own place: the file-system source lists it as a
// root of its own, named by the folder's name ("Documents"), and a place
// below it as that name and the rest of the path. PlaceFolder gives a
// file-system place as the folder it names (the documents root's form made
// whole, trailing "/" off); other places as they stand. SamePlace: one
// folder, whichever form each names it in. OtherPlaceForm: the other form of
// a file-system place at or below the documents folder, else empty.
std::string PlaceFolder(const std::string& source, const std::string& path);
bool SamePlace(const std::string& source, const std::string& a, const std::string& b);
std::string OtherPlaceForm(const std::string& source, const std::string& path);
// Index of the first descriptor with that source (Name) and a path (Title)
// that is the same place, -1 when none.
int FindDescriptor(const QXRecBlock& block, const std::string& source, const std::string& path);

class QXDataModule {
 public:
  // config: the name=value lines the kernel reads (DefaultKernelConfig()).
  // Without cpu_sampler there is no Workload (no thread sampling the CPU
  // load each second): for a run that only searches, which never throttles.
  explicit QXDataModule(const std::string& config, bool cpu_sampler = true);
  ~QXDataModule();
  QXDataModule(const QXDataModule&) = delete;
  QXDataModule& operator=(const QXDataModule&) = delete;

  // --- Zones
  // An empty folder means AppDBPath. False for an unknown subject area,
  // when the kernel refuses, or when refused as a nested call. A folder that
  // holds a zone (its database.ini, the kept copy of it, a record store or a
  // word index) is never emptied: it is refused (LastFailure
  // kStatusZoneOrphanFiles) unless replace is set, and AdoptZone can list
  // the zone it holds instead. The zone's folder is made first and its
  // writer's lock held while the zone is made in it, with its types (when
  // given) and places (when given, written with the copy kept of the
  // settings): a second creation of the same zone at the same time, in this
  // process or another, is refused (kStatusZoneLocked), and one that comes
  // later finds the zone. False, with LastFailure (AfterCommit: the zone is
  // made and listed), when the types or places could not be written.
  bool CreateBase(const std::string& name, const std::string& folder, const std::string& title,
                  const std::string& server, const std::string& subject_area, bool replace = false,
                  const QXRecBlock* include = nullptr, const QXRecBlock* exclude = nullptr,
                  QXDataSources* types = nullptr);
  // Lists again the zone that the folder name under folder (empty:
  // AppDBPath) holds, with its own settings and index, when it is a zone of
  // that name whose settings are known (from its database.ini or their
  // kept copy), under the folder's writer's lock. An update then brings it
  // up to date (or rebuilds it when it is damaged). With places given, only
  // a zone over the same places (the same set of them) is listed: a zone
  // over others is left as it is (kOtherPlaces, its places in kept_places).
  enum class Adopted { kListed, kNoZone, kListedMeanwhile, kOtherPlaces, kFailed };
  Adopted AdoptZone(const std::string& name, const std::string& folder, const QXRecBlock* include = nullptr,
                    std::vector<std::string>* kept_places = nullptr);
  // The folder CreateBase makes for the zone name under folder (empty:
  // AppDBPath), or one named by the name's own bytes as folders of older
  // zones are, where only that one is there.
  std::string ZoneFolderFor(const std::string& name, const std::string& folder) const;
  // 1 when the zone was dropped, else 0.
  int DropBase(const std::string& name);
  // Takes in the zones other processes made or dropped since (the
  // registry's zone list), while nothing runs here; answers how many
  // changed (QXKernel::ReloadZoneList).
  int ReloadZoneList();
  // The zone's own statistics (owned by the zone); null for an unknown zone.
  QXDbStat* GetZoneInfo(const std::string& name) const;
  // The zone's flag word (kZoneExternal ... of core/Qxdatabase.h); 0 for an
  // unknown zone. Every window and the search steps ask here.
  int ZoneFlags(const std::string& name) const;
  // Writes the run's statistics into the zone's database.ini: 1, or the
  // status of the failed write (also LastFailure, naming the file).
  int SaveZoneStatistics(const std::string& name, const QXDbStat& stat);
  // Writes the zone's database.ini as the zone now holds it (its schedule,
  // title, settings) under the zone's writer lock; false, with LastFailure
  // saying why, when another process writes the zone or the write fails.
  bool SaveZoneSettings(const std::string& name);
  // Keeps a copy of the zone's database.ini beside it while it is whole
  // (ZoneSettingsToKeep), inside writer's open transaction when given: 1,
  // or the status of the failed write (also LastFailure).
  int KeepSettings(const std::string& name, QXZoneWriter* writer = nullptr);
  // Copies of the zone's place lists and its folder; 0 for an unknown zone.
  int GetZoneDescriptors(const std::string& name, QXRecBlock& include, QXRecBlock& exclude,
                         std::string& folder) const;
  // Replaces the zone's place lists and writes its database.ini; 0 for an
  // unknown zone, a nested call or a failed write. text is not used.
  int SetZoneDescriptors(const std::string& name, const QXRecBlock& include, const QXRecBlock& exclude,
                         const std::string& text);
  // The zone's hint from a format with three "%s": zone name, places (each
  // "  " + path + "\n"), last update. An unknown zone gives its name, a zone
  // without places the empty text.
  std::string FormatZoneHint(const std::string& name, const std::string& format) const;
  // Re-reads the settings' data-source configuration.
  int ReloadDataSources();

  // --- Events, idle callback, throttle
  // OnProgress, then OnNotify, each when set.
  void FireEvent(int code, QXDbStat* stat);
  // The kernel's progress callback: lets pending messages run, then answers
  // QR_IDLE_STOP (103) when StopRequested is set, else 1.
  int KernelIdle(int32_t start, int32_t code, int32_t counter, int32_t now);
  // After each document of a run: pause under critical load when the
  // throttle is on (GoBackground: 50 ms, and never longer than the run
  // worked since its last pause, ThrottlePause), or note that the load
  // went down.
  void GoBackground(QXLog* log);
  void GoForeground(QXLog* log);
  // Lets pending messages of the program run (marked as outside code, so a
  // zone operation they ask for is refused while one runs). An open
  // transaction of this module's writers is committed first: a search that
  // a message starts on this thread would otherwise wait for a commit that
  // only this thread can make. A failed commit is kept in pump_failure_.
  // Nothing happens (here or in PumpWindowMessages) while pumping is held
  // (PumpHold: between the stored documents of one message), nor from a
  // failed store until the run has rolled back (a set freed there ends its
  // source's wrapper, whose last word calls here).
  void PumpMessages();
  // The windows' pump (PumpWindowMessages, winbase/Qxpump.h): PumpMessages
  // with the messages run by run (Qt's event loop) instead of the host's.
  // A window's handler of a run's events runs for every document: while a
  // transaction of this module is open, messages run (after a commit) at
  // most once per kWindowPumpMs and the calls between return at once, so
  // the run commits for the windows at most that often; outside a
  // transaction they run at every call. A commit costs 100-200 ms on a
  // loaded machine: an index run of 6,000 texts that let messages run every
  // 100 ms took 1.3-1.5 x as long as one without windows, every 500 ms
  // 1.1-1.2 x (bench/HISTORY.md); the windows repaint and take input twice
  // a second while a transaction is open.
  void PumpWindowMessages(const std::function<void()>& run);
  static constexpr int kWindowPumpMs = 500;
  // True while a transaction of this module's writers is open.
  bool InTransaction() const;
  // Holds PumpMessages and PumpWindowMessages for its lifetime.
  class PumpHold {
   public:
    explicit PumpHold(QXDataModule& dm) : dm_(dm), was_(dm.pump_held_) { dm_.pump_held_ = true; }
    ~PumpHold() { dm_.pump_held_ = was_; }
    PumpHold(const PumpHold&) = delete;
    PumpHold& operator=(const PumpHold&) = delete;

   private:
    QXDataModule& dm_;
    bool was_;
  };
  // The status of a commit that PumpMessages made and that failed (0:
  // none), taken once: the run under way ends with it.
  int TakePumpFailure() { return std::exchange(pump_failure_, 0); }

  // --- Command table (kinds in Qxcommands.h)
  // Runs one kind with up to three values, each bound to its place, on the
  // given connection. SELECT kinds answer the data set (owned by the kernel
  // until FreeResult) and the connection's status; the other kinds the
  // status. Connection 0 or a kind not in the table: nothing runs.
  QXKernelAnswer KernelCommand(int kind, int connection, const std::string& a1 = std::string(),
                               const std::string& a2 = std::string(), const std::string& a3 = std::string());
  // The same on another kernel (a run's fetching kernel, QXFetchAhead).
  static QXKernelAnswer KernelCommandOn(QXKernel& kernel, int kind, int connection, const std::string& a1 = std::string(),
                                        const std::string& a2 = std::string(), const std::string& a3 = std::string());
  // Closes the set's kernel handle; nothing for null.
  void FreeResult(QXDataSet* set);
  // The places of a source below path, of the types listed (kKindListPlaces),
  // read whole over a kernel connection of the data module's own; empty when
  // the kernel gives no answer. The windows' way to the zone places.
  struct PlaceRow {
    std::string Desc, Type, Data1, Data2;
  };
  std::vector<PlaceRow> ListPlaces(const std::string& source, const std::string& types, const std::string& path);
  // FreeResult for every set, last first; the list is left as it is.
  void FreeResults(const QXDataSetList& sets);

  // --- Indexing runs (Qxindexing.cpp)
  bool UpdateZone(const std::string& name);
  // True when the zone's word index reported damage ("QXDataServerErrors.log"
  // in its folder).
  bool HasServerErrors(const std::string& name) const;
  // True when the zone's record store reported damage ("QXStorageErrors.log",
  // from a search or a run that met it).
  bool HasStoreErrors(const std::string& name) const;
  // Whether the zone's files are what its commits left (database.ini, the
  // record store deep, the damage reports of both modules): QR_OK,
  // kStatusZoneDamaged or kStatusDamaged with why in words, kStatusReadFailed
  // with why the file the disk cannot read, kStatusZoneOpenFailed for a
  // database.ini that cannot be read.
  int CheckZone(const std::string& name, std::string& why) const;
  // What an update checks before its walk (the caller holds the zone's
  // writer lock): the ids committed, CheckZone, and every block of the word
  // index (every node and chunk of a checked one). QR_OK, or the status
  // (and why in words) that ends the update: damage makes "zone index"
  // rebuild the zone.
  int CheckBeforeUpdate(const std::string& name, std::string& why);
  // True when the zone must be rebuilt: its word index reported damage, its
  // record store's index holds fewer ids than were committed, a file of its
  // store is missing or cut short, or its database.ini is damaged or lost
  // (ZoneDamage says which).
  bool NeedsRebuild(const std::string& name) const;
  // What is damaged in the zone's database.ini or record store, in words
  // ("database.ini ends in the middle of a line", "the record store's
  // Stor_0.CNK is empty"); empty when nothing is.
  std::string ZoneDamage(const std::string& name) const;
  // True when the zone's settings are known well enough to rebuild it: its
  // database.ini is whole, or the kept copy of it is.
  bool CanRebuild(const std::string& name) const;
  // Damage of a zone's settings (text, its database.ini) that their form
  // does not show (DescribeIniDamage): a place whose data source is none the
  // configuration knows ("QXFiles" changed), where the whole copy kept of
  // them (in folder) names no such source. Words that follow the file's
  // name; empty when there is none, or no copy to mend it from (a plug-in
  // no longer installed: its places are not read, as before).
  std::string PlaceSourceDamage(const std::string& folder, std::string_view text) const;
  // Builds the zone's record store and word index anew beside the old ones
  // (in the zone folder's ".rebuild"), keeping its places, data-source
  // configuration, title and schedule, and swaps them in at the end in one
  // transaction: the old zone answers searches until then, and a run that
  // dies half-way leaves it as it was. False when that fails.
  bool RebuildZone(const std::string& name);
  // True when the zone was built with other word-breaker settings than its
  // subject area's dictionary has now (its stored words were cut another
  // way), or, with nothing recorded, when it holds documents already. A
  // zone with nothing recorded and nothing stored records the dictionary.
  bool DictionaryChanged(const std::string& name);
  // Records the zone's dictionary as the one it is built with.
  bool RecordDictionary(const std::string& name);
  int Preview(int mode, const std::string& name, QXRecBlock* include, QXRecBlock* exclude, QXDataSources* config);
  // An update's preview reads the zone's files and the places' folders ahead
  // on a few threads while it walks (QXCachePrefetch); only what the cache
  // holds changes.
  bool PrefetchOnUpdate = true;
  int IndexZone(int mode, const std::string& name, QXRecBlock* include, QXRecBlock* exclude, QXDataSources* config);
  int ProcessSearchZone(int mode, const std::string& name, QXRecBlock* include, QXRecBlock* exclude,
                        QXDataSources* config);
  int PreviewDir(int kernel_conn, int zone_conn, QXRecString* desc, QXRecBlock* exclude, QXDataSources* config);
  // Walks desc and stores what it finds; the run's log (when given) gets a
  // line for every document stored or left out, as an index run's does.
  int ProcessDesc(int kernel_conn, int zone_conn, QXRecString* desc, QXRecBlock* exclude, QXDataSources* config,
                  QXDBLog* log = nullptr);
  int DocExists(int zone_conn, const std::string& sign);
  QXDataSet* GetFile(int kernel_conn, const std::string& chain, QXDataSources* config);
  // GetFile on the given kernel's connection (the answer is that kernel's).
  // Reads only the data sources' configuration and StopRequested of the
  // module, so it may run on another thread during a run.
  QXDataSet* GetFileOn(QXKernel& kernel, int kernel_conn, const std::string& chain);
  // Stores a fetched document (its chain, records, words and sign) in the
  // zone's open transaction; id is its new id, 0 when the set holds nothing
  // to store. Answers QR_OK; QR_FAILED when it could not be stored (in a
  // run LastFailure names it, and the run ends rolled back to its last
  // commit; alone, nothing of it stays); another status for a failed write,
  // which ends the run rolled back.
  int InsertDocument(int kernel_conn, int zone_conn, const std::string& chain, const std::string& sign,
                     QXDataSet* set, int& id);
  // Fetches the document of chain and stores it: InsertDocument's answer;
  // id 0 when it could not be fetched.
  int IndexFile(int kernel_conn, int zone_conn, const std::string& sign, const std::string& chain,
                QXDataSources* config, int& id);
  // DocExists that also compares the stored chain, so two documents whose
  // signs agree (same size and time elsewhere) are never taken for one.
  int DocExists(int zone_conn, const std::string& sign, const std::string& chain);

  // --- Search (Qxsearchrun.cpp)
  // zone_conn: a connection to the proxy's zone that the caller holds
  // under the zone's readers' lock; 0 makes the run take both itself.
  int RunSearch(QXQueryProxy* proxy, int flag, const QXSearchProgress& callback, int zone_conn = 0);
  // Helper threads that checked phrases beside the calling thread in the
  // last search (0: the calling thread alone).
  size_t PhraseHelpersRan = 0;
  void Actualize(const std::string& zone, TIDList& ids, const QXSearchProgress& callback);
  // Actualize on a zone connection the caller holds: QR_OK, or why the
  // store could not tell which are active (kStatusZoneDamaged,
  // kStatusReadFailed).
  int ActualizeOn(int zone_conn, TIDList& ids, const QXSearchProgress& callback);
  // QR_OK, or why a stored text could not be read (kStatusZoneDamaged,
  // kStatusReadFailed).
  int VerifyPhrases(int zone_conn, QXSubjectArea* subject_area, QXQueryProxy* proxy,
                    const QXSearchProgress& callback);
  // QR_OK, or why the sort index cannot be used (kStatusZoneDamaged,
  // kStatusReadFailed).
  int SelectRange(const std::string& zone, QXQueryWord* word);
  // Sorts through the field's sort index; one that is not what its last
  // save wrote is not used: the ids are sorted by their stored values
  // instead, and the answer says why (kStatusZoneDamaged,
  // kStatusReadFailed; QR_OK else).
  int SortByIndex(const std::string& zone, TIDList& ids, const std::string& field, bool descending);
  // Whether the field's sort index is what its last save wrote (QR_OK), for
  // a search that is to sort by it.
  int CheckSortIndex(const std::string& zone, const std::string& field);
  void SortByFieldValues(const std::string& zone, TIDList& ids, const std::string& field, bool descending,
                         const QXSearchProgress& callback);
  void DeleteDocument(int zone_conn, int id);
  int GetDocumentFile(const std::string& zone, int id, std::string& path, QXDataSetList& sets);

  // --- Nesting guard
  // Held by every operation that creates, drops, changes or runs a zone.
  // Refused() is true when the operation was asked for from outside code
  // (a pumped message or an event handler) while another one runs; the
  // operation then returns its failure answer at once. A run's own nested
  // operations (an update's preview and index run) are allowed.
  class ZoneOperation {
   public:
    explicit ZoneOperation(QXDataModule& dm);
    ~ZoneOperation();
    ZoneOperation(const ZoneOperation&) = delete;
    ZoneOperation& operator=(const ZoneOperation&) = delete;
    bool Refused() const { return refused_; }

   private:
    QXDataModule& dm_;
    bool refused_;
  };
  bool Busy() const { return running_.load() > 0; }

  // --- Zone writers and transactions (Qxzonewriter.h)
  // The writer an operation holds on the zone in folder; null when none.
  QXZoneWriter* WriterOf(const std::string& folder) const;
  // The writer of the zone that a zone connection opened; null when none.
  QXZoneWriter* WriterOfConnection(int zone_conn) const;
  // Writers held by the operations under way (QXWriterScope keeps it).
  std::vector<QXZoneWriter*> Writers;
  // A run commits after this many documents or milliseconds, at the end of
  // the batch that brings its transaction to CommitBytes of converted text,
  // and at its end. Documents are fetched (converted) in batches of
  // BatchBytes of text at most (a larger document is a batch of its own),
  // outside any transaction while none is open.
  // A commit rewrites every page of the word index that its transaction
  // changed and journals their old bytes, so commits far apart write far
  // less; batches stay small for the memory they hold, and a waiting search
  // makes the writer commit early anyway. The environment value
  // FW_COMMIT_EVERY=<documents> (for tests) sets the count and turns the
  // time off, so runs commit at the same places every time.
  int CommitDocs = 5000;
  int CommitMs = 10000;
  int64_t CommitBytes = int64_t{32} << 20;
  int64_t BatchBytes = int64_t{2} << 20;
  // A message's documents are stored together once its last one is
  // fetched; meanwhile the converted text of those fetched beyond this many
  // bytes waits in a spill file on the disk (QXSpill), not in memory, and
  // each is read back just before it is stored: a message of 16 parts of
  // 30 MiB holds about one part in memory, not all of them. Most messages
  // (text and attachments below 8 MiB) never touch the disk.
  int64_t MessageHoldBytes = int64_t{8} << 20;
  // An index run of FetchAheadFrom documents or more converts them on
  // FetchAheadThreads threads (each with a kernel of its own) ahead of the
  // storing, at most FetchAheadBytes of converted text beyond the next ones
  // (QXFetchAhead). 0 threads: by the processors the process may use, 1 on
  // one, 2 on up to four (two beat one also on two processors: a
  // conversion waits for its file now and then), else 3.
  // The preview of a zone that holds no documents yet lists the parts of
  // the message files of each folder it walks ahead, on as many threads as
  // an index run converts on (QXListAhead), ListAheadCount of them beyond
  // the row the walk is at.
  bool ListAhead = true;
  int ListAheadCount = 32;
  // Listings the last walk took from those made ahead.
  int64_t ListingsTakenAhead = 0;
  bool FetchAhead = true;
  int FetchAheadFrom = 16;
  int FetchAheadThreads = 0;
  // FetchAheadThreads, or the number by the processors.
  int AheadThreads() const;
  int64_t FetchAheadBytes = int64_t{4} << 20;
  // Why the last zone operation failed: a zone status of Qxstatus.h
  // (kStatusZoneLocked ..., or kStatusZoneOpenFailed) and the zone; Status
  // 0 when it did not fail. DescribeZoneFailure (Qxzonewriter.h) words it.
  struct Failure {
    int Status = 0;
    std::string Zone;
    // What failed or is damaged, in words: the file whose write failed, the
    // damage found; may be empty. (Whether a failed write is rolled back
    // the zone's journals tell once the operation has ended: ZoneUndoState.)
    std::string Detail;
    // The write failed after the operation's last commit.
    bool AfterCommit = false;
  };
  Failure LastFailure;
  // After RebuildZone from the copy kept of a damaged database.ini: what
  // the damaged file held that the copy lacks and the rebuilt zone does not
  // have (SettingsMissingFrom); also in the zone's log. Empty otherwise.
  std::vector<std::string> RebuildDropped;
  // What the last update that walked its places did about the dead data in
  // the zone's files (the records, postings and phrase filters of deleted
  // documents and of the old copies of changed ones, which no update takes
  // out): when the zone would hold more of them than of live data after the
  // update, the update writes it anew through RebuildZone instead
  // (Qxcompact.cpp). Due: it was so; Done: the zone was written anew; Why:
  // why it was put off to a later update (a place or a document that could
  // not be read, a failed write beside the zone), and the update ran as
  // usual. Live and Dead: the record store's bytes as the update would leave
  // them, Dead counting the copies it replaces; Before and After: the zone's
  // files before and after the compaction.
  struct Compaction {
    bool Due = false;
    bool Done = false;
    std::string Why;
    uint64_t Live = 0;
    uint64_t Dead = 0;
    uint64_t Before = 0;
    uint64_t After = 0;
  };
  Compaction LastCompaction;
  // Off: updates never compact (for a word index that is no files of the
  // zone's, such as a test's stand-in in memory, which a build beside the
  // zone cannot replace).
  bool CompactZones = true;
  // Notes the first failure of an operation. A failed write without a
  // detail is told by the file call of this thread that failed first since
  // the operation began or last committed (plat::fileio::FailedCall), when
  // it failed the same way.
  void NoteFailure(int status, const std::string& zone, const std::string& detail = std::string());
  // The same for a failed write of the file at path: told by the file call
  // that failed (the file itself, or a journal's write before it), else as
  // "<path> could not be written".
  void NoteWriteFailure(int status, const std::string& zone, const std::string& path);
  // What failed before now is no cause of a failure to come (a commit went
  // through after it).
  void MarkFileFailures();

  // --- Fields
  // What the last index run did, for reports: documents stored for the
  // first time, stored again because they changed, deleted because they are
  // gone, and failed to fetch or store.
  struct RunCounts {
    int Added = 0;
    int Changed = 0;
    int Deleted = 0;
    int Failed = 0;
    int Commits = 0;  // transactions committed
    int Spilled = 0;  // documents whose converted text waited in the spill file
    // What the run's build of the phrase filters has to say (damaged
    // entries made anew; a file of them that could not be read or written:
    // no failure of the run, which loses nothing), also in the zone's log;
    // empty when nothing.
    std::string PhraseFilters;
  };
  RunCounts LastRun;
  // Places (source and path) that could not be listed during the last walk:
  // nothing stored below them is deleted as absent.
  std::vector<std::pair<std::string, std::string>> UnreachablePlaces;
  // The zone's places the last walk read (source and path), and whether one
  // of them could not be read at all (its folder is gone, or its path or
  // source in database.ini no longer names it): then nothing stored below
  // none of the places read is deleted either (it may be that place's, under
  // the path it had).
  std::vector<std::pair<std::string, std::string>> PlacesRead;
  bool PlaceUnread = false;
  // Folders (and containers) whose listing failed during the last walk.
  std::vector<std::string> FailedListings;
  // Documents that could not be read during the last run, each as its path
  // and why (the first kMaxFailedDocuments; LastRun.Failed counts them all).
  std::vector<std::string> FailedDocuments;
  static constexpr size_t kMaxFailedDocuments = 1000;
  // Places the last walk went to (reachable ones), and those of them whose
  // own listing failed: when that is every one, the run read nothing at all.
  int PlacesWalked = 0;
  int PlacesNotRead = 0;
  bool NothingRead() const { return PlacesWalked > 0 && PlacesNotRead == PlacesWalked; }
  // Documents still to index after the last walk: sign + "," + chain.
  QXStrings PreviewList;
  // The size the walk listed each of them with (as its statistics counted
  // it): what the index run counts for it, so a run's sizes are the walk's.
  std::vector<int64_t> PreviewSizes;
  // Ids of stored documents the current update has seen.
  TIDList SeenIds;
  // QXDataModule.log while DebugDescList was set at construction.
  std::unique_ptr<QXLog> Log;
  // Length to which document signs are cut: the MaxWordLen of the zone's
  // subject area. Starts with the default subject area's, so a preview of a
  // zone that does not exist yet never cuts signs to nothing.
  int KeyLength = 0;
  std::string Config;
  QXDataModuleCallback OnProgress;
  QXDataModuleCallback OnNotify;
  std::unique_ptr<QXDbStat> Stat;
  int Mode = kModeIdle;
  bool NetMissing = false;
  std::unique_ptr<QXWorkload> Workload;
  bool ThrottleEnabled = false;
  // When the last throttle pause ended (GoBackground).
  std::chrono::steady_clock::time_point LastPauseEnd{};
  QXDataBases* Zones = nullptr;
  QXSubjectAreaAdapter* SubjectAreas = nullptr;
  std::unique_ptr<QXDataSources> DataSources;
  // The language texts (the program installs its lookup; built-in English
  // texts until then).
  QXTextLookup LookupText = DefaultLookupText;

 private:
  // RunSearch on a connection to zone held under its readers' lock; nested
  // runs (expansions, the words of a phrase) share it.
  int RunSearchOn(int zone_conn, QXDataBase* zone, QXQueryProxy* proxy, int flag, const QXSearchProgress& callback);
  // The steps of RunSearchOn. An external zone's server answers the whole
  // query text; its status is the run's.
  int SearchWholeText(int zone_conn, QXQueryProxy* proxy, const std::string& default_rec,
                      const QXSearchProgress& callback);
  // An EX word (or any word without a field under AutoExpand): a nested run
  // over the subject area's "Ex" fields, kept as a sub-proxy; the word is
  // ignored when the nested run ignores it.
  int ExpandWord(int zone_conn, QXDataBase* zone, QXSubjectArea* area, QXQueryProxy* proxy, QXQueryWord* w,
                 int flag, const QXSearchProgress& callback);
  // A plain word's ids from the word index, active ones only. A word the
  // index does not hold becomes Ignored with QR_OK; else the lookup's status.
  int LookUpWord(int zone_conn, QXQueryWord* w, const QXSearchProgress& callback);
  // A phrase's candidates: the documents holding all its words.
  int FindPhraseCandidates(int zone_conn, QXDataBase* zone, QXSubjectArea* area, QXQueryProxy* proxy,
                           QXQueryWord* w, int flag, const QXSearchProgress& callback);
  // Whether one of document id's stored texts of the phrase's field holds
  // it, read through the kernel (where the store cannot be mapped).
  // status: why the field could not be read (QR_OK when it could).
  bool PhraseInStoredField(int zone_conn, QXSubjectArea* area, QXQueryProxy* proxy, const QXQueryWord* w,
                           uint32_t id, int& status);
  // The phrase check of the entries todo of w's IDs on the stored texts in
  // place, on all usable processors: keep[j] becomes whether entry j holds
  // the phrase. checked counts on for the callback (every 10 candidates,
  // "Fulltext"); false when it asked to stop, and the entries not checked
  // by then keep their 1. Every text of the field a document holds is
  // checked, each alone. With proxy->NotePhraseHits, w->HitAt gets the
  // offset of the first hit in each first text found to hold the phrase.
  bool CheckPhraseTexts(const QXStoreView& view, const phrasefilter::Reader* filter, QXSubjectArea* area,
                        QXQueryProxy* proxy, QXQueryWord* w, const std::vector<size_t>& todo,
                        std::vector<char>& keep, const QXSearchProgress& callback, int& checked);
  // SeenIds without a linear search per document.
  void MarkSeen(uint32_t id);
  bool WasSeen(uint32_t id) const { return id < seen_bits_.size() && seen_bits_[id]; }
  void ClearSeen();
  // The walks (Qxindexing.cpp). Each step answers QR_OK to go on, or the
  // status that ends the run (see InsertDocument).
  struct WalkScope;
  struct WalkFolder;
  // Lists desc and walks what it holds, depth folders or containers deep.
  int Walk(const WalkScope& w, const QXRecString* desc, int depth);
  // The types a listing of desc asks for.
  std::string ListingTypes(const QXRecString* desc, QXDataSources* config) const;
  // One row of a listing: a folder walked, a document taken, a container
  // taken and walked.
  int WalkRow(const WalkScope& w, const WalkFolder& folder, QXDataSet* set);
  int WalkContainer(const WalkScope& w, const WalkFolder& folder, QXDataSet* set, const std::string& d,
                    const std::string& type, const std::string& handler_name);
  // The walk of a container's parts through its container source.
  int WalkContainerParts(const WalkScope& w, const WalkFolder& folder, const std::string& d,
                         const std::string& container, bool attachments_only);
  // A pause under CPU load after each document.
  void Throttle();
  // What TakeDocument saw of a document: its chain and sign (empty when its
  // source's masks left it out), whether it is stored unchanged, and the
  // status of storing it.
  struct TakenDocument {
    std::string Chain;
    std::string Sign;
    bool Unchanged = false;
    int Status = 1;
  };
  // One document row of a walk (its path d, reached through chain prefix +
  // source + hop_path; its size and time texts): counted, recognised when
  // stored already, else listed and, in a walk that indexes, stored.
  TakenDocument TakeDocument(const WalkScope& w, const std::string& prefix, const std::string& source,
                             const std::string& d, const std::string& hop_path, const std::string& size_text,
                             const std::string& time_text);
  // A new or changed document of a walk that indexes: fetched, and stored
  // with the batch it joins.
  int StoreWalkedDocument(const WalkScope& w, const std::string& sign, const std::string& chain);
  bool IsActive(int zone_conn, uint32_t id);
  // The stored chain of a document; empty when it has none.
  std::string StoredChain(int zone_conn, uint32_t id);
  // The stored SIZE of a document; 0 when it has none.
  int64_t StoredSize(int zone_conn, uint32_t id);
  // Why a source could not list a place: its "Error" in tbDDExtraInfo for
  // the place's chain; empty when it does not say.
  std::string ListingFailure(int kernel_conn, const QXRecString& desc);
  // Why source could not give the document at path (its "Error" in
  // tbDDExtraInfo, else the words of the command's status).
  static std::string SourceFailure(QXKernel& kernel, int kernel_conn, const std::string& source,
                                   const std::string& path, int status);
  // A fetch that failed keeps its reason by chain (fetching threads note it,
  // AddFetched takes it).
  void NoteFetchFailure(const std::string& chain, const std::string& why);
  std::string TakeFetchFailure(const std::string& chain);
  std::mutex fetch_failures_mu_;
  std::map<std::string, std::string> fetch_failures_;

  // The steps of the runs (Qxindexing.cpp).
  // What every walk starts from: statistics, lists and seen ids cleared, the
  // data-source configuration read again.
  void StartWalk(const std::string& name);
  void StartPrefetch(QXCachePrefetch& prefetch, const std::string& zone_folder, const QXRecBlock* include,
                     const QXRecBlock* exclude);
  // QR_OK, or the zone's failure that ended the walk (walk_failure_).
  int PreviewPlace(int kernel_conn, int zone_conn, QXRecString* d, QXRecBlock* exclude, QXDataSources* config,
                   QXDBLog& log);
  // Notes a command's status when it says the zone cannot be trusted
  // (IsZoneFailure): the walk ends with the first such; true when it did.
  bool ZoneFailed(int status);
  int walk_failure_ = 0;
  int ProcessPlace(int kernel_conn, int zone_conn, QXRecString* d, QXRecBlock* exclude, QXDataSources* config,
                   QXDBLog& log);
  void StartIndexRun(bool update, const std::string& name, QXDBLog& log);
  // Fetches and stores each document of PreviewList, in batches.
  int IndexPreviewList(int kernel_conn, int zone_conn, QXZoneWriter* writer, QXDataSources* config, QXDBLog& log);
  // Before an update stores anything: DeleteAbsentEntries, which sorts out
  // what its first transaction deletes.
  int DeleteAbsentBeforeRun(int zone_conn, bool update);
  // After a run that stopped: the stored copies of the changed documents it
  // did not store (kept as they were) count as documents of the zone.
  void CountKeptCopies(int zone_conn);
  // Deletes the gone documents (gone_), one step each.
  int DeleteGone(int zone_conn, QXZoneWriter* writer);

  // Documents are fetched (converted) outside any transaction and kept in
  // memory in a batch; the batch is stored in a transaction of its own, so
  // that searches are locked out only while documents are stored, not while
  // they are converted. A document's stored copies that it replaces are
  // deleted in the same transaction, just before it is stored.
  // The documents of one message (a message file's own document, its parts
  // and what lies below them) come one after another and are stored, and
  // their stored copies replaced, in one transaction.
  struct FetchedDocument {
    std::string Sign;
    std::string Chain;
    std::string Key;             // of its message (MessageKey in Qxindexing.cpp)
    QXDataSet* Set = nullptr;    // null: it could not be fetched
    std::string Why;             // why it could not be
    std::vector<uint32_t> Old;   // the stored copies it replaces
    int Number = 0;              // fetched as the run's Number-th changed document
    int64_t Bytes = 0;           // converted text
    bool Spilled = false;        // its answer waits in spill_ (Set null)
    QXSpillPlace Place;
  };
  // Fetches the document of chain into the batch; count: the run's
  // statistics count it (an index run's list; a walk counted it already),
  // with listed_size when the walk gave one, else the record's SIZE.
  void FetchDocument(int kernel_conn, const std::string& sign, const std::string& chain, QXDataSources* config,
                     bool count, int64_t listed_size = -1);
  // Puts a fetched document's set (null: it could not be fetched; a kernel
  // handle of this module's) into the batch; ms and bytes: what fetching it
  // took and gave. A document whose fetch a stop cut short is left out, with
  // the documents of its message before it: their stored copies stay.
  void AddFetched(const std::string& sign, const std::string& chain, QXDataSet* set, int32_t ms, int64_t bytes,
                  bool count, int64_t listed_size = -1);
  // The batch is due to be stored: CommitDocs documents, CommitMs since
  // its first one, or BatchBytes of converted text.
  bool FetchedDue() const;
  // Deletes what is gone (the first time), stores the batch and commits it
  // (the last batch of a run is committed by the run's last commit); a
  // step's status (see InsertDocument). The documents of the message named
  // open_key_ at the batch's end stay for the next batch; with last they
  // are left out (a stop cut their message short).
  int StoreFetched(int zone_conn, QXZoneWriter* writer, QXDBLog* log, bool last);
  // Frees the batch without storing it.
  void DropFetched();
  // The documents of the batch from `from` on (the message still open, two
  // documents at least) hold more than MessageHoldBytes of converted text
  // in memory: each goes to the spill file (one that cannot stays in
  // memory).
  void SpillOpenMessage(size_t from);
  // A spilled document's answer back in memory, as a set of this module's
  // kernel (f.Set); false, with f.Why, when it cannot be read back.
  bool TakeBackSpilled(FetchedDocument& f);
  QXSpill spill_;
  // A run that ended with status: a failed write rolls back to the last
  // commit and becomes LastFailure.
  void EndStoppedRun(int status, QXZoneWriter* writer, int zone_conn, const std::string& name);
  // Makes the phrase filters of the zone's documents that have none
  // (Qxphrasefilter.h), after a run's last commit, under the writer's
  // lock; a failure is logged.
  void BuildPhraseFilters(const std::string& name, QXDBLog& log);
  // After an update's walk (Qxcompact.cpp): when the zone would hold more
  // dead than live data after the update, it is written anew instead
  // (RebuildZone, its own walk and a first index run beside the zone, then
  // swapped in), provided both walks read every place and the new build
  // every document. True when that did the update's work (the zone was
  // compacted, or the user stopped it: nothing changed); false when the
  // update goes on (IndexZone), its walk done again when the compaction's
  // walk replaced it.
  bool CompactInsteadOfUpdate(const std::string& name, QXRecBlock* include, QXRecBlock* exclude,
                              QXDataSources* config);
  // For RebuildZone while it compacts (compacting_): its walk could read
  // every place the update's walk could (compact_places_: those it could
  // not), and the zone it built (named building) holds every document the
  // update's walk found unchanged (their chains, compact_unchanged_); false,
  // with why not in compact_refused_.
  bool CompactionWalkWhole();
  bool CompactionBuiltWhole(const std::string& building);
  bool compacting_ = false;
  // Whether the last RebuildZone put the zone it built in place (also when
  // a write after the swap's commit point failed and it answered false).
  bool rebuild_swapped_ = false;
  std::unordered_set<std::string> compact_unchanged_;
  // The chains of the stored documents the update's walk did not find
  // unchanged (changed or gone), and what the build beside did against the
  // zone as an update would count it (added, changed, deleted).
  std::unordered_set<std::string> compact_unseen_;
  RunCounts compact_counts_;
  std::vector<std::pair<std::string, std::string>> compact_places_;
  std::string compact_refused_;
  // The last commit, with the statistics; false, with LastFailure, when the
  // run failed or the commit fails.
  // with_tallies: this run's tallies of container parts go into the zone
  // with the same commit.
  bool CommitRunEnd(QXZoneWriter* writer, int zone_conn, const std::string& name, QXDBLog& log,
                    bool with_tallies = false);
  // A container file stored unchanged (key: QXContainerParts::Key) whose
  // parts, listed by source under its path, the last run tallied and the
  // store holds all of: its parts are taken as seen without listing it.
  // False when it must be listed.
  bool TakeStoredParts(int zone_conn, uint64_t key, const std::string& source, const std::string& path, int event);
  // The one pass over the stored chains that groups the active parts by
  // their containers.
  void LoadStoredParts(int zone_conn);
  // The digest of what a container's listing depends on besides the file.
  uint64_t ContainerListingDigest(QXDataSources* config, QXRecBlock* exclude) const;
  bool BelowUnreachablePlace(const std::string& chain) const;
  // The stored documents the walk did not see: the old copies of listed
  // documents go to replaced_ (deleted with their new copies), the
  // documents of changed messages that the new listing lacks to gone_with_
  // (deleted with the message's new documents), the rest are gone and go
  // to gone_ (deleted first by the run's first transaction; deleted: how
  // many), except below a place that could not be listed, or all of them
  // when a network place was missing.
  int DeleteAbsentEntries(int zone_conn, int& deleted);
  std::vector<bool> seen_bits_;
  // Listing rows the walks have seen (a place that shows none is taken for
  // an unmounted disk's empty mount point).
  int64_t rows_seen_ = 0;
  // The folders this walk listed, by source and file identity: a folder
  // reached again (through a second spelling of a place, a link, a place
  // inside another) is not listed twice, so its files are stored once.
  std::set<std::tuple<std::string, uint64_t, uint64_t>> walked_folders_;
  int64_t folders_walked_again_ = 0;
  // The parts of the message files of a folder a first walk lists ahead
  // (ListAhead; null while none runs), and which of the folder's rows they
  // are: the row, the container source, the listing's types and title.
  std::unique_ptr<QXListAhead> list_ahead_;
  struct AheadListing {
    int row;
    std::string source, types, title;
  };
  std::vector<AheadListing> AheadListings(const WalkScope& w, QXDataSet* set);
  // True when desc names a folder of the file system this walk listed
  // already (and notes it as listed when not); local tells whether the
  // folder lies on a local file system (plat::path::IsLocalDevice).
  bool FolderWalkedBefore(const QXRecString* desc, bool& local);
  // Chains stored by the current index run.
  std::vector<std::string> stored_chains_;
  // The batch of fetched documents, its converted bytes and when its first
  // document was fetched.
  std::vector<FetchedDocument> fetched_;
  int pump_failure_ = 0;  // see PumpMessages
  void PumpMessagesWith(const std::function<void()>& run);
  std::chrono::steady_clock::time_point last_pump_;  // see PumpWindowMessages
  bool pump_held_ = false;     // see PumpHold
  bool rolling_back_ = false;  // a store failed; EndStoppedRun rolls it back
  int64_t fetched_bytes_ = 0;
  std::chrono::steady_clock::time_point fetched_since_;
  // The stored copies of the documents an update lists again (changed), by
  // chain.
  std::unordered_map<std::string, std::vector<uint32_t>> replaced_;
  // The stored documents of gone files, for the first transaction, with the
  // key of their message (MessageKey), one message after another.
  std::vector<std::pair<std::string, uint32_t>> gone_;
  // The stored documents of changed messages that their new listing lacks,
  // by message key: deleted with the message's first new document.
  std::unordered_map<std::string, std::vector<uint32_t>> gone_with_;
  // The message whose documents the batch may still get more of (empty:
  // none); see StoreFetched.
  std::string open_key_;
  // Absent entries (gone documents, stored copies replaced) the run deleted.
  int absent_deleted_ = 0;
  // Stored copies of changed documents whose new ones a stop left out.
  std::vector<uint32_t> kept_old_;
  // The parts of container files: the last run's tallies, this run's, and
  // the stored parts by container.
  QXContainerParts container_parts_;
  // DocExists answers from the one pass over the stored chains (a preview's
  // walk, under which the store does not change).
  bool chains_from_pass_ = false;

  std::unique_ptr<QXKernel> kernel_;
  // Zone operations in progress, and calls out to the program's code in
  // progress (pumped messages, event handlers).
  std::atomic<int> running_{0};
  std::atomic<int> outside_{0};
  uint64_t file_failure_mark_ = 0;  // plat::fileio::FailureMark, NoteFailure
};
