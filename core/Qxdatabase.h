// Search zones: QXDataBase is one zone folder with its database.ini, its
// statistics (QXDbStat), and, while open, its two data sources ("Storage" for
// document records, "Server" for the word index). A zone only ever creates
// and deletes its own files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Qxdatasource.h"
#include "core/Qxobject.h"
#include "core/Qxstatus.h"
#include "core/Qxtext.h"
#include "core/Recs.h"

// The sub-folder of a zone folder in which a rebuild makes the new store and
// word index.
inline constexpr const char* kRebuildFolder = ".rebuild";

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
// The files a zone writes into its folder (database.ini, the record store,
// the word index, logs, journals, and their lock, kept and temporary files).
bool IsZoneFileName(const std::string& name);
// True when folder holds a record store or word index but no database.ini
// (a zone that lost its settings: never replaced unasked).
bool FolderHasOrphanStore(const std::string& folder);
// Deletes the zone's own files directly in folder (nothing else); false at
// the first one that cannot be deleted.
bool RemoveZoneFiles(const std::string& folder);

class QXDataBase : public QXObject {
 public:
  // with_index_size false leaves Stat.IndexSize 0: a connection's own copy
  // of the zone has no use for the size of the zone's files.
  explicit QXDataBase(const std::string& ini_path = std::string(), bool with_index_size = true);
  ~QXDataBase() override;
  QXDataBase(const QXDataBase&) = delete;
  QXDataBase& operator=(const QXDataBase&) = delete;

  int Read(const std::string& ini_path, bool with_index_size = true);
  // 1 when every value was written; 0 when database.ini is missing or could
  // not be written.
  int Write();
  int Create(const std::string& name, const std::string& parent, const std::string& title, const std::string& server,
             const std::string& subject_area);
  int Open();
  int Close();
  int Drop();
  // Deletes the record store and the word index (files and database.ini
  // sections) and has the server create its files anew; places, settings
  // and statistics stay. The damage report "QXDataServerErrors.log" goes
  // last, so a run that dies half-way is simply done again.
  int ClearIndex();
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
};

class QXDataBases : public QXClassAdapter<QXDataBase> {
 public:
  QXDataBases() : QXClassAdapter<QXDataBase>("DataBases") {}
};
using QXDataBaseAdapter = QXDataBases;

// Locale-free texts of numbers stored in INI files.
std::string DoubleToText(double v);
double TextToDouble(const std::string& text, double def);
