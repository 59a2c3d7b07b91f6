// Sort indexes of a zone: per record name listed in the subject area's
// SortRecs, the keys of all documents (<name>.srec, one key per line, sorted)
// and a table from document id to the key's line (<name>.sidx). The record
// store feeds keys as documents arrive; the data module sorts result lists
// and selects value ranges with them. Each file format has its writer and
// reader side by side.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Qxidlist.h"
#include "core/Qxobject.h"
#include "core/Recs.h"

class QXJournal;
namespace plat::ini {
class Document;
}

// A .sidx entry of a document without a key (line 0 is a real line).
inline constexpr uint32_t kNoSortKey = 0xFFFFFFFFu;

struct QXSortKey {
  std::string Text;
  uint32_t Id = 0;
};

// <name>.srec: each key followed by CR LF.
std::string EncodeSortKeys(const std::vector<QXSortKey>& keys);
// The lines of a .srec text (ended by CR LF, LF or CR; a last line without an
// end counts).
std::vector<std::string> DecodeSortKeys(std::string_view text);
// <name>.sidx: little-endian 32-bit numbers; number 0 is the highest id, number
// id the line of that document's key or kNoSortKey.
std::string EncodeSortTable(const std::vector<uint32_t>& table);
std::vector<uint32_t> DecodeSortTable(std::string_view data);

// What a save wrote, kept in database.ini (section kSortSumsSection, one key
// per index: "<srec length> <srec sum> <sidx length> <sidx sum>", the sums
// FNV-1a 64 in hex) by the commit that wrote the files: neither file has
// room for it. A reader compares the files with it; an index without it
// (a zone of an earlier version) is read as it stands.
inline constexpr const char* kSortSumsSection = "SortKeys";
struct QXSortSums {
  uint64_t SrecLength = 0, SrecSum = 0, SidxLength = 0, SidxSum = 0;
};
uint64_t SortFileSum(std::string_view data);
std::string EncodeSortSums(const QXSortSums& s);
bool DecodeSortSums(const std::string& text, QXSortSums& s);
// The sums of every index that the document's section names, made anew from
// the index's files in folder as they are (an index whose files cannot both
// be read loses its line).
void DescribeAllSums(const std::string& folder, plat::ini::Document& doc);

class QXStorageIndex : public QXObject {
 public:
  QXStorageIndex(const std::string& name, const std::string& folder);

  // TIME keys of 7 characters get a leading "0"; SIZE keys are padded with
  // zeros to 10 characters. 1 for TIME and SIZE, else 0.
  static int PadKey(const std::string& name, std::string& key);
  // Adds the field's value as a key of document id (not for binary data).
  int AddKey(uint32_t id, const QXRecString& field);
  void Load();
  // Writes both files when keys were added since the last save. 0 when they
  // could not be written (the keys stay unsaved). With a journal in a
  // transaction the old files are kept for a rollback first.
  int Save(QXJournal* journal = nullptr);
  // Notes both files (kept) and their new files (made) in the journal,
  // without syncing it.
  bool JournalFiles(QXJournal* journal);
  // The errno of the last failed save.
  int SaveError = 0;
  // Reorders ids by the saved keys; 0 (ids unchanged) without saved files.
  int SortIds(TIDList& ids);
  // Appends the ids whose key lies between low and high (byte order); 1,
  // or why the saved keys cannot be used (kStatusZoneDamaged with LastWhy,
  // kStatusReadFailed).
  int SelectRange(std::string low, std::string high, TIDList& ids);
  std::string LastWhy;
  // Whether the saved files are those the last commit wrote (QXSortSums):
  // QR_OK, kStatusZoneDamaged, or kStatusReadFailed. With contents both
  // files are read and summed (through the process's cache of saved keys,
  // which a range reads anyway), else only the .sidx (which SortIds reads
  // anyway) and the .srec's length.
  int Verify(bool contents, std::string* why = nullptr);
  // The sums of the last save (Saved false until a save wrote files).
  QXSortSums SavedSums;
  bool Saved = false;

  std::string SidxPath;
  std::string SrecPath;
  std::vector<QXSortKey> Keys;
  bool Loaded = false;
  bool Clean = false;
  uint32_t MaxId = 0;

 private:
  // Finishes or drops a save that a crash interrupted.
  void Recover();
  // Keys[0, sorted_) are in sort order.
  size_t sorted_ = 0;
};

class QXStorageIndexAdapter : public QXClassAdapter<QXStorageIndex> {
 public:
  // Name is the zone folder.
  explicit QXStorageIndexAdapter(const std::string& folder) : QXClassAdapter<QXStorageIndex>(folder) {}

  // A new index; null for a name that cannot be a file name.
  QXStorageIndex* AddIndex(const std::string& name);
  // The key goes to the index named like the field, which is made when the
  // name is an item of SortRecs. 0 when there is no such index.
  int AddKey(uint32_t id, const QXRecString& field);
  // Saves every index; false when one could not be saved (SaveError of that
  // index tells why).
  bool SaveAll();
  // The errno of the first failed save of the last SaveAll.
  int SaveError = 0;
  // Sees the saves first (set by the record store).
  QXJournal* Journal = nullptr;
  // SaveAll when keys have waited SaveInterval since the last save, so a
  // crash loses at most that much (and the sums go to database.ini).
  void SaveIfDue();
  // The sums of the indexes saved since the last call, into an INI
  // document; the saves are then forgotten. False when none was saved.
  bool DescribeSums(plat::ini::Document& doc);
  // The same, written into the INI file (outside a transaction).
  void WriteSums();
  int SortIds(TIDList& ids, const std::string& name);
  int SelectRange(const std::string& name, const std::string& low, const std::string& high, TIDList& ids);
  // True when name is one of the comma-separated items of SortRecs.
  bool IsSortRec(std::string_view name) const;

  // The record names that get a sort index, each followed by ",".
  std::string SortRecs;
  std::chrono::milliseconds SaveInterval{30000};

 private:
  QXStorageIndex* Named(const std::string& name);
  std::chrono::steady_clock::time_point last_save_ = std::chrono::steady_clock::now();
};
