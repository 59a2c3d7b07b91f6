// Search zones: QXDataBase is one zone folder with its database.ini, its
// statistics (QXDbStat), and, while open, its two data sources ("Storage" for
// document records, "Server" for the word index). A zone only ever creates
// and deletes its own files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Qxdatasource.h"
#include "core/Qxobject.h"
#include "core/Qxstatus.h"
#include "core/Qxtext.h"
#include "core/Recs.h"

// The sub-folder of a zone folder in which a rebuild makes the new store and
// word index.
inline constexpr const char* kRebuildFolder = ".rebuild";
// The copy of a zone's database.ini kept beside it, as it was when last
// found whole: a zone whose database.ini is lost or damaged is rebuilt with
// the settings (places, types, subject area) this copy holds.
inline constexpr const char* kKeptSettingsFile = "database.ini.prev";

// Bits of a zone's flag word (QXDataBase::Flags, "Flags" of database.ini).
// An external zone is answered by another search (the desktop-search
// bridge): its results come unranked, in that search's order, and sort by
// their fetched field values.
inline constexpr int kZoneExternal = 0x1;
// Only New and Stop are offered; documents are not deleted from it.
inline constexpr int kZoneReadOnly = 0x2;
// Its results carry no relevance.
inline constexpr int kZoneNoRelevance = 0x4;

struct QXDbKind {
  const char* ServerName;
  const char* StorageName;
  int Kind;
};
std::string GetStorageName(const std::string& server);
int GetKindNumber(const std::string& server);

struct QXDbStat {
  std::string Name;
  std::string Path;
  int32_t DocsCount = 0;
  int64_t DocsSize = 0;
  int32_t ChangedDocsCount = 0;
  int64_t ChangedDocsSize = 0;
  std::string TimeShedule;
  QXDateTime TimeLastUpdate = 0;
  int32_t Processed = 0;
  std::string Current;
  int64_t ProcessedSize = 0;
  int64_t IndexSize = 0;
  void Clear();
};

// A zone name a folder can carry: not empty, not "." or "..", no "/" and no
// control characters.
bool IsValidZoneName(const std::string& name);
// The name of a new zone's folder: the zone's name (Windows-1251, as its
// records keep it) as a UTF-8 file name. A zone already made keeps the
// folder its entry in the zone list names, whatever its bytes.
std::string ZoneFolderName(const std::string& name);
// The zone name a folder's name gives (the reverse of ZoneFolderName; a
// folder of an older zone, named in the name's own bytes, as it is).
std::string ZoneNameOfFolder(const std::string& folder);
// The files a zone writes into its folder (database.ini, the record store,
// the word index, logs, journals, and their lock, kept and temporary files).
bool IsZoneFileName(const std::string& name);
// True when folder holds a zone: its database.ini, the kept copy of it, or
// a record store or word index.
bool FolderHoldsZone(const std::string& folder);
// Removes what atomic writes that were cut short (a run killed in the middle
// of one) left directly in a zone folder: the temporary files
// ".<name>.XXXXXX" of the zone's own file names (and "Block_<n>.VFY.update"),
// nothing else. One whose file is being written under its lock
// ("<name>.lock" held, as the INI engine and the word index's damage report
// hold it) stays. For the holder of the zone's writer's lock; a removal that
// fails is left for the next run, without a word. Answers the number
// removed.
int RemoveInterruptedWrites(const std::string& folder);
// Whether a name is one of those leftovers.
bool IsInterruptedWriteName(const std::string& name);
// Deletes the zone's own files directly in folder (nothing else); false at
// the first one that cannot be deleted. keep_locks leaves the lock files
// (whoever holds one holds it on that file).
bool RemoveZoneFiles(const std::string& folder, bool keep_locks = false);

// Why the text of a database.ini cannot be used as it stands, as words that
// follow the file's name ("ends in the middle of a line"); empty when it is
// whole: every line an INI line, [DataBase] naming the zone and its subject
// area, the list of its places there, every list holding the items its
// Count names, every data source of the type selection with its lists, and
// a zone that stored documents with its chunk list (and, for the file, its
// block list once the folder holds a block file). The last line may lack
// its line end (editors save so) when it is whole: a section header with
// its "]", a setting with its "=", and a value of the form its key has (a
// number, a list item, a block or chunk path, an escape, a fingerprint).
// A change made by hand that keeps all of that is whole; a damaged value
// inside a line, or a cut inside free text (a title, a folder's name),
// cannot be told from one.
std::string DescribeIniDamage(std::string_view text);
// The same for a file: also "is missing" and "cannot be read (...)".
// read_error, when given, gets the errno of a failed read (0 otherwise).
std::string DescribeIniFileDamage(const std::string& path, int* read_error = nullptr);
// The text of the zone's database.ini when it is whole and differs from
// the copy kept of it (kKeptSettingsFile): true, and the copy is due; a
// damaged one never replaces the copy.
bool ZoneSettingsToKeep(const std::string& folder, std::string& text);

// What the settings of a damaged database.ini (text, read as far as it
// goes) hold that the copy kept of them (kept) lacks, one line each: places
// ("the place /home/b"), excluded places, items of the type lists
// ("[DataSources] QXText,0,.TS") and other values ("[DataBase]
// TimeShedule=..."). The statistics, the store's and the word index's lists
// and the dictionary's mark are left out: a rebuild makes them anew.
std::vector<std::string> SettingsMissingFrom(std::string_view text, std::string_view kept);

class QXDataBase : public QXObject {
 public:
  // with_index_size false leaves Stat.IndexSize 0: a connection's own copy
  // of the zone has no use for the size of the zone's files.
  explicit QXDataBase(const std::string& ini_path = std::string(), bool with_index_size = true);
  ~QXDataBase() override;
  QXDataBase(const QXDataBase&) = delete;
  QXDataBase& operator=(const QXDataBase&) = delete;

  int Read(const std::string& ini_path, bool with_index_size = true);
  // The kernel's read of a listed zone: Read when database.ini is whole;
  // else Damage says why, and the zone is read from the kept copy of its
  // settings (SettingsPath), or, without a whole copy, only named after its
  // folder (then it answers 0). A missing folder answers 0 with Name empty.
  int Load(const std::string& ini_path);
  // 1 when every value was written; 0 when database.ini is missing or could
  // not be written.
  int Write();
  int Create(const std::string& name, const std::string& parent, const std::string& title, const std::string& server,
             const std::string& subject_area);
  int Open();
  int Close();
  int Drop();
  QXDataSource* GetSource(const std::string& name) const;
  int64_t GetIndexSize() const;
  int UpdateStatistics(const QXDbStat& run);

  std::unique_ptr<QXDataSource> ServerSource;
  std::unique_ptr<QXDataSource> StorageSource;
  std::string ServerName;
  std::string SubjectAreaName;
  std::string Folder;
  QXDbStat Stat;
  QXRecBlock DescInclude{"DescInclude"};
  QXRecBlock DescExclude{"DescExclude"};
  bool Opened = false;
  std::string IniPath;
  // Set by Load: why database.ini cannot be used (empty when it can), the
  // errno when it could not be read at all, and the file the zone's settings
  // were read from (database.ini, or the kept copy).
  std::string Damage;
  int ReadError = 0;
  std::string SettingsPath;
};

class QXDataBases : public QXClassAdapter<QXDataBase> {
 public:
  QXDataBases() : QXClassAdapter<QXDataBase>("DataBases") {}
};
using QXDataBaseAdapter = QXDataBases;

// Locale-free texts of numbers stored in INI files.
std::string DoubleToText(double v);
double TextToDouble(const std::string& text, double def);
