// The rules of the data-source list (QXDSListView draws them): which
// entries a mode lists, their columns and texts, check marks, clicks, sorting
// and info tips. No Qt here, so tests drive the rules without a window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/Qxobject.h"
#include "core/Qxtext.h"

class QXDataSources;

// Bits of the mode word.
inline constexpr int kDslvCheck = 0x10;    // check column
inline constexpr int kDslvTitle = 0x20;    // Title column (the type's name)
inline constexpr int kDslvName = 0x40;     // Name column (the source)
inline constexpr int kDslvFlags = 0x80;    // Flags column
inline constexpr int kDslvExt = 0x100;     // Ext column (the type itself)
inline constexpr int kDslvSources = 0x200; // list the sources themselves
// The three modes in use.
inline constexpr int kDslvModeSources = 609;      // every data source: Title, Name
inline constexpr int kDslvModeAllTypes = 1329;    // every offered type: check, Title, Ext
inline constexpr int kDslvModeSourceTypes = 1313; // one source's types: Title, Ext

// Check images (0: none).
inline constexpr int kCheckNone = 0;
inline constexpr int kCheckOff = 1;
inline constexpr int kCheckOn = 2;
inline constexpr int kCheckOnReadOnly = 3;

// The source whose type entries without a dot are not types but the words
// of every file; its registered name.
inline constexpr const char* kUniconvSource = "QXUniconv";
inline constexpr const char* kMimeSource = "QXMime";
// The picture of the common data-source icon where the installation's icon
// file (qxdatasource.ico) cannot be drawn: a theme icon.
inline constexpr const char* kCommonSourceIcon = "application-x-addon";

struct QXDSListColumn {
  int tag = 0;          // 16 check, 0 icon, 32 Title, 256 Ext, 64 Name, 128 Flags
  int width = 0;        // pixels; -1 sized to the texts
  std::string caption;  // Windows-1251, from the language file
};

struct QXDSListRow {
  QXObject* entry = nullptr;  // owned by QXDSList::Items
  bool checked = false;
  int check_image = kCheckNone;
  QXStrings texts;   // one per column, Windows-1251
  std::string icon;  // icon location (QXDataSources::GetIconFile of the Title)
  int image = -1;    // its picture's index in the view's image list (set by the view)
};

class QXDSList {
 public:
  QXDSList();
  QXDSList(const QXDSList&) = delete;
  QXDSList& operator=(const QXDSList&) = delete;

  // Refills the rows from config (nothing without one). name: the source
  // whose types are listed, empty for all.
  void Fill(const std::string& name, QXDataSources* config, int mode);
  // No rows, no configuration.
  void Clear();

  const std::vector<QXDSListColumn>& Columns() const { return columns_; }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const QXDSListRow& Row(int i) const { return rows_[static_cast<size_t>(i)]; }
  QXDSListRow& Row(int i) { return rows_[static_cast<size_t>(i)]; }
  // The entry of a row, null outside the list.
  QXObject* Entry(int row) const;
  bool HasCheckColumn() const { return (mode_ & kDslvCheck) != 0; }

  // Checks exactly the rows whose entry's Name and Title are in list; sets
  // changed when any row is checked.
  void SetChecked(const QXObjects& list);
  // Copies of the checked rows' entries in row order; clears changed.
  QXObjects& GetChecked();
  // A click on row: flips its mark when the list has a check column, is not
  // read-only and the pointer lies in the check column. True when it flipped
  // (changed set, notification called).
  bool Click(int row, bool in_check_column);
  // Sorts by the column's tag (stable: equal rows keep their order).
  void SortByColumn(int column);
  // The tip of a row (empty without an entry).
  std::string InfoTip(int row) const;
  // Where a row's icon comes from when its own location cannot be drawn: the
  // source's registered icon, else the common data-source icon.
  std::string FallbackIcon(int row) const;

  int Mode() const { return mode_; }
  const std::string& Name() const { return name_; }
  QXDataSources* Configuration() const { return config_; }

  bool ReadOnly = false;
  bool Changed = false;
  // Called after the user flipped a mark.
  std::function<void()> OnChange;
  // The entries shown (copies) and the last GetChecked answer.
  QXObjects Items{"Items"};
  QXObjects Checked{"Checked"};

 private:
  bool Skipped(const QXObject* e) const;
  void AddRow(QXObject* e);
  std::vector<QXDSListColumn> columns_;
  std::vector<QXDSListRow> rows_;
  std::string name_;
  QXDataSources* config_ = nullptr;
  int mode_ = 0;
};
